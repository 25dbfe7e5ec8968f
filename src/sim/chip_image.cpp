/*
 * Provides the cells of a chip either from memory, filled with erased bytes, or from a file mapped
 * shared, so that writes to the cells reach the file. Both kinds are used through one pointer and
 * size, and an image has a single owner: moving it hands over the storage and leaves the source
 * empty. Helpers identify a file by device and inode and replace one as a whole.
 */
#include "sim/chip_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/file_write.h"
#include "host/quoted.h"
#include "sim/mapped_file.h"

namespace kordex::sim {

namespace {

constexpr std::uint8_t erased = 0xFF;

std::string reason(const std::filesystem::path& path, const char* what) {
  return host::printable(path.string()) + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

// Follows symbolic links, so two names of one file give equal identities; nullopt when the path
// cannot be examined.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Returns an empty string on success, otherwise the message.
std::string replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::string why;
  // A failure names the file replaced, not the temporary.
  if (!host::replace_whole_file(path, bytes, why))
    return host::printable(path.string()) + ": cannot write: " + why;
  return {};
}

ChipImage::ChipImage(std::size_t size) : memory_(size, erased), data_(memory_.data()), size_(size) {}

std::optional<ChipImage> ChipImage::map_file(const std::filesystem::path& path, std::size_t size,
                                             std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = reason(path, "cannot open");
    return std::nullopt;
  }
  struct stat st {};
  // The size must match exactly: touching mapped pages past the end of a file raises SIGBUS.
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size) {
    error = host::printable(path.string()) + ": holds " + std::to_string(st.st_size) +
            " bytes, not the chip's " + std::to_string(size);
    ::close(fd);
    return std::nullopt;
  }
  ChipImage image;
  // mmap refuses a length of zero, so an empty image goes without a mapping.
  if (size > 0) {
    image.mapping_ = SharedMapping::map(fd, size, host::printable(path.string()), error);  // closes fd
    if (!image.mapping_) return std::nullopt;
    image.data_ = static_cast<std::uint8_t*>(image.mapping_->data());
  } else {
    ::close(fd);
  }
  image.size_ = size;
  // Taken from the open descriptor, so it names the file mapped even if the path has since been
  // replaced.
  image.file_ = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return image;
}

ChipImage::ChipImage(ChipImage&& other) noexcept { *this = std::move(other); }

ChipImage& ChipImage::operator=(ChipImage&& other) noexcept {
  // Without this, release() would drop the very cells being moved.
  if (this == &other) return *this;
  release();
  // A moved-from optional stays engaged, hence the exchange with nullopt.
  mapping_ = std::exchange(other.mapping_, std::nullopt);
  file_ = std::exchange(other.file_, std::nullopt);
  size_ = std::exchange(other.size_, 0);
  memory_ = std::move(other.memory_);
  other.memory_.clear();
  // The vector hands over its buffer, so spans of the cells stay valid across a move.
  data_ = mapping_ ? std::exchange(other.data_, nullptr) : memory_.data();
  other.data_ = nullptr;
  return *this;
}

ChipImage::~ChipImage() { release(); }

void ChipImage::release() {
  mapping_.reset();
  data_ = nullptr;
  size_ = 0;
  memory_.clear();
  file_.reset();
}

}  // namespace kordex::sim
