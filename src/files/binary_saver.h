// Writing a buffer range to a file as a plain binary image, in 512-byte
// blocks, and where a typed save name lands on the host. Nothing here draws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "buffer/buffer_store.h"
#include "host/drives.h"

namespace kordex::files {

inline constexpr std::uint32_t save_block_bytes = 512;

// Writes the bytes from `start` to `end` (inclusive) to `fd`; returns the
// last buffer address written (start + bytes written - 1, so start - 1 when
// none was). A write that takes fewer bytes than it was given ends the save
// there.
std::uint32_t save_binary(int fd, buffer::BufferStore& store, std::uint32_t start, std::uint32_t end);

// Creates (or truncates) `path` and writes the range to it. False when the
// file cannot be created, not every byte was written, or closing it failed;
// a partly written file stays. Never blocks on a FIFO without a reader.
bool save_range_to_file(const std::filesystem::path& path, buffer::BufferStore& store, std::uint32_t start,
                        std::uint32_t end);

// Whether something of that name exists (stat; nothing is opened).
bool save_target_exists(const std::filesystem::path& path);

// The host path of a name typed for saving: an optional drive letter and
// ':', a leading '\' for that drive's root, otherwise its current
// directory; a name with '/' is a host path, relative to the current drive
// and directory. Empty when the drive is not mapped.
std::optional<std::filesystem::path> save_file_path(const host::DriveTable& drives, std::string_view name);

}  // namespace kordex::files
