// The card's guardian as a process: what it resets after its kordex's pipe
// closes without "done" (the last base told, none when it was told none),
// that "done" ends it without a reset and finish() waits for it, the session
// and signals it keeps, the descriptors it lets go and the line it logs.
#include "host/guardian.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kordex::host {
namespace {

namespace fs = std::filesystem;

// What the guardian's reset saw, in memory it shares with the test.
struct Seen {
  int resets = 0;
  std::uint16_t base = 0;
  pid_t ended = 0;
};

struct GuardianRig : ::testing::Test {
  GuardianRig() {
    void* shared = mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    seen = new (shared) Seen{};
  }
  ~GuardianRig() override { munmap(seen, sizeof(Seen)); }
  GuardianRig(const GuardianRig&) = delete;
  GuardianRig& operator=(const GuardianRig&) = delete;

  // A guardian whose standard error is the file "log".
  Guardian start() {
    const int saved = dup(STDERR_FILENO);
    const int log = open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(log, STDERR_FILENO);
    std::string error;
    Seen* into = seen;
    std::optional<Guardian> guardian = Guardian::start(
        [into](std::uint16_t base, pid_t ended) {
          ++into->resets;
          into->base = base;
          into->ended = ended;
          return std::string("the card at ") + std::to_string(base) + " reset";
        },
        error);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(log);
    EXPECT_TRUE(guardian) << error;
    return std::move(*guardian);
  }
  // Waits for the guardian to end; its exit status.
  static int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
  std::string log() const {
    std::ifstream in(dir / "log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  Seen* seen = nullptr;
  test::TempDir scratch;
  fs::path dir = scratch.path;
};

TEST_F(GuardianRig, APipeClosedWithoutDoneResetsAtTheLastBaseToldAndSaysSo) {
  const struct {
    const char* what;
    std::vector<std::uint16_t> told;
    int resets;
  } cases[] = {
      {"told none", {}, 0},
      {"told one", {0x2E0}, 1},
      {"moved twice", {0x2E0, 0x200, 0x2A0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    *seen = {};
    pid_t pid = 0;
    {
      Guardian guardian = start();
      pid = guardian.pid();
      for (const std::uint16_t base : c.told) guardian.tell_base(base);
    }  // the pipe closes: kordex has died
    EXPECT_EQ(reap(pid), 0);
    EXPECT_EQ(seen->resets, c.resets);
    const std::string head = "kordex: guardian (process " + std::to_string(pid) + "): kordex (process " +
                             std::to_string(getpid()) + ") ended without its shutdown; ";
    if (c.resets == 0) {
      EXPECT_EQ(log(), head + "it had not set the card's I/O base, nothing reset\n");
    } else {
      EXPECT_EQ(seen->base, c.told.back());
      EXPECT_EQ(seen->ended, getpid());
      EXPECT_EQ(log(), head + "the card at " + std::to_string(c.told.back()) + " reset\n");
    }
  }
}

TEST_F(GuardianRig, DoneEndsItWithoutAResetAndFinishWaitsForIt) {
  Guardian guardian = start();
  const pid_t pid = guardian.pid();
  guardian.tell_base(0x2E0);
  guardian.finish();
  // Reaped already: it is not our child any more.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(seen->resets, 0);
  EXPECT_EQ(log(), "");
}

TEST_F(GuardianRig, ItIsASessionOfItsOwnThatTheTerminalsSignalsDoNotEnd) {
  Guardian guardian = start();
  const pid_t pid = guardian.pid();
  guardian.tell_base(0x2E0);
  // Its session is set up before it reads: a told base has come through
  // when the session is its own.
  for (int i = 0; i < 1000 && getsid(pid) != pid; ++i) usleep(1000);
  EXPECT_EQ(getsid(pid), pid);
  // As ps shows it.
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  EXPECT_EQ(name, "kordex-guardian");
  for (const int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) kill(pid, s);
  usleep(20000);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "a signal ended or stopped it";
  guardian.finish();
  EXPECT_EQ(seen->resets, 0);
}

TEST_F(GuardianRig, ItKeepsNoDescriptorOfKordexsButItsPipeAndStandardError) {
  // A lock kordex holds on a descriptor the fork would share.
  const fs::path lock = dir / "card.lock";
  const int held = open(lock.c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  Guardian guardian = start();
  const pid_t pid = guardian.pid();
  guardian.tell_base(0x2E0);
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::vector<int> open_fds;
  for (int i = 0; i < 1000; ++i) {
    open_fds.clear();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec))
      open_fds.push_back(std::stoi(entry.path().filename()));
    std::sort(open_fds.begin(), open_fds.end());
    if (open_fds == std::vector<int>{0, 1, 2, 3}) break;
    usleep(1000);
  }
  EXPECT_EQ(open_fds, (std::vector<int>{0, 1, 2, 3}));
  // kordex lets its lock go (it has died): another kordex takes it at once.
  close(held);
  const int again = open(lock.c_str(), O_RDONLY);
  EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
  close(again);
  guardian.finish();
}

TEST_F(GuardianRig, TellingAGuardianThatIsGoneDoesNotEndKordex) {
  Guardian guardian = start();
  kill(guardian.pid(), SIGKILL);
  reap(guardian.pid());
  guardian.tell_base(0x2E0);  // EPIPE, and no SIGPIPE
  guardian.tell_base(0x2A0);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace
}  // namespace kordex::host
