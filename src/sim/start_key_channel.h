// The simulated card's start key pressed from outside kordex (kordex sim
// press), through a small file of the bench ("start-key") that the running
// card keeps mapped into memory and looks at whenever its key is read.
//
// The file holds two 64-bit words in the machine's byte order: the number of
// presses so far, and the moment of the last one on the host's monotonic
// clock, in microseconds. Both change through atomic operations on the
// shared mapping, so that presses made at once by several processes are all
// counted and a reader never sees half a word; the moment is written before
// the count.
//
// A new count is a press. As with the key itself, a press nobody reads
// within the length of a press is gone: the card takes the count it finds
// when it starts as its starting point, and a press it finds later than a
// press's length after it was made is not reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "sim/mapped_file.h"

namespace kordex::sim {

class StartKeyChannel {
 public:
  // The file's size: the count, then the moment of the last press.
  static constexpr std::size_t file_size = 16;

  // Maps the file at `path`, making it (no presses yet) when it is missing;
  // it is never reached through a symbolic link and must be a regular file
  // of `file_size` bytes (or empty, as one just made). nullopt with `error`.
  static std::optional<StartKeyChannel> open(const std::filesystem::path& path, std::string& error);

  struct Press {
    std::uint64_t count = 0;
    std::uint64_t at_us = 0;  // the last one's moment
  };
  // One press at `at_us`; the count it makes.
  std::uint64_t press(std::uint64_t at_us);
  [[nodiscard]] Press last() const;

  // The host's monotonic clock in microseconds: the clock of the presses.
  static std::uint64_t monotonic_us();

 private:
  explicit StartKeyChannel(SharedMapping mapping) : mapping_(std::move(mapping)) {}
  [[nodiscard]] std::uint64_t* words() const { return static_cast<std::uint64_t*>(mapping_.data()); }

  SharedMapping mapping_;
};

}  // namespace kordex::sim
