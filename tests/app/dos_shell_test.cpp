// Main menu key 1 through the scripted child programs: which interpreter
// runs, where and with what prompt, the screen it is handed over with, and
// the two failure messages.
#include "app/dos_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/rig.h"

namespace kordex::app {
namespace {

// Sets or clears an environment variable for one test, and puts it back.
class EnvironmentVariable {
 public:
  // Copies the old value before changing anything, because setenv and unsetenv may invalidate the
  // pointer getenv returned. A null value removes the variable, while an empty string sets it to
  // empty; the interpreter test needs both.
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    // An empty old_ means the variable did not exist before, so it is removed again rather than
    // left set to an empty string.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the same variable a second time when it is destroyed.
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

class DosShell : public ::testing::Test {
 protected:
  test::Rig rig;
  Programmer& p = rig.program();
  void SetUp() override { p.start_up(); }
};

TEST_F(DosShell, TheInterpreterIsComspecElseShellElseBinSh) {
  struct Case {
    const char* comspec;
    const char* shell;
    const char* runs;
  } cases[] = {
      {"/opt/cmd", "/bin/bash", "/opt/cmd"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/zsh", "/bin/zsh"},
      {nullptr, nullptr, "/bin/sh"},
  };
  // Both guards live for one pass of the loop, so each case starts from the environment the test
  // was started in.
  for (const Case& c : cases) {
    EnvironmentVariable comspec("COMSPEC", c.comspec);
    EnvironmentVariable shell("SHELL", c.shell);
    EXPECT_EQ(command_interpreter(), c.runs);
  }
}

TEST_F(DosShell, KeyOneRunsItInTheCurrentDirectoryWithThePrompt) {
  EnvironmentVariable comspec("COMSPEC", "/opt/cmd");
  // Made as "Work" but entered as "\WORK": the lookup ignores case, and the checks below expect
  // the name as it is on disk.
  std::filesystem::create_directory(rig.dir() / "Work");
  ASSERT_TRUE(rig.drives.change_directory("\\WORK"));
  std::string handed_over_row0;
  std::uint8_t handed_over_attr = 0;
  // The screen is sampled inside the callback, the moment the child would own it; after dispatch
  // returns it need not look the same.
  rig.processes.on_run = [&](const host::ChildProgram&) {
    handed_over_row0 = rig.row_text(0);
    handed_over_attr = rig.attr(12, 40);
    return host::ChildResult{host::ChildStart::started, 1};
  };
  p.dispatch('1');

  ASSERT_EQ(rig.processes.runs.size(), 1U);
  const host::ChildProgram& child = rig.processes.runs[0];
  EXPECT_EQ(child.argv, std::vector<std::string>{"/opt/cmd"});
  EXPECT_EQ(child.directory, rig.dir() / "Work");
  EXPECT_EQ(child.banner, "Type EXIT to return to programmer menu\r\n");
  const std::vector<std::pair<std::string, std::string>> env = {{"PROMPT", "$P$G$G"}, {"PS1", "$PWD>> "}};
  EXPECT_EQ(child.environment, env);
  // PROMPT is also set in this process's own environment, not just in the list handed to the
  // child.
  EXPECT_STREQ(std::getenv("PROMPT"), "$P$G$G");
  EXPECT_EQ(handed_over_row0, "Type EXIT to return to programmer menu");
  EXPECT_EQ(handed_over_attr, 0x07);
  for (int row = 1; row < 25; ++row) EXPECT_EQ(rig.row_text(row), "") << row;
  // Back at once, whatever the child's status; the directory stays.
  EXPECT_TRUE(rig.keyboard.empty());
  EXPECT_EQ(rig.drives.current_directory('C'), "\\Work");
}

TEST_F(DosShell, AFailedStartIsToldAndWaitsForAKey) {
  EnvironmentVariable comspec("COMSPEC", "/opt/cmd");
  struct Case {
    host::ChildStart start;
    const char* line1;  // rows 1 and 2 after the banner
    const char* line2;
  } cases[] = {
      {host::ChildStart::not_found, " /opt/cmd can't be found", "         Press any key to return..."},
      {host::ChildStart::no_memory, " NOT ENOUGH MEMORY TO EXECUTE DOS SHELL",
       "         Press any key to return..."},
      {host::ChildStart::failed, "", ""},
  };
  // The order matters: the silent failure comes last, so its empty rows 1 and 2 also show that the
  // message of the case before was cleared.
  for (const Case& c : cases) {
    rig.processes.result = {c.start, -1};
    if (c.start == host::ChildStart::failed) {
      p.dispatch('1');  // no message, no key
    } else {
      // With no key scripted, the wait for one throws, which proves that the message waits. The
      // same dispatch is then repeated with a key and returns.
      EXPECT_THROW(p.dispatch('1'), test::ScriptExhausted);
      rig.keyboard.type("x");
      p.dispatch('1');
      EXPECT_TRUE(rig.keyboard.empty());
    }
    EXPECT_EQ(rig.row_text(0), "Type EXIT to return to programmer menu");
    EXPECT_EQ(rig.row_text(1), c.line1);
    EXPECT_EQ(rig.row_text(2), c.line2);
  }
}

}  // namespace
}  // namespace kordex::app
