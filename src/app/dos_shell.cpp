#include "app/dos_shell.h"

#include <cstdlib>

namespace kordex::app {
namespace {

constexpr const char* shell_banner = "Type EXIT to return to programmer menu";

std::string non_empty_variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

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

  host::ChildProgram child;
  child.argv = {program};
  // The interpreter is named by the environment, not typed: a bare name is
  // found on PATH as a shell would find it.
  child.search_path = true;
  child.directory = *directory;
  child.environment = {{"PROMPT", "$P$G$G"}, {"PS1", "$PWD>> "}};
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
