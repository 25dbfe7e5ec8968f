// The "CHANGE I/O BASE ADDRESS" window (main menu key 5): picks the card's
// port address from the I/O base table. The ports change at once; the card is
// reset and probed on them when the window is left.
#pragma once

#include "console/console.h"
#include "hw/card.h"
#include "job/setup_state.h"

namespace kordex::hw {

class IoBaseMenu {
 public:
  IoBaseMenu(job::SetupState& setup, Card& card, console::Console& console)
      : setup_(setup), card_(card), console_(console) {}

  void io_base_menu();
  // The 16 entries in two columns of eight.
  void show_io_base_table();

 private:
  job::SetupState& setup_;
  Card& card_;
  console::Console& console_;
};

}  // namespace kordex::hw
