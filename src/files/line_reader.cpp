#include "files/line_reader.h"

#include <algorithm>
#include <cstring>

namespace kordex::files {
namespace {

// Big enough that a refill is rare; the unread rest of a piece (under 1023
// bytes) moves to the front first.
constexpr std::size_t read_block = std::size_t{64} * 1024;

}  // namespace

LineReader::LineReader(ByteSource& source) : source_(source), buffer_(read_block) {}

void LineReader::refill() {
  if (begin_ != 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A source may give less than asked, so reading repeats until a full piece is unread or the
  // input ends.
  while (!at_end_ && end_ - begin_ < max_piece_chars) {
    auto* at = reinterpret_cast<std::uint8_t*>(buffer_.data()) + end_;
    const Chunk chunk = source_.read({at, buffer_.size() - end_});
    end_ += chunk.bytes;
    if (chunk.failed) failed_ = true;
    if (chunk.failed || chunk.bytes == 0) at_end_ = true;
  }
}

std::optional<std::string_view> LineReader::next_line() {
  if (end_ - begin_ < max_piece_chars) refill();
  if (begin_ == end_) return std::nullopt;
  const char* piece = buffer_.data() + begin_;
  const std::size_t available = end_ - begin_;
  std::size_t size = std::min(available, max_piece_chars);
  if (const void* lf = std::memchr(piece, '\n', size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(lf) - piece) + 1;
  }
  if (const void* cr = std::memchr(piece, '\r', size)) {
    // A CR ends the piece, with the LF right after it when there is one.
    size = static_cast<std::size_t>(static_cast<const char*>(cr) - piece) + 1;
    if (size < available && piece[size] == '\n') ++size;
  } else if (size == max_piece_chars && piece[size - 1] != '\n' && size < available && piece[size] != '\n' &&
             piece[size] != '\r') {
    long_line_ = true;  // the piece ends inside the line
  }
  begin_ += size;
  std::size_t line = 0;
  while (line < size && piece[line] != '\r' && piece[line] != '\n' && piece[line] != '\0') ++line;
  return std::string_view(piece, line);
}

}  // namespace kordex::files
