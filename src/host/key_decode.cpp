#include "host/key_decode.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "host/cp437.h"

#define NCURSES_NOMACROS
#include <ncurses.h>

namespace kordex::host {
namespace {

// The scan code of the US-layout key that types each ASCII character, plain
// or shifted; 0 for none.
constexpr std::array<std::uint8_t, 128> ascii_scan_codes = [] {
  // Starts all zero, so a character that no row below names keeps scan code 0.
  std::array<std::uint8_t, 128> scans{};
  auto row = [&scans](std::string_view keys, std::uint8_t first_scan) {
    for (const char key : keys) {
      scans[static_cast<std::uint8_t>(key)] = first_scan;
      // A letter shares its key with its capital: q and Q both get 0x10.
      if (key >= 'a' && key <= 'z') scans[static_cast<std::uint8_t>(key - 'a' + 'A')] = first_scan;
      ++first_scan;
    }
  };
  row("1234567890-=", 0x02);
  row("!@#$%^&*()_+", 0x02);
  row("qwertyuiop[]", 0x10);
  row("{}", 0x1A);
  // Runs from a at 0x1E to the backquote at 0x29; the next row gives the shifted forms of its last
  // three keys, from 0x27.
  row("asdfghjkl;'`", 0x1E);
  row(":\"~", 0x27);
  row("\\zxcvbnm,./", 0x2B);
  row("|", 0x2B);
  row("<>?", 0x33);
  row(" ", 0x39);
  return scans;
}();

constexpr KeyEvent extended(std::uint8_t scan_code) { return KeyEvent{0x00, scan_code}; }

// The numeric keypad with Num Lock on, as keyboard function 00h gives it:
// the digit or sign with the keypad key's scan code (keypad Enter and / as
// the main keys', the BIOS translating their E0h prefix away).
struct KeypadKey {
  char application;  // the final byte of its ESC O sequence
  KeyEvent key;
};
constexpr std::array<KeypadKey, 16> keypad_keys = {{
    {'p', {'0', 0x52}},
    {'q', {'1', 0x4F}},
    {'r', {'2', 0x50}},
    {'s', {'3', 0x51}},
    {'t', {'4', 0x4B}},
    {'u', {'5', 0x4C}},
    {'v', {'6', 0x4D}},
    {'w', {'7', 0x47}},
    {'x', {'8', 0x48}},
    {'y', {'9', 0x49}},
    {'n', {'.', 0x53}},
    {'k', {'+', 0x4E}},
    {'m', {'-', 0x4A}},
    {'j', {'*', 0x37}},
    {'o', {'/', 0x35}},
    {'M', {0x0D, 0x1C}},
}};

// The keys Alt may go with: letters (either case, as Shift does not change
// an Alt key), the digits of the top row (scan codes 78h to 81h for Alt+1 to
// Alt+0), - and =.
constexpr std::string_view alt_keys = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-=";

constexpr std::uint8_t alt_scan_code(char key) {
  if (key >= '1' && key <= '9') return static_cast<std::uint8_t>(0x78 + (key - '1'));
  if (key == '0') return 0x81;
  if (key == '-') return 0x82;
  if (key == '=') return 0x83;
  return ascii_scan_codes[static_cast<std::uint8_t>(key)];
}

// Key codes of the taught keys: above every code curses gives out itself
// (its own keys and those of a terminal's extended names), below the limit
// of its key tables.
constexpr int first_taught_code = 0x6000;
constexpr std::size_t taught_count = keypad_keys.size() + alt_keys.size();

struct Taught {
  std::array<std::array<char, 3>, taught_count> text{};
  std::array<TaughtKey, taught_count> keys{};
  std::array<KeyEvent, taught_count> events{};
};

const Taught& taught() {
  static const Taught table = [] {
    Taught t;
    std::size_t i = 0;
    const auto add = [&t, &i](std::array<char, 3> text, std::size_t length, KeyEvent event) {
      t.text[i] = text;
      t.keys[i] = {std::string_view(t.text[i].data(), length), first_taught_code + static_cast<int>(i),
                   i < keypad_keys.size()};
      t.events[i] = event;
      ++i;
    };
    for (const KeypadKey& k : keypad_keys) add({'\x1b', 'O', k.application}, 3, k.key);
    for (const char key : alt_keys) add({'\x1b', key, 0}, 2, extended(alt_scan_code(key)));
    return t;
  }();
  return table;
}

std::optional<KeyEvent> decode_character(wint_t value) {
  switch (value) {
    case 0x0D:
      return KeyEvent{0x0D, scan::enter};
    case 0x1B:
      return KeyEvent{0x1B, scan::escape};
    case 0x09:
      return KeyEvent{0x09, scan::tab};
    case 0x08:  // Backspace sends ^H on some terminals, DEL on most
    case 0x7F:
      return KeyEvent{0x08, scan::backspace};
    case 0x00:
      return KeyEvent{0x00, 0x03};  // Ctrl+2 (Ctrl+@): the BIOS gives 0300h
    case 0x1C:
      return KeyEvent{0x1C, ascii_scan_codes['\\']};
    case 0x1D:
      return KeyEvent{0x1D, ascii_scan_codes[']']};
    case 0x1E:
      return KeyEvent{0x1E, ascii_scan_codes['6']};
    case 0x1F:
      return KeyEvent{0x1F, ascii_scan_codes['-']};
    default:
      break;
  }
  // For example, 0x03 looks up 'a' + 2, the c key, and gives scan code 0x2E.
  if (value >= 0x01 && value <= 0x1A) {
    // Ctrl+letter: the control code, with the letter key's scan code.
    return KeyEvent{static_cast<std::uint8_t>(value), ascii_scan_codes['a' + value - 1]};
  }
  if (value < 0x80) return KeyEvent{static_cast<std::uint8_t>(value), ascii_scan_codes[value]};
  if (value < 0xA0 || value == WEOF) return std::nullopt;  // C1 controls
  if (const auto byte = unicode_to_cp437(static_cast<char32_t>(value))) return KeyEvent{*byte, 0x00};
  return std::nullopt;
}

std::optional<KeyEvent> decode_key_code(wint_t code) {
  if (code >= KEY_F(1) && code <= KEY_F(10)) {
    return extended(static_cast<std::uint8_t>(scan::f1 + (code - KEY_F(1))));
  }
  switch (code) {
    case KEY_F(11):
      return extended(scan::f11);
    case KEY_F(12):
      return extended(scan::f12);
    case KEY_UP:
      return extended(scan::up);
    case KEY_DOWN:
      return extended(scan::down);
    case KEY_LEFT:
      return extended(scan::left);
    case KEY_RIGHT:
      return extended(scan::right);
    case KEY_PPAGE:
      return extended(scan::page_up);
    case KEY_NPAGE:
      return extended(scan::page_down);
    case KEY_HOME:
    case KEY_FIND:
      return extended(scan::home);  // Find sits where Home is on DEC keyboards
    case KEY_END:
    case KEY_SELECT:
      return extended(scan::end);  // and Select where End is
    // The keypad's corners and centre, as a terminal's description names
    // them (xterm's are its application-mode 7, 9, 5, 1 and 3): digits, as
    // with Num Lock on.
    case KEY_A1:
      return KeyEvent{'7', 0x47};
    case KEY_A3:
      return KeyEvent{'9', 0x49};
    case KEY_B2:
      return KeyEvent{'5', 0x4C};
    case KEY_C1:
      return KeyEvent{'1', 0x4F};
    case KEY_C3:
      return KeyEvent{'3', 0x51};
    case KEY_IC:
      return extended(scan::insert);
    case KEY_DC:
      return extended(scan::del);
    case KEY_BTAB:
      return extended(scan::tab);  // Shift+Tab: 0F00h
    case KEY_ENTER:
      return KeyEvent{0x0D, scan::enter};
    case KEY_BACKSPACE:
      return KeyEvent{0x08, scan::backspace};
    default:
      break;
  }
  const auto index = static_cast<std::size_t>(code) - first_taught_code;
  if (code >= first_taught_code && index < taught_count) return taught().events[index];
  return std::nullopt;
}

}  // namespace

std::span<const TaughtKey> taught_keys() { return taught().keys; }

// The flag decides first because the numbers overlap: KEY_UP is 0x103, which is also the character
// U+0103.
DecodedInput decode_key(wint_t value, bool is_key_code) {
  if (!is_key_code) return {decode_character(value), false};
  if (value == KEY_RESIZE) return {std::nullopt, true};
  return {decode_key_code(value), false};
}

}  // namespace kordex::host
