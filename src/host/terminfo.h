// What the terminal description (terminfo) says about a terminal type, read
// without starting curses and without writing anything to the terminal.
#pragma once

#include <optional>
#include <string>

namespace kordex::host {

struct TerminfoFacts {
  bool cursor_addressing = false;  // it can place the cursor: curses can drive it
  int colours = 0;                 // colours it can set (0: none)
  int columns = 0;                 // its nominal size; 0 when it gives none
  int rows = 0;
};

// The facts for a terminal type (empty: $TERM) on descriptor fd; nothing
// when no description is found.
[[nodiscard]] std::optional<TerminfoFacts> read_terminfo(const std::string& type, int fd);

}  // namespace kordex::host
