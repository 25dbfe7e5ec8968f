// The loaded-file history: the last 20 loads, oldest first, kept in memory
// for the run by the program and listed by main menu key 6.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"

namespace kordex::files {

struct LoadHistoryEntry {
  std::string name;         // as it stood in the dialogue, whole
  std::uint32_t start = 0;  // the load address of a binary file, 0 otherwise
  std::uint32_t end = 0;    // the "END ADDR." the load reported
};

struct LoadHistory {
  static constexpr int size = 20;
  std::array<LoadHistoryEntry, size> load_history{};
  int load_history_next = 0;
  bool load_history_wrapped = false;

  // Writes the entry that the next load takes and moves on, the 21st load
  // over the oldest.
  void record(LoadHistoryEntry entry);
  // The entry on row `n` (0 to 19) of the list, oldest first.
  [[nodiscard]] const LoadHistoryEntry& listed(int n) const;
};

// The whole screen: 20 rows, oldest first, each name cut to 61 characters
// so that its entry stays on one line; returns after a key.
void show_load_history(console::Console& console, const LoadHistory& history);

}  // namespace kordex::files
