// The PC text screen as the program sees it: 25 rows of 80 cells, each a code
// page 437 character byte and an attribute byte, plus the hardware cursor.
// Every console operation writes here; the terminal renderer and the tests
// only read it.
#pragma once

#include <array>
#include <cstdint>

namespace kordex::host {

inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;
inline constexpr int screen_cells = screen_rows * screen_columns;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct TextScreen {
  std::array<Cell, screen_cells> cells{};
  // Hardware cursor, always inside the screen.
  int cursor_row = 0;
  int cursor_column = 0;
  // The cursor's start scan line as the video BIOS keeps it: bit 5 hides the
  // cursor (its end line is never read or changed).
  std::uint8_t cursor_start = 0x06;

  [[nodiscard]] bool cursor_visible() const { return (cursor_start & 0x20) == 0; }
  [[nodiscard]] static bool inside(int row, int column) {
    return row >= 0 && row < screen_rows && column >= 0 && column < screen_columns;
  }
  Cell& at(int row, int column) {
    return cells[static_cast<std::size_t>(row) * screen_columns + static_cast<std::size_t>(column)];
  }
  [[nodiscard]] const Cell& at(int row, int column) const {
    return cells[static_cast<std::size_t>(row) * screen_columns + static_cast<std::size_t>(column)];
  }
};

}  // namespace kordex::host
