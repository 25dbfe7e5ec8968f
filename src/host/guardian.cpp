#include "host/guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/file_write.h"

namespace kordex::host {

namespace {

// The guardian's end of the pipe, once its other descriptors are gone.
constexpr int guardian_pipe = 3;

// The signals of the terminal and of an operator, which end or stop kordex
// but must not end its guardian.
constexpr std::array<int, 8> ignored_signals = {SIGINT,  SIGQUIT, SIGHUP,  SIGTERM,
                                                SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};
// The faults kordex's crash guard may catch: the guardian takes them as
// any program does.
constexpr std::array<int, 6> default_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGCHLD};

// The base of a "base XXX" line; nullopt for any other line.
std::optional<std::uint16_t> base_of(std::string_view line) {
  constexpr std::string_view word = "base ";
  if (!line.starts_with(word)) return std::nullopt;
  line.remove_prefix(word.size());
  if (line.empty() || line.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : line) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

// A descriptor of kordex's process (pidfd) that becomes readable once kordex
// has exited whole; -1 when kordex is gone already or the kernel has none.
int watch(pid_t kordex) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, kordex, 0));
  // Still our parent after the descriptor was made: it is kordex's, not that
  // of a process given kordex's number since.
  if (fd >= 0 && ::getppid() != kordex) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Returns once kordex has exited whole. Its end of the pipe may close before
// its other descriptors do (the exit closes them one by one, and the
// internal-error exit closes the pipe before it returns): until then the
// card's lock is still kordex's, and the guardian taking it would find the
// card "in use by another kordex" and leave it powered.
void wait_for_exit(int watched, pid_t kordex) {
  if (watched >= 0) {
    pollfd exited{watched, POLLIN, 0};
    while (::poll(&exited, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  // Without a pidfd: a process is given another parent only once it has
  // closed its descriptors.
  while (::getppid() == kordex) ::usleep(1000);
}

// The guardian itself, in the child: never returns.
[[noreturn]] void guard(int pipe, pid_t kordex, const GuardianReset& reset) {
  // Its signals and its name are settled before it leaves kordex's session:
  // once the session is its own, the terminal's signals find it deaf and ps
  // shows it by name.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int s : ignored_signals) (void)::sigaction(s, &ignore, nullptr);
  struct sigaction fall_back {};
  fall_back.sa_handler = SIG_DFL;
  for (const int s : default_signals) (void)::sigaction(s, &fall_back, nullptr);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  (void)::prctl(PR_SET_NAME, guardian_process_name, 0, 0, 0);
  (void)::setsid();

  // Only the pipe and standard error stay; standard input and output read
  // and write nothing.
  if (pipe != guardian_pipe) {
    (void)::dup2(pipe, guardian_pipe);
    (void)::close(pipe);
  }
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    (void)::dup2(null, STDIN_FILENO);
    (void)::dup2(null, STDOUT_FILENO);
    if (null > guardian_pipe) (void)::close(null);
  }
  (void)::close_range(guardian_pipe + 1, ~0U, 0);
  (void)::fcntl(guardian_pipe, F_SETFD, FD_CLOEXEC);
  // Beside them, the guardian's own watch on kordex (a pidfd is close-on-exec).
  const int watched = watch(kordex);

  std::optional<std::uint16_t> base;
  std::string pending;
  std::array<char, 256> chunk{};
  for (;;) {
    const ssize_t n = ::read(guardian_pipe, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk.data(), static_cast<std::size_t>(n));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "done") ::_exit(0);
      if (const auto told = base_of(line)) base = told;
    }
  }

  // kordex ended without its shutdown.
  wait_for_exit(watched, kordex);
  char head[96];
  (void)std::snprintf(head, sizeof head,
                      "kordex: guardian (process %d): kordex (process %d) ended without its shutdown; ",
                      static_cast<int>(::getpid()), static_cast<int>(kordex));
  std::string line = head;
  if (base) {
    line += reset(*base, kordex);
  } else {
    line += "it had not set the card's I/O base, nothing reset";
  }
  (void)write_all(STDERR_FILENO, line + "\n");
  ::openlog("kordex", LOG_PID, LOG_USER);
  ::syslog(LOG_WARNING, "%s", line.c_str() + std::strlen("kordex: "));
  ::closelog();
  ::_exit(0);
}

}  // namespace

std::optional<Guardian> Guardian::start(const GuardianReset& reset, std::string& error) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("cannot start the card's guardian: ") + std::strerror(errno);
    return std::nullopt;
  }
  const pid_t kordex = ::getpid();
  // No signal reaches the child before it ignores them: a SIGHUP of the
  // terminal must not end it on its way.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  (void)::sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[1]);
    guard(ends[0], kordex, reset);
  }
  const int fork_error = errno;
  (void)::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(ends[0]);
  if (pid < 0) {
    ::close(ends[1]);
    error = std::string("cannot start the card's guardian: ") + std::strerror(fork_error);
    return std::nullopt;
  }
  return Guardian(pid, ends[1]);
}

Guardian::Guardian(Guardian&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pipe_(std::exchange(other.pipe_, -1)) {}

Guardian::~Guardian() {
  if (pipe_ >= 0) ::close(pipe_);
}

void Guardian::send(const std::string& line) {
  if (pipe_ < 0) return;
  // The guardian may be gone (killed): the write fails with EPIPE, and
  // SIGPIPE must not end kordex for it.
  sigset_t pipe_signal;
  sigset_t before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  (void)::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  (void)write_all(pipe_, line + "\n");
  // A SIGPIPE raised by this write is taken back before the mask is.
  timespec no_wait{};
  while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
  }
  (void)::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Guardian::tell_base(std::uint16_t base) {
  char line[16];
  (void)std::snprintf(line, sizeof line, "base %X", static_cast<unsigned>(base));
  send(line);
}

void Guardian::finish() {
  if (pipe_ < 0) return;
  send("done");
  ::close(pipe_);
  pipe_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace kordex::host
