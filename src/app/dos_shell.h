// Main menu key 1: the command interpreter as a child program, with the
// terminal handed to it until the operator types EXIT.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "host/host.h"

namespace kordex::app {

// The interpreter to run: COMSPEC when set, else $SHELL, else /bin/sh.
std::string command_interpreter();

// What makes EXIT, in any case, leave the interpreter as it leaves the DOS
// command interpreter: a start-up file of kordex's own, which defines a
// function for every spelling of "exit" but the shell's own and reads the
// user's start-up file first, and how the shell is told to read it.
// bash gets --rcfile (and its ~/.bashrc from the file); sh, dash, ash, ksh,
// mksh and posh, which read $ENV when interactive, get ENV (and the user's
// own $ENV, kept in KORDEX_USER_ENV, from the file). Any other shell gets
// nothing: EXIT is whatever it makes of it, and exit leaves it.
struct ShellStartUp {
  std::vector<std::string> arguments;  // after the program's name
  std::vector<std::pair<std::string, std::string>> environment;
  std::string text;  // the file's; empty: the shell reads none of kordex's
};
// `file` is where the text will be; `user_env` the user's $ENV, or null.
[[nodiscard]] ShellStartUp shell_start_up(const std::string& program, const std::string& file,
                                          const char* user_env);

// Runs it in the host directory of the current drive and directory; returns
// when it has ended, or after a failure message was acknowledged with a key.
void run_command_shell(console::Console& console, host::Host& host);

}  // namespace kordex::app
