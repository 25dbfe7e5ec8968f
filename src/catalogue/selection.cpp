#include "catalogue/selection.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace kordex::catalogue {
namespace {

// clang-format off
// Vpp and Vcc per AlgorithmId, applied by the derivation (device table) and
// by key S (speed-menu table); the two differ only in the Vcc of FLASH. -1:
// the index keeps what it held (ids 0 and 5 have no voltages of their own).
constexpr std::int16_t kKeep = -1;
constexpr std::array<std::int16_t, kAlgorithmCount> kVppByAlgorithm = {
    kKeep, kVpp12_5V, kVpp12_75V, kVpp13_0V, kVpp13_0V, kKeep, kVpp12_75V, kVpp13_0V,
    kVpp12_5V, kVpp12_5V, kVpp12_5V, kVpp12_5V, kVpp12_5V, kVpp12V, kVpp12V,
};
constexpr std::array<std::int16_t, kAlgorithmCount> kVccDeviceTable = {
    kKeep, kVcc6_0V, kVcc6_25V, kVcc6_0V, kVcc6_25V, kKeep, kVcc6_0V, kVcc6_0V,
    kVcc5_5V, kVcc6_0V, kVcc6_0V, kVcc6_25V, kVcc6_5V, kVcc6_25V, kVcc5_0V,
};
constexpr std::array<std::int16_t, kAlgorithmCount> kVccSpeedMenuTable = {
    kKeep, kVcc6_0V, kVcc6_25V, kVcc6_0V, kVcc6_5V, kKeep, kVcc6_0V, kVcc6_0V,
    kVcc5_5V, kVcc6_0V, kVcc6_0V, kVcc6_25V, kVcc6_5V, kVcc6_25V, kVcc5_0V,
};
// clang-format on

// ATMEL AT27LV010 with QUICK: the one device whose QUICK voltages are those
// of INTL.
constexpr std::int16_t kAtmel = 2;
constexpr std::int16_t kAt27Lv010 = 1;

constexpr std::array<std::int16_t, 6> kSpeedLockedManufacturers = {
    2,   // ATMEL
    4,   // FUJITSU
    5,   // HITACHI
    7,   // MICROCHIP
    16,  // TOSHIBA
    18,  // SONY
};

// The selection window of keys M and T: rows 10 to 23 across the screen.
constexpr int kWindowTop = 10;
constexpr int kWindowBottom = 23;
constexpr int kPromptRow = 22;
constexpr std::uint8_t kWindowColour = 0x3F;
constexpr std::uint8_t kTitleColour = 0x1F;
constexpr std::uint8_t kMono = 0x07;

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
  if (i < 9) {
    console.set_cursor(i + 11, 1);
  } else if (i < 18) {
    console.set_cursor(i + 2, 30);
  } else {
    console.set_cursor(i - 7, 60);
  }
}

void draw_selection_window(console::Console& console, const char* title, const char* back) {
  console.open_window(kWindowTop, 0, kWindowBottom, 79, kWindowColour);
  console.print_at(kWindowTop, 10, title, kTitleColour, kMono);
  console.print_at(21, 1, back, kWindowColour, kMono);
}

// Prompts and reads the number; false for ESC or an empty line. Text that
// does not start with a number reads as 0.
bool read_number(console::Console& console, int& number) {
  std::array<char, kNumberSize> line{};
  console.print_at(kPromptRow, 1, kSelectNumber, kWindowColour, kMono);
  console.read_line(line);
  if (line[0] == '\0' || line[0] == static_cast<char>(console::key_esc)) return false;
  number = std::atoi(line.data());
  return true;
}

}  // namespace

VoltageChoice voltages_for(std::int16_t algorithm, std::int16_t manufacturer_index, std::int16_t device_index,
                           VoltageChoice current, bool from_speed_menu) {
  if (algorithm < 0 || algorithm >= kAlgorithmCount) return current;
  if (algorithm == kQuick && manufacturer_index == kAtmel && device_index == kAt27Lv010) {
    return {kVpp12_5V, kVcc6_0V};
  }
  const auto a = static_cast<std::size_t>(algorithm);
  const std::int16_t vpp = kVppByAlgorithm[a];
  const std::int16_t vcc = from_speed_menu ? kVccSpeedMenuTable[a] : kVccDeviceTable[a];
  return {vpp == kKeep ? current.vpp_index : vpp, vcc == kKeep ? current.vcc_index : vcc};
}

bool speed_locked(std::int16_t manufacturer_index) {
  for (const std::int16_t m : kSpeedLockedManufacturers) {
    if (m == manufacturer_index) return true;
  }
  return false;
}

int derive_device_half(app::SetupState& setup, const DeviceEntry& entry) {
  setup.zone_buffer_start = 0;
  setup.zone_device_start = 0;
  setup.device_class = entry.device_class;
  setup.size_class = entry.size_class;
  // The card's page-mode address and pulse routines know size classes 0 and
  // 1 only.
  if (entry.device_class == kPageMode && entry.size_class != 0 && entry.size_class != 1) {
    setup.algorithm = kAlgorithmNone;
    setup.device_end = 0;
    setup.zone_buffer_end = 0;
    return 1;
  }
  setup.algorithm = entry.algorithm;
  const VoltageChoice v = voltages_for(setup.algorithm, setup.manufacturer_index, setup.device_index,
                                       {setup.vpp_index, setup.vcc_index}, false);
  setup.vpp_index = v.vpp_index;
  setup.vcc_index = v.vcc_index;
  setup.device_end = entry.size - 1;
  setup.zone_buffer_end = entry.size - 1;
  return 0;
}

int Selection::derive_device_half() {
  return catalogue::derive_device_half(setup_,
                                       catalogue_.device(setup_.manufacturer_index, setup_.device_index));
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
    if (number < 0 || number >= count) continue;
    setup_.manufacturer_index = static_cast<std::int16_t>(number);
    setup_.device_index = 0;
    setup_.mark_buffer_changed();
    derive_();
    show_device_status();
  }
}

void Selection::type_menu() {
  draw_selection_window(console_, kTypeTitle, kTypeBack);
  const DeviceEntry* list = catalogue_.devices(setup_.manufacturer_index);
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
    derive_();
    show_device_status();
  }
}

void Selection::speed_menu() {
  console_.open_window(kWindowTop, 40, kWindowBottom, 79, kWindowColour);
  console_.fill_attribute(kWindowTop, 45, kWindowTop, 62, kTitleColour);
  console_.set_cursor(kWindowTop, 45);
  console_.con_write(kSpeedTitle);
  for (std::size_t i = 0; i < kSpeedLines.size(); ++i) {
    console_.set_cursor(11 + static_cast<int>(i), 41);
    console_.con_write(kSpeedLines[i]);
  }
  if (speed_locked(setup_.manufacturer_index)) {
    console_.print_at(kPromptRow, 41, kSpeedLocked, 0x4F, 0x70);
    console_.hide_cursor();
    console_.get_key();
    console_.show_cursor();
    console_.clear_area(kWindowTop, 40, kWindowBottom, 79);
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
    if (key < '1' || key > '5') continue;
    // The menu's fifth line is NSCMOS, id 7.
    setup_.algorithm = key == '5' ? std::int16_t{kNscmos} : static_cast<std::int16_t>(key - '0');
    const VoltageChoice v = voltages_for(setup_.algorithm, setup_.manufacturer_index, setup_.device_index,
                                         {setup_.vpp_index, setup_.vcc_index}, true);
    setup_.vpp_index = v.vpp_index;
    setup_.vcc_index = v.vcc_index;
    show_device_status();
    refresh_zone_sums_();
  }
}

void Selection::show_device_status() {
  const DeviceEntry& entry = catalogue_.device(setup_.manufacturer_index, setup_.device_index);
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
