// A display and a keyboard for a run without a screen (a job of kordex run,
// a benchmark): the console writes into its cell model and nothing is shown
// or read.
#pragma once

#include "host/display.h"
#include "host/keyboard.h"

namespace kordex::host {

class NoDisplay final : public Display {
 public:
  DisplayProbe probe() override { return {true, 80, 25, true, {}}; }
  std::string take_over(bool) override { return {}; }
  void flush(bool) override {}
  void bell() override {}
  void restore() override {}
};

class NoKeyboard final : public Keyboard {
 public:
  bool key_ready() override { return false; }
  KeyEvent peek_key() override { return {}; }
  KeyEvent take_key() override { return {}; }
  void wait_for_key() override {}
};

}  // namespace kordex::host
