/*
 * Opens a directory, takes a non-blocking exclusive flock on its descriptor and hands that
 * descriptor to an object whose lifetime is the lock's. When another holder refuses it, the same
 * descriptor supplies the device and inode to look up in /proc/locks. That lookup only improves
 * the message: the refusal stands whether or not a process is found.
 */
#include "host/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kordex::host {

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor gives up the lock held here so far; setting other to -1
    // afterwards keeps its destructor from closing the one just taken over.
    if (fd_ >= 0) (void)close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) (void)close(fd_);
}

std::optional<pid_t> flock_holder(dev_t device, ino_t inode) {
  // A line: "1: FLOCK  ADVISORY  WRITE 4321 08:02:1234567 0 EOF", the device
  // numbers in hexadecimal; a waiting request's line has "->" after its
  // number.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    if (!(words >> number >> kind)) continue;
    if (kind == "->" && !(words >> kind)) continue;
    if (kind != "FLOCK" || !(words >> mode >> access >> pid >> where)) continue;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long node = 0;
    // "08:02:1234567" gives major 8, minor 2 and inode 1234567; the inode, unlike the device
    // numbers, is decimal.
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major_number, &minor_number, &node) != 3) continue;
    if (major_number == major(device) && minor_number == minor(device) && node == inode && pid > 0) {
      return static_cast<pid_t>(pid);
    }
  }
  return std::nullopt;
}

std::optional<DirectoryLock> lock_directory(const std::filesystem::path& dir, std::string& error) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot use the directory " + dir.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // From here the object owns fd, so the failing returns below close it without further code.
  DirectoryLock lock(fd);
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
  if (errno != EWOULDBLOCK) {
    error = "cannot lock the directory " + dir.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  std::optional<pid_t> holder;
  if (fstat(fd, &info) == 0) holder = flock_holder(info.st_dev, info.st_ino);
  error = "another kordex" + (holder ? " (process " + std::to_string(*holder) + ")" : std::string()) +
          " is running in " + dir.string() + "; one kordex at a time may use a directory";
  return std::nullopt;
}

}  // namespace kordex::host
