// The terminal given back after a crash: while armed, a fatal signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or an uncaught exception first
// writes the terminal's exit strings and puts back the modes it had before
// curses changed them, then the process dies as it would have (the same
// signal, so a core dump or a sanitizer's report still happens).
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace kordex::host {

// Exit strings longer than this are cut (a terminal's are a few dozen bytes).
inline constexpr std::size_t max_exit_strings = 256;

// From now on a crash writes exit_strings to fd and sets modes on it
// (TCSANOW). Arming again replaces what an earlier arming gave.
void arm_crash_guard(int fd, const termios& modes, std::string_view exit_strings);
// Puts back the signal actions and the terminate handler found when armed.
void disarm_crash_guard();

}  // namespace kordex::host
