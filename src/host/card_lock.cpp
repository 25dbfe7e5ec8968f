#include "host/card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/directory_lock.h"
#include "host/quoted.h"

namespace kordex::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* shared_lock_directory = "/run/lock";
// Read-only: flock needs no more, and a file another user made stays usable.
constexpr int lock_open_flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
// A file that goes and comes back between the two opens below, again and
// again, is someone else's game: give up after a few rounds.
constexpr int open_rounds = 8;

std::string shown(const fs::path& path) { return printable(path.string()); }

}  // namespace

int open_lock_file(const fs::path& path, std::string& why) {
  // An existing file is opened without O_CREAT: in a sticky directory that
  // all may write (/run/lock), O_CREAT on another user's file is refused
  // where the kernel protects regular files there. A missing one is made
  // with O_EXCL, which never follows a link either.
  int fd = -1;
  int error = ENOENT;
  for (int round = 0; round < open_rounds && fd < 0; ++round) {
    fd = ::open(path.c_str(), lock_open_flags);
    if (fd >= 0) break;
    error = errno;
    if (error != ENOENT) break;
    fd = ::open(path.c_str(), lock_open_flags | O_CREAT | O_EXCL, 0644);
    if (fd < 0) error = errno;
    if (fd < 0 && error != EEXIST) break;
  }
  if (fd < 0) {
    why = "lock file " + shown(path) + ": " +
          (error == ELOOP ? std::string("a symbolic link, not a regular file") : std::strerror(error));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "lock file " + shown(path) + ": not a regular file";
    return -1;
  }
  return fd;
}

bool lock_exclusively(int fd, const fs::path& path, const std::string& in_use, LockRefusal& refusal) {
  int done = 0;
  while ((done = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (done == 0) return true;
  const int why = errno;
  if (why == EWOULDBLOCK) {
    struct stat st {};
    std::optional<pid_t> holder;
    if (::fstat(fd, &st) == 0) holder = flock_holder(st.st_dev, st.st_ino);
    refusal = {true, in_use + (holder ? " (process " + std::to_string(*holder) + ")" : std::string())};
  } else {
    refusal = {false, "lock file " + shown(path) + ": cannot lock: " + std::strerror(why)};
  }
  ::close(fd);
  return false;
}

fs::path card_lock_directory(const char* runtime_dir) {
  if (runtime_dir != nullptr && runtime_dir[0] == '/') {
    struct stat st {};
    if (::stat(runtime_dir, &st) == 0 && S_ISDIR(st.st_mode)) return runtime_dir;
  }
  return shared_lock_directory;
}

fs::path card_lock_directory() { return card_lock_directory(std::getenv("XDG_RUNTIME_DIR")); }

std::string card_lock_name(std::uint16_t base) {
  char name[32];
  (void)std::snprintf(name, sizeof name, "kordex-card-%03X.lock", static_cast<unsigned>(base));
  return name;
}

std::optional<CardLock> CardLock::take(const fs::path& directory, std::uint16_t base, LockRefusal& refusal) {
  const fs::path path = directory / card_lock_name(base);
  std::string why;
  const int fd = open_lock_file(path, why);
  if (fd < 0) {
    refusal = {false, std::move(why)};
    return std::nullopt;
  }
  char card[48];
  (void)std::snprintf(card, sizeof card, "the card at I/O base %03X", static_cast<unsigned>(base));
  if (!lock_exclusively(fd, path, std::string(card) + " is in use by another kordex", refusal))
    return std::nullopt;
  return CardLock(fd, base);
}

CardLock::CardLock(CardLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), base_(std::exchange(other.base_, 0)) {}

CardLock& CardLock::operator=(CardLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    base_ = std::exchange(other.base_, 0);
  }
  return *this;
}

CardLock::~CardLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool CardLocks::hold(std::uint16_t base, LockRefusal& refusal) {
  if (lock_ && lock_->base() == base) return true;
  auto lock = CardLock::take(directory_, base, refusal);
  if (!lock) return false;
  lock_ = std::move(lock);  // the one held before goes
  return true;
}

std::optional<std::uint16_t> CardLocks::held() const {
  if (!lock_) return std::nullopt;
  return lock_->base();
}

}  // namespace kordex::host
