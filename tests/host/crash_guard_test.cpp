// The crash guard in a child process on a pseudo-terminal: each way of
// crashing leaves the terminal in the modes it was armed with, with the exit
// strings written last, and the child dead of the signal it would have died
// of anyway.
#include "host/crash_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace kordex::host {
namespace {

constexpr std::string_view exit_strings = "\x1b[?1049l\x1b[?25h\x1b[0m<given back>";

// Deep enough to run off any thread's stack; the frame's array keeps the
// compiler from making the recursion a loop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int overflow_the_stack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return overflow_the_stack(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

struct CrashCase {
  const char* name;
  void (*crash)();
  int signal_number;
};

const CrashCase crash_cases[] = {
    {"raised SIGSEGV", [] { (void)raise(SIGSEGV); }, SIGSEGV},
    {"raised SIGBUS", [] { (void)raise(SIGBUS); }, SIGBUS},
    {"raised SIGFPE", [] { (void)raise(SIGFPE); }, SIGFPE},
    {"raised SIGILL", [] { (void)raise(SIGILL); }, SIGILL},
    {"abort", [] { std::abort(); }, SIGABRT},
    {"write through a null pointer",
     [] {
       volatile int* volatile nowhere = nullptr;
       *nowhere = 1;
     },
     SIGSEGV},
    {"stack overflow", [] { (void)overflow_the_stack(0); }, SIGSEGV},
    {"uncaught exception", [] { throw 42; }, SIGABRT},
};

class CrashGuardOnPty : public ::testing::TestWithParam<CrashCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &shell_modes_), 0);
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }

  // Everything the child wrote, read once it is dead.
  std::string written() const {
    std::string bytes;
    const int flags = fcntl(master_, F_GETFL);
    (void)fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    char chunk[4096];
    for (;;) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 200) != 1) break;
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  int master_ = -1;
  int slave_ = -1;
  termios shell_modes_{};
};

// The address sanitizer takes a real fault itself (it reports and exits);
// raised signals still reach the guard.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizer_takes_faults = true;
#else
constexpr bool sanitizer_takes_faults = false;
#endif

TEST_P(CrashGuardOnPty, TheTerminalIsGivenBackAndTheProcessDiesOfTheSignal) {
  const CrashCase& c = GetParam();
  if (sanitizer_takes_faults && std::string_view(c.name) == "write through a null pointer") {
    GTEST_SKIP() << "the address sanitizer handles a real fault itself";
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit no_core{0, 0};
    (void)setrlimit(RLIMIT_CORE, &no_core);
    arm_crash_guard(slave_, shell_modes_, exit_strings);
    // As curses leaves it: raw, and something on the screen.
    termios raw_modes = shell_modes_;
    cfmakeraw(&raw_modes);
    (void)tcsetattr(slave_, TCSANOW, &raw_modes);
    (void)write(slave_, "screen", 6);
    // noexcept: the exception is caught by nothing, not even the test runner.
    [&c]() noexcept { c.crash(); }();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << c.name << ": status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal_number) << c.name;

  termios found{};
  ASSERT_EQ(tcgetattr(slave_, &found), 0);
  EXPECT_EQ(found.c_iflag, shell_modes_.c_iflag) << c.name;
  EXPECT_EQ(found.c_oflag, shell_modes_.c_oflag) << c.name;
  EXPECT_EQ(found.c_cflag, shell_modes_.c_cflag) << c.name;
  EXPECT_EQ(found.c_lflag, shell_modes_.c_lflag) << c.name;
  EXPECT_EQ(std::memcmp(found.c_cc, shell_modes_.c_cc, sizeof found.c_cc), 0) << c.name;

  const std::string bytes = written();
  ASSERT_GE(bytes.size(), exit_strings.size()) << c.name << ": " << bytes;
  EXPECT_EQ(bytes.substr(bytes.size() - exit_strings.size()), exit_strings) << c.name;
  // Once, even when an uncaught exception's abort raises SIGABRT after it.
  EXPECT_EQ(bytes.find("<given back>"), bytes.size() - std::strlen("<given back>")) << c.name;
}

INSTANTIATE_TEST_SUITE_P(EachCrash, CrashGuardOnPty, ::testing::ValuesIn(crash_cases), [](const auto& each) {
  std::string name = each.param.name;
  for (char& ch : name) {
    if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
  }
  return name;
});

// Disarmed, the process has its own handlers and terminate handler back.
TEST(CrashGuard, DisarmingPutsBackWhatWasThere) {
  struct sigaction mine {};
  mine.sa_handler = SIG_IGN;
  sigemptyset(&mine.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGBUS, &mine, &before), 0);
  const std::terminate_handler terminate_before = std::get_terminate();

  arm_crash_guard(-1, termios{}, "");
  struct sigaction armed {};
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &armed), 0);
  EXPECT_NE(armed.sa_handler, SIG_IGN);
  EXPECT_NE(armed.sa_flags & SA_ONSTACK, 0);
  EXPECT_NE(std::get_terminate(), terminate_before);

  disarm_crash_guard();
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGBUS, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  EXPECT_EQ(std::get_terminate(), terminate_before);
}

}  // namespace
}  // namespace kordex::host
