// The keyboard of a bench with the simulated card, where one key (F12) stands
// for the programmer's start key: that key is taken off the keyboard and
// pressed on the card instead, so the program sees it only as the card
// reports it. A press while the program waits for a keyboard key, and so
// does not look at the card, is lost, as a press of the real key would be.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "host/keyboard.h"

namespace kordex::host {

class StartKeyKeyboard final : public Keyboard {
 public:
  // Without a start key to press, every key goes to the program.
  StartKeyKeyboard(Keyboard& keys, std::function<void()> press_start_key,
                   std::uint8_t start_key_scan = scan::f12)
      : keys_(keys), press_(std::move(press_start_key)), scan_(start_key_scan) {}
  void set_start_key(std::function<void()> press_start_key) { press_ = std::move(press_start_key); }

  bool key_ready() override {
    while (start_key_waiting()) {
      keys_.take_key();
      press_();
    }
    return keys_.key_ready();
  }
  KeyEvent peek_key() override { return keys_.peek_key(); }
  KeyEvent take_key() override { return keys_.take_key(); }
  void wait_for_key() override {
    for (;;) {
      keys_.wait_for_key();
      if (!start_key_waiting()) return;
      keys_.take_key();
    }
  }

 private:
  bool start_key_waiting() {
    if (!press_ || !keys_.key_ready()) return false;
    const KeyEvent key = keys_.peek_key();
    return key.ch == 0 && key.scan == scan_;
  }

  Keyboard& keys_;
  std::function<void()> press_;
  std::uint8_t scan_;
};

}  // namespace kordex::host
