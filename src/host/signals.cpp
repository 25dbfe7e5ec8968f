/*
 * Turns SIGINT, SIGTERM and SIGHUP into a process-wide flag and a byte in a pipe. The handler sets
 * the flag before it writes, so a poll() woken through wake_fd() finds the signal pending. Nothing
 * here clears the flag; a later signal overwrites it.
 */
#include "host/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kordex::host {
namespace {

volatile std::sig_atomic_t g_pending_signal = 0;
int g_wake_pipe[2] = {-1, -1};

extern "C" void on_signal(int signal_number) {
  g_pending_signal = signal_number;
  if (g_wake_pipe[1] >= 0) {
    // write() may change errno under the code the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto n = write(g_wake_pipe[1], &byte, 1);
    errno = saved;
  }
}

void install(int signal_number) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked poll() wakes up at once
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

ProcessSignals::ProcessSignals() {
  // Non-blocking, so that a full pipe, which is readable anyway, cannot hang the handler.
  if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  install(SIGINT);
  install(SIGTERM);
  install(SIGHUP);
}

// The handlers go first, so that none writes to a closed descriptor.
ProcessSignals::~ProcessSignals() {
  (void)std::signal(SIGINT, SIG_DFL);
  (void)std::signal(SIGTERM, SIG_DFL);
  (void)std::signal(SIGHUP, SIG_DFL);
  for (int& fd : g_wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int ProcessSignals::pending() const { return g_pending_signal; }

void ProcessSignals::raise(int signal_number) { on_signal(signal_number); }

int ProcessSignals::wake_fd() const { return g_wake_pipe[0]; }

// Ignored signals stay ignored across exec, so the child resets them itself in spawn_and_wait().
ProcessSignals::ChildGuard::ChildGuard() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int_);
  sigaction(SIGQUIT, &ignore, &old_quit_);
}

ProcessSignals::ChildGuard::~ChildGuard() {
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGQUIT, &old_quit_, nullptr);
}

}  // namespace kordex::host
