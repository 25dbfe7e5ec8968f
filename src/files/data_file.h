// Opening a data file to load: regular files only. A directory reads as an
// error, a FIFO blocks and a device may never end, so each of them is a file
// that cannot be opened, as a missing one is ("FILE NOT FOUND !").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "files/byte_source.h"

namespace kordex::files {

class DataFile final : public ByteSource {
 public:
  DataFile(int fd, std::uint64_t size_bytes) : fd_(fd), size_bytes_(size_bytes) {}
  ~DataFile() override;
  DataFile(DataFile&& other) noexcept : fd_(other.fd_), size_bytes_(other.size_bytes_) { other.fd_ = -1; }
  DataFile& operator=(DataFile&&) = delete;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  Chunk read(std::span<std::uint8_t> into) override { return read_fully(fd_, into); }
  // The length when it was opened; the binary load compares it with the room
  // behind the load address.
  [[nodiscard]] std::uint64_t size_bytes() const { return size_bytes_; }
  [[nodiscard]] int descriptor() const { return fd_; }

 private:
  int fd_;
  std::uint64_t size_bytes_;
};

// Opens without blocking (a FIFO with no writer opens at once) and keeps the
// descriptor only when it is a regular file; empty otherwise.
std::optional<DataFile> open_data_file(const std::filesystem::path& path);

}  // namespace kordex::files
