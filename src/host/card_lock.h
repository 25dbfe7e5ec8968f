// One kordex per card: an exclusive flock on a lock file named after the
// card's I/O base ("kordex-card-2E0.lock"), held while the program drives
// the card and released by the kernel however the process ends. A card at
// another base is another card.
//
// The lock files live in a directory other users share (/run/lock), so a
// name there is outside input: the file is never reached through a symbolic
// link, must be a regular file, is opened for reading only (flock needs no
// more; nothing is ever written to it) and is left in place at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace kordex::host {

// The exit status of a kordex refused because another one drives its card.
inline constexpr int card_in_use_status = 3;

// Why a lock was not taken: another process holds it (`held`), or the lock
// file could not be used. `line` says which, for standard error.
struct LockRefusal {
  bool held = false;
  std::string line;
};

// Opens the lock file at `path` for flock, making it (mode 0644) when it is
// not there: never through a symbolic link, without waiting on a FIFO, and
// only a regular file. The descriptor, or -1 with `why` naming the file.
int open_lock_file(const std::filesystem::path& path, std::string& why);

// An exclusive lock on the file `fd` (taken over), without waiting. True
// when it is held; else the descriptor is closed and `refusal` says why,
// with `in_use` as its line when another process has the lock (followed by
// " (process N)" when the kernel's lock table shows who).
bool lock_exclusively(int fd, const std::filesystem::path& path, const std::string& in_use,
                      LockRefusal& refusal);

// The directory of the real cards' locks: `runtime_dir` (the value of
// XDG_RUNTIME_DIR, or null) when it is an absolute path naming a directory,
// else /run/lock.
[[nodiscard]] std::filesystem::path card_lock_directory(const char* runtime_dir);
// The same from the environment.
[[nodiscard]] std::filesystem::path card_lock_directory();

// "kordex-card-2E0.lock" for the card at 0x2E0.
[[nodiscard]] std::string card_lock_name(std::uint16_t base);

class CardLock {
 public:
  // The card at `base`, locked in `directory`; nullopt with `refusal`.
  static std::optional<CardLock> take(const std::filesystem::path& directory, std::uint16_t base,
                                      LockRefusal& refusal);

  CardLock(CardLock&& other) noexcept;
  CardLock& operator=(CardLock&& other) noexcept;
  CardLock(const CardLock&) = delete;
  CardLock& operator=(const CardLock&) = delete;
  ~CardLock();

  [[nodiscard]] std::uint16_t base() const { return base_; }

 private:
  CardLock(int fd, std::uint16_t base) : fd_(fd), base_(base) {}
  int fd_ = -1;
  std::uint16_t base_ = 0;
};

// The real card the program drives, held at one base at a time: taken at
// start-up for the base the settings give, and moved when the operator
// picks another base, before the program reaches the card there.
class CardLocks {
 public:
  explicit CardLocks(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // The card at `base` held, and the one held before let go: true (at once
  // when it is the one held). False with `refusal` when it cannot be had;
  // the card held before is kept then.
  bool hold(std::uint16_t base, LockRefusal& refusal);
  [[nodiscard]] std::optional<std::uint16_t> held() const;

 private:
  std::filesystem::path directory_;
  std::optional<CardLock> lock_;
};

}  // namespace kordex::host
