// The files of the bench that several processes keep mapped at once (the
// start key's presses, the card's state, the chips' images): the small ones
// opened never through a symbolic link and without waiting on a FIFO, used
// only when a regular file; each mapped shared, the mapping kept once the
// descriptor is closed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kordex::sim {

// Opens `path` with `flags` (O_RDWR | O_CREAT, mode 0644 when made, or
// O_RDONLY). The descriptor (close-on-exec), or -1 with `error` beginning
// with `shown`; errno is open's own when the open failed, EINVAL when the
// file is not a regular one.
[[nodiscard]] int open_bench_file(const std::filesystem::path& path, int flags, const std::string& shown,
                                  std::string& error);

class SharedMapping {
 public:
  // The first `size` bytes of the file `fd` mapped for reading and
  // writing; `fd` is closed either way. nullopt with `error`.
  static std::optional<SharedMapping> map(int fd, std::size_t size, const std::string& shown,
                                          std::string& error);

  SharedMapping(SharedMapping&& other) noexcept;
  SharedMapping& operator=(SharedMapping&& other) noexcept;
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;
  ~SharedMapping();

  [[nodiscard]] void* data() const { return data_; }

 private:
  SharedMapping(void* data, std::size_t size) : data_(data), size_(size) {}
  void release();

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kordex::sim
