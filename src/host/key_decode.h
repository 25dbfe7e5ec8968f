// What the terminal reader delivers (one curses get_wch result) turned into
// the key event the PC BIOS would have given for the same key.
#pragma once

#include <cwchar>
#include <optional>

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

}  // namespace kordex::host
