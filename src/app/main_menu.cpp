// The main menu: the screen drawn afresh on every pass, the prompt, and the
// table that sends one key to one function.
#include <array>
#include <cctype>

#include "app/programmer.h"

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

constexpr std::int16_t eeprom_class = 3;

struct MenuCommand {
  std::uint8_t key;
  void (*run)(Programmer&);
};

// One line a function. A key without a line (CR, LF, ESC, "8", other
// letters, digits and signs) just redraws the screen.
constexpr std::array menu_commands{
    MenuCommand{'5', [](Programmer& p) { p.io_base_menu.io_base_menu(); }},
    MenuCommand{'9', [](Programmer& p) { p.structure_menu.buffer_structure_menu(); }},
    MenuCommand{'L', [](Programmer& p) { p.modes.mapping_mode_menu(); }},
    MenuCommand{'M', [](Programmer& p) { p.selection.manufacturer_menu(); }},
    MenuCommand{'Q', [](Programmer& p) { p.shutdown(); }},
    MenuCommand{'S', [](Programmer& p) { p.selection.speed_menu(); }},
    MenuCommand{'T', [](Programmer& p) { p.selection.type_menu(); }},
    MenuCommand{'Z', [](Programmer& p) { p.zone.edit_target_zone(); }},
};

}  // namespace

void Programmer::menu_pass() {
  draw_main_menu();
  dispatch(read_menu_key());
}

void Programmer::draw_main_menu() {
  console.clear_area(0, 0, 24, 79);
  console.set_cursor(0, 0);
  for (const char* line : banner_lines) console.con_printf("%s\n", line);
  console.fill_attribute(0, 0, 24, 79, 0x7F);
  console.fill_attribute(0, 0, 2, 39, 0x7E);
  console.fill_attribute(3, 0, 23, 38, 0x3F);
  console.fill_attribute(24, 0, 24, 38, 0x1F);
  for (const char* line : menu_lines_before_erase) console.con_printf("%s\n", line);
  console.con_printf("%s\n", setup.device_class == eeprom_class ? erase_line : "");
  for (const char* line : menu_lines_after_erase) console.con_printf("%s\n", line);
  buffer.show_buffer_size();
  selection.show_device_status();
  zone.show_target_zone();
}

std::uint8_t Programmer::read_menu_key() {
  for (;;) {
    console.clear_area(24, 0, 24, 79);
    console.set_cursor(24, 0);
    console.con_printf("%s", menu_prompt);
    console.show_cursor();
    auto key = console.get_key();
    if (key != console::key_cr && key != console::key_lf && key != console::key_esc) console.con_putc(key);
    if (std::islower(key) != 0) key = static_cast<std::uint8_t>(std::toupper(key));
    if (setup.buffer_end == 0 && key != '9' && key != 'Q' && key != '5') {
      console.beep_three();
      continue;
    }
    return key;
  }
}

void Programmer::dispatch(std::uint8_t key) {
  if (key == 'E' && setup.device_class != eeprom_class) return;
  for (const MenuCommand& command : menu_commands) {
    if (command.key == key) {
      command.run(*this);
      return;
    }
  }
}

}  // namespace kordex::app
