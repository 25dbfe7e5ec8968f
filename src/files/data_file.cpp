/*
 * Opens a file for loading and hands its descriptor, with the size, to a DataFile that closes it.
 */
#include "files/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kordex::files {

DataFile::~DataFile() {
  // A moved-from object holds -1, so the descriptor is closed once.
  if (fd_ >= 0) (void)::close(fd_);
}

std::optional<DataFile> open_data_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asking the open descriptor, not the path, ties the answer to the file that will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    (void)::close(fd);
    return std::nullopt;
  }
  // Blocking reads from here on; a regular file never waits anyway.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return DataFile(fd, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace kordex::files
