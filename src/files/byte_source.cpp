/*
 * Fills a caller's span from memory or a descriptor, so that a short chunk means the input ended
 * or failed. The hashing wrapper hashes and counts just what its inner source delivered, and
 * remembers a failure for its final answer.
 */
#include "files/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace kordex::files {

Chunk MemorySource::read(std::span<std::uint8_t> into) {
  const std::size_t n = std::min(into.size(), bytes_.size() - at_);
  if (n != 0) std::memcpy(into.data(), bytes_.data() + at_, n);
  at_ += n;
  return {n, false};
}

Chunk FdSource::read(std::span<std::uint8_t> into) { return read_fully(fd_, into); }

Chunk HashingSource::read(std::span<std::uint8_t> into) {
  const Chunk chunk = inner_.read(into);
  hash_.add(into.first(chunk.bytes));
  bytes_ += chunk.bytes;
  failed_ = failed_ || chunk.failed;
  return chunk;
}

bool HashingSource::finish() {
  std::array<std::uint8_t, std::size_t{64} * 1024> rest{};
  // Goes through read() above, so the rest is hashed too; the made-up full chunk starts the loop.
  for (Chunk chunk{rest.size(), false}; chunk.bytes == rest.size() && !chunk.failed;) chunk = read(rest);
  return !failed_;
}

Chunk read_fully(int fd, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::read(fd, into.data() + got, into.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // EINTR is retried; another error still hands on the bytes got before it.
      return {got, true};
    }
  }
  return {got, false};
}

}  // namespace kordex::files
