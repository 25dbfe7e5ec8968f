// The text formats' lines: the file is read in pieces of at most 1023
// characters, each running through its first line end (LF, CR LF, or a CR
// alone, as some tools and old systems write), and a line ends at the first
// CR, LF or NUL of its piece or at the piece's end. Nothing at or past that
// end is handed out. A longer line comes in several pieces, each handled as
// a line of its own, and is noted: its records cannot be trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "files/byte_source.h"

namespace kordex::files {

inline constexpr std::size_t max_piece_chars = 1023;

class LineReader {
 public:
  explicit LineReader(ByteSource& source);
  // The next line, valid until the next call; empty at the end of the input
  // (or after a failed read: everything before it has been handed out).
  std::optional<std::string_view> next_line();
  [[nodiscard]] bool failed() const { return failed_; }
  // A line longer than a piece has been read (in pieces).
  [[nodiscard]] bool long_line() const { return long_line_; }

 private:
  void refill();

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // the unread bytes are [begin_, end_)
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  bool long_line_ = false;
};

}  // namespace kordex::files
