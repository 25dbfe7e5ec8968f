// One kordex per directory: an exclusive lock on a directory itself (flock
// on its descriptor), held while the object lives and released by the
// kernel however the process ends. It leaves no file behind. The start
// directory (drive C:) and every directory mapped as another drive that can
// hold a disk buffer are locked, so that two kordex never share a BUFF.TMP
// or the settings files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kordex::host {

class DirectoryLock {
 public:
  DirectoryLock() = default;
  explicit DirectoryLock(int fd) : fd_(fd) {}
  DirectoryLock(DirectoryLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

 private:
  int fd_ = -1;
};

// The lock on `dir`, or nullopt with `error` saying why not: held by another
// kordex (naming its process id when the kernel's lock table shows it), or
// a directory that cannot be opened.
std::optional<DirectoryLock> lock_directory(const std::filesystem::path& dir, std::string& error);

// The process holding an flock on the file with this device and inode, as
// the kernel's lock table (/proc/locks) lists it.
std::optional<pid_t> flock_holder(dev_t device, ino_t inode);

}  // namespace kordex::host
