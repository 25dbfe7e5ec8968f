/*
 * Runs a key loop that redraws the current base, reads one key and turns it into a table index. A
 * chosen entry passes the lock first, then goes into the shared setup state, then to the guardian.
 * A refused one leaves the setup untouched and is carried into the next redraw as a message.
 */
#include "hw/io_base_menu.h"

#include <cstdint>
#include <optional>

#include "job/io_base.h"

namespace kordex::hw {
namespace {

// The table index a key stands for: "0" to "9", "A" to "F" in either case;
// -1 for any other key.
int index_of_key(std::uint8_t key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key >= 'A' && key <= 'F') return key - 'A' + 10;
  if (key >= 'a' && key <= 'f') return key - 'a' + 10;
  return -1;
}

}  // namespace

void IoBaseMenu::show_io_base_table() {
  for (int i = 0; i < job::io_base_count; ++i) {
    // Entry 10 lands on row 13 (11 + 10 % 8), column 60, labelled "A".
    console_.set_cursor(11 + i % 8, i < 8 ? 42 : 60);
    console_.con_printf("%hX. %02X", static_cast<unsigned short>(i),
                        static_cast<unsigned>(static_cast<std::uint16_t>(job::io_base_address(i))));
  }
}

void IoBaseMenu::io_base_menu() {
  console_.open_window(console::operation_window);
  console_.print_at(19, 42, "<CR> back to main menu.", console::palette::window_text);
  console_.print_at(10, 43, " CHANGE I/O BASE ADDRESS ", console::palette::title);
  console_.set_cursor(19, 42);
  console_.con_printf("<CR> back to main menu.");
  show_io_base_table();

  // The entry last refused, and whether another kordex holds it.
  std::optional<job::IoBase> refused;
  bool held = false;
  for (;;) {
    console_.clear_area(20, 41, 22, 78);
    console_.set_cursor(20, 41);
    console_.con_printf("Current I/O base-addr.: %hX", setup_.io_base.base());
    if (refused) {
      console_.set_cursor(21, 41);
      // Both formats take exactly one %hX, so the same argument fits either.
      console_.con_printf(held ? "%hX is in use by another kordex !" : "Cannot lock %hX !", refused->base());
      refused.reset();
    }
    console_.set_cursor(22, 41);
    console_.con_printf("Select number ? ");
    const std::uint8_t key = console_.get_key();
    if (key == console::key_cr || key == console::key_lf || key == console::key_esc) {
      console_.clear_area(console::operation_window);
      console_.fill_attribute(console::operation_window, console::palette::window_left);
      // Runs on every exit, even when no new base was chosen.
      card_.reset_card();
      card_.detect_card_variant();
      return;
    }
    const int index = index_of_key(key);
    // The -1 of an unknown key fails here, and the loop simply asks again.
    if (index >= 0 && index < job::io_base_count) {
      const job::IoBase chosen{static_cast<std::int16_t>(index)};
      host::LockRefusal refusal;
      // With locks_ null the test short-circuits and the entry is taken without a lock.
      if (locks_ != nullptr && !locks_->hold(chosen.base(), refusal)) {
        refused = chosen;
        held = refusal.held;
        console_.dos_bell();
      } else {
        setup_.io_base = chosen;
        if (guardian_ != nullptr) guardian_->tell_base(chosen.base());
      }
    }
  }
}

}  // namespace kordex::hw
