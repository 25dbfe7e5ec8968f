// What the terminal reader delivers (one curses get_wch result) turned into
// the key event the PC BIOS would have given for the same key.
#pragma once

#include <cwchar>
#include <optional>
#include <span>
#include <string_view>

#include "host/keyboard.h"

namespace kordex::host {

struct DecodedInput {
  std::optional<KeyEvent> key;  // none: nothing the PC keyboard could type
  bool resize = false;          // the terminal changed size (not a key)
  friend bool operator==(const DecodedInput&, const DecodedInput&) = default;
};

// value and is_key_code are what get_wch returned: a character, or a curses
// key code (KEY_UP, KEY_F(1), KEY_RESIZE, ...) when it answered KEY_CODE_YES.
// Characters get the US-layout scan code of their key; cursor and function
// keys character 0 and their scan code; a non-ASCII character its code page
// 437 byte with scan code 0.
[[nodiscard]] DecodedInput decode_key(wint_t value, bool is_key_code);

// Keys curses is taught beyond what the terminal's description names, each
// with the key code decode_key turns into its BIOS key:
// - the numeric keypad in application mode (which kordex's keypad mode asks
//   of the terminal): ESC O p to ESC O y, and the keypad's . + - * / and
//   Enter, as the DOS keypad types them with Num Lock on (the default at
//   boot): the digit or sign with the keypad's own scan code;
// - Alt with a letter, a digit, - or =, which a terminal sends as Esc and
//   the key: character 0 with the key's scan code, as the BIOS gives it. Told
//   from an Esc and a key typed after it by curses' Esc delay, as every other
//   Esc sequence is.
struct TaughtKey {
  std::string_view sequence;
  int code;
  bool keypad;  // a keypad key's, not an Alt key's
};
[[nodiscard]] std::span<const TaughtKey> taught_keys();

}  // namespace kordex::host
