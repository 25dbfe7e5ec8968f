#include "host/crash_guard.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "host/file_write.h"

namespace kordex::host {
namespace {

constexpr std::array<int, 5> crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The handler's own stack, so that a crash by stack overflow still runs it.
constexpr std::size_t least_stack_size = std::size_t{64} * 1024;

// A signal handler can reach nothing but process-wide state, so what a crash
// needs is here, written only while the handlers are not installed: this and
// the flag of host/signals.cpp are the program's only mutable globals.
struct CrashState {
  int fd = -1;
  termios modes{};
  std::array<char, max_exit_strings> exit_bytes{};
  std::size_t exit_size = 0;
  bool armed = false;
  std::array<struct sigaction, crash_signals.size()> previous_actions{};
  std::terminate_handler previous_terminate = nullptr;
};
CrashState g_crash;
// Set by the first restore of a crash, so that the SIGABRT of an uncaught
// exception's abort does not restore a second time.
std::atomic_flag g_restored = ATOMIC_FLAG_INIT;

// Async-signal-safe: write(2) and tcsetattr(3) on what was fixed when armed.
void restore_terminal_once() {
  if (g_restored.test_and_set()) return;
  const int saved_errno = errno;
  (void)write_all(g_crash.fd, std::string_view(g_crash.exit_bytes.data(), g_crash.exit_size));
  (void)tcsetattr(g_crash.fd, TCSANOW, &g_crash.modes);
  errno = saved_errno;
}

extern "C" void on_crash(int signal_number) {
  restore_terminal_once();
  // SA_RESETHAND has put the default action back; the signal, raised again
  // and unblocked, ends the process the way it would have without us. A
  // fault returns to the instruction, which faults again, to the same end.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)sigaction(signal_number, &fallback, nullptr);
  (void)raise(signal_number);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  (void)sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

[[noreturn]] void on_terminate() {
  restore_terminal_once();
  // The runtime's own handler tells what was thrown, now on the normal
  // screen, and aborts; the SIGABRT finds the terminal restored.
  if (g_crash.previous_terminate != nullptr) g_crash.previous_terminate();
  std::abort();
}

void ensure_signal_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;  // one is there
  std::size_t size = least_stack_size;
  const long wanted = sysconf(_SC_SIGSTKSZ);
  if (wanted > 0) size = std::max(size, static_cast<std::size_t>(wanted));
  size = std::max<std::size_t>(size, SIGSTKSZ);
  // Never freed: a signal may be running on it whenever it is installed.
  stack_t stack{};
  stack.ss_sp = new char[size];
  stack.ss_size = size;
  (void)sigaltstack(&stack, nullptr);
}

}  // namespace

void arm_crash_guard(int fd, const termios& modes, std::string_view exit_strings) {
  disarm_crash_guard();
  g_crash.fd = fd;
  g_crash.modes = modes;
  g_crash.exit_size = std::min(exit_strings.size(), g_crash.exit_bytes.size());
  std::memcpy(g_crash.exit_bytes.data(), exit_strings.data(), g_crash.exit_size);
  g_restored.clear();
  ensure_signal_stack();
  std::atomic_signal_fence(std::memory_order_seq_cst);

  struct sigaction action {};
  action.sa_handler = on_crash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (std::size_t i = 0; i < crash_signals.size(); ++i) {
    (void)sigaction(crash_signals[i], &action, &g_crash.previous_actions[i]);
  }
  g_crash.previous_terminate = std::set_terminate(on_terminate);
  g_crash.armed = true;
}

void disarm_crash_guard() {
  if (!g_crash.armed) return;
  for (std::size_t i = 0; i < crash_signals.size(); ++i) {
    (void)sigaction(crash_signals[i], &g_crash.previous_actions[i], nullptr);
  }
  (void)std::set_terminate(g_crash.previous_terminate);
  g_crash.armed = false;
}

}  // namespace kordex::host
