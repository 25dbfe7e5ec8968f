// The one way the program ends: Q, the Ctrl-Break exit and the start-up
// video errors all come here and never return to the code they interrupted.
//
// The seam throws ProgramExit, which main() catches after the stack has
// unwound: it then restores the terminal, prints what was deferred to
// standard error and ends the process with the status. A test catches the
// same exception and inspects status, files and screen.
#pragma once

#include <string>
#include <vector>

namespace kordex::host {

struct ProgramExit {
  int status = 0;
};

class ExitSeam {
 public:
  // Marks that an exit has begun: from here on nothing starts another one
  // (a signal during shutdown is not a second Ctrl-Break).
  void begin() { exiting_ = true; }
  [[nodiscard]] bool exiting() const { return exiting_; }
  // Ends the program with `status`.
  [[noreturn]] void exit(int status) {
    exiting_ = true;
    throw ProgramExit{status};
  }
  // A line for standard error, printed once the terminal is restored.
  void defer_error_line(std::string line) { deferred_.push_back(std::move(line)); }
  [[nodiscard]] const std::vector<std::string>& deferred_error_lines() const { return deferred_; }

 private:
  bool exiting_ = false;
  std::vector<std::string> deferred_;
};

}  // namespace kordex::host
