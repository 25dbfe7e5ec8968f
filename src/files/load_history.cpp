/*
 * Keeps the loads in a ring of fixed size and prints them as a full-screen list. The next index
 * and the wrapped flag together tell where the oldest entry is.
 */
#include "files/load_history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kordex::files {

namespace {
constexpr std::size_t shown_name = 61;
constexpr std::size_t line_width = 79;
}  // namespace

void LoadHistory::record(LoadHistoryEntry entry) {
  load_history[static_cast<std::size_t>(load_history_next)] = std::move(entry);
  if (++load_history_next == size) {
    load_history_next = 0;
    load_history_wrapped = true;
  }
}

const LoadHistoryEntry& LoadHistory::listed(int n) const {
  // After 21 loads the next index is 1, so row 0 shows slot 1 and row 19 shows slot 0, the newest.
  // Before the first wrap the list starts at slot 0, and unused rows show zeros and no name.
  const int first = load_history_wrapped ? load_history_next : 0;
  return load_history[static_cast<std::size_t>((first + n) % size)];
}

void show_load_history(console::Console& console, const LoadHistory& history) {
  console.clear_area(console::whole_screen);
  console.fill_attribute(console::whole_screen, console::palette::history);
  console.set_cursor(0, 0);
  console.con_printf("Start   End          File name\n");
  for (int n = 0; n < LoadHistory::size; ++n) {
    const LoadHistoryEntry& entry = history.listed(n);
    char addresses[32];
    // Six-digit addresses make 18 characters and leave 61 for the name; two eight-digit ones make
    // 22 and leave 57.
    std::snprintf(addresses, sizeof addresses, "%06lX---%06lX : ", static_cast<unsigned long>(entry.start),
                  static_cast<unsigned long>(entry.end));
    console.con_write(addresses);
    // Eight-digit addresses leave less room on the line.
    const std::size_t room = std::min(shown_name, line_width - std::strlen(addresses));
    // The name is passed as an argument, so a '%' in it is not taken as a format.
    console.con_printf("%s\n", entry.name.substr(0, room).c_str());
  }
  console.con_printf("\n");
  console.con_printf("    Press any key to continue ....");
  (void)console.get_key();
  console.clear_area(console::whole_screen);
}

}  // namespace kordex::files
