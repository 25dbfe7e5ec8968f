// SIGINT, SIGTERM and SIGHUP, kept as a pending flag that the program acts on
// at its next safe point (a keyboard read or poll, a file call, the step
// between two device addresses), never inside a pulse or a power sequence.
#pragma once

#include <csignal>

namespace kordex::host {

class Signals {
 public:
  Signals() = default;
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;
  virtual ~Signals() = default;

  // The signal waiting to be acted on, or 0.
  [[nodiscard]] virtual int pending() const { return raised_; }
  // Records a signal (tests; an end of input on the terminal counts as SIGHUP).
  virtual void raise(int signal_number) { raised_ = signal_number; }
  // A descriptor that becomes readable when a signal arrives, for poll(); -1
  // when there is none.
  [[nodiscard]] virtual int wake_fd() const { return -1; }

 private:
  int raised_ = 0;
};

// The process's own handlers. Only one may exist at a time: a signal handler
// can reach nothing but process-wide state, so the flag and the wake-up pipe
// are the one piece of such state the program has.
class ProcessSignals final : public Signals {
 public:
  ProcessSignals();
  ~ProcessSignals() override;
  [[nodiscard]] int pending() const override;
  void raise(int signal_number) override;
  [[nodiscard]] int wake_fd() const override;
  // While a child program runs, SIGINT and SIGQUIT are ignored, as system()
  // does; the guard restores them.
  class ChildGuard {
   public:
    ChildGuard();
    ~ChildGuard();
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

   private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
  };
};

}  // namespace kordex::host
