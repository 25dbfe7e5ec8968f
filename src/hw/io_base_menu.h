// The "CHANGE I/O BASE ADDRESS" window (main menu key 5): picks the card's
// port address from the I/O base table. The ports change at once; the card is
// reset and probed on them when the window is left.
//
// With the real card, a card at another base is another card: the program
// takes its lock when the entry is chosen, before it reaches those ports,
// and lets the old one go. A base another kordex holds is not taken: the
// program stays on the base it has, and the window says why under the
// current base until the next key.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "host/card_lock.h"
#include "host/guardian.h"
#include "hw/card.h"
#include "job/setup_state.h"

namespace kordex::hw {

class IoBaseMenu {
 public:
  // `locks` null: no card to lock (the simulated card, which its bench
  // locks as a whole). `guardian`, when there is one, is told every new
  // base.
  IoBaseMenu(job::SetupState& setup, Card& card, console::Console& console, host::CardLocks* locks = nullptr,
             host::CardGuardian* guardian = nullptr)
      : setup_(setup), card_(card), console_(console), locks_(locks), guardian_(guardian) {}

  void io_base_menu();
  // The 16 entries in two columns of eight.
  void show_io_base_table();

 private:
  job::SetupState& setup_;
  Card& card_;
  console::Console& console_;
  host::CardLocks* locks_;
  host::CardGuardian* guardian_;
};

}  // namespace kordex::hw
