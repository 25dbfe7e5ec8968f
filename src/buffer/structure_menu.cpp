#include "buffer/structure_menu.h"

#include <cstdio>

namespace kordex::buffer {
namespace {

constexpr int first_line_row = 12;

}  // namespace

void StructureMenu::show_line(int index, std::uint8_t colour, std::uint8_t mono) {
  char line[32];
  (void)std::snprintf(line, sizeof line, "> %d. %s <", index, structure_name(index));
  console_.print_at(first_line_row + index, 50, line, colour, mono);
}

// Clears the markers of every line and highlights the selected one.
void StructureMenu::highlight(int selection) {
  console_.clear_area(first_line_row, 50, first_line_row + 4, 50);
  console_.clear_area(first_line_row, 67, first_line_row + 4, 67);
  show_line(selection, 79, 112);
}

void StructureMenu::apply(int selection) {
  highlight(selection);
  if (selection == setup_.buffer_structure) {
    console_.dos_bell();
    return;
  }
  setup_.mark_buffer_changed();
  int result = 0;
  if (selection >= 1) {
    result = store_.open_disk_buffer(selection, 1);
  } else {
    store_.close_disk_buffer();
    console_.dos_bell();
  }
  if (result == 0) {
    setup_.buffer_structure = static_cast<std::int16_t>(selection);
    store_.show_buffer_size();
    setup_.zone_sums = {};
    setup_.zone_buffer_start = 0;
    derive_();
  }
  // Also removes what opening the disk buffer wrote here.
  console_.clear_area(18, 41, 20, 78);
  console_.fill_attribute(18, 41, 20, 78, 63);
}

void StructureMenu::buffer_structure_menu() {
  console_.open_window(10, 40, 23, 79, 63);
  console_.fill_attribute(10, 47, 10, 71, 31);
  console_.set_cursor(10, 47);
  console_.con_printf(" Modify buffer structure ");
  for (int i = 0; i < structure_count; ++i) {
    console_.set_cursor(first_line_row + i, 52);
    console_.con_printf("%d. %s", i, structure_name(i));
  }
  int selection = setup_.buffer_structure;
  show_line(selection, 79, 112);
  console_.set_cursor(22, 48);
  console_.con_printf("<ESC> Back to main menu.");

  for (;;) {
    console_.set_cursor(21, 66);
    console_.con_printf("%c", '0' + selection);
    console_.set_cursor(21, 51);
    console_.con_printf("Select number: ");
    const std::uint8_t key = console_.get_key_or_scan();
    show_line(selection, 63, 7);
    if (key == host::scan::up) {
      selection = selection == 0 ? structure_count - 1 : selection - 1;
    } else if (key == host::scan::down) {
      selection = selection == structure_count - 1 ? 0 : selection + 1;
    } else if (key >= '0' && key <= '4') {
      selection = key - '0';
    } else if (key == console::key_cr) {
      apply(selection);
    } else if (key == console::key_esc) {
      return;
    }
    highlight(selection);
  }
}

}  // namespace kordex::buffer
