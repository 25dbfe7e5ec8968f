#include "editor/full_screen_editor.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "console/palette.h"
#include "editor/dump.h"
#include "host/keyboard.h"

namespace kordex::editor {
namespace {

constexpr std::uint8_t key_ctrl_x = 0x18;

// The key line under the page.
constexpr const char* key_line = "[ESC]: Back to command prompt, [Ctrl X]: Toggle between BINARY and ASCII ";
constexpr int key_line_row = 24;

constexpr int last_row = editor_rows - 1;
constexpr int last_column = 79;
// The address of row 23's line, counted from the top address.
constexpr std::uint32_t bottom_line_offset = 16U * last_row;
// PgUp and PgDn move the page by 20 lines.
constexpr std::uint32_t page_step = 16U * 20;

// Column indexes: 0 to 31 are the nibbles of the hexadecimal part, 32 to 47
// the characters.
constexpr int first_ascii_index = 32;
constexpr int last_binary_index = first_ascii_index - 1;
constexpr int last_ascii_index = first_ascii_index + 15;

enum class Mode { binary, ascii };

// Where byte k of a line has its two digits: 8 + 3k for the first eight, and
// two columns further on past the "--".
constexpr int hex_column(int byte) { return dump_hex_column + 3 * byte + (byte >= 8 ? 2 : 0); }

// The screen column of a column index.
constexpr int screen_column(int index) {
  if (index >= first_ascii_index) return dump_char_column + (index - first_ascii_index);
  return hex_column(index / 2) + index % 2;
}

// The value of a hexadecimal digit typed in either case, or none.
std::optional<std::uint8_t> hex_digit(std::uint8_t ch) {
  if (ch >= '0' && ch <= '9') return static_cast<std::uint8_t>(ch - '0');
  if (ch >= 'a' && ch <= 'f') ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
  if (ch >= 'A' && ch <= 'F') return static_cast<std::uint8_t>(ch - 'A' + 10);
  return std::nullopt;
}

class Editor {
 public:
  Editor(EditorParts& parts, std::uint32_t address)
      : parts_(parts), con_(parts.console), top_(address & ~0xFU) {}

  void run();

 private:
  [[nodiscard]] int first_index() const { return mode_ == Mode::binary ? 0 : first_ascii_index; }
  [[nodiscard]] int last_index() const {
    return mode_ == Mode::binary ? last_binary_index : last_ascii_index;
  }
  [[nodiscard]] int byte_number() const {
    return mode_ == Mode::binary ? index_ / 2 : index_ - first_ascii_index;
  }
  [[nodiscard]] std::uint32_t cursor_address() const {
    return top_ + 16U * static_cast<std::uint32_t>(row_) + static_cast<std::uint32_t>(byte_number());
  }

  // Returns false for the keys that leave.
  bool act(std::uint8_t ch, std::uint8_t scan);
  void toggle_mode();
  void up();
  void down();
  void left();
  void right();
  void scroll_down();
  void scroll_up();
  void edit(std::uint8_t ch);
  void edit_binary(std::uint8_t ch);
  void edit_ascii(std::uint8_t ch);

  EditorParts& parts_;
  console::Console& con_;
  std::uint32_t top_;
  int row_ = 0;
  int index_ = 0;
  Mode mode_ = Mode::binary;
};

void Editor::run() {
  con_.clear_area(console::whole_screen);
  con_.fill_attribute(console::whole_screen, console::palette::listing);
  paint_editor_page(parts_, top_);
  con_.print_at(key_line_row, 0, key_line, console::palette::editor_keys);
  for (;;) {
    con_.set_cursor(row_, screen_column(index_));
    con_.show_progress();
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    con_.read_key_scan(ch, scan);
    if (!act(ch, scan)) break;
  }
  con_.set_cursor(key_line_row, 0);
}

// A key that types a character is that character, whatever key typed it
// (the letter X, a keypad digit); only the keys that type none are told
// apart by their scan codes.
bool Editor::act(std::uint8_t ch, std::uint8_t scan) {
  if (ch != 0) {
    if (ch == console::key_cr || ch == console::key_esc) return false;
    if (ch == key_ctrl_x) {
      toggle_mode();
    } else {
      edit(ch);
    }
    return true;
  }
  switch (scan) {
    case host::scan::home:
      row_ = 0;
      break;
    case host::scan::end:
      row_ = last_row;
      break;
    case host::scan::up:
      up();
      break;
    case host::scan::down:
      down();
      break;
    case host::scan::left:
      left();
      break;
    case host::scan::right:
      right();
      break;
    case host::scan::page_up:
      top_ -= page_step;
      paint_editor_page(parts_, top_);
      break;
    case host::scan::page_down:
      top_ += page_step;
      paint_editor_page(parts_, top_);
      break;
    default:
      // A function key and the like: it types code 0.
      edit(0);
      break;
  }
  return true;
}

void Editor::toggle_mode() {
  mode_ = mode_ == Mode::binary ? Mode::ascii : Mode::binary;
  index_ = first_index();
}

void Editor::up() {
  if (row_ == 0) {
    scroll_down();
  } else {
    --row_;
  }
}

void Editor::down() {
  if (row_ == last_row) {
    scroll_up();
  } else {
    ++row_;
  }
}

void Editor::left() {
  if (index_ != first_index()) {
    --index_;
    return;
  }
  index_ = last_index();
  up();
}

void Editor::right() {
  if (index_ != last_index()) {
    ++index_;
    return;
  }
  index_ = first_index();
  down();
}

// The page moves down a line and the line above it comes in on row 0.
void Editor::scroll_down() {
  con_.scroll_down_line(0, 0, last_row, last_column);
  con_.fill_attribute(0, 0, last_row, last_column, console::palette::listing);
  top_ -= 16;
  paint_editor_line(parts_, 0, top_);
}

// The page moves up a line and the line below it comes in on row 23.
void Editor::scroll_up() {
  con_.scroll_up_line(0, 0, last_row, last_column);
  con_.fill_attribute(0, 0, last_row, last_column, console::palette::listing);
  top_ += 16;
  paint_editor_line(parts_, last_row, top_ + bottom_line_offset);
}

void Editor::edit(std::uint8_t ch) {
  if (mode_ == Mode::binary) {
    edit_binary(ch);
  } else {
    edit_ascii(ch);
  }
}

// The screen shows what the buffer holds after the write, not what was
// typed: the same inside the buffer, but beyond buffer_end, where a write
// changes nothing, the byte stays 00 on the screen as in the buffer.
void Editor::edit_binary(std::uint8_t ch) {
  const std::optional<std::uint8_t> digit = hex_digit(ch);
  if (!digit) return;
  const std::uint32_t address = cursor_address();
  const std::uint8_t old = parts_.buffer.read_buffer_byte(address);
  const bool high = index_ % 2 == 0;
  const auto value = static_cast<std::uint8_t>(high ? (*digit << 4) | (old & 0x0F) : (old & 0xF0) | *digit);
  parts_.buffer.write_buffer_byte(address, value);
  const std::uint8_t stored = parts_.buffer.read_buffer_byte(address);
  std::array<char, 3> digits{};
  (void)std::snprintf(digits.data(), digits.size(), "%02hX", static_cast<unsigned short>(stored));
  con_.set_cursor(row_, screen_column(index_));
  con_.con_putc(static_cast<std::uint8_t>(digits[high ? 0 : 1]));
  con_.set_cursor(row_, dump_char_column + byte_number());
  con_.con_putc(static_cast<std::uint8_t>(dump_char(stored)));
  right();
}

void Editor::edit_ascii(std::uint8_t ch) {
  const std::uint32_t address = cursor_address();
  parts_.buffer.write_buffer_byte(address, ch);
  const std::uint8_t stored = parts_.buffer.read_buffer_byte(address);
  con_.set_cursor(row_, screen_column(index_));
  con_.con_putc(static_cast<std::uint8_t>(dump_char(stored)));
  con_.set_cursor(row_, hex_column(byte_number()));
  con_.con_printf("%02hX", static_cast<unsigned short>(stored));
  right();
}

}  // namespace

void paint_editor_page(EditorParts& parts, std::uint32_t top) {
  parts.console.set_cursor(0, 0);
  for (int row = 0; row < editor_rows; ++row) {
    write_dump_line(parts.console, parts.buffer, top + 16U * static_cast<std::uint32_t>(row));
    parts.console.con_write("\n");
  }
}

void paint_editor_line(EditorParts& parts, int row, std::uint32_t address) {
  parts.console.set_cursor(row, 0);
  write_dump_line(parts.console, parts.buffer, address);
}

void full_screen_editor(EditorParts& parts, std::uint32_t address) { Editor(parts, address).run(); }

}  // namespace kordex::editor
