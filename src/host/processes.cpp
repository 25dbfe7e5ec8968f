#include "host/processes.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/display.h"
#include "host/signals.h"

extern char** environ;

namespace kordex::host {
namespace {

ChildStart start_failure(int error) {
  switch (error) {
    case ENOENT:
      return ChildStart::not_found;
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
      return ChildStart::no_memory;
    default:
      return ChildStart::failed;
  }
}

// Everything the child needs, made before the fork: after it, the child only
// makes system calls.
struct PreparedExec {
  std::vector<std::string> env_strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

PreparedExec prepare(const ChildProgram& program) {
  PreparedExec p;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : program.environment) {
      replaced =
          replaced || (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=');
    }
    if (!replaced) p.env_strings.emplace_back(entry);
  }
  for (const auto& [name, value] : program.environment) p.env_strings.push_back(name + "=" + value);
  for (std::string& s : p.env_strings) p.envp.push_back(s.data());
  p.envp.push_back(nullptr);
  for (const std::string& a : program.argv) p.argv.push_back(const_cast<char*>(a.c_str()));
  p.argv.push_back(nullptr);
  return p;
}

}  // namespace

ChildResult HostProcesses::spawn_and_wait(const ChildProgram& program) {
  if (program.argv.empty() || program.argv[0].empty()) return {ChildStart::not_found, -1};
  PreparedExec exec = prepare(program);
  const std::string directory = program.directory.string();
  // A program name without '/' is not looked up on PATH unless asked: it is
  // then a file of the child's directory.
  const bool search = program.search_path && program.argv[0].find('/') == std::string::npos;
  const std::string file =
      search || program.argv[0].find('/') != std::string::npos ? program.argv[0] : "./" + program.argv[0];

  // The child reports a failed chdir or exec through a pipe that closes by
  // itself when the exec succeeds.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {start_failure(errno), -1};

  ProcessSignals::ChildGuard guard;
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return {start_failure(error), -1};
  }
  if (pid == 0) {
    // The child takes the default handling of the keyboard's signals back.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = 0;
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      error = errno == ENOENT ? ENOTDIR : errno;  // the program is not what is missing
    } else {
      if (search) {
        execvpe(file.c_str(), exec.argv.data(), exec.envp.data());
      } else {
        execve(file.c_str(), exec.argv.data(), exec.envp.data());
      }
      error = errno;
    }
    const ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error)) return {start_failure(error), -1};
  if (WIFEXITED(status)) return {ChildStart::started, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return {ChildStart::started, 128 + WTERMSIG(status)};
  return {ChildStart::started, -1};
}

ChildResult HostProcesses::run(const ChildProgram& program) {
  display_.flush(true);
  display_.restore();
  if (!program.banner.empty()) {
    std::fputs(program.banner.c_str(), stdout);
    std::fflush(stdout);
  }
  const ChildResult result = spawn_and_wait(program);
  // Taking the terminal back draws the whole screen afresh. It could start
  // once, so it starts again.
  (void)display_.take_over(program.monochrome_screen);
  display_.flush(true);
  return result;
}

}  // namespace kordex::host
