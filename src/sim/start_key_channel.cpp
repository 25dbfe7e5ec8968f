#include "sim/start_key_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "host/quoted.h"
#include "sim/mapped_file.h"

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
  const int fd = open_bench_file(path, O_RDWR | O_CREAT, shown(path), error);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  (void)::fstat(fd, &st);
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
  auto mapping = SharedMapping::map(fd, file_size, shown(path), error);
  if (!mapping) return std::nullopt;
  return StartKeyChannel(std::move(*mapping));
}

std::uint64_t StartKeyChannel::press(std::uint64_t at_us) {
  __atomic_store_n(&words()[moment_word], at_us, __ATOMIC_RELEASE);
  return __atomic_add_fetch(&words()[count_word], 1, __ATOMIC_ACQ_REL);
}

StartKeyChannel::Press StartKeyChannel::last() const {
  Press p;
  p.count = __atomic_load_n(&words()[count_word], __ATOMIC_ACQUIRE);
  p.at_us = __atomic_load_n(&words()[moment_word], __ATOMIC_ACQUIRE);
  return p;
}

std::uint64_t StartKeyChannel::monotonic_us() {
  timespec now{};
  (void)::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000U + static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
}

}  // namespace kordex::sim
