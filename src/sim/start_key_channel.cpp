#include "sim/start_key_channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "host/quoted.h"

namespace kordex::sim {

namespace {

// Presses from other processes go through these words: they must be atomic
// without a lock of this process's own.
static_assert(__atomic_always_lock_free(sizeof(std::uint64_t), nullptr));

constexpr std::size_t count_word = 0;
constexpr std::size_t moment_word = 1;

std::string shown(const std::filesystem::path& path) { return "start key " + host::printable(path.string()); }

}  // namespace

std::optional<StartKeyChannel> StartKeyChannel::open(const std::filesystem::path& path, std::string& error) {
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    error = shown(path) + ": " +
            (errno == ELOOP ? std::string("a symbolic link, not a regular file") : std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = shown(path) + ": not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  // A file just made, here or by another process, is empty: any of them
  // gives it its size, and the words start at zero.
  if (st.st_size == 0 && ::ftruncate(fd, file_size) != 0) {
    error = shown(path) + ": cannot write: " + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  if (st.st_size != 0 && static_cast<std::size_t>(st.st_size) != file_size) {
    error =
        shown(path) + ": holds " + std::to_string(st.st_size) + " bytes, not " + std::to_string(file_size);
    ::close(fd);
    return std::nullopt;
  }
  void* words = ::mmap(nullptr, file_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int why = errno;
  ::close(fd);  // the mapping keeps the file
  if (words == MAP_FAILED) {
    error = shown(path) + ": cannot map: " + std::strerror(why);
    return std::nullopt;
  }
  return StartKeyChannel(static_cast<std::uint64_t*>(words));
}

StartKeyChannel::StartKeyChannel(StartKeyChannel&& other) noexcept
    : words_(std::exchange(other.words_, nullptr)) {}

StartKeyChannel& StartKeyChannel::operator=(StartKeyChannel&& other) noexcept {
  if (this != &other) {
    release();
    words_ = std::exchange(other.words_, nullptr);
  }
  return *this;
}

StartKeyChannel::~StartKeyChannel() { release(); }

void StartKeyChannel::release() {
  if (words_ != nullptr) ::munmap(words_, file_size);
  words_ = nullptr;
}

std::uint64_t StartKeyChannel::press(std::uint64_t at_us) {
  __atomic_store_n(&words_[moment_word], at_us, __ATOMIC_RELEASE);
  return __atomic_add_fetch(&words_[count_word], 1, __ATOMIC_ACQ_REL);
}

StartKeyChannel::Press StartKeyChannel::last() const {
  Press p;
  p.count = __atomic_load_n(&words_[count_word], __ATOMIC_ACQUIRE);
  p.at_us = __atomic_load_n(&words_[moment_word], __ATOMIC_ACQUIRE);
  return p;
}

std::uint64_t StartKeyChannel::monotonic_us() {
  timespec now{};
  (void)::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000U + static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
}

}  // namespace kordex::sim
