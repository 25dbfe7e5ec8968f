#include "host/terminfo.h"

#include <algorithm>
#include <cstdint>

// term.h defines a macro for every capability name (lines, columns, bell,
// ...), so it stays inside this file, and the two that clash with field
// names here go.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>
#undef columns
#undef lines

namespace kordex::host {
namespace {

bool has_string(const char* capability) {
  const char* value = tigetstr(capability);
  // tigetstr answers (char*)-1 for a name that is not a string capability.
  return value != nullptr && reinterpret_cast<std::intptr_t>(value) != -1;
}

int number(const char* capability) { return std::max(tigetnum(capability), 0); }

}  // namespace

std::optional<TerminfoFacts> read_terminfo(const std::string& type, int fd) {
  // A description of our own, so that a curses screen that already runs keeps
  // its one.
  TERMINAL* const saved = set_curterm(nullptr);
  int status = 0;
  const bool found = setupterm(type.empty() ? nullptr : type.c_str(), fd, &status) == OK && status == 1;
  std::optional<TerminfoFacts> facts;
  if (found) {
    const bool sets_colours =
        (has_string("setaf") && has_string("setab")) || (has_string("setf") && has_string("setb"));
    TerminfoFacts found_facts;
    found_facts.cursor_addressing = has_string("cup");
    found_facts.colours = sets_colours && number("pairs") > 0 ? number("colors") : 0;
    found_facts.columns = number("cols");
    found_facts.rows = number("lines");
    facts = found_facts;
  }
  TERMINAL* const mine = set_curterm(saved);
  if (mine != nullptr) del_curterm(mine);
  return facts;
}

}  // namespace kordex::host
