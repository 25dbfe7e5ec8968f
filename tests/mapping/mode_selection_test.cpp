// The Mode Selection window of key L: its screen, what each key does to the
// mode and the zone, and the three help pages behind F1.
#include "mapping/mode_selection.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mapping/mapping.h"
#include "support/screen_parts.h"

namespace kordex::mapping {
namespace {

// Drives the Mode Selection window and its help pages with scripted keys on a simulated screen,
// then compares cells, setup fields and the number of callback calls. A handled key that does not
// leave the window runs the derive and show callbacks, after which the window is drawn again. A
// script has to hold the keys its run consumes: when the code waits for one more, the keyboard
// throws ScriptExhausted, and the help page tests use that to look at a page that is still
// displayed.
constexpr std::uint32_t kb = 1024;
constexpr char kVertical = static_cast<char>(0xB3);
constexpr char kDoubleVertical = static_cast<char>(0xBA);

using Fields = std::vector<std::pair<int, std::string>>;

// Columns first..first + width - 1 of a row: blanks with the fields placed
// at their columns.
std::string placed(int first, int width, const Fields& fields) {
  // Column 41 of a row that begins at column 40 lands at index 1. A field running past the right
  // edge makes the string longer than width, so the comparison with the screen text fails instead
  // of hiding the overrun.
  std::string row(static_cast<std::size_t>(width), ' ');
  for (const auto& [column, text] : fields)
    row.replace(static_cast<std::size_t>(column - first), text.size(), text);
  return row;
}

// A row of the window, columns 40 to 79, inside its single frame.
std::string window_row(const Fields& fields) {
  std::string row = placed(40, 40, fields);
  // The frame is put in after the fields, so it wins at columns 40 and 79 whatever the fields
  // hold.
  row.front() = kVertical;
  row.back() = kVertical;
  return row;
}

// Builds the window with callbacks that count their calls. The members are declared in the order
// they depend on each other, since C++ initialises them in that order: the screen parts need the
// rig, and the menu needs the setup and the console.
class ModeSelectionTest : public ::testing::Test {
 protected:
  test::HostRig rig;
  test::ScreenParts p{rig};
  job::SetupState& setup = p.setup;
  int derives = 0;
  int shows = 0;
  // Runs inside the show callback, which comes after a key has been handled and before the window
  // is drawn again. Tests set it to catch screen contents that are gone by the time the menu
  // returns.
  std::function<void()> on_show;
  ModeSelection menu{setup, p.console,
                     [this] {
                       ++derives;
                       derive();
                     },
                     [this] {
                       ++shows;
                       if (on_show) on_show();
                     }};

  void derive() { p.derive_job_parameters(); }
  // Derives directly instead of through the menu's callback, so preparing a test does not count in
  // derives.
  void use_mode(int mode) {
    apply_mode(setup, mode);
    derive();
  }
  // Every cell different from its neighbours, so that any cell the help
  // leaves changed shows.
  void fill_screen() {
    // The character repeats after 26 cells and the attribute after 251. These share no factor, so
    // a pair comes back only after 26 * 251 = 6526 cells, more than the 2000 of an 80 by 25
    // screen. The cell below differs too, as 80 mod 26 is 2.
    for (std::size_t i = 0; i < rig.screen.cells.size(); ++i)
      rig.screen.cells[i] = {static_cast<std::uint8_t>('A' + i % 26), static_cast<std::uint8_t>(i % 251)};
  }
  bool screen_is(const std::vector<host::Cell>& cells) const {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (rig.screen.cells[i].ch != cells[i].ch || rig.screen.cells[i].attr != cells[i].attr) return false;
    }
    return true;
  }
  // Copies the cells, so later drawing does not alter what a test compares against.
  std::vector<host::Cell> snapshot() const { return {rig.screen.cells.begin(), rig.screen.cells.end()}; }
};

TEST_F(ModeSelectionTest, WindowScreen) {
  fill_screen();
  // A single CR leaves the window at once, and its last drawing stays on the screen for the
  // comparisons below.
  rig.keyboard.type("\r");
  menu.mapping_mode_menu();

  // Corner, four dashes, 15 characters of title, 19 dashes and corner make the 40 columns, which
  // puts the title at columns 45 to 59.
  const std::string top = "\xDA\xC4\xC4\xC4\xC4 Mode Selection" + std::string(19, '\xC4') + "\xBF";
  const std::string bottom = "\xC0" + std::string(38, '\xC4') + "\xD9";
  struct Row {
    int row;
    std::string text;
  };
  const Row rows[] = {
      {10, top},
      {11, window_row({})},
      {12, window_row({{41, "  0. Normal mode"}, {60, "  [F1]: HELP"}})},
      {13, window_row({{41, "  1. Split 2 mode"}})},
      {14, window_row({{41, "  2. Split 4 mode"}})},
      {15, window_row({{41, "  3. Divide 2 mode"}})},
      {16, window_row({{41, "  4. Divide 4 mode"}})},
      {17, window_row({{41, "  5. Even mode "}})},
      {18, window_row({{41, "  6. Odd mode "}})},
      {19, window_row({{41, "  7. HI-LO Bank Split 2 A mode"}})},
      {20, window_row({})},
      {21, window_row({{41, "  <CR> to back to main menu."}})},
      {22, window_row({{41, " Select which mode ?"}})},
      {23, bottom},
  };
  for (const Row& r : rows) EXPECT_EQ(rig.text(r.row, 40, 40), r.text) << "row " << r.row;
  // Nothing outside the window is touched.
  EXPECT_EQ(rig.text(9, 40, 1), std::string(1, static_cast<char>('A' + (9 * 80 + 40) % 26)));
  // Index 10 * 80 + 39 = 839, and 839 mod 26 is 7, so the filler left of the window's top corner
  // must still be 'H'.
  EXPECT_EQ(rig.text(10, 39, 1), std::string(1, static_cast<char>('A' + (10 * 80 + 39) % 26)));

  struct Attr {
    int row, column;
    std::uint8_t attr;
  };
  // The cells lie on both sides of each colour change: 44 and 45 where the title begins, 59 and 60
  // where it ends, and 71 and 72 after the 12 characters of the F1 hint that starts at column 60.
  const Attr attrs[] = {
      {10, 40, 0x3F}, {10, 44, 0x3F}, {10, 45, 0x1F}, {10, 59, 0x1F}, {10, 60, 0x3F}, {12, 41, 0x3F},
      {12, 59, 0x3F}, {12, 60, 0x3E}, {12, 71, 0x3E}, {12, 72, 0x3F}, {22, 41, 0x3F}, {23, 79, 0x3F},
  };
  for (const Attr& a : attrs) EXPECT_EQ(rig.attr(a.row, a.column), a.attr) << a.row << "," << a.column;
  // The answer goes right after the prompt.
  EXPECT_EQ(p.console.state.console_row, 22);
  // The prompt takes 20 characters from column 41, so it ends at 60 and the cursor waits at 61.
  EXPECT_EQ(p.console.state.console_column, 61);
}

TEST_F(ModeSelectionTest, MonochromeTitleAndHelpKey) {
  // Zero selects the monochrome attributes. It is set before the menu runs because the attributes
  // are chosen while drawing.
  p.console.state.colour_attributes = 0;
  rig.keyboard.type("\x1b");
  menu.mapping_mode_menu();
  EXPECT_EQ(rig.attr(10, 45), 0x07);
  EXPECT_EQ(rig.attr(12, 60), 0x0F);
  EXPECT_EQ(rig.attr(12, 41), 0x07);  // cleared by the BIOS, not painted
}

TEST_F(ModeSelectionTest, LeavingKeysMarkTheBufferChangedWithoutDeriving) {
  for (const char* key : {"\r", "\n", "\x1b"}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    // Cleared for each key, so the ones found afterwards come from that key alone and not from the
    // previous pass.
    setup.buffer_modified = 0;
    setup.zone_sums_stale = 0;
    derives = shows = 0;
    rig.keyboard.type(key);
    menu.mapping_mode_menu();
    EXPECT_EQ(setup.buffer_modified, 1);
    EXPECT_EQ(setup.zone_sums_stale, 1);
    EXPECT_EQ(derives, 0);
    EXPECT_EQ(shows, 0);
    EXPECT_TRUE(rig.keyboard.empty());
  }
}

TEST_F(ModeSelectionTest, DigitsSetTheModeAndItsZone) {
  constexpr std::uint32_t s = 128 * kb;  // GENERAL 27010/C010
  struct Case {
    char key;
    std::int16_t stride;
    std::uint8_t groups;
    std::int16_t sockets;
    std::uint32_t zone_end;
  };
  // The zone end is stride * S - 1, so mode 2 ends at 4 * 20000h - 1 = 7FFFFh. Modes 3 and 4 stay
  // at S - 1 because their further segments are reached through the socket offsets, and mode 7
  // covers one bank of 2S in the same way.
  const Case cases[] = {
      {'0', 1, 1, 4, s - 1}, {'1', 2, 2, 2, 2 * s - 1}, {'2', 4, 4, 4, 4 * s - 1}, {'3', 1, 2, 2, s - 1},
      {'4', 1, 4, 4, s - 1}, {'5', 2, 1, 4, 2 * s - 1}, {'6', 2, 1, 4, 2 * s - 1}, {'7', 2, 4, 4, 2 * s - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Starts from the next mode, with 7 wrapping round to 0, so the fields expected below cannot
    // simply be left over from the mode under test.
    use_mode((c.key - '0' + 1) % mode_count);  // some other mode first
    derives = shows = 0;
    // The braces make a string of two characters. With parentheses the same arguments would mean a
    // count and a character: '7' is 55, so the script would hold 55 carriage returns.
    rig.keyboard.type(std::string{c.key, '\r'});
    menu.mapping_mode_menu();
    EXPECT_EQ(setup.mapping_mode, c.key - '0');
    EXPECT_EQ(setup.buffer_stride, c.stride);
    EXPECT_EQ(setup.data_groups, c.groups);
    EXPECT_EQ(setup.sockets_in_use, c.sockets);
    EXPECT_EQ(setup.zone_buffer_end, c.zone_end);
    // The digit accounts for the one call of each callback, since the CR that leaves adds none.
    EXPECT_EQ(derives, 1);
    EXPECT_EQ(shows, 1);
  }
}

TEST_F(ModeSelectionTest, OtherKeysAreEchoedAndStillResetTheZone) {
  constexpr std::uint32_t s = 128 * kb;
  for (const char key : {'8', 'x', 'Z', ' '}) {
    SCOPED_TRACE(key);
    // Mode 2 has a stride of 4, so the zone expected after the reset ends at 4S - 1 and cannot be
    // confused with the edited end 200h or with another mode's default.
    use_mode(2);
    // An edited zone, which every key of the window discards.
    setup.zone_buffer_start = 0x100;
    setup.zone_buffer_end = 0x200;
    setup.zone_device_start = 0x50;
    derives = shows = 0;
    // No cell can hold -1, so the test also fails if the show callback never runs.
    int echoed = -1;
    // Read from within the callback, because the redraw that follows blanks this cell.
    on_show = [&] { echoed = rig.ch(22, 61); };
    rig.keyboard.type(std::string{key, '\r'});
    menu.mapping_mode_menu();
    EXPECT_EQ(echoed, static_cast<std::uint8_t>(key));
    EXPECT_EQ(setup.mapping_mode, 2);
    EXPECT_EQ(setup.buffer_stride, 4);
    EXPECT_EQ(setup.zone_buffer_start, 0U);
    EXPECT_EQ(setup.zone_buffer_end, 4 * s - 1);
    EXPECT_EQ(setup.zone_device_start, 0U);
    EXPECT_EQ(derives, 1);
    EXPECT_EQ(shows, 1);
    // The window is drawn again, the echo with it cleared.
    EXPECT_EQ(rig.ch(22, 61), ' ');
  }
}

TEST_F(ModeSelectionTest, F1OpensTheHelpThenTheWindowGoesOn) {
  use_mode(3);
  setup.zone_buffer_start = 0x100;
  bool help_gone = false;
  // The start of the help's footer and its double-line corner must both be gone when the show
  // callback runs, so the help has to restore the screen before that call and not on leaving the
  // window.
  on_show = [&] { help_gone = rig.text(23, 10, 8) != " Press <" && rig.ch(0, 0) != 0xC9; };
  fill_screen();
  rig.keyboard.type_key(test::extended_key(host::scan::f1));
  rig.keyboard.type("\r");  // leaves the help's first page
  rig.keyboard.type("\r");  // leaves the window
  menu.mapping_mode_menu();
  EXPECT_TRUE(rig.keyboard.empty());
  // F1 passes through the same derive and show step as the other keys, so the edited start 100h
  // goes back to 0 although the mode stays 3.
  EXPECT_EQ(derives, 1);
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(help_gone);
  EXPECT_EQ(setup.mapping_mode, 3);
  EXPECT_EQ(setup.zone_buffer_start, 0U);
}

TEST_F(ModeSelectionTest, HelpRestoresTheScreenExactly) {
  struct Case {
    const char* what;
    std::vector<host::KeyEvent> keys;
  };
  // Turns text into key events. An arrow key is given by scan code and has no character to write
  // in such a text, so its case is built separately.
  const auto keys = [](const char* text) {
    std::vector<host::KeyEvent> v;
    for (const char* c = text; *c != '\0'; ++c) v.push_back(test::ascii_key(*c));
    return v;
  };
  std::vector<host::KeyEvent> arrow_then_cr = {test::extended_key(host::scan::up), test::ascii_key('\r')};
  const Case cases[] = {
      {"CR on page 1", keys("\r")},
      {"LF on page 1", keys("\n")},
      {"ESC on page 1", keys("\x1b")},
      {"ignored keys on page 1", keys("x1 \r")},
      {"an arrow key on page 1 is ignored", arrow_then_cr},
      {"CR on page 2", keys("M\r")},
      {"ESC on page 2", keys("m\x1b")},
      {"any key on page 3", keys("Mmq")},
      {"M on page 3 leaves too", keys("MMM")},
  };
  // Each script holds exactly the keys its path needs. A page that left too early would leave keys
  // behind, and one that stayed too long would run out and throw.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled again for each case, so damage left by one case is not taken as the starting screen
    // of the next.
    fill_screen();
    const auto before = snapshot();
    for (const host::KeyEvent& k : c.keys) rig.keyboard.type_key(k);
    menu.show_mapping_help();
    EXPECT_TRUE(rig.keyboard.empty());
    EXPECT_TRUE(screen_is(before));
  }
}

// --- The help pages -----------------------------------------------------------

struct HelpRow {
  int row;
  std::string text;
};

// Inspects a help page while it is still displayed. The exception at the end of the script leaves
// the help before it restores the screen, so the page's cells and the hidden cursor remain to be
// checked.
class HelpPageTest : public ModeSelectionTest {
 protected:
  // Opens the help, types `keys` and stops while the page waits for the
  // next key.
  void open_page(const char* keys) {
    rig.keyboard.type(keys);
    // A page that returned instead of waiting would not throw, so this also proves that the keys
    // typed did not close the help.
    EXPECT_THROW(menu.show_mapping_help(), test::ScriptExhausted);
  }
  // Rows 1 to 22 hold the page's lines at column 2 and nothing else; the
  // footer stands alone on row 23.
  void expect_page(const std::vector<HelpRow>& lines, const std::string& footer) {
    // Goes through the rows and not through the given lines, so a row without a line is expected
    // blank and stray text on it fails.
    for (int row = 1; row <= 22; ++row) {
      Fields fields;
      for (const HelpRow& line : lines) {
        if (line.row == row) fields.push_back({2, line.text});
      }
      EXPECT_EQ(rig.text(row, 1, 78), placed(1, 78, fields)) << "row " << row;
      // Where char is signed, BAh is -70, while rig.ch reports 186. The cast makes the two
      // comparable.
      EXPECT_EQ(rig.ch(row, 0), static_cast<std::uint8_t>(kDoubleVertical));
      EXPECT_EQ(rig.ch(row, 79), static_cast<std::uint8_t>(kDoubleVertical));
    }
    EXPECT_EQ(rig.text(23, 1, 78), placed(1, 78, {{10, footer}}));
    // Twelve characters from column 34: a double line on each side and the ten of the title
    // between them, at columns 35 to 44.
    EXPECT_EQ(rig.text(0, 34, 12), "\xCD < HELP > \xCD");
    EXPECT_EQ(rig.ch(0, 0), 0xC9);
    EXPECT_EQ(rig.ch(0, 79), 0xBB);
    EXPECT_EQ(rig.ch(24, 0), 0xC8);
    EXPECT_EQ(rig.ch(24, 79), 0xBC);
  }
};

// Shared by pages 1 and 2, from which M leads on. Page 3 is the last and has a footer without that
// hint.
const char* const kFooterMore = " Press <CR> or <ESC> to main manu . 'M'=More";

TEST_F(HelpPageTest, Page1) {
  fill_screen();
  open_page("");
  expect_page(
      {
          {2, "0. Normal Mode:"},
          {3, "   Programs the same data to EPROMs on the 4 sockets."},
          {5, "1. Split 2 Mode:"},
          {6, "   Splits the 16 bits buffer contents into two portions, each of 8 bits."},
          {7, "   Contents in Even addresses will be programmed to sockets 1."},
          {8, "   Contents in Odd  addressed will be programmed to sockets 2."},
          {10, "2. Split 4 Mode:"},
          {11, "   Splits the 32 bits buffer contents into four portions, each of 8 bits."},
          {12, "   Contents of byte 0 will be programmed to socket 1."},
          {13, "   Contents of byte 1 will be programmed to socket 2."},
          {14, "   Contents of byte 2 will be programmed to socket 3."},
          {15, "   Contents of byte 3 will be programmed to socket 4."},
          {17, "3. Device 2 Mode:"},
          {18, "   Devides the 16 bits buffer contents into two contiguous segments"},
          {19, "   as defined."},
          {20, "   Contents of segment 1 will be programmed to soekcts 1."},
          {21, "   contents of segment 2 will be programmed to sockets 2."},
      },
      kFooterMore);
  // The whole screen is painted 3Fh, the title 1Fh; the cursor is hidden.
  EXPECT_EQ(rig.attr(2, 2), 0x3F);
  EXPECT_EQ(rig.attr(2, 76), 0x3F);
  EXPECT_EQ(rig.attr(24, 79), 0x3F);
  EXPECT_EQ(rig.attr(0, 34), 0x3F);
  EXPECT_EQ(rig.attr(0, 35), 0x1F);
  EXPECT_EQ(rig.attr(0, 44), 0x1F);
  EXPECT_EQ(rig.attr(0, 45), 0x3F);
  // Bit 20h of the cursor's start line is the VGA flag that turns the cursor off.
  EXPECT_NE(rig.screen.cursor_start & 0x20, 0);
}

TEST_F(HelpPageTest, Page2AfterIgnoredKeys) {
  // The x and the 1 are ignored and the small m counts as M, so the help must be waiting on page 2
  // and not on page 1 or 3.
  open_page("x1m");
  expect_page(
      {
          {2, "4. Device 4 Mode:"},
          {3, "   Devides the buffer contents into four contiguous segments as defined,"},
          {7, "5. Even Mode:"},
          {8, "   Programs contents in the even addresses to all the four sockets."},
          {10, "6. Odd Mode:"},
          {11, "   Programs contents in the odd addresses to all the four sockets."},
          {13, "7. Hi-Lo Bank Split 2 A Mode:"},
          {14, "   Split the buffer contents into two contiguous segments and then split"},
          {15, "   each segment into odd and even addresses."},
      },
      kFooterMore);
}

TEST_F(HelpPageTest, Page3HasNoMoreHint) {
  open_page("Mm");
  expect_page(
      {
          {2, "Portions and segments ranges mentioned above are according to the size of"},
          {3, "the EPROMs selected.  If size of the selected EPROM is greater then the"},
          {4, "current buffer size, use function '9' MODIFY BUFFER STRUCTURE adjuct a"},
          {5, "sufficient buffer size for operation."},
          {21, "                        -------- END ---------"},
      },
      " Press <CR> or <ESC> to main manu");
}

TEST_F(HelpPageTest, Page3ShowsTheCursorAgainOnLeaving) {
  // Two Ms reach page 3, where a blank is enough to leave. The help has to return normally here,
  // since a script that runs out leaves the cursor hidden.
  rig.keyboard.type("MM ");
  menu.show_mapping_help();
  EXPECT_EQ(rig.screen.cursor_start & 0x20, 0);
}

TEST_F(HelpPageTest, MonochromeAttributes) {
  p.console.state.colour_attributes = 0;
  open_page("");
  // Without colours the title stands out in reverse video, 70h, against the plain 07h of the page.
  EXPECT_EQ(rig.attr(0, 35), 0x70);
  EXPECT_EQ(rig.attr(2, 2), 0x07);
  EXPECT_EQ(rig.attr(23, 10), 0x07);
}

}  // namespace
}  // namespace kordex::mapping
