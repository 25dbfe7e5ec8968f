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

// The keyboard's signals that reached this process.
volatile std::sig_atomic_t keyboard_signals = 0;
extern "C" void count_keyboard_signal(int) { keyboard_signals = keyboard_signals + 1; }

// Ctrl+C and Ctrl-\ on the terminal reach every process of its group: the
// child takes them, kordex ignores them while it waits and handles them as
// before once it is back. What kordex had is whatever it was started with (a
// shell's background job starts with both ignored), so the test sets it.
TEST(HostProcesses, TheKeyboardSignalsGoToTheChildOnly) {
  test::HostRig rig;
  using Handler = void (*)(int);
  for (const Handler before : {Handler{count_keyboard_signal}, Handler{SIG_IGN}}) {
    SCOPED_TRACE(before == SIG_IGN ? "ignored before" : "handled before");
    struct sigaction set {};
    set.sa_handler = before;
    sigemptyset(&set.sa_mask);
    struct sigaction found_int {};
    struct sigaction found_quit {};
    ASSERT_EQ(sigaction(SIGINT, &set, &found_int), 0);
    ASSERT_EQ(sigaction(SIGQUIT, &set, &found_quit), 0);
    keyboard_signals = 0;
    const ChildResult r = HostProcesses::spawn_and_wait(
        shell_line(rig.dir(), "kill -INT $PPID; kill -QUIT $PPID; kill -INT $$; exit 0"));
    struct sigaction after_int {};
    struct sigaction after_quit {};
    sigaction(SIGINT, &found_int, &after_int);
    sigaction(SIGQUIT, &found_quit, &after_quit);
    EXPECT_EQ(r.start, ChildStart::started);
    EXPECT_EQ(r.exit_status, 128 + SIGINT);
    EXPECT_EQ(keyboard_signals, 0) << "a signal the child sent reached kordex";
    EXPECT_EQ(after_int.sa_handler, before);
    EXPECT_EQ(after_quit.sa_handler, before);
  }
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
