// The card's guardian: a small process kordex forks at start-up, once the
// card's ports are granted and root is given up, that resets the card when
// kordex ends without its own shutdown (kill -9, the out-of-memory killer,
// a crash, an uncaught exception). kordex resets the card itself on every
// way out it sees; the guardian covers the ones it cannot see.
//
// The two are joined by a pipe (made close-on-exec, so that no child of a
// DOS shell or of a "." command ever holds it). kordex writes its lines:
//   "base 2E0"   the card's I/O base, after start-up has set it and after
//                every change; the guardian resets only at the last base it
//                was told, and at none when it was told none
//   "done"       kordex has shut down and reset the card itself: the
//                guardian ends at once, writing nothing to the card
// When the pipe closes without "done", kordex has died: the guardian waits
// until kordex has exited whole (its other descriptors, the card's lock
// among them, may close after the pipe), resets the card, logs one line to
// standard error and to syslog, and ends.
//
// The guardian is a session of its own that ignores the signals of the
// terminal and of an operator (SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE and
// the stop signals), and keeps no descriptor of kordex's but its pipe end
// and standard error (beside them only its own pidfd of kordex's process):
// none of the card's or the bench's locks, so that a kordex started again at
// once is never refused because of it. Not covered:
// kordex and its guardian killed together (a whole cgroup), a kordex that is
// stopped and never continued, a power cut.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kordex::host {

// What the program tells its guardian: the card's I/O base, after start-up
// has set it and after every change of it.
class CardGuardian {
 public:
  CardGuardian() = default;
  CardGuardian(const CardGuardian&) = delete;
  CardGuardian& operator=(const CardGuardian&) = delete;
  virtual ~CardGuardian() = default;
  virtual void tell_base(std::uint16_t base) = 0;
};

// The guardian's reset, run in the guardian once kordex (process `ended`)
// has died: resets the card at `base` and says what it did, for the log
// ("the card at 2E0 reset").
using GuardianReset = std::function<std::string(std::uint16_t base, pid_t ended)>;

class Guardian final : public CardGuardian {
 public:
  // Forks the guardian with `reset`; nullopt with `error` when it cannot be
  // started.
  static std::optional<Guardian> start(const GuardianReset& reset, std::string& error);

  Guardian(Guardian&& other) noexcept;
  Guardian& operator=(Guardian&&) = delete;
  // Without finish(), the pipe closes: the guardian resets the card, as
  // after kordex's death (the internal-error exit goes this way).
  ~Guardian() override;

  void tell_base(std::uint16_t base) override;
  // The clean end: "done" written and the guardian waited for, so that none
  // outlives kordex.
  void finish();

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  Guardian(pid_t pid, int pipe) : pid_(pid), pipe_(pipe) {}
  void send(const std::string& line);

  pid_t pid_ = -1;
  int pipe_ = -1;
};

// The guardian's process name, as ps shows it.
inline constexpr const char* guardian_process_name = "kordex-guardian";

}  // namespace kordex::host
