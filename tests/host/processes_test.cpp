// Child programs for real: the argument vector, the directory and the
// environment they get, how a failed start is told apart, the keyboard's
// signals left to the child, and the terminal handed over and taken back.
#include "host/processes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/host_rig.h"

namespace kordex::host {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

ChildProgram shell_line(const std::filesystem::path& dir, const std::string& line) {
  ChildProgram p;
  p.argv = {"/bin/sh", "-c", line};
  p.directory = dir;
  return p;
}

TEST(HostProcesses, RunsTheArgumentVectorInItsDirectoryWithItsEnvironment) {
  test::HostRig rig;
  ChildProgram p =
      shell_line(rig.dir(), "pwd -P > out; printf '%s|%s|%s' \"$PS1\" \"$1\" \"$HOME\" >> out; exit 3");
  p.argv.push_back("name");
  p.argv.push_back("one word; $(not run)");
  p.environment = {{"PS1", "$PWD>> "}, {"HOME", "/nowhere"}};
  const ChildResult r = HostProcesses::spawn_and_wait(p);
  EXPECT_EQ(r.start, ChildStart::started);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(read_all(rig.dir() / "out"),
            std::filesystem::canonical(rig.dir()).string() + "\n$PWD>> |one word; $(not run)|/nowhere");
}

TEST(HostProcesses, TellsWhyAProgramDidNotStart) {
  test::HostRig rig;
  rig.write_file("plain", "not a program");
  rig.write_file("true", "#!/bin/sh\nexit 4\n");
  ASSERT_EQ(chmod((rig.dir() / "true").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> argv;
    bool search;
    std::filesystem::path dir;
    ChildStart start;
    int status;
  } cases[] = {
      {{"/no/such/program"}, false, rig.dir(), ChildStart::not_found, -1},
      {{"sh"}, false, rig.dir(), ChildStart::not_found, -1},  // no PATH search: not in the directory
      {{"true"}, false, rig.dir(), ChildStart::started, 4},   // the directory's own, not PATH's
      {{"sh", "-c", "exit 5"}, true, rig.dir(), ChildStart::started, 5},
      {{"./plain"}, false, rig.dir(), ChildStart::failed, -1},  // not executable
      {{"/bin/sh", "-c", "true"}, false, rig.dir() / "gone", ChildStart::failed, -1},
      {{"/bin/sh", "-c", "kill -TERM $$"}, false, rig.dir(), ChildStart::started, 128 + SIGTERM},
      {{}, false, rig.dir(), ChildStart::not_found, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? std::string("(none)") : c.argv[0]);
    ChildProgram p;
    p.argv = c.argv;
    p.search_path = c.search;
    p.directory = c.dir;
    const ChildResult r = HostProcesses::spawn_and_wait(p);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.exit_status, c.status);
  }
}

// Ctrl+C and Ctrl-\ on the terminal reach every process of its group: the
// child takes them, kordex ignores them while it waits and not after.
TEST(HostProcesses, TheKeyboardSignalsGoToTheChildOnly) {
  test::HostRig rig;
  const ChildResult r = HostProcesses::spawn_and_wait(
      shell_line(rig.dir(), "kill -INT $PPID; kill -QUIT $PPID; kill -INT $$; exit 0"));
  EXPECT_EQ(r.start, ChildStart::started);
  EXPECT_EQ(r.exit_status, 128 + SIGINT);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);
  sigaction(SIGQUIT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);
}

// What the display is asked to do, in order.
struct CallLog final : Display {
  std::vector<std::string> calls;
  DisplayProbe probe() override { return {true, 80, 25, true, {}}; }
  std::string take_over(bool mono) override {
    calls.push_back(mono ? "take over mono" : "take over colour");
    return {};
  }
  void flush(bool force) override { calls.push_back(force ? "draw all" : "draw"); }
  void bell() override {}
  void restore() override { calls.push_back("restore"); }
};

TEST(HostProcesses, TheTerminalIsHandedOverAndTakenBack) {
  test::HostRig rig;
  CallLog display;
  HostProcesses processes(display);
  ChildProgram p = shell_line(rig.dir(), "exit 0");
  p.monochrome_screen = true;
  const std::vector<std::string> want = {"draw all", "restore", "take over mono", "draw all"};
  EXPECT_EQ(processes.run(p).start, ChildStart::started);
  EXPECT_EQ(display.calls, want);

  // Taken back even when nothing could be started.
  display.calls.clear();
  p.argv = {"/no/such/program"};
  EXPECT_EQ(processes.run(p).start, ChildStart::not_found);
  EXPECT_EQ(display.calls, want);
}

}  // namespace
}  // namespace kordex::host
