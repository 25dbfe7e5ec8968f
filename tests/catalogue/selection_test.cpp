// Choosing the device: the Mfr., Type and Speed,algo menus, the six locked
// manufacturers, and the status panel.
#include "catalogue/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/screen_parts.h"

namespace kordex::catalogue {
namespace {

// Single-line box characters of code page 437, compared with the raw character codes in the screen
// cells.
constexpr std::uint8_t kTopLeft = 0xDA;
constexpr std::uint8_t kTopRight = 0xBF;
constexpr std::uint8_t kBottomLeft = 0xC0;
constexpr std::uint8_t kBottomRight = 0xD9;
constexpr std::uint8_t kHorizontal = 0xC4;
constexpr std::uint8_t kVertical = 0xB3;

// Texts placed at columns of a 40-column stretch starting at column `first`.
std::string placed(int first, const std::vector<std::pair<int, std::string>>& fields) {
  std::string row(40, ' ');
  // Columns are absolute screen columns: with first at 40, a field at 61 starts at offset 21.
  // Replacing text of equal length keeps the row at 40 characters as long as each field fits.
  for (const auto& [column, text] : fields)
    row.replace(static_cast<std::size_t>(column - first), text.size(), text);
  return row;
}

// Drives a real Selection with scripted keys and reads the result from the emulated screen and
// from setup. The two callbacks count their calls, which lets a test tell a device choice, which
// derives, from an algorithm choice, which refreshes. When the script runs out inside a menu,
// ScriptExhausted is thrown, and tests use that to look at the screen while the menu is still
// waiting.
class SelectionTest : public ::testing::Test {
 protected:
  // Members are built in this order, and it matters: parts needs rig, setup refers into parts, and
  // sel takes references to several of them and so comes last.
  test::HostRig rig;
  test::ScreenParts parts{rig};
  job::SetupState& setup = parts.setup;
  // Counts only derivations started by Selection. select() and tests that call
  // parts.derive_job_parameters() directly bypass the callback and leave the count alone.
  int derives = 0;
  int refreshes = 0;
  std::function<void()> on_refresh;
  Selection sel{setup, parts.catalogue, parts.console,
                [this] {
                  ++derives;
                  parts.derive_job_parameters();
                },
                [this] {
                  ++refreshes;
                  // Most tests set no hook, and calling an empty std::function would throw.
                  if (on_refresh) on_refresh();
                }};

  // A screen full of '#', so that what is cleared and what is left shows.
  void fill_screen() {
    for (host::Cell& cell : rig.screen.cells) cell = {'#', 0x07};
  }
  // Deriving here brings algorithm, voltages and class in line with the new entry, and also
  // discards an algorithm chosen in an earlier case.
  void select(int m, int d) {
    setup.manufacturer_index = static_cast<std::int16_t>(m);
    setup.device_index = static_cast<std::int16_t>(d);
    parts.derive_job_parameters();
  }
  // The status panel, rows 0 to 2 from column 40.
  std::vector<std::string> panel() const {
    return {rig.text(0, 40, 40), rig.text(1, 40, 40), rig.text(2, 40, 40)};
  }
};

// --- The locked manufacturers ---------------------------------------------

TEST(Voltages, SixManufacturersKeepTheirAlgorithm) {
  const DeviceCatalogue cat;
  // The expectation goes by name, while speed_locked takes an index. If the manufacturers were
  // reordered, this test would show which of them had wrongly gained or lost the lock.
  const std::vector<std::string> locked = {"ATMEL", "FUJITSU", "HITACHI", "MICROCHIP", "TOSHIBA", "SONY"};
  for (int m = 0; m < cat.manufacturer_count(); ++m) {
    const std::string name = cat.manufacturer_name(m);
    const bool want = std::find(locked.begin(), locked.end(), name) != locked.end();
    EXPECT_EQ(speed_locked(static_cast<std::int16_t>(m)), want) << name;
  }
}

// --- Derivation after key S -----------------------------------------------

TEST_F(SelectionTest, DerivationBringsBackTheDevicesAlgorithmAfterKeyS) {
  select(0, 0);
  // 3 takes effect as soon as it is typed, and the carriage return then leaves the menu.
  rig.keyboard.type("3\r");
  sel.speed_menu();
  ASSERT_EQ(setup.algorithm, kIntr);
  ASSERT_EQ(setup.vpp_index, kVpp13_0V);
  // The menu changed only setup, and the catalogue entry still says QUICK. Deriving again
  // therefore replaces INTR and its 13.0V with QUICK and 12.75V.
  parts.derive_job_parameters();
  EXPECT_EQ(setup.algorithm, kQuick);
  EXPECT_EQ(setup.vpp_index, kVpp12_75V);
  EXPECT_EQ(setup.vcc_index, kVcc6_25V);
}

// --- Status panel -----------------------------------------------------------

TEST_F(SelectionTest, StatusPanelFieldsAtTheirPlaces) {
  struct Case {
    int m, d;
    const char* speed_keys;  // typed at key S, "" for none
    const char *mfr, *algorithm, *type, *class_name, *vpp, *vcc;
  };
  const Case cases[] = {
      {2, 0, "", "ATMEL", "FLASH", "AT27C010/L", "(BYTE WIDE)", "13.0V", "6.25V"},
      {15, 0, "4\r", "TI", "FLASH", "27C010", "(BYTE WIDE)", "13.0V", "6.5V"},
      {0, 0, "5\r", "GENERAL", "NSCMOS", "27010/C010", "(BYTE WIDE)", "13.0V", "6.0V"},
      {6, 3, "", "INTEL", "QUICK3", "27C010A", "(BYTE WIDE)", "12V", "6.25V"},
      {1, 7, "", "AMD/MMI", "QUICK4", "28F010", "(EEPROM)", "12V", "5.0V"},
      {13, 0, "", "SGS-THOMSON", "QUICK", "27C1000", "(MASK PINOUT)", "12.75V", "6.25V"},
      {0, 9, "", "GENERAL", "QUICK", "27011/C011", "(PAGE MODE)", "12.75V", "6.25V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    select(c.m, c.d);
    // The keys go in only when there are some, because a menu opened with an empty script would
    // throw.
    if (*c.speed_keys != '\0') {
      rig.keyboard.type(c.speed_keys);
      sel.speed_menu();
    }
    // Filled after the speed menu, which draws on the same screen, so that what is found below
    // comes from show_device_status alone.
    fill_screen();
    sel.show_device_status();
    const std::vector<std::string> want = {
        placed(40, {{40, std::string("*Mfr.: ") + c.mfr}, {61, std::string("*PGMSPEED: ") + c.algorithm}}),
        placed(40, {{40, std::string("*TYPE: ") + c.type}, {63, c.class_name}}),
        placed(40, {{40, std::string("*VPP : ") + c.vpp}, {61, std::string("*VCP : ") + c.vcc}}),
    };
    // Whole 40-column rows are compared, so a '#' left between two fields fails as well: the panel
    // must blank its gaps.
    EXPECT_EQ(panel(), want);
    // The left half and row 3 are not the panel's.
    EXPECT_EQ(rig.text(1, 0, 40), std::string(40, '#'));
    EXPECT_EQ(rig.text(3, 40, 40), std::string(40, '#'));
  }
}

// --- Mfr. menu --------------------------------------------------------------

TEST_F(SelectionTest, MfrMenuWindow) {
  fill_screen();
  // An empty answer leaves at once without deriving. The window stays on the screen after the menu
  // returns, which is why it can be examined below.
  rig.keyboard.type("\r");
  sel.manufacturer_menu();
  EXPECT_EQ(derives, 0);

  struct Cell {
    int row, column;
    std::uint8_t ch;
  };
  const Cell frame[] = {
      {10, 0, kTopLeft},    {10, 79, kTopRight},   {23, 0, kBottomLeft}, {23, 79, kBottomRight},
      {10, 5, kHorizontal}, {23, 40, kHorizontal}, {15, 0, kVertical},   {15, 79, kVertical},
  };
  for (const Cell& c : frame) EXPECT_EQ(rig.ch(c.row, c.column), c.ch) << c.row << "," << c.column;

  EXPECT_EQ(rig.text(10, 10, 15), " Mfr. SELECT : ");
  // The title is 15 characters from column 10, so its own attribute ends at column 24 and the
  // frame's attribute resumes at 25.
  for (int column = 10; column <= 24; ++column) EXPECT_EQ(rig.attr(10, column), 0x1F) << column;
  EXPECT_EQ(rig.attr(10, 25), 0x3F);
  EXPECT_EQ(rig.attr(11, 1), 0x3F);
  EXPECT_EQ(rig.attr(23, 79), 0x3F);
  EXPECT_EQ(rig.attr(9, 0), 0x07);
  EXPECT_EQ(rig.text(21, 1, 27), "   <CR> back to main menu. ");
  EXPECT_EQ(rig.text(22, 1, 17), "SELECT NUMBER ?  ");

  struct Listed {
    int row, column;
    const char* text;
  };
  // Nine manufacturers fill a column before the next begins, at columns 1, 30 and 60. Number 13 is
  // in the second column, at row 11 + 13 % 9 = 15.
  const Listed listing[] = {
      {11, 1, "00. GENERAL"},  {12, 1, "01. AMD/MMI"},      {13, 1, "02. ATMEL"},
      {14, 1, "03. CATALYST"}, {15, 1, "04. FUJITSU"},      {16, 1, "05. HITACHI"},
      {17, 1, "06. INTEL"},    {18, 1, "07. MICROCHIP"},    {19, 1, "08. MITSUBISHI"},
      {11, 30, "09. MXIC"},    {12, 30, "10. NS"},          {13, 30, "11. NEC"},
      {14, 30, "12. OKI"},     {15, 30, "13. SGS-THOMSON"}, {16, 30, "14. PHILIPS"},
      {17, 30, "15. TI"},      {18, 30, "16. TOSHIBA"},     {19, 30, "17. WSI"},
      {11, 60, "18. SONY"},    {12, 60, "19. ICT"},         {13, 60, "20. OMNI-WAVE"},
      {14, 60, "21. ISSI"},    {15, 60, "22. CYPRESS"},
  };
  for (const Listed& l : listing) {
    // The added blank checks that the name ends there, so a longer text starting with the same
    // letters does not pass.
    const std::string want = std::string(l.text) + " ";
    EXPECT_EQ(rig.text(l.row, l.column, static_cast<int>(want.size())), want) << l.text;
  }
  // Nothing else in the window between the frame's sides.
  EXPECT_EQ(rig.text(16, 60, 19), std::string(19, ' '));
  EXPECT_EQ(rig.text(20, 1, 78), std::string(78, ' '));
}

TEST_F(SelectionTest, MfrMenuChoices) {
  struct Case {
    const char* keys;
    int start_m, start_d;
    int m, d, derives;
  };
  // Each number ends with a carriage return, and an empty answer or ESC leaves. An accepted
  // manufacturer resets the device to 0, so {0, 3} becomes {2, 0}, while a refused number keeps
  // both indices.
  const Case cases[] = {
      {"2\r\r", 0, 3, 2, 0, 1},          // ATMEL, its first type
      {"x\r\r", 5, 1, 0, 0, 1},          // not a number: 0, GENERAL
      {"23\r\r", 5, 1, 5, 1, 0},         // past the last manufacturer
      {"-1\r\x1b", 5, 1, 5, 1, 0},       // below the first; ESC leaves
      {"7\r12\r3x\r\r", 0, 0, 3, 0, 3},  // several choices, "3x" reads as 3
      {"\x1b", 4, 2, 4, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    select(c.start_m, c.start_d);
    // The fixture lives through the whole loop, so the flags and the counter have to be cleared
    // for each case.
    setup.buffer_modified = 0;
    setup.zone_sums_stale = 0;
    derives = 0;
    rig.keyboard.type(c.keys);
    sel.manufacturer_menu();
    // An empty script proves that the menu read every key and did not leave early.
    EXPECT_TRUE(rig.keyboard.empty());
    EXPECT_EQ(setup.manufacturer_index, c.m);
    EXPECT_EQ(setup.device_index, c.d);
    EXPECT_EQ(derives, c.derives);
    // An accepted choice raises both flags, while a refused number or leaving the menu must not
    // touch them.
    EXPECT_EQ(setup.buffer_modified, c.derives > 0 ? 1 : 0);
    EXPECT_EQ(setup.zone_sums_stale, c.derives > 0 ? 1 : 0);
  }
}

TEST_F(SelectionTest, MfrChoiceShowsTheNewDeviceAtOnce) {
  fill_screen();
  rig.keyboard.type("2\r");
  // The menu waits at its prompt again when the script runs out.
  EXPECT_THROW(sel.manufacturer_menu(), test::ScriptExhausted);
  EXPECT_EQ(panel(), (std::vector<std::string>{
                         placed(40, {{40, "*Mfr.: ATMEL"}, {61, "*PGMSPEED: FLASH"}}),
                         placed(40, {{40, "*TYPE: AT27C010/L"}, {63, "(BYTE WIDE)"}}),
                         placed(40, {{40, "*VPP : 13.0V"}, {61, "*VCP : 6.25V"}}),
                     }));
  // The prompt stands again, the number gone.
  EXPECT_EQ(rig.text(22, 0, 80), "\xB3SELECT NUMBER ? " + std::string(62, ' ') + "\xB3");
}

TEST_F(SelectionTest, NumberIsEchoedOverThePromptsLastBlank) {
  rig.keyboard.type("12");
  EXPECT_THROW(sel.manufacturer_menu(), test::ScriptExhausted);
  EXPECT_EQ(rig.text(22, 1, 18), "SELECT NUMBER ?12 ");
  // Without a carriage return the digits are only echoed, and nothing is selected yet.
  EXPECT_EQ(setup.manufacturer_index, 0);
}

// --- Type menu --------------------------------------------------------------

TEST_F(SelectionTest, TypeMenuWindowListsTheManufacturersTypes) {
  select(16, 0);  // TOSHIBA: eleven types, two columns
  fill_screen();
  rig.keyboard.type("\r");
  sel.type_menu();

  EXPECT_EQ(rig.ch(10, 0), kTopLeft);
  EXPECT_EQ(rig.ch(23, 79), kBottomRight);
  EXPECT_EQ(rig.text(10, 10, 17), "   TYPE SELECT : ");
  for (int column = 10; column <= 26; ++column) EXPECT_EQ(rig.attr(10, column), 0x1F) << column;
  EXPECT_EQ(rig.attr(10, 27), 0x3F);
  EXPECT_EQ(rig.text(21, 1, 26), "  <CR> back to main menu. ");
  EXPECT_EQ(rig.text(22, 1, 17), "SELECT NUMBER ?  ");

  struct Listed {
    int row, column;
    const char* text;
  };
  // Numbers are right-aligned to two places and a column holds nine types. Type 10 therefore goes
  // to row 11 + 10 % 9 = 12 in the column at 30.
  const Listed listing[] = {
      {11, 1, " 0.532000  12.5V"},   {12, 1, " 1.534000  12.5V"},   {13, 1, " 2.54/H1000  12.5V"},
      {14, 1, " 3.54/H1001  12.5V"}, {15, 1, " 4.57/H1000  12.5V"}, {16, 1, " 5.57/H1001  12.5V"},
      {17, 1, " 6.572000  12.5V"},   {18, 1, " 7.574000  12.5V"},   {19, 1, " 8.544000  12.5V"},
      {11, 30, " 9.578000  12.5V"},  {12, 30, "10.538000  12.5V"},
  };
  for (const Listed& l : listing) {
    const std::string want = std::string(l.text) + " ";
    EXPECT_EQ(rig.text(l.row, l.column, static_cast<int>(want.size())), want) << l.text;
  }
  EXPECT_EQ(rig.text(13, 30, 49), std::string(49, ' '));
}

TEST_F(SelectionTest, TypeMenuShowsEachTypesNominalVpp) {
  struct Case {
    int m, d, row, column;
    const char* text;
  };
  // The menu shows the entry's nominal value, not the derived one: 27011/C011 reads 12.5V here,
  // while the status panel shows 12.75V for it.
  const Case cases[] = {
      {1, 7, 18, 1, " 7.28F010  12V "},
      {12, 3, 14, 1, " 3.MSM27C401  12.75V "},
      {0, 9, 11, 30, " 9.27011/C011  12.5V "},
  };
  for (const Case& c : cases) {
    select(c.m, 0);
    fill_screen();
    rig.keyboard.type("\r");
    sel.type_menu();
    EXPECT_EQ(rig.text(c.row, c.column, static_cast<int>(std::string(c.text).size())), c.text);
  }
}

TEST_F(SelectionTest, TypeMenuChoices) {
  struct Case {
    const char* keys;
    int m, start_d;
    int d, derives;
  };
  // The upper limit depends on the manufacturer: 8 is refused for AMD/MMI with eight types, while
  // 10 is accepted for TOSHIBA with eleven. Choosing the type already selected still counts as a
  // choice, so MICROCHIP's 0 derives once.
  const Case cases[] = {
      {"7\r\r", 1, 0, 7, 1},     // AMD/MMI 28F010
      {"8\r\r", 1, 3, 3, 0},     // AMD/MMI has types 0 to 7
      {"x\r\r", 1, 3, 0, 1},     // not a number: 0
      {"10\r\r", 16, 0, 10, 1},  // TOSHIBA's last
      {"0\r\x1b", 7, 0, 0, 1},   // MICROCHIP's one type; ESC leaves
      {"3\r5\r\r", 6, 0, 5, 2},  // several choices
      {"\r", 6, 4, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    select(c.m, c.start_d);
    setup.buffer_modified = 0;
    setup.zone_sums_stale = 0;
    derives = 0;
    rig.keyboard.type(c.keys);
    sel.type_menu();
    EXPECT_TRUE(rig.keyboard.empty());
    EXPECT_EQ(setup.manufacturer_index, c.m);
    // A refused number leaves the earlier type in place, as with 8 at AMD/MMI, which stays at 3.
    EXPECT_EQ(setup.device_index, c.d);
    EXPECT_EQ(derives, c.derives);
    EXPECT_EQ(setup.buffer_modified, c.derives > 0 ? 1 : 0);
    EXPECT_EQ(setup.zone_sums_stale, c.derives > 0 ? 1 : 0);
  }
}

TEST_F(SelectionTest, TypeChoiceOfAnEepromShowsItsClass) {
  select(1, 0);
  rig.keyboard.type("7\r");
  // The script ends after the choice, so the panel is read while the menu is still open. It must
  // already show the new device.
  EXPECT_THROW(sel.type_menu(), test::ScriptExhausted);
  EXPECT_EQ(setup.device_class, kEeprom);
  EXPECT_EQ(panel(), (std::vector<std::string>{
                         placed(40, {{40, "*Mfr.: AMD/MMI"}, {61, "*PGMSPEED: QUICK4"}}),
                         placed(40, {{40, "*TYPE: 28F010"}, {63, "(EEPROM)"}}),
                         placed(40, {{40, "*VPP : 12V"}, {61, "*VCP : 5.0V"}}),
                     }));
}

TEST_F(SelectionTest, TypePromptClearsWhatTheLastAnswerLeft) {
  select(0, 0);
  // GENERAL has ten types, so 99 is refused and the prompt is written again. If column 17 were not
  // cleared, the following 5 would read as 59.
  rig.keyboard.type("99\r5");
  EXPECT_THROW(sel.type_menu(), test::ScriptExhausted);
  // The first digit stood on the prompt's last blank, the second in column
  // 17, which the prompt clears.
  EXPECT_EQ(rig.text(22, 1, 18), "SELECT NUMBER ?5  ");
}

// --- Speed,algo menu --------------------------------------------------------

TEST_F(SelectionTest, SpeedMenuWindow) {
  // A manufacturer that is not locked is needed here, as a locked one gets a message instead of
  // this menu.
  select(0, 0);
  fill_screen();
  rig.keyboard.type("\r");
  sel.speed_menu();

  EXPECT_EQ(rig.ch(10, 40), kTopLeft);
  EXPECT_EQ(rig.ch(10, 79), kTopRight);
  EXPECT_EQ(rig.ch(23, 40), kBottomLeft);
  EXPECT_EQ(rig.ch(23, 79), kBottomRight);
  EXPECT_EQ(rig.ch(17, 40), kVertical);
  EXPECT_EQ(rig.ch(23, 60), kHorizontal);
  EXPECT_EQ(rig.text(10, 45, 18), " PGM SPEED,ALGO : ");
  EXPECT_EQ(rig.ch(10, 63), kHorizontal);
  for (int column = 40; column <= 79; ++column) {
    // The title's 18 characters cover columns 45 to 62, and the rest of the top row keeps the
    // frame's attribute.
    const std::uint8_t want = column >= 45 && column <= 62 ? 0x1F : 0x3F;
    EXPECT_EQ(rig.attr(10, column), want) << column;
  }
  EXPECT_EQ(rig.attr(23, 40), 0x3F);

  const std::vector<std::string> lines = {
      "1.INTL  : 0.2ms retry 50 times", "          6Vcc,12.5Vpp,intelligent",
      "2.QUICK : 0.1ms retry 50 times", "          6.25Vcc,12.75Vpp,quick pulse",
      "3.INTR  : 1ms retry 50 times",   "          6Vcc,13.0Vpp,interactive",
      "4.FLASH : 0.1ms retry 50 times", "  (SNAP)  6.5Vcc,13.0Vpp,flashrite",
      "5.NSCMOS: 0.5ms retry 50 times", "          6Vcc,13.0Vpp,NS CMOS",
      "  <CR> back to main menu.",
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = 11 + static_cast<int>(i);
    // Each line is padded to the 38 columns between the frame's sides, so leftovers of the '#'
    // filling to the right of a text are caught.
    EXPECT_EQ(rig.text(row, 41, 38), lines[i] + std::string(38 - lines[i].size(), ' ')) << row;
  }
  EXPECT_EQ(rig.text(22, 41, 38), "  SELECT NUMBER ?" + std::string(21, ' '));
  // The left half stays as it was.
  EXPECT_EQ(rig.text(15, 0, 40), std::string(40, '#'));
  EXPECT_EQ(rig.text(9, 40, 40), std::string(40, '#'));
}

TEST_F(SelectionTest, SpeedMenuChoices) {
  struct Case {
    const char* keys;
    std::int16_t algorithm, vpp, vcc;
    int refreshes;
  };
  // One key is a complete choice here, without a carriage return: 13 means 1 and then 3, two
  // refreshes with INTR left standing. Keys such as 6, 0 and a are ignored, and carriage return,
  // line feed or ESC leaves.
  const Case cases[] = {
      {"1\r", kIntl, kVpp12_5V, kVcc6_0V, 1},     {"2\r", kQuick, kVpp12_75V, kVcc6_25V, 1},
      {"3\r", kIntr, kVpp13_0V, kVcc6_0V, 1},     {"4\r", kFlash, kVpp13_0V, kVcc6_5V, 1},
      {"5\r", kNscmos, kVpp13_0V, kVcc6_0V, 1},   {"6\r", kQuick, kVpp12_75V, kVcc6_25V, 0},
      {"0a\n", kQuick, kVpp12_75V, kVcc6_25V, 0}, {"13\x1b", kIntr, kVpp13_0V, kVcc6_0V, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Deriving again at the start of each case restores QUICK, which the cases with ignored keys
    // expect to find unchanged.
    select(0, 0);  // GENERAL 27010/C010, QUICK
    setup.buffer_modified = 0;
    setup.zone_sums_stale = 0;
    refreshes = 0;
    rig.keyboard.type(c.keys);
    sel.speed_menu();
    EXPECT_TRUE(rig.keyboard.empty());
    EXPECT_EQ(setup.algorithm, c.algorithm);
    EXPECT_EQ(setup.vpp_index, c.vpp);
    EXPECT_EQ(setup.vcc_index, c.vcc);
    EXPECT_EQ(refreshes, c.refreshes);
    // A derivation would bring back the device's own algorithm and undo the choice just made, so
    // this menu may only refresh.
    EXPECT_EQ(derives, 0);
    // An algorithm choice is not a change of what the zone sums cover, and
    // the catalogue keeps the device's own algorithm.
    EXPECT_EQ(setup.buffer_modified, 0);
    EXPECT_EQ(setup.zone_sums_stale, 0);
    EXPECT_EQ(parts.catalogue.device(0, 0).algorithm, kQuick);
  }
}

TEST_F(SelectionTest, SpeedChoiceIsShownAndEchoedAfterThePrompt) {
  select(15, 0);  // TI 27C010
  rig.keyboard.type("4");
  // The exception leaves the menu at its next wait. The panel shows the choice by then, and the
  // prompt has been rewritten without the 4.
  EXPECT_THROW(sel.speed_menu(), test::ScriptExhausted);
  EXPECT_EQ(rig.text(0, 61, 19), "*PGMSPEED: FLASH   ");
  EXPECT_EQ(rig.text(2, 61, 19), "*VCP : 6.5V        ");
  EXPECT_EQ(rig.text(22, 41, 19), "  SELECT NUMBER ?  ");

  // The key stands right after the question mark until the prompt is
  // written again, after the panel and the zone sums.
  std::string prompt_line;
  // The refresh callback is the moment when the key is still visible, so the row is copied there.
  // Afterwards the rewritten prompt has removed it.
  on_refresh = [&] { prompt_line = rig.text(22, 41, 19); };
  rig.keyboard.type("2");
  EXPECT_THROW(sel.speed_menu(), test::ScriptExhausted);
  EXPECT_EQ(prompt_line, "  SELECT NUMBER ?2 ");
}

TEST_F(SelectionTest, SpeedMenuLockedForToshiba) {
  struct Case {
    int colour;
    std::uint8_t attr;
  };
  for (const Case c : {Case{1, 0x4F}, Case{0, 0x70}}) {
    SCOPED_TRACE(c.colour);
    // The attribute is set before the menu draws, because the message's colours depend on it: 0x4F
    // with colour and 0x70 without.
    parts.console.state.colour_attributes = c.colour;
    select(16, 8);  // TOSHIBA 544000, QUICK1
    fill_screen();

    // While it waits: the message and no cursor.
    EXPECT_THROW(sel.speed_menu(), test::ScriptExhausted);
    // The first call ran with no keys, so the exception left it at its wait and the message is
    // still on the screen with the cursor hidden.
    EXPECT_EQ(rig.text(22, 41, 36), "  Program speed can not be changed  ");
    for (int column = 41; column <= 76; ++column) EXPECT_EQ(rig.attr(22, column), c.attr) << column;
    EXPECT_FALSE(rig.screen.cursor_visible());

    // Any key: cursor back, window gone, algorithm as it was.
    rig.keyboard.type("1");
    // The 1 would choose INTL in an open menu. Here it only dismisses the message, so the
    // algorithm must remain QUICK1 and no refresh may follow.
    sel.speed_menu();
    EXPECT_TRUE(rig.keyboard.empty());
    EXPECT_TRUE(rig.screen.cursor_visible());
    // Leaving blanks the window's whole area, rows 10 to 23 from column 40. The '#' still in the
    // left half shows that the clearing stops there.
    for (int row = 10; row <= 23; ++row) EXPECT_EQ(rig.text(row, 40, 40), std::string(40, ' ')) << row;
    EXPECT_EQ(rig.text(15, 0, 40), std::string(40, '#'));
    EXPECT_EQ(setup.algorithm, kQuick1);
    EXPECT_EQ(refreshes, 0);
  }
}

}  // namespace
}  // namespace kordex::catalogue
