#include "host/printers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iterator>

#include "host/file_write.h"

extern char** environ;

namespace kordex::host {
namespace {

// SIGPIPE is ignored while any printer is open, so that a command that has
// ended, or a FIFO whose reader has gone, gives EPIPE instead of ending
// kordex. The disposition kordex had before the first printer opened comes
// back when the last one closes.
class SigpipeIgnored {
 public:
  SigpipeIgnored() {
    if (open_count_++ > 0) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~SigpipeIgnored() {
    if (--open_count_ == 0) sigaction(SIGPIPE, &saved_, nullptr);
  }
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  static inline int open_count_ = 0;
  static inline struct sigaction saved_ {};
};

// A file or a device.
class FileStream final : public PrinterStream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { close(fd_); }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  // A printer that fails while printing is not noticed, as paper running
  // out is not.
  void write(std::string_view bytes) override { (void)write_all(fd_, bytes); }

 private:
  SigpipeIgnored sigpipe_;
  int fd_;
};

// A command reading the printout on its standard input.
class CommandStream final : public PrinterStream {
 public:
  CommandStream(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
  ~CommandStream() override {
    close(fd_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  CommandStream(const CommandStream&) = delete;
  CommandStream& operator=(const CommandStream&) = delete;
  // A printer that fails while printing is not noticed, as paper running
  // out is not.
  void write(std::string_view bytes) override { (void)write_all(fd_, bytes); }

 private:
  SigpipeIgnored sigpipe_;
  int fd_;
  pid_t pid_;
};

// A path in the devices' directory: a printer there is a device, and one
// that is not there is not ready. Nothing is ever made there (as root, a
// missing /dev/lp0 would otherwise become a file that takes every printout).
bool among_devices(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) return true;  // not to be judged: not to be made either
  const auto first = resolved.begin();
  return first != resolved.end() && std::next(first) != resolved.end() && *std::next(first) == "dev";
}

std::unique_ptr<PrinterStream> open_file(const std::string& path) {
  // A regular file, or one still to be made, takes each printout at its
  // end, as paper does; a device or a FIFO is opened as it is.
  int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists && S_ISREG(info.st_mode)) flags |= O_APPEND;
  if (!exists && !among_devices(path)) flags |= O_CREAT | O_APPEND;
  int fd = -1;
  do {
    fd = open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  // Not blocking was for the open only: a slow printer is waited for.
  const int now = fcntl(fd, F_GETFL);
  if (now >= 0) (void)fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  return std::make_unique<FileStream>(fd);
}

std::unique_ptr<PrinterStream> open_command(const std::string& command) {
  if (command.empty()) return nullptr;
  // Everything the child needs, made before the fork: after it, the child
  // only makes system calls.
  char shell[] = "/bin/sh";
  char dash_c[] = "-c";
  char* argv[] = {shell, dash_c, const_cast<char*>(command.c_str()), nullptr};
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigset_t all;
  sigset_t none;
  sigset_t kept;
  sigfillset(&all);
  sigemptyset(&none);

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  // The child reports a failed start through a pipe that closes by itself
  // when the exec succeeds.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(ends[0]);
    close(ends[1]);
    return nullptr;
  }
  // No handler of kordex's may run in the child before it has its own
  // signal settings.
  sigprocmask(SIG_SETMASK, &all, &kept);
  const pid_t pid = fork();
  if (pid == 0) {
    // The command starts with every signal at its default and none blocked,
    // whatever kordex has set for itself. It reads the pipe; what it says
    // goes nowhere, never onto kordex's screen.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      sigaction(signal_number, &default_action, nullptr);
    }
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = 0;
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(ends[0], STDIN_FILENO) < 0 || fcntl(STDIN_FILENO, F_SETFD, 0) < 0 ||
        dup2(null_fd, STDOUT_FILENO) < 0 || dup2(null_fd, STDERR_FILENO) < 0) {
      error = errno;
    } else {
      if (null_fd > STDERR_FILENO) close(null_fd);
      execve(shell, argv, environ);
      error = errno;
    }
    const ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &kept, nullptr);
  close(ends[0]);
  close(report[1]);
  int error = 0;
  ssize_t got = 0;
  if (pid > 0) {
    do {
      got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
  }
  close(report[0]);
  if (pid < 0 || got == static_cast<ssize_t>(sizeof error)) {
    close(ends[1]);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
  }
  return std::make_unique<CommandStream>(ends[1], pid);
}

}  // namespace

PrinterDestinations default_printer_destinations() { return {"/dev/lp0", "/dev/lp1", "/dev/lp2"}; }

std::unique_ptr<PrinterStream> HostPrinters::open_ready(int number) {
  if (number < 1 || number > printer_count) return nullptr;
  const std::string& destination = destinations_[static_cast<std::size_t>(number - 1)];
  if (destination.starts_with('|')) return open_command(destination.substr(1));
  return open_file(destination);
}

}  // namespace kordex::host
