/*
 * Turns one get_wch result into the character and scan code pair that a PC BIOS reports for the
 * key. decode_key sends characters and curses key codes down separate paths. Characters mostly
 * take their scan code from a table built at compile time, key codes from a switch. No state is
 * kept between calls.
 */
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
  // F1 to F10 have consecutive scan codes, so F5 is 0x3B + 4 = 0x3F; F11 and F12 do not follow on.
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
    case KEY_A3:
      return extended(scan::page_up);
    case KEY_NPAGE:
    case KEY_C3:
      return extended(scan::page_down);
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return extended(scan::home);  // Find sits where Home is on DEC keyboards
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      return extended(scan::end);  // and Select where End is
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
      return std::nullopt;
  }
}

}  // namespace

// The flag decides first because the numbers overlap: KEY_UP is 0x103, which is also the character
// U+0103.
DecodedInput decode_key(wint_t value, bool is_key_code) {
  if (!is_key_code) return {decode_character(value), false};
  if (value == KEY_RESIZE) return {std::nullopt, true};
  return {decode_key_code(value), false};
}

}  // namespace kordex::host
