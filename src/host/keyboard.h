// The keyboard as the PC BIOS delivers it: a character code and a scan code
// per key. Cursor and function keys have character 0 and their scan code.
#pragma once

#include <cstdint>

namespace kordex::host {

struct KeyEvent {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

namespace scan {
inline constexpr std::uint8_t up = 0x48, down = 0x50, left = 0x4B, right = 0x4D;
inline constexpr std::uint8_t page_up = 0x49, page_down = 0x51, home = 0x47, end = 0x4F;
inline constexpr std::uint8_t insert = 0x52, del = 0x53;
inline constexpr std::uint8_t f1 = 0x3B, f10 = 0x44, f11 = 0x85, f12 = 0x86;
inline constexpr std::uint8_t enter = 0x1C, escape = 0x01, backspace = 0x0E, tab = 0x0F;
}  // namespace scan

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key is waiting now. Never blocks; shows the screen (a
  // keyboard poll).
  virtual bool key_ready() = 0;
  // The waiting key, left waiting. Call only after key_ready().
  virtual KeyEvent peek_key() = 0;
  // Removes and returns the waiting key. Call only after key_ready().
  virtual KeyEvent take_key() = 0;
  // Blocks until a key is waiting or a signal is pending; shows the screen
  // first. Sleeps rather than spins.
  virtual void wait_for_key() = 0;
};

}  // namespace kordex::host
