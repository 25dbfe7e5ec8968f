/*
 * Opens files under strict conditions and owns shared mappings of them. The two halves meet only
 * in the descriptor: map takes one over, closes it whatever happens, and returns an object that
 * unmaps the region when destroyed. Writes through that region reach the file and other processes
 * that map it.
 */
#include "sim/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kordex::sim {

int open_bench_file(const std::filesystem::path& path, int flags, const std::string& shown,
                    std::string& error) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for its other end.
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    const int why = errno;
    error = shown + ": " +
            (why == ELOOP ? std::string("a symbolic link, not a regular file") : std::strerror(why));
    errno = why;
    return -1;
  }
  struct stat st {};
  // Asked of the descriptor, not the path, so the answer concerns the very file that was opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = shown + ": not a regular file";
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

std::optional<SharedMapping> SharedMapping::map(int fd, std::size_t size, const std::string& shown,
                                                std::string& error) {
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int why = errno;
  ::close(fd);  // the mapping keeps the file
  if (data == MAP_FAILED) {
    error = shown + ": cannot map: " + std::strerror(why);
    return std::nullopt;
  }
  return SharedMapping(data, size);
}

SharedMapping::SharedMapping(SharedMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SharedMapping::~SharedMapping() { release(); }

void SharedMapping::release() {
  // A moved-from mapping holds null, so each region is unmapped once.
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
}

}  // namespace kordex::sim
