/*
 * Loops over write(2) until nothing is left, and builds whole-file replacement on that loop. The
 * replacement settles the permissions first, then fills, chmods and syncs a temporary file before
 * the rename. Failures after the open unlink the temporary, and errno carries the reason between
 * the steps.
 */
#include "host/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kordex::host {

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A zero return sets no errno, so EIO gives the caller a reason.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool replace_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        std::string& why) {
  const auto failed = [&why](int error) {
    why = std::strerror(error);
    return false;
  };
  mode_t mode = 0;
  struct stat found {};
  if (::lstat(path.c_str(), &found) == 0) {
    if (S_ISREG(found.st_mode)) {
      mode = found.st_mode & 07777;
    } else if (!S_ISLNK(found.st_mode)) {
      why = "not a regular file";
      return false;
    }
  } else if (errno != ENOENT) {
    return failed(errno);
  }
  if (mode == 0) {
    // umask can only be read by setting it, hence the second call; a mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::filesystem::path temporary = path;
  temporary += ".new." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  const auto drop = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return failed(error);
  };
  // errno is passed by value, before close and unlink can overwrite it.
  if (!write_all(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return drop(errno);
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failed(error);
  }
  return true;
}

}  // namespace kordex::host
