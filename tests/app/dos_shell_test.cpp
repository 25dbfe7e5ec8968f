// Main menu key 1 through the scripted child programs: which interpreter
// runs, where and with what prompt, the screen it is handed over with, and
// the two failure messages.
#include "app/dos_shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/rig.h"

namespace kordex::app {
namespace {

// Sets or clears an environment variable for one test, and puts it back.
class EnvironmentVariable {
 public:
  // A null `value` unsets the variable, while an empty string sets it to empty; the interpreter
  // test needs both states.
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the change, since the pointer from getenv may
    // not survive a setenv of the same name.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before is unset again rather than left empty, so later tests see the
  // environment they started with.
  ~EnvironmentVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would put the old value back twice, the second time perhaps over a newer setting.
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

class DosShell : public ::testing::Test {
 protected:
  // `rig` must stay declared before `p`, whose initialiser calls into it.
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
  for (const Case& c : cases) {
    // Both guards live for one pass of the loop, so each case starts from the real environment and
    // not from the case before it.
    EnvironmentVariable comspec("COMSPEC", c.comspec);
    EnvironmentVariable shell("SHELL", c.shell);
    EXPECT_EQ(command_interpreter(), c.runs);
  }
}

TEST_F(DosShell, KeyOneRunsItInTheCurrentDirectoryWithThePrompt) {
  EnvironmentVariable comspec("COMSPEC", "/opt/cmd");
  std::filesystem::create_directory(rig.dir() / "Work");
  // The directory is asked for in capitals but is "Work" on disk; the checks below expect the name
  // as the disk has it.
  ASSERT_TRUE(rig.drives.change_directory("\\WORK"));
  std::string handed_over_row0;
  std::uint8_t handed_over_attr = 0;
  // The screen is sampled inside the callback, at the moment the child would take it over;
  // afterwards the program may draw on it again.
  rig.processes.on_run = [&](const host::ChildProgram&) {
    handed_over_row0 = rig.row_text(0);
    handed_over_attr = rig.attr(12, 40);
    // A child status of 1 shows that a nonzero exit does not bring up a message or a wait for a
    // key.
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
  // PROMPT is also set in the program's own environment, not just in the list handed to the child.
  EXPECT_STREQ(std::getenv("PROMPT"), "$P$G$G");
  EXPECT_EQ(handed_over_row0, "Type EXIT to return to programmer menu");
  EXPECT_EQ(handed_over_attr, 0x07);
  for (int row = 1; row < 25; ++row) EXPECT_EQ(rig.row_text(row), "") << row;
  // Back at once, whatever the child's status; the directory stays.
  EXPECT_TRUE(rig.keyboard.empty());
  EXPECT_EQ(rig.drives.current_directory('C'), "\\Work");
}

// A shell run as key 1 runs it, interactive, with the typed lines on its
// standard input: its status and all it wrote.
struct ShellRun {
  // Stays -1 when the pipes cannot be made or when a signal ended the shell.
  int status = -1;
  std::string output;
};
// `typed` is written whole before any output is read, so it must be short enough to fit in a pipe.
// A null `user_env` stands for a user without $ENV.
ShellRun run_shell(const std::string& program, const std::filesystem::path& home, const char* user_env,
                   const std::string& typed) {
  const std::filesystem::path file = home / "start-up";
  const ShellStartUp start = shell_start_up(program, file.string(), user_env);
  std::ofstream(file) << start.text;
  std::vector<std::string> words = {program};
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  words.emplace_back("-i");
  int input[2];
  int output[2];
  if (pipe(input) != 0 || pipe(output) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    // If the child kept the writing end of its own input, it would never see the end of that
    // input.
    close(input[1]);
    close(output[0]);
    setenv("HOME", home.c_str(), 1);
    // An ENV inherited from the test run must not count; the start-up environment set next is the
    // only source of one.
    unsetenv("ENV");
    for (const auto& [name, value] : start.environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // These pointers lead into `words`, which must not change before execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  close(input[0]);
  // With this end still open in the parent, the read loop below would never come to the end of the
  // output.
  close(output[1]);
  (void)!write(input[1], typed.data(), typed.size());
  // End of input also ends a shell that ignored the typed word, so the test fails instead of
  // hanging.
  close(input[1]);
  ShellRun run;
  char chunk[512];
  for (ssize_t n; (n = read(output[0], chunk, sizeof chunk)) > 0;)
    run.output.append(chunk, static_cast<std::size_t>(n));
  close(output[0]);
  int status = 0;
  // Waited for only after the output is drained, since a shell blocked on a full pipe would never
  // finish.
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(DosShell, ExitInAnyCaseLeavesShAndBashAfterTheirOwnStartUpFiles) {
  // The user's own start-up files are read, and left as they were.
  const std::filesystem::path home = rig.dir() / "home";
  std::filesystem::create_directory(home);
  const std::string bashrc = "echo user-bashrc-read\n";
  const std::string shrc = "echo user-env-read\n";
  std::ofstream(home / ".bashrc") << bashrc;
  std::ofstream(home / ".shrc") << shrc;
  struct Case {
    const char* program;
    const char* user_env;  // the user's $ENV
    const char* read;      // what the user's file says
  };
  const Case cases[] = {
      {"/bin/sh", nullptr, nullptr},
      {"/bin/sh", "home/.shrc", "user-env-read"},
      {"/bin/bash", nullptr, "user-bashrc-read"},
  };
  for (const Case& c : cases) {
    // A shell that is not installed is passed over.
    if (!std::filesystem::exists(c.program)) continue;
    const std::string env = c.user_env != nullptr ? (rig.dir() / c.user_env).string() : "";
    for (const char* word : {"EXIT", "Exit", "eXiT", "exit"}) {
      const ShellRun run = run_shell(c.program, home, c.user_env != nullptr ? env.c_str() : nullptr,
                                     std::string(word) + "\necho still-here\n");
      EXPECT_EQ(run.status, 0) << c.program << " " << word << ":\n" << run.output;
      // The telling check: a shell that did not know the word would go on to the echo and could
      // still end with status 0.
      EXPECT_EQ(run.output.find("still-here"), std::string::npos) << c.program << " " << word << ":\n"
                                                                  << run.output;
      if (c.read != nullptr) {
        EXPECT_NE(run.output.find(c.read), std::string::npos) << c.program << run.output;
      }
    }
    // With a status, as exit takes one.
    EXPECT_EQ(run_shell(c.program, home, nullptr, "EXIT 3\n").status, 3) << c.program;
  }
  // Read back after every run, to show that none of the shells changed the user's files.
  std::ifstream in_bashrc(home / ".bashrc");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in_bashrc), {}), bashrc);
  std::ifstream in_shrc(home / ".shrc");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in_shrc), {}), shrc);
  // Another shell is left as it is.
  const ShellStartUp other = shell_start_up("/usr/bin/zsh", "/tmp/f", nullptr);
  EXPECT_TRUE(other.arguments.empty() && other.environment.empty() && other.text.empty());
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
  for (const Case& c : cases) {
    // The same rig serves all cases, so the empty rows expected for `failed` also show that the
    // previous message is gone.
    rig.processes.result = {c.start, -1};
    if (c.start == host::ChildStart::failed) {
      p.dispatch('1');  // no message, no key
    } else {
      // With nothing typed, running out of script proves that a key is waited for; the second
      // dispatch gets its "x" and returns with the key used up.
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
