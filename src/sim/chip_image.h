// The cells of a simulated chip: in memory, or in an image file mapped into
// memory, so that every cell the program writes is in the file at once and
// survives any end of the process, a crash or a kill included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/mapped_file.h"

namespace kordex::sim {

// Which file an image is (device and inode), to notice when the bench puts
// another file at the same path.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` now; nullopt when there is none.
[[nodiscard]] std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

// Writes `bytes` as the file at `path` in one step: a new file next to it,
// renamed over it, so a reader or a mapping sees the old file or the new one,
// never a mixture. Empty on success, else the reason.
[[nodiscard]] std::string replace_file(const std::filesystem::path& path,
                                       std::span<const std::uint8_t> bytes);

class ChipImage {
 public:
  // A blank (FFh) image of `size` bytes in memory.
  explicit ChipImage(std::size_t size = 0);
  // Maps the file at `path`, which must hold exactly `size` bytes; nullopt
  // with `error` set when it cannot.
  static std::optional<ChipImage> map_file(const std::filesystem::path& path, std::size_t size,
                                           std::string& error);

  ChipImage(ChipImage&& other) noexcept;
  ChipImage& operator=(ChipImage&& other) noexcept;
  ChipImage(const ChipImage&) = delete;
  ChipImage& operator=(const ChipImage&) = delete;
  ~ChipImage();

  [[nodiscard]] std::span<std::uint8_t> cells() { return {data_, size_}; }
  [[nodiscard]] std::span<const std::uint8_t> cells() const { return {data_, size_}; }
  // The mapped file's identity; nullopt for an image in memory.
  [[nodiscard]] const std::optional<FileIdentity>& file() const { return file_; }

 private:
  void release();

  std::vector<std::uint8_t> memory_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  // The image file's mapping, when the cells are in one.
  std::optional<SharedMapping> mapping_;
  std::optional<FileIdentity> file_;
};

}  // namespace kordex::sim
