// Child programs: the command interpreter of the DOS shell and the programs
// the editor's "." line names. A child gets the terminal for as long as it
// runs (the screen is given back to the terminal first and taken back with a
// full redraw after), and Ctrl+C and Ctrl-\ go to it, not to kordex.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kordex::host {

class Display;

struct ChildProgram {
  // argv[0] is the program: a name with a '/' is taken as it is, and one
  // without is looked up on PATH only when search_path is set.
  std::vector<std::string> argv;
  bool search_path = false;
  // The directory it runs in (kordex's own never changes).
  std::filesystem::path directory;
  // Variables set for the child on top of kordex's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // Written to the terminal once it has been handed over, before the child
  // starts, so that it stands above the child's first output.
  std::string banner;
  // How the screen is taken back afterwards: with monochrome attributes.
  bool monochrome_screen = false;
};

enum class ChildStart {
  started,    // the child ran, whatever its exit status
  not_found,  // no such program
  no_memory,  // the system could not make the process
  failed,     // any other reason (not executable, no such directory, ...)
};

struct ChildResult {
  ChildStart start = ChildStart::failed;
  int exit_status = -1;  // when started: the status, or 128 + the signal that ended it
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs the program and waits for it to end.
  virtual ChildResult run(const ChildProgram& program) = 0;
};

// Real child processes over the user's terminal.
class HostProcesses final : public Processes {
 public:
  explicit HostProcesses(Display& display) : display_(display) {}
  ChildResult run(const ChildProgram& program) override;

  // The process part alone, without the terminal: fork, exec, wait, with
  // SIGINT and SIGQUIT ignored by kordex meanwhile.
  static ChildResult spawn_and_wait(const ChildProgram& program);

 private:
  Display& display_;
};

}  // namespace kordex::host
