#include "app/dos_shell.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kordex::app {
namespace {

constexpr const char* shell_banner = "Type EXIT to return to programmer menu";

std::string non_empty_variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// A function for each spelling of "exit" in upper and lower case but the
// shell's own.
std::string exit_functions() {
  std::string text;
  for (unsigned upper = 1; upper < 16; ++upper) {
    std::string name = "exit";
    for (unsigned i = 0; i < 4; ++i) {
      if ((upper >> i & 1U) != 0) name[i] = static_cast<char>(name[i] - 'a' + 'A');
    }
    text += name + "() { exit \"$@\"; }\n";
  }
  return text;
}

// A file of kordex's own for the shell to read at its start, removed once
// the shell has ended.
class StartUpFile {
 public:
  StartUpFile() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "kordex-shell-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
  }
  ~StartUpFile() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  StartUpFile(const StartUpFile&) = delete;
  StartUpFile& operator=(const StartUpFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }
  bool write(const std::string& text) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
  }

 private:
  std::string path_;
};

}  // namespace

ShellStartUp shell_start_up(const std::string& program, const std::string& file, const char* user_env) {
  const std::string name = std::filesystem::path(program).filename().string();
  ShellStartUp start;
  if (name == "bash") {
    start.arguments = {"--rcfile", file};
    start.text = "if [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n" + exit_functions();
  } else if (name == "sh" || name == "dash" || name == "ash" || name == "ksh" || name == "mksh" ||
             name == "posh") {
    start.environment = {{"ENV", file}};
    if (user_env != nullptr && *user_env != '\0') start.environment.emplace_back("KORDEX_USER_ENV", user_env);
    start.text =
        "if [ -n \"${KORDEX_USER_ENV:-}\" ] && [ -r \"$KORDEX_USER_ENV\" ]; then . \"$KORDEX_USER_ENV\"; "
        "fi\n" +
        exit_functions();
  }
  return start;
}

std::string command_interpreter() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    if (std::string value = non_empty_variable(name); !value.empty()) return value;
  }
  return "/bin/sh";
}

void run_command_shell(console::Console& console, host::Host& host) {
  // The DOS prompt for every shell of the run; a POSIX shell takes PS1, and
  // "$P$G$G" would be an empty prompt to it.
  setenv("PROMPT", "$P$G$G", 1);
  const std::string program = command_interpreter();

  console.clear_area(console::whole_screen);
  console.fill_attribute(console::whole_screen, console::palette::plain);
  console.set_cursor(0, 0);
  console.con_printf("%s", shell_banner);

  const host::DriveTable& drives = host.drives;
  const char drive = drives.current_drive();
  const auto directory = drives.resolve(drive, drives.current_directory(drive));
  if (host.processes == nullptr || !directory) return;

  // EXIT as on DOS, for the shells that can be taught it.
  const StartUpFile file;
  ShellStartUp start = shell_start_up(program, file.path(), std::getenv("ENV"));
  if (file.path().empty() || !file.write(start.text)) start = {};

  host::ChildProgram child;
  child.argv = {program};
  child.argv.insert(child.argv.end(), start.arguments.begin(), start.arguments.end());
  // The interpreter is named by the environment, not typed: a bare name is
  // found on PATH as a shell would find it.
  child.search_path = true;
  child.directory = *directory;
  child.environment = {{"PROMPT", "$P$G$G"}, {"PS1", "$PWD>> "}};
  child.environment.insert(child.environment.end(), start.environment.begin(), start.environment.end());
  child.banner = std::string(shell_banner) + "\r\n";
  child.monochrome_screen = console.state.colour_attributes == 0;
  const host::ChildResult result = host.processes->run(child);

  switch (result.start) {
    case host::ChildStart::started:
      return;
    case host::ChildStart::not_found:
      console.con_printf("\n %s can't be found ", program.c_str());
      break;
    case host::ChildStart::no_memory:
      console.con_printf("\n NOT ENOUGH MEMORY TO EXECUTE DOS SHELL ");
      break;
    case host::ChildStart::failed:
      return;
  }
  console.con_printf("\n         Press any key to return... ");
  console.get_key();
}

}  // namespace kordex::app
