// Main menu key 1: the command interpreter as a child program, with the
// terminal handed to it until the operator types EXIT.
#pragma once

#include <string>

#include "console/console.h"
#include "host/host.h"

namespace kordex::app {

// The interpreter to run: COMSPEC when set, else $SHELL, else /bin/sh.
std::string command_interpreter();

// Runs it in the host directory of the current drive and directory; returns
// when it has ended, or after a failure message was acknowledged with a key.
void run_command_shell(console::Console& console, host::Host& host);

}  // namespace kordex::app
