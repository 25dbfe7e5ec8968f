// The main menu: the screen drawn afresh on every pass, the prompt, and the
// table that sends one key to one function.
#include <array>
#include <cctype>

#include "app/dos_shell.h"
#include "app/programmer.h"
#include "editor/command_line.h"
#include "editor/dump.h"
#include "ops/erase.h"
#include "ops/program.h"
#include "ops/read.h"
#include "ops/verify.h"

namespace kordex::app {
namespace {

constexpr const char* banner_lines[] = {"ZORVALEC", "MODEL: KORDEX", "ADAPTOR VESKA V3.43"};

// Rows 3 to 21 of the left pane; the line after "9." is the Erase entry.
constexpr const char* menu_lines_before_erase[] = {
    "------------  Main Menu  -------------",
    "1. DOS SHELL ",
    "2. Load BIN or HEX file to buffer",
    "3. Save buffer to disk",
    "4. Edit buffer     7. Display buffer",
    "5. Change I/O base address ",
    "6. Display loaded file history",
    "",
    "9. Modify buffer structure",
};
constexpr const char* erase_line = "E. Erase";
// Nine lines for rows 13 to 21, after nine for rows 3 to 11 and the Erase row 12. The total must
// stay 19, because rows 22 and 23 are written by position.
constexpr const char* menu_lines_after_erase[] = {
    "L. Mapping mode    H. Shuffle read",
    "T. Type select     M. Mfr. select",
    "S. Speed,algo      Z. Target zone",
    "B. Blank check     D. Display",
    "P. Program         A. Auto(B&P)",
    "R. Read            V. Verify",
    "C. Compare & display error",
    "Q. Quit",
    "--------------------------------------",
};

constexpr const char* menu_prompt = "Select function ? ";

// Tested both when the menu is drawn and when a key is dispatched, so the E line and the E key
// come and go together.
constexpr std::int16_t eeprom_class = 3;

// The editor's parts, lent by the operations' context.
editor::EditorParts editor_parts(ops::OperationContext& c) {
  return {c.setup, c.buffer, c.console, c.host, c.delays};
}

// A menu function: a window of its own, or an operation on the parts the
// context lends it.
struct MenuCommand {
  std::uint8_t key;
  // A plain function pointer, so the lambdas in the table can capture nothing; whatever a function
  // needs must come through the two arguments.
  void (*run)(MenuWindows&, ops::OperationContext&);
};

// One line a function; Q, the way out, is the program's own. A key without a
// line (CR, LF, ESC, "8", other letters, digits and signs) just redraws the
// screen.
constexpr std::array menu_commands{
    MenuCommand{'1', [](MenuWindows&, ops::OperationContext& c) { run_command_shell(c.console, c.host); }},
    MenuCommand{'3', [](MenuWindows& w, ops::OperationContext&) { w.save.save_buffer_dialogue(); }},
    MenuCommand{'2', [](MenuWindows& w, ops::OperationContext&) { w.load.load_file_dialogue(); }},
    MenuCommand{'6', [](MenuWindows& w,
                        ops::OperationContext& c) { files::show_load_history(c.console, w.load.history()); }},
    MenuCommand{'4',
                [](MenuWindows&, ops::OperationContext& c) {
                  editor::EditorParts parts = editor_parts(c);
                  editor::editor_command_line(parts);
                }},
    MenuCommand{'7',
                [](MenuWindows&, ops::OperationContext& c) {
                  editor::EditorParts parts = editor_parts(c);
                  editor::display_buffer(parts);
                }},
    MenuCommand{'5', [](MenuWindows& w, ops::OperationContext&) { w.io_base.io_base_menu(); }},
    MenuCommand{'9', [](MenuWindows& w, ops::OperationContext&) { w.structure.buffer_structure_menu(); }},
    MenuCommand{'A', [](MenuWindows&, ops::OperationContext& c) { ops::run_auto(c); }},
    MenuCommand{'B', [](MenuWindows&, ops::OperationContext& c) { ops::run_blank_check(c); }},
    MenuCommand{'C', [](MenuWindows&, ops::OperationContext& c) { ops::run_compare(c); }},
    MenuCommand{'D', [](MenuWindows&, ops::OperationContext& c) { ops::run_display(c); }},
    MenuCommand{'E', [](MenuWindows&, ops::OperationContext& c) { ops::run_erase(c); }},
    MenuCommand{'H', [](MenuWindows&, ops::OperationContext& c) { ops::run_shuffle_read(c); }},
    MenuCommand{'L', [](MenuWindows& w, ops::OperationContext&) { w.modes.mapping_mode_menu(); }},
    MenuCommand{'M', [](MenuWindows& w, ops::OperationContext&) { w.selection.manufacturer_menu(); }},
    MenuCommand{'P', [](MenuWindows&, ops::OperationContext& c) { ops::run_program(c); }},
    MenuCommand{'R', [](MenuWindows&, ops::OperationContext& c) { ops::run_read(c); }},
    MenuCommand{'S', [](MenuWindows& w, ops::OperationContext&) { w.selection.speed_menu(); }},
    MenuCommand{'T', [](MenuWindows& w, ops::OperationContext&) { w.selection.type_menu(); }},
    MenuCommand{'V', [](MenuWindows&, ops::OperationContext& c) { ops::run_verify(c); }},
    MenuCommand{'Z', [](MenuWindows& w, ops::OperationContext&) { w.zone.edit_target_zone(); }},
};

}  // namespace

// One prompt and at most one function. The next pass redraws the whole screen, so a menu function
// need not restore what it covered.
void Programmer::menu_pass() {
  draw_main_menu();
  dispatch(read_menu_key());
}

// Builds the screen in layers: blank it, print the banner, colour the screen and the panes, print
// the menu, then add the status rows. The pane fills lie over the whole-screen fill, so that one
// must stay ahead of them.
void Programmer::draw_main_menu() {
  namespace palette = console::palette;
  parts_.console.clear_area(console::whole_screen);
  parts_.console.set_cursor(0, 0);
  for (const char* line : banner_lines) parts_.console.con_printf("%s\n", line);
  parts_.console.fill_attribute(console::whole_screen, palette::screen);
  parts_.console.fill_attribute(0, 0, 2, 39, palette::banner);
  parts_.console.fill_attribute(3, 0, 23, 38, palette::menu);
  parts_.console.fill_attribute(24, 0, 24, 38, palette::prompt_line);
  for (const char* line : menu_lines_before_erase) parts_.console.con_printf("%s\n", line);
  // Other device classes get an empty line, so that the lines from L on keep their rows.
  parts_.console.con_printf("%s\n", parts_.setup.device_class == eeprom_class ? erase_line : "");
  for (const char* line : menu_lines_after_erase) parts_.console.con_printf("%s\n", line);
  show_buffer_size();
  windows_.selection.show_device_status();
  windows_.zone.show_target_zone();
}

// Also handed to the structure menu as a callback, so it may write over an older text. The
// trailing blanks wipe what a longer one left: 0K is three characters shorter than 4096K, and
// three blanks follow.
void Programmer::show_buffer_size() {
  parts_.console.set_cursor(22, 0);
  parts_.console.con_printf("Buffer size : ");
  // Sizes are kept in bytes: 131072 shows as 128K. The size 1 that marks an unusable memory block
  // divides down to 0K.
  parts_.console.con_printf(
      "%dK bytes   ",
      static_cast<int>(parts_.setup.buffer_sizes[static_cast<std::size_t>(parts_.setup.buffer_structure)] /
                       1024));
  parts_.console.set_cursor(23, 0);
  parts_.console.con_printf("Buffer structure: %s   ", buffer::structure_name(parts_.setup.buffer_structure));
}

// Asks until a key is acceptable. While buffer_end is 0, only 9, 5 and Q get through; another key
// beeps, and the prompt is drawn again, which also wipes the echoed key.
std::uint8_t Programmer::read_menu_key() {
  for (;;) {
    parts_.console.clear_area(24, 0, 24, 79);
    parts_.console.set_cursor(24, 0);
    parts_.console.con_printf("%s", menu_prompt);
    parts_.console.show_cursor();
    auto key = parts_.console.get_key();
    if (key != console::key_cr && key != console::key_lf && key != console::key_esc)
      parts_.console.con_putc(key);
    // Must come before the test below and the table search, which know capitals only: q becomes Q
    // and passes even with buffer_end 0.
    if (std::islower(key) != 0) key = static_cast<std::uint8_t>(std::toupper(key));
    if (parts_.setup.buffer_end == 0 && key != '9' && key != 'Q' && key != '5') {
      parts_.console.beep_three();
      continue;
    }
    return key;
  }
}

void Programmer::dispatch(std::uint8_t key) {
  // shutdown() does not return, so Q needs no line in the table.
  if (key == 'Q') shutdown();
  // E can be typed even when the menu does not show it, so it is refused here too.
  if (key == 'E' && parts_.setup.device_class != eeprom_class) return;
  // The keys in the table are unique, so the order of its lines does not matter.
  for (const MenuCommand& command : menu_commands) {
    if (command.key == key) {
      command.run(windows_, parts_.context);
      return;
    }
  }
}

}  // namespace kordex::app
