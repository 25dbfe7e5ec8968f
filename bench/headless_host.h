// A display and a keyboard for benchmarks that run no screen: the console
// writes into its cell model and nothing is shown or read.
#pragma once

#include "host/display.h"
#include "host/keyboard.h"

namespace kordex::bench {

class NoDisplay final : public host::Display {
 public:
  host::DisplayProbe probe() override { return {true, 80, 25, true, {}}; }
  std::string take_over(bool) override { return {}; }
  void flush(bool) override {}
  void bell() override {}
  void restore() override {}
};

class NoKeyboard final : public host::Keyboard {
 public:
  bool key_ready() override { return false; }
  host::KeyEvent peek_key() override { return {}; }
  host::KeyEvent take_key() override { return {}; }
  void wait_for_key() override {}
};

}  // namespace kordex::bench
