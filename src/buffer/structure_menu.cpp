/*
 * Lets the user choose where the data buffer lives and moves it there, drawing the stages of
 * making a disk file on the way. A key loop holds a candidate selection; Enter hands it to apply,
 * which opens or closes the file through the store and, only on success, records the new structure
 * in the shared setup state and has the job parameters derived again. The opening is a free
 * function, so that start-up can use it without the window. The store reports back to it while
 * working, and the returned outcome picks the closing message.
 */
#include "buffer/structure_menu.h"

#include <cstdio>

namespace kordex::buffer {
namespace {

namespace palette = console::palette;

// Structure i stands on row 12 + i, so the five lines take rows 12 to 16.
constexpr int first_line_row = 12;

}  // namespace

bool open_disk_buffer_shown(BufferStore& store, console::Console& console, job::Delays& delays, int structure,
                            bool interactive) {
  using Stage = DiskBufferProgress::Stage;
  // Captures this call's locals and parameters by reference, so the callback must not be used
  // after the function returns.
  const auto progress = [&](const DiskBufferProgress& at) {
    switch (at.stage) {
      case Stage::looking:
        console.hide_cursor();
        if (interactive) {
          console.set_cursor(18, 48);
          console.con_printf(" Open %s file", structure_name(structure));
        } else {
          console.set_cursor(9, 30);
          console.con_printf(" Open %s file", structure_name(structure));
          console.print_at(10, 33, "   Waiting ...   ", palette::waiting);
        }
        console.flush_screen();
        break;
      case Stage::sized:
        if (interactive) {
          console.print_at(19, 55, "% completed", palette::bar_text);
          console.print_at(20, 46, "                          ", palette::bar);
        }
        break;
      case Stage::block_written:
        if (interactive) {
          // 26 cells of bar for the whole file, four per cent a cell.
          const std::uint32_t step = 1024 / at.blocks;
          // With 128 blocks step is 8: block 64 gives 512 / 40 = 12, column 58 and 48 per cent;
          // the last block, 127, gives 1016 / 40 = 25, column 71 and 100 per cent. The divisions
          // round down, and blocks has to be 1 to 1024 for step to be defined and above 0.
          const int h = static_cast<int>((at.block * step) / 40);
          // print_at takes text, hence the terminating zero. The cast is needed because B2h does
          // not fit a signed char and braces refuse the narrowing.
          const char shade[2] = {static_cast<char>(0xB2), '\0'};
          console.print_at(20, 46 + h, shade, palette::bar_shade);
          console.set_cursor(19, 52);
          console.con_printf("%3d", 4 * h);
          console.show_progress();
        }
        break;
    }
  };

  const DiskBufferOutcome outcome = store.open_disk_buffer(structure, interactive, progress);
  switch (outcome.result) {
    case DiskBufferOutcome::Result::existed:
      console.set_cursor(20, 49);
      console.con_printf("--- File existed ---");
      console.dos_bell();
      return true;
    case DiskBufferOutcome::Result::made:
      console.clear_area(19, 50, 19, 70);
      if (interactive) {
        console.set_cursor(19, 56);
        console.con_printf(" Ok !");
        console.dos_bell();
      }
      console.show_cursor();
      return true;
    // Only a failure goes on below the switch; the other two results have returned true by then.
    case DiskBufferOutcome::Result::failed:
      break;
  }
  if (interactive) {
    console.print_at(19, 50, outcome.failure_line, palette::failure);
  } else {
    console.print_at(10, 32, outcome.failure_line, palette::failure);
  }
  // Holds the failure line on the screen for a second, since apply clears rows 18 to 20 as soon as
  // this returns.
  delays.delay_ms(1000);
  console.beep_three();
  console.show_cursor();
  return false;
}

void StructureMenu::show_line(int index, console::Look look) {
  // Structure names have 11 characters, so the line takes 18: ">" lands in column 50, the number
  // in 52, over the plain list, and "<" in 67.
  char line[32];
  (void)std::snprintf(line, sizeof line, "> %d. %s <", index, structure_name(index));
  console_.print_at(first_line_row + index, 50, line, look);
}

// Clears the markers of every line and highlights the selected one.
void StructureMenu::highlight(int selection) {
  // Only the marker columns are cleared, so the text of the line left behind keeps its look until
  // show_line paints it again.
  console_.clear_area(first_line_row, 50, first_line_row + 4, 50);
  console_.clear_area(first_line_row, 67, first_line_row + 4, 67);
  show_line(selection, palette::chosen_line);
}

void StructureMenu::apply(int selection) {
  highlight(selection);
  // The structure already in use is not opened again, so its file and the zone values stay as they
  // are.
  if (selection == setup_.buffer_structure) {
    console_.dos_bell();
    return;
  }
  setup_.mark_buffer_changed();
  bool ready = true;
  if (selection >= 1) {
    // The interactive opening closes a file in use by itself, so only the move to memory below
    // needs close_disk_buffer.
    ready = open_disk_buffer_shown(store_, console_, delays_, selection, true);
  } else {
    store_.close_disk_buffer();
    console_.dos_bell();
  }
  if (ready) {
    // Must come before derive_, which works out buffer_end from the size of the structure in use.
    // After a failure this block is skipped and the old structure stays recorded.
    setup_.buffer_structure = static_cast<std::int16_t>(selection);
    show_buffer_size_();
    setup_.zone_sums = {};
    setup_.zone_buffer_start = 0;
    derive_();
  }
  // Also removes what opening the disk buffer wrote here.
  console_.clear_area(18, 41, 20, 78);
  console_.fill_attribute(18, 41, 20, 78, palette::window);
}

void StructureMenu::buffer_structure_menu() {
  console_.open_window(console::operation_window);
  console_.window_title(console::operation_window, 47, 71, " Modify buffer structure ");
  for (int i = 0; i < structure_count; ++i) {
    console_.set_cursor(first_line_row + i, 52);
    console_.con_printf("%d. %s", i, structure_name(i));
  }
  int selection = setup_.buffer_structure;
  show_line(selection, palette::chosen_line);
  console_.set_cursor(22, 48);
  console_.con_printf("<ESC> Back to main menu.");

  for (;;) {
    // The prompt's 15 characters start in column 51 and end in 65, right before this digit.
    console_.set_cursor(21, 66);
    console_.con_printf("%c", '0' + selection);
    console_.set_cursor(21, 51);
    console_.con_printf("Select number: ");
    const std::uint8_t key = console_.get_key_or_scan();
    // Takes the highlight off the old line before the selection moves; highlight below removes its
    // markers and paints the new one.
    show_line(selection, palette::window_text);
    if (key == host::scan::up) {
      selection = selection == 0 ? structure_count - 1 : selection - 1;
    } else if (key == host::scan::down) {
      selection = selection == structure_count - 1 ? 0 : selection + 1;
    } else if (key >= '0' && key <= '4') {
      // A digit only moves the selection; nothing is opened or closed until Enter.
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
