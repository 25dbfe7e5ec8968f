/*
 * Draws into the host's grid of character cells and reads keys from its keyboard. set_cursor keeps
 * a logical cursor that may lie off the screen, and a hardware cursor clamped to it. con_write and
 * con_putc change characters only, so colours painted by fill_attribute stay under them, while
 * print_at sets both. The DOS key route watches for Ctrl-C and holds the second byte of an
 * extended key; read_key_scan takes events straight from the keyboard. read_line builds on get_key
 * and echoes through con_printf.
 */
#include "console/console.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace kordex::console {
namespace {

using host::screen_cells;
using host::screen_columns;
using host::screen_rows;

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A rectangle cut down to the screen; empty when nothing of it is on screen.
struct Rect {
  int top, left, bottom, right;
  [[nodiscard]] bool empty() const { return top > bottom || left > right; }
};

// Bounds are inclusive: rows 20 to 30 become 20 to 24. A rectangle wholly below the screen ends up
// with top > bottom, so loops over it do nothing.
Rect clip(int top, int left, int bottom, int right) {
  return {std::max(top, 0), std::max(left, 0), std::min(bottom, screen_rows - 1),
          std::min(right, screen_columns - 1)};
}

// Frame glyphs, code page 437: top left, top right, bottom left, bottom
// right, horizontal, vertical.
constexpr std::uint8_t single_frame[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr std::uint8_t double_frame[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr std::uint8_t joined_single[6] = {0xC3, 0xBF, 0xC3, 0xD9, 0xC4, 0xB3};
constexpr std::uint8_t joined_double[6] = {0xCC, 0xBB, 0xCC, 0xBC, 0xCD, 0xBA};

}  // namespace

void Console::set_cursor(int row, int column) {
  // The unclamped position is kept, so text that ran past column 79 continues from its true
  // column.
  state.console_row = static_cast<std::int16_t>(row);
  state.console_column = static_cast<std::int16_t>(column);
  host_.screen.cursor_row = clamp(row, 0, screen_rows - 1);
  host_.screen.cursor_column = clamp(column, 0, screen_columns - 1);
}

void Console::show_cursor() {
  // Bit 5 of the cursor start register turns the hardware cursor off; the other bits, which hold
  // its shape, are kept.
  host_.screen.cursor_start = static_cast<std::uint8_t>(host_.screen.cursor_start & ~0x20);
}

void Console::hide_cursor() {
  host_.screen.cursor_start = static_cast<std::uint8_t>(host_.screen.cursor_start | 0x20);
}

void Console::clear_area(int top, int left, int bottom, int right) {
  const Rect r = clip(top, left, bottom, right);
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int column = r.left; column <= r.right; ++column) {
      host::Cell& cell = host_.screen.at(row, column);
      cell.ch = ' ';
      // In colour mode the old attributes stay, which is why open_window paints the rectangle
      // after clearing it.
      if (state.colour_attributes == 0) cell.attr = 0x07;  // BIOS blank window
    }
  }
}

void Console::fill_attribute(int top, int left, int bottom, int right, std::uint8_t attribute) {
  if (state.colour_attributes == 0) return;
  const Rect r = clip(top, left, bottom, right);
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int column = r.left; column <= r.right; ++column) host_.screen.at(row, column).attr = attribute;
  }
}

void Console::scroll(int top, int left, int bottom, int right, bool up) {
  const Rect r = clip(top, left, bottom, right);
  if (r.empty()) return;
  const std::uint8_t fill = state.colour_attributes != 0 ? 0x3F : 0x07;
  if (up) {
    // Top row first, so a source row is read before it is overwritten; scrolling down has to run
    // the other way.
    for (int row = r.top; row < r.bottom; ++row) {
      for (int column = r.left; column <= r.right; ++column)
        host_.screen.at(row, column) = host_.screen.at(row + 1, column);
    }
  } else {
    for (int row = r.bottom; row > r.top; --row) {
      for (int column = r.left; column <= r.right; ++column)
        host_.screen.at(row, column) = host_.screen.at(row - 1, column);
    }
  }
  const int blank_row = up ? r.bottom : r.top;
  for (int column = r.left; column <= r.right; ++column)
    host_.screen.at(blank_row, column) = host::Cell{' ', fill};
}

void Console::scroll_up_line(int top, int left, int bottom, int right) {
  scroll(top, left, bottom, right, true);
}

void Console::scroll_down_line(int top, int left, int bottom, int right) {
  scroll(top, left, bottom, right, false);
}

void Console::write_char_attr(int row, int column, std::uint8_t ch, std::uint8_t attr) {
  if (!host::TextScreen::inside(row, column)) return;
  host_.screen.at(row, column) = host::Cell{ch, attr};
}

void Console::print_at(int row, int column, const char* text, std::uint8_t colour_attribute,
                       std::uint8_t mono_attribute) {
  const std::uint8_t attr = state.colour_attributes != 0 ? colour_attribute : mono_attribute;
  for (int i = 0; text[i] != '\0'; ++i) {
    // The cursor is set on each character, not after it, so it ends on the last one. Selection's
    // number prompts rely on this: their final blank is at column 16, and the first typed digit
    // replaces it.
    set_cursor(row, column + i);
    write_char_attr(row, column + i, static_cast<std::uint8_t>(text[i]), attr);
  }
}

void Console::con_printf(const char* format, ...) {
  va_list args;
  // The buffer holds 127 characters and the terminator and is reused by each call, so an argument
  // must not point into it.
  va_start(args, format);
  // A longer result is cut at the buffer's end.
  (void)std::vsnprintf(state.text_buffer.data(), state.text_buffer.size(), format, args);
  va_end(args);
  con_write(state.text_buffer.data());
}

void Console::con_write(const char* text) {
  int row = state.console_row;
  int column = state.console_column;
  // The linear address is recomputed only after a control character. Four letters from row 0,
  // column 78 fill cells 78 to 81, the last two in row 1, yet the cursor ends at row 0, column 82.
  int address = row * screen_columns + column;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto ch = static_cast<std::uint8_t>(*p);
    if (ch == key_cr) {
      column = 0;
    } else if (ch == key_lf) {
      column = 0;
      if (row == screen_rows - 1) {
        scroll_up_line(0, 0, screen_rows - 1, screen_columns - 1);
      } else {
        ++row;
      }
    } else if (ch == key_bs) {
      // Backspace moves without erasing: from column 0 it goes to column 79 of the row above, or
      // of the same row when that is row 0.
      if (--column < 0) {
        column = screen_columns - 1;
        if (row > 0) --row;
      }
    } else {
      // No wrapping: past column 79 the text runs on into the next row's
      // cells while the row stays; nothing is written past the last cell.
      if (address >= 0 && address < screen_cells)
        host_.screen.cells[static_cast<std::size_t>(address)].ch = ch;
      ++address;
      ++column;
      continue;
    }
    address = row * screen_columns + column;
  }
  set_cursor(row, column);
}

void Console::con_putc(std::uint8_t ch) {
  if (host::TextScreen::inside(state.console_row, state.console_column)) {
    host_.screen.at(state.console_row, state.console_column).ch = ch;
  }
  ++state.console_column;
}

// Relies on con_putc stepping right: with left 40 and right 79, the corners go to 40 and 79 and
// the line to 41 through 78.
void Console::draw_frame(int top, int left, int bottom, int right, const std::uint8_t (&g)[6]) {
  set_cursor(top, left);
  con_putc(g[0]);
  for (int column = left + 1; column < right; ++column) con_putc(g[4]);
  con_putc(g[1]);
  for (int row = top + 1; row < bottom; ++row) {
    set_cursor(row, left);
    con_putc(g[5]);
    set_cursor(row, right);
    con_putc(g[5]);
  }
  set_cursor(bottom, left);
  con_putc(g[2]);
  for (int column = left + 1; column < right; ++column) con_putc(g[4]);
  con_putc(g[3]);
}

void Console::draw_box(int top, int left, int bottom, int right) {
  draw_frame(top, left, bottom, right, single_frame);
}

void Console::draw_double_box(int top, int left, int bottom, int right) {
  draw_frame(top, left, bottom, right, double_frame);
}

void Console::draw_joined_box(int top, int left, int bottom, int right, int style) {
  draw_frame(top, left, bottom, right, style == 0 ? joined_single : joined_double);
}

// Three rows by 40 columns need 240 bytes. Off-screen cells are saved as a default Cell, so each
// buffer position still matches its cell. A short buffer ends the copy after the last whole cell.
void Console::save_screen_area(int first_row, int row_after, int first_column, int column_after,
                               std::span<std::uint8_t> buffer) const {
  std::size_t i = 0;
  for (int column = first_column; column < column_after; ++column) {
    for (int row = first_row; row < row_after; ++row, i += 2) {
      if (i + 1 >= buffer.size()) return;
      const host::Cell cell =
          host::TextScreen::inside(row, column) ? host_.screen.at(row, column) : host::Cell{};
      buffer[i] = cell.ch;
      buffer[i + 1] = cell.attr;
    }
  }
}

// Needs the same bounds as the save, since the buffer does not record its shape. The index also
// advances over off-screen cells, which keeps the rest aligned.
void Console::restore_screen_area(int first_row, int row_after, int first_column, int column_after,
                                  std::span<const std::uint8_t> buffer) {
  std::size_t i = 0;
  for (int column = first_column; column < column_after; ++column) {
    for (int row = first_row; row < row_after; ++row, i += 2) {
      if (i + 1 >= buffer.size()) return;
      if (host::TextScreen::inside(row, column))
        host_.screen.at(row, column) = host::Cell{buffer[i], buffer[i + 1]};
    }
  }
}

// --- Keyboard ---------------------------------------------------------------

bool Console::dos_key_ready() {
  host_.safe_point();
  if (state.dos_second_byte) return true;
  if (!host_.keyboard.key_ready()) return false;
  if (host_.keyboard.peek_key().ch == key_ctrl_c) {
    host_.keyboard.take_key();
    host_.ctrl_break();
    return false;  // reached only once an exit has begun
  }
  return true;
}

std::uint8_t Console::dos_read_char() {
  if (state.dos_second_byte) {
    const std::uint8_t second = *state.dos_second_byte;
    state.dos_second_byte.reset();
    return second;
  }
  for (;;) {
    host_.safe_point();
    if (host_.keyboard.key_ready()) {
      const host::KeyEvent key = host_.keyboard.take_key();
      if (key.ch == key_ctrl_c) {
        host_.ctrl_break();
        continue;
      }
      // An extended key arrives with character 0; its scan code is held for the next call, so one
      // key takes two reads.
      if (key.ch == 0) state.dos_second_byte = key.scan;
      return key.ch;
    }
    host_.keyboard.wait_for_key();
  }
}

std::uint8_t Console::console_read() {
  if (state.pushed_key) {
    const std::uint8_t key = *state.pushed_key;
    state.pushed_key.reset();
    return key;
  }
  return dos_read_char();
}

std::uint8_t Console::get_key() {
  for (;;) {
    if (dos_key_ready() || state.key_pushed_back != 0) {
      std::uint8_t key = console_read();
      // Extended keys are skipped in pairs, the 0 and then its scan code, which would otherwise
      // pass for an ordinary character.
      while (key == 0) {
        console_read();  // the scan code of an extended key, dropped
        key = console_read();
      }
      return key;
    }
    if (host_.keyboard.key_ready()) return host_.keyboard.take_key().ch;
    host_.keyboard.wait_for_key();
  }
}

std::uint8_t Console::get_key_or_scan() {
  if (state.pushed_key || dos_key_ready()) {
    // Confirm with DOS; while it says no, test again.
    while (!dos_key_ready()) host_.keyboard.wait_for_key();
    std::uint8_t key = console_read();
    while (key == 0) {
      console_read();
      key = console_read();
    }
    return key;
  }
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  read_key_scan(ch, scan);
  // Character 0 marks an extended key, so F1 comes back here as its scan code 3Bh, the same value
  // as a semicolon.
  return ch != 0 ? ch : scan;
}

void Console::read_key_scan(std::uint8_t& ch, std::uint8_t& scan) {
  for (;;) {
    host_.safe_point();
    if (host_.keyboard.key_ready()) {
      const host::KeyEvent key = host_.keyboard.take_key();
      ch = key.ch;
      scan = key.scan;
      return;
    }
    host_.keyboard.wait_for_key();
  }
}

int Console::key_waiting() {
  host_.safe_point();
  return host_.keyboard.key_ready() ? 1 : 0;
}

void Console::unget_key(std::uint8_t ch) {
  state.pushed_key = ch;
  state.key_pushed_back = 1;
}

int Console::read_line(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  const std::size_t limit = buffer.size() - 1;
  std::size_t count = 0;
  for (;;) {
    const std::uint8_t key = get_key();
    if (key == key_cr) {
      buffer[count] = '\0';
      return static_cast<int>(count);
    }
    if (key == key_esc) {
      // ESC discards what was typed and returns 1, like a one-character line, so the caller must
      // test the first character, not the count.
      buffer[0] = static_cast<char>(key_esc);
      if (buffer.size() > 1) buffer[1] = '\0';
      return 1;
    }
    if (key == 0) {
      get_key();
      continue;
    }
    if (count >= limit && key != key_bs) {
      dos_bell();
      continue;
    }
    if (std::iscntrl(key) == 0) {
      buffer[count++] = static_cast<char>(key);
      con_printf("%c", key);
    } else if (key == key_bs && count > 0) {
      --count;
      // Back, blank, back: with the cursor at column 17, the blank lands on 16 and the cursor ends
      // there.
      con_printf("%c %c", key_bs, key_bs);
    }
  }
}

void Console::beep_three() {
  for (int i = 0; i < 3; ++i) {
    dos_bell();
    // The pause follows each bell, the last included, so the call takes about 189 ms.
    delays_.delay_ms(63);
  }
}

}  // namespace kordex::console
