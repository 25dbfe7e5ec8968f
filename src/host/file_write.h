// Writing files whole: every byte to a descriptor, and a file replaced in
// one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kordex::host {

// Writes every byte to `fd`, again after a signal or a short write; false at
// the first error (errno says which). Only write(2): safe in a signal
// handler.
bool write_all(int fd, std::span<const std::uint8_t> bytes);
inline bool write_all(int fd, std::string_view text) {
  return write_all(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Writes `bytes` as the whole file at `path` in one step: into a new file
// beside it (its name and ".new." and the process id, never followed if it is
// a link), flushed to the disk, then renamed over the name. A reader, a
// mapping or a crash sees the old file or the new one, never a mixture, and
// a symbolic link at the name is replaced, never written through. An old
// regular file's permissions are kept. False with `why` (the system's
// reason, or "not a regular file" when the name holds something that is
// neither a file nor a link).
bool replace_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        std::string& why);

}  // namespace kordex::host
