// The real card's start-up: the one request for the ports, the one-line
// refusals, and giving root back to the user who started kordex.
#include "host/io_port_bus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kordex::host {
namespace {

// Checks the start-up for direct port access in its separate parts: asking for the ports, wording
// a refusal, planning the return from root and carrying it out. The first three are driven by a
// fake request function or plain arguments, so each outcome can be chosen without real privileges.
// The last needs root and runs in a forked child, because a process that has given root up cannot
// take it back for later tests. Request holds the arguments of one faked call, compared field by
// field.
struct Request {
  unsigned long from;
  unsigned long count;
  int turn_on;
  friend bool operator==(const Request&, const Request&) = default;
};

// The first request covers 0x100 ports from 0x200, that is 0x200-0x2FF. If it fails, port 0x80 is
// not asked for and the refusal names both, as neither was gained. If only the second fails, the
// refusal names 0x80 alone.
TEST(CardPorts, AsksOnceForTheRangeThenForTheSettlingPort) {
  struct Case {
    int fail_at;  // request that fails (0: none)
    int error;
    std::vector<Request> requests;
    const char* refused;
  };
  const std::vector<Case> cases = {
      {0, 0, {{0x200, 0x100, 1}, {0x80, 1, 1}}, nullptr},
      {1, EPERM, {{0x200, 0x100, 1}}, "0x200-0x2FF and 0x80"},
      {1, ENOSYS, {{0x200, 0x100, 1}}, "0x200-0x2FF and 0x80"},
      {2, EPERM, {{0x200, 0x100, 1}, {0x80, 1, 1}}, "0x80"},
  };
  for (const Case& c : cases) {
    std::vector<Request> requests;
    // Keeps ioperm's convention: 0 for success, -1 with errno set for failure. Recording comes
    // first, so the list's size is the number of the current request, counted from 1, and a
    // fail_at of 0 never matches.
    const std::string line = acquire_card_ports([&](unsigned long from, unsigned long count, int on) {
      requests.push_back({from, count, on});
      if (static_cast<int>(requests.size()) != c.fail_at) return 0;
      errno = c.error;
      return -1;
    });
    EXPECT_EQ(requests, c.requests) << c.fail_at;
    if (c.refused == nullptr) {
      EXPECT_EQ(line, "");
    } else {
      // The expected text comes from the same function, so this checks only which errno, ports and
      // root state reach it; the wording has its own test. The effective uid is read here because
      // the line depends on who runs the tests.
      EXPECT_EQ(line, port_refusal_text(c.error, c.refused, geteuid() == 0)) << c.fail_at;
    }
  }
}

// EPERM has two endings, since telling root to run as root would be no help. ENOSYS blames the
// machine whoever asks, and another errno gets the system's text without advice.
TEST(CardPorts, RefusalSaysWhatIsMissingInOneLine) {
  struct Case {
    int error;
    const char* ports;
    bool as_root;
    const char* line;
  };
  const std::vector<Case> cases = {
      {EPERM, "0x200-0x2FF and 0x80", false,
       "kordex: --card=ports needs I/O port access to 0x200-0x2FF and 0x80 (ioperm: Operation not "
       "permitted); run it as root or with CAP_SYS_RAWIO"},
      {EPERM, "0x200-0x2FF and 0x80", true,
       "kordex: --card=ports needs I/O port access to 0x200-0x2FF and 0x80 (ioperm: Operation not "
       "permitted), which this system refuses even to root"},
      {ENOSYS, "0x200-0x2FF and 0x80", true,
       "kordex: --card=ports needs I/O port access to 0x200-0x2FF and 0x80, but this machine has no I/O "
       "port access (ioperm: Function not implemented)"},
      {EINVAL, "0x80", false,
       "kordex: --card=ports needs I/O port access to 0x80 (ioperm: Invalid argument)"},
  };
  for (const Case& c : cases) EXPECT_EQ(port_refusal_text(c.error, c.ports, c.as_root), c.line);
}

TEST(CardPorts, RootGoesBackToTheUserWhoStartedIt) {
  struct Case {
    // Under a set-user-ID program uid and euid differ. Under sudo both are 0, and the caller is
    // known only from SUDO_UID and SUDO_GID.
    uid_t uid, euid;
    gid_t gid;
    const char* sudo_uid;
    const char* sudo_gid;
    bool change;
    uid_t to_uid;
    gid_t to_gid;
    bool error;
  };
  // In the refused rows, 4294967295 is 2^32 - 1, which is -1 as a uid_t. Calls such as setresuid
  // take that value as "leave this id alone", so accepting it could keep root.
  const std::vector<Case> cases = {
      // No root to give up; what SUDO_* says does not matter.
      {1000, 1000, 1000, nullptr, nullptr, false, 0, 0, false},
      {1000, 1000, 1000, "0", "0", false, 0, 0, false},
      // Set-user-ID root: the real user, whatever the environment claims.
      {1000, 0, 100, nullptr, nullptr, true, 1000, 100, false},
      {1000, 0, 100, "0", "0", true, 1000, 100, false},
      // Through sudo.
      {0, 0, 0, "1000", "1001", true, 1000, 1001, false},
      // Root started it (also through sudo from root): root stays.
      {0, 0, 0, nullptr, nullptr, false, 0, 0, false},
      {0, 0, 0, "0", "0", false, 0, 0, false},
      // Whom to become cannot be told: refused, never run on as root.
      {0, 0, 0, "1000", nullptr, false, 0, 0, true},
      {0, 0, 0, "", "1", false, 0, 0, true},
      {0, 0, 0, "1000x", "1", false, 0, 0, true},
      {0, 0, 0, "-1", "1", false, 0, 0, true},
      {0, 0, 0, "4294967295", "1", false, 0, 0, true},
      {0, 0, 0, "1000", "users", false, 0, 0, true},
  };
  for (const Case& c : cases) {
    const PrivilegeDrop plan = plan_privilege_drop(c.uid, c.euid, c.gid, c.sudo_uid, c.sudo_gid);
    // A missing variable is shown as "-", because a null pointer cannot be appended to a string.
    const std::string label = std::to_string(c.uid) + "/" + std::to_string(c.euid) + " " +
                              (c.sudo_uid ? c.sudo_uid : "-") + " " + (c.sudo_gid ? c.sudo_gid : "-");
    EXPECT_EQ(plan.change, c.change) << label;
    EXPECT_EQ(plan.error.empty(), !c.error) << label << ": " << plan.error;
    EXPECT_EQ(plan.error.find('\n'), std::string::npos);
    if (c.change) {
      EXPECT_EQ(plan.uid, c.to_uid) << label;
      EXPECT_EQ(plan.gid, c.to_gid) << label;
    }
  }
}

// The whole drop, in a child process, as sudo would leave it: afterwards the
// child is the user (every id), cannot take root back, holds no capability,
// and a file it makes is the user's.
TEST(CardPorts, DropLeavesNoWayBackToRoot) {
  // Both ids must be 0. With another real user the plan follows that user and ignores SUDO_UID, as
  // the set-user-ID rows show, so the child would not become 65534.
  if (geteuid() != 0 || getuid() != 0) GTEST_SKIP() << "needs to run as root";
  constexpr uid_t user = 65534;  // nobody
  char pattern[] = "/tmp/kordex-drop-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // mkdtemp makes the directory for its owner alone, here root; the child could not create its
  // file there after the drop.
  ASSERT_EQ(chmod(pattern, 0777), 0);
  const std::string file = (dir / "made-after-the-drop").string();

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // The child reports by exit status, with a number for each stage that failed. It leaves through
  // _exit so that it does not return into the test runner and go on as a second copy of it.
  if (child == 0) {
    setenv("SUDO_UID", "65534", 1);
    setenv("SUDO_GID", "65534", 1);
    if (!drop_privileges().empty()) _exit(10);
    // Starting from 0, root's id, makes a failed query look like root and fail the check below.
    uid_t r = 0, e = 0, s = 0;
    gid_t rg = 0, eg = 0, sg = 0;
    getresuid(&r, &e, &s);
    getresgid(&rg, &eg, &sg);
    if (r != user || e != user || s != user || rg != user || eg != user || sg != user) _exit(11);
    // The ids alone do not prove the point, so taking root back is tried as well.
    if (setuid(0) == 0 || seteuid(0) == 0) _exit(12);
    gid_t groups[64] = {};
    // getgroups fails when there are more than 64 groups instead of cutting the list short, so the
    // loop sees the whole list or the child exits.
    const int group_count = getgroups(64, groups);
    if (group_count < 0) _exit(13);
    for (int i = 0; i < group_count; ++i) {
      if (groups[i] == 0) _exit(13);  // root's group stayed
    }
    // Pid 0 means the calling process. Version 3 splits each 64-bit capability set over two 32-bit
    // entries, so both are checked below.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, caps) != 0) _exit(14);
    for (const auto& d : caps) {
      if (d.effective != 0 || d.permitted != 0) _exit(15);
    }
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) _exit(16);
    close(fd);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat made {};
  ASSERT_EQ(stat(file.c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, user);
  EXPECT_EQ(made.st_gid, user);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kordex::host
