/*
 * Runs three menus that change the shared SetupState and redraw the status panel after each
 * accepted choice. The manufacturer and type menus store an index, mark the buffer changed and
 * call derive_ before the panel reads the setup. The speed menu sets the algorithm and voltages
 * itself, then refreshes the zone sums. The menus loop, so several choices can be made in one
 * visit, until Enter alone or ESC; for a locked manufacturer the speed menu closes after one key.
 */
#include "catalogue/selection.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace kordex::catalogue {
namespace {

// Positions in the catalogue's manufacturer list, so a change to that list's order must be carried
// over here.
constexpr std::array<std::int16_t, 6> kSpeedLockedManufacturers = {
    2,   // ATMEL
    4,   // FUJITSU
    5,   // HITACHI
    7,   // MICROCHIP
    16,  // TOSHIBA
    18,  // SONY
};

namespace palette = console::palette;

constexpr int kPromptRow = 22;

// read_line's size at the number prompts: two digits and the end.
constexpr std::size_t kNumberSize = 3;

// Screen texts.
constexpr const char* kMfrTitle = " Mfr. SELECT : ";
constexpr const char* kMfrBack = "   <CR> back to main menu.";
constexpr const char* kTypeTitle = "   TYPE SELECT : ";
constexpr const char* kTypeBack = "  <CR> back to main menu.";
constexpr const char* kSelectNumber = "SELECT NUMBER ? ";
constexpr const char* kSpeedTitle = " PGM SPEED,ALGO : ";
constexpr std::array<const char*, 11> kSpeedLines = {
    "1.INTL  : 0.2ms retry 50 times", "          6Vcc,12.5Vpp,intelligent",
    "2.QUICK : 0.1ms retry 50 times", "          6.25Vcc,12.75Vpp,quick pulse",
    "3.INTR  : 1ms retry 50 times",   "          6Vcc,13.0Vpp,interactive",
    "4.FLASH : 0.1ms retry 50 times", "  (SNAP)  6.5Vcc,13.0Vpp,flashrite",
    "5.NSCMOS: 0.5ms retry 50 times", "          6Vcc,13.0Vpp,NS CMOS",
    "  <CR> back to main menu.",
};
constexpr const char* kSpeedLocked = "  Program speed can not be changed  ";
constexpr const char* kSpeedPrompt = "  SELECT NUMBER ?";

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// Where the menus list entry i: nine a column, in columns 1, 30 and 60 from
// row 11.
void set_list_cursor(console::Console& console, int i) {
  // Entry 8 goes to row 19, entry 9 to row 11 of the second column (9 + 2) and entry 18 to row 11
  // of the third (18 - 7).
  if (i < 9) {
    console.set_cursor(i + 11, 1);
  } else if (i < 18) {
    console.set_cursor(i + 2, 30);
  } else {
    console.set_cursor(i - 7, 60);
  }
}

void draw_selection_window(console::Console& console, const char* title, const char* back) {
  console.open_window(console::selection_window);
  console.print_at(console::selection_window.top, 10, title, palette::title);
  console.print_at(21, 1, back, palette::window_text);
}

// Prompts and reads the number; false for ESC or an empty line. Text that
// does not start with a number reads as 0.
bool read_number(console::Console& console, int& number) {
  std::array<char, kNumberSize> line{};
  console.print_at(kPromptRow, 1, kSelectNumber, palette::window_text);
  console.read_line(line);
  // read_line reports ESC in the first character, so this test has to come before atoi, which
  // would turn both ESC and an empty line into 0, a valid index.
  if (line[0] == '\0' || line[0] == static_cast<char>(console::key_esc)) return false;
  number = std::atoi(line.data());
  return true;
}

}  // namespace

bool speed_locked(std::int16_t manufacturer_index) {
  for (const std::int16_t m : kSpeedLockedManufacturers) {
    if (m == manufacturer_index) return true;
  }
  return false;
}

void Selection::manufacturer_menu() {
  draw_selection_window(console_, kMfrTitle, kMfrBack);
  const int count = catalogue_.manufacturer_count();
  for (int i = 0; i < count; ++i) {
    set_list_cursor(console_, i);
    console_.con_printf("%02d. %s", i, catalogue_.manufacturer_name(i));
  }
  for (;;) {
    console_.clear_area(kPromptRow, 1, kPromptRow, 78);
    int number = 0;
    if (!read_number(console_, number)) return;
    // Numbers outside the list, including typed negatives such as -1, just prompt again; with 20
    // entries, 0 to 19 pass.
    if (number < 0 || number >= count) continue;
    setup_.manufacturer_index = static_cast<std::int16_t>(number);
    // Another manufacturer may have fewer devices, so the old device index could lie past its
    // list.
    setup_.device_index = 0;
    setup_.mark_buffer_changed();
    derive_();
    show_device_status();
  }
}

void Selection::type_menu() {
  draw_selection_window(console_, kTypeTitle, kTypeBack);
  const DeviceEntry* list = catalogue_.devices(setup_.manufacturer_index);
  // This count bounds both the entries drawn and the numbers accepted below.
  const int count = catalogue_.device_count(setup_.manufacturer_index);
  for (int i = 0; i < count; ++i) {
    set_list_cursor(console_, i);
    console_.con_printf("%2d.%s  %s", i, list[i].name, vpp_label(list[i].nominal_vpp));
  }
  for (;;) {
    // Column 16 is the prompt's own last blank, written again below.
    console_.clear_area(kPromptRow, 17, kPromptRow, 78);
    int number = 0;
    if (!read_number(console_, number)) return;
    if (number < 0 || number >= count) continue;
    setup_.device_index = static_cast<std::int16_t>(number);
    setup_.mark_buffer_changed();
    // Must precede the panel, which prints the algorithm, class and voltages from the setup rather
    // than from the catalogue entry.
    derive_();
    show_device_status();
  }
}

void Selection::speed_menu() {
  console_.open_window(console::operation_window);
  console_.window_title(console::operation_window, 45, 62, kSpeedTitle);
  for (std::size_t i = 0; i < kSpeedLines.size(); ++i) {
    console_.set_cursor(11 + static_cast<int>(i), 41);
    console_.con_write(kSpeedLines[i]);
  }
  // One key press closes the window with the setup unchanged; the hardware cursor is hidden only
  // for that wait.
  if (speed_locked(setup_.manufacturer_index)) {
    console_.print_at(kPromptRow, 41, kSpeedLocked, palette::failure);
    console_.hide_cursor();
    console_.get_key();
    console_.show_cursor();
    console_.clear_area(console::operation_window);
    return;
  }
  for (;;) {
    console_.clear_area(kPromptRow, 41, kPromptRow, 78);
    console_.set_cursor(kPromptRow, 41);
    console_.con_write(kSpeedPrompt);
    auto key = console_.get_key();
    if (key == console::key_cr || key == console::key_lf || key == console::key_esc) return;
    console_.con_putc(key);
    key = static_cast<std::uint8_t>(std::toupper(key));
    // Another key is echoed, then wiped when the loop clears the prompt row.
    if (key < '1' || key > '5') continue;
    // The menu's fifth line is NSCMOS, id 7.
    setup_.algorithm = key == '5' ? std::int16_t{kNscmos} : static_cast<std::int16_t>(key - '0');
    // The choice of voltages takes the algorithm as input, so it is made again with the new one
    // and the current pair. The panel is redrawn only after the result is stored.
    const job::VoltageChoice v =
        job::voltages_for(setup_.algorithm, setup_.manufacturer_index, setup_.device_index,
                          {setup_.vpp_index, setup_.vcc_index}, true);
    setup_.vpp_index = v.vpp_index;
    setup_.vcc_index = v.vcc_index;
    show_device_status();
    refresh_zone_sums_();
  }
}

void Selection::show_device_status() {
  const DeviceEntry& entry = catalogue_.device(setup_.manufacturer_index, setup_.device_index);
  // Cleared first, since a shorter name would leave the tail of the old one.
  console_.clear_area(0, 40, 2, 79);
  console_.set_cursor(0, 40);
  console_.con_printf("*Mfr.: %s", or_empty(catalogue_.manufacturer_name(setup_.manufacturer_index)));
  console_.set_cursor(0, 61);
  console_.con_printf("*PGMSPEED: %s", algorithm_name(setup_.algorithm));
  console_.set_cursor(1, 40);
  console_.con_printf("*TYPE: %s", or_empty(entry.name));
  console_.set_cursor(1, 63);
  console_.con_printf("(%s)", class_name(setup_.device_class));
  console_.set_cursor(2, 40);
  console_.con_printf("*VPP : %s", vpp_label(setup_.vpp_index));
  console_.set_cursor(2, 61);
  console_.con_printf("*VCP : %s", vcc_label(setup_.vcc_index));
}

}  // namespace kordex::catalogue
