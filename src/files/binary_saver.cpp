/*
 * Writes a buffer range to a descriptor or a named file and judges success by the last address
 * that save_binary reports.
 */
#include "files/binary_saver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace kordex::files {

std::uint32_t save_binary(int fd, buffer::BufferStore& store, std::uint32_t start, std::uint32_t end) {
  std::array<std::uint8_t, save_block_bytes> block{};
  std::uint32_t current = start;
  for (;;) {
    // A range of whole blocks ends here: for 0 to 1023, two full writes bring current to 1024,
    // which is end + 1.
    if (current == end + 1) break;
    const std::uint32_t length = end - current + 1 >= save_block_bytes ? save_block_bytes : end - current + 1;
    for (std::uint32_t i = 0; i < length; ++i) block[i] = store.read_buffer_byte(current + i);
    ssize_t accepted = 0;
    do {
      accepted = write(fd, block.data(), length);
    } while (accepted < 0 && errno == EINTR);
    if (accepted > 0) current += static_cast<std::uint32_t>(accepted);
    // A short last block, a short write and an error all end the loop; current has counted just
    // the accepted bytes, so the result tells them apart.
    if (length != save_block_bytes || accepted != static_cast<ssize_t>(save_block_bytes)) break;
  }
  return current - 1;
}

bool save_range_to_file(const std::filesystem::path& path, buffer::BufferStore& store, std::uint32_t start,
                        std::uint32_t end) {
  // Non-blocking for the open only: a FIFO with no reader fails at once
  // instead of waiting for one.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const int flags = fcntl(fd, F_GETFL);
  // Without this, a write to a full pipe would fail with EAGAIN instead of waiting.
  bool complete = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  if (complete) complete = save_binary(fd, store, start, end) == end;
  // Some file systems report a failed write as late as close, so its result counts too.
  if (close(fd) != 0) complete = false;
  return complete;
}

bool save_target_exists(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::optional<std::filesystem::path> save_file_path(const host::DriveTable& drives, std::string_view name) {
  // Every typed name takes the drive table's one rule.
  return drives.typed_path(name);
}

}  // namespace kordex::files
