// The card's guardian as a process: what it resets after its kordex's pipe
// closes without "done" (the last base told, none when it was told none),
// that "done" ends it without a reset and finish() waits for it, the session
// and signals it keeps, the descriptors it lets go and the line it logs.
#include "host/guardian.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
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
  // The card's lock was free to take when the reset ran.
  bool lock_free = false;
  pid_t guardian = 0;
};

struct GuardianRig : ::testing::Test {
  GuardianRig() {
    void* shared = mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    seen = new (shared) Seen{};
  }
  ~GuardianRig() override { munmap(seen, sizeof(Seen)); }
  GuardianRig(const GuardianRig&) = delete;
  GuardianRig& operator=(const GuardianRig&) = delete;

  // A guardian whose standard error is the file "log"; its reset tries the
  // lock file "card.lock" as the card's resets do.
  std::optional<Guardian> start_guardian(std::string& error) {
    const int saved = dup(STDERR_FILENO);
    const int log = open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(log, STDERR_FILENO);
    Seen* into = seen;
    const fs::path lock = dir / "card.lock";
    std::optional<Guardian> guardian = Guardian::start(
        [into, lock](std::uint16_t base, pid_t ended) {
          ++into->resets;
          into->base = base;
          into->ended = ended;
          const int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
          into->lock_free = flock(fd, LOCK_EX | LOCK_NB) == 0;
          close(fd);
          return std::string("the card at ") + std::to_string(base) + " reset";
        },
        error);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(log);
    return guardian;
  }
  Guardian start() {
    std::string error;
    std::optional<Guardian> guardian = start_guardian(error);
    EXPECT_TRUE(guardian) << error;
    return std::move(*guardian);
  }
  // A kordex of its own (a child process) that starts a guardian, runs
  // `then` with it and dies without finish(); waits for kordex and its
  // guardian to end and returns kordex's pid.
  template <typename Then>
  pid_t kordex_that_dies(Then then) {
    const pid_t kordex = fork();
    if (kordex == 0) {
      std::string error;
      std::optional<Guardian> guardian = start_guardian(error);
      if (!guardian) _exit(1);
      seen->guardian = guardian->pid();
      then(*guardian);
      _exit(0);
    }
    EXPECT_EQ(reap(kordex), 0);
    // The guardian is not the test's child: it is watched until it exits.
    const int watched = static_cast<int>(syscall(SYS_pidfd_open, seen->guardian, 0));
    if (watched >= 0) {
      pollfd exited{watched, POLLIN, 0};
      EXPECT_EQ(poll(&exited, 1, 10000), 1) << "the guardian did not end";
      close(watched);
    }
    return kordex;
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

TEST_F(GuardianRig, AKordexDeadWithoutDoneIsResetAtTheLastBaseToldAndSaidSo) {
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
    const pid_t kordex = kordex_that_dies([&](Guardian& guardian) {
      for (const std::uint16_t base : c.told) guardian.tell_base(base);
    });
    EXPECT_EQ(seen->resets, c.resets);
    const std::string head = "kordex: guardian (process " + std::to_string(seen->guardian) +
                             "): kordex (process " + std::to_string(kordex) +
                             ") ended without its shutdown; ";
    if (c.resets == 0) {
      EXPECT_EQ(log(), head + "it had not set the card's I/O base, nothing reset\n");
    } else {
      EXPECT_EQ(seen->base, c.told.back());
      EXPECT_EQ(seen->ended, kordex);
      EXPECT_EQ(log(), head + "the card at " + std::to_string(c.told.back()) + " reset\n");
    }
  }
}

// kordex's pipe may close before its lock does (its exit closes them one by
// one; the internal-error exit closes the pipe first): the reset waits for
// kordex to be gone, and finds the card's lock free.
TEST_F(GuardianRig, TheResetWaitsUntilKordexHasLetGoOfTheCardsLock) {
  kordex_that_dies([&](Guardian& guardian) {
    const int held = open((dir / "card.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (flock(held, LOCK_EX | LOCK_NB) != 0) _exit(1);
    guardian.tell_base(0x2E0);
    { Guardian closed = std::move(guardian); }  // the pipe closes, without "done"
    usleep(100000);
  });
  EXPECT_EQ(seen->resets, 1);
  EXPECT_TRUE(seen->lock_free) << "the reset ran while kordex still held the card's lock";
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
  // Leaving kordex's session is the last of its settling in: once the session
  // is its own, its name and its signals are settled too. (Ten seconds bound a
  // hang.)
  for (int i = 0; i < 10000 && getsid(pid) != pid; ++i) usleep(1000);
  ASSERT_EQ(getsid(pid), pid);
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  std::string name;
  std::uint64_t ignored = 0;
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Name:\t")) name = line.substr(6);
    if (line.starts_with("SigIgn:\t")) ignored = std::stoull(line.substr(8), nullptr, 16);
  }
  // As ps shows it.
  EXPECT_EQ(name, "kordex-guardian");
  const std::vector<int> signals = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};
  for (const int s : signals) EXPECT_TRUE(ignored >> (s - 1) & 1U) << "signal " << s << " is not ignored";
  // An ignored signal is dropped when it is sent: none can end or stop it later.
  for (const int s : signals) kill(pid, s);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG | WUNTRACED), 0) << "a signal ended or stopped it";
  guardian.finish();
  EXPECT_EQ(seen->resets, 0);
}

TEST_F(GuardianRig, ItKeepsNoDescriptorOfKordexsButItsPipeItsWatchAndStandardError) {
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
    if (open_fds == std::vector<int>{0, 1, 2, 3, 4}) break;
    usleep(1000);
  }
  EXPECT_EQ(open_fds, (std::vector<int>{0, 1, 2, 3, 4}));
  // 4 is its watch on kordex's process, nothing of kordex's own.
  EXPECT_EQ(fs::read_symlink(fds / "4").string(), "anon_inode:[pidfd]");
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
