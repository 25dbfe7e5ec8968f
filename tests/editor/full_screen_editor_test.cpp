// The full-screen editor: the page it opens with, the cursor's moves and
// scrolls, and the bytes changed in BINARY and in ASCII mode.
#include "editor/full_screen_editor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor_rig.h"

namespace kordex::editor {
namespace {

using Cursor = std::pair<int, int>;  // row, column

// The key's character code 18h comes first and its scan code second. The editor is given both, so
// a key with a character and a cursor key's scan code can be told apart, as the keypad 8 below
// shows.
const host::KeyEvent ctrl_x{0x18, 0x2D};

// Runs the editor against a scripted keyboard. A test puts bytes in the buffer, queues its keys,
// then calls edit_at(), which returns once the editor has left. The checks afterwards read the
// buffer, the screen and the recorded cursor positions. Keys queued after edit_at() would not
// reach that run.
class FullScreenEditor : public ::testing::Test {
 protected:
  FullScreenEditor() {
    // The editor shows the screen before it waits for each key: the hardware
    // cursor then is where the operator sees it.
    r.rig.display.moments_at_every_flush = true;
    // Each flush adds one position, so `cursors` lists the waits in key order and its last element
    // is the wait for the Esc.
    r.rig.display.on_moment = [this] {
      cursors.emplace_back(r.rig.screen.cursor_row, r.rig.screen.cursor_column);
    };
  }

  void type(std::string_view text) { r.rig.keyboard.type(text); }
  void press(std::uint8_t scan, int times = 1) {
    for (int i = 0; i < times; ++i) r.rig.keyboard.type_key(test::extended_key(scan));
  }
  // For keys that need a character code beside the scan code, such as ctrl_x.
  void press(host::KeyEvent key) { r.rig.keyboard.type_key(key); }

  // Runs the editor over the keys typed so far, then Esc.
  void edit_at(std::uint32_t address) {
    // Only Esc or Enter ends the editor, so the Esc has to be queued behind the test's own keys
    // and before the run.
    type("\x1b");
    // Positions noted before this run must not count: one test compares the number of waits
    // exactly.
    cursors.clear();
    full_screen_editor(r.editor, address);
  }
  // Where the cursor was while the editor waited for the Esc.
  [[nodiscard]] Cursor last_cursor() const { return cursors.empty() ? Cursor{-1, -1} : cursors.back(); }

  // Every test gets a fresh rig with its fixture. Tests that loop over cases build an EditorRig
  // for each case instead, so that no bytes or unread keys pass from one case to the next.
  test::EditorRig r;
  std::vector<Cursor> cursors;
};

TEST_F(FullScreenEditor, OpensWithTheLinesFromTheAddressRoundedDownAndTheKeyLine) {
  r.put(0x1230, "Hi");
  // The address of row 23: 1230h + 23 * 10h = 13A0h. The sixteen FF bytes fill exactly the page's
  // last line.
  r.put(0x13A0, std::string(16, '\xFF'));
  edit_at(0x1234);

  // The layout the other tests count on: the address in columns 0 to 5, hex digits from column 8,
  // "--" in columns 32 and 33 before the ninth byte, and the characters from column 58. A 00 shows
  // as a dot.
  EXPECT_EQ(r.rig.row_text(0), "001230  48 69 00 00 00 00 00 00 --00 00 00 00 00 00 00 00 Hi..............");
  EXPECT_EQ(r.rig.text(1, 0, 8), "001240  ");
  EXPECT_EQ(r.rig.row_text(23), "0013A0  FF FF FF FF FF FF FF FF --FF FF FF FF FF FF FF FF ................");
  EXPECT_EQ(r.rig.text(24, 0, 80),
            "[ESC]: Back to command prompt, [Ctrl X]: Toggle between BINARY and ASCII        ");
  // The key line in its colours, the rest of the row as the page.
  for (int column = 0; column < 80; ++column) {
    // The key line's text has 72 characters, but its colour covers 73 columns, so one blank after
    // the text has it too.
    EXPECT_EQ(r.rig.attr(24, column), column < 73 ? 0x1F : 0x3F) << column;
  }
  for (int row = 0; row < 24; ++row) {
    for (int column = 0; column < 80; ++column) {
      ASSERT_EQ(r.rig.attr(row, column), 0x3F) << row << "," << column;
    }
  }
  // Column 8 is the high nibble of 1230h. The cursor starts on the first byte shown, not on the
  // address asked for, 1234h.
  EXPECT_EQ(last_cursor(), Cursor(0, 8));
  // Leaving puts the cursor under the page.
  EXPECT_EQ(r.parts.console.state.console_row, 24);
  EXPECT_EQ(r.parts.console.state.console_column, 0);
}

// The 7 replaces only the high nibble, so FF becomes 7F. Byte 1234h, the address passed in, is not
// the one edited.
TEST_F(FullScreenEditor, TheFirstDigitLandsInTheHighNibbleOfTheFirstByteShown) {
  r.put(0x1230, "\xFF\xFF");
  type("7");
  edit_at(0x1234);
  EXPECT_EQ(r.at(0x1230), 0x7F);
  EXPECT_EQ(r.at(0x1231), 0xFF);
}

TEST_F(FullScreenEditor, OnAMonochromeScreenTheKeyLineTakesItsMonoAttribute) {
  // This has to be set before edit_at(), because the key line is painted during that call.
  r.parts.console.state.colour_attributes = 0;
  edit_at(0);
  EXPECT_EQ(r.rig.attr(24, 0), 0x07);
  EXPECT_EQ(r.rig.text(24, 0, 6), "[ESC]:");
}

TEST_F(FullScreenEditor, EnterAndEscBothLeaveAtOnce) {
  for (const char* leave : {"\r", "\x1b"}) {
    SCOPED_TRACE(leave[0] == '\r' ? "Enter" : "Esc");
    test::EditorRig rig;
    rig.put(0, "\xFF");
    rig.rig.keyboard.type(leave);
    // This key must stay unread. Were the editor to go on after the leaving key, the 5 would turn
    // the FF at 0 into 5F.
    rig.rig.keyboard.type("5");
    full_screen_editor(rig.editor, 0);
    EXPECT_FALSE(rig.rig.keyboard.empty()) << "the key after it stays unread";
    EXPECT_EQ(rig.at(0), 0xFF);
    EXPECT_EQ(rig.parts.console.state.console_row, 24);
    EXPECT_EQ(rig.parts.console.state.console_column, 0);
  }
}

// BINARY mode over a first byte FF: what the byte, its digits and its
// character become.
TEST(FullScreenEditorBinary, DigitsReplaceOneNibbleEachAndOtherKeysAreIgnored) {
  struct Case {
    const char* name;
    std::vector<host::KeyEvent> keys;
    std::uint8_t byte;
    const char* digits;
    char shown;
  };
  // Makes a key from a character, for the digit keys and for letters that are no digits.
  const auto k = [](char c) { return test::ascii_key(c); };
  // Each case starts at the high nibble of an FF byte. With 4 then 1 it goes FF, 4F, 41, and 41h
  // shows as A. An ignored key does not move the cursor either: after G and x the 3 still lands in
  // the high nibble and gives 3F. The keypad 8 carries the scan code of Up, yet its character code
  // decides. AF and 8F show as dots.
  const std::vector<Case> cases = {
      {"4", {k('4')}, 0x4F, "4F", 'O'},
      {"4 then 1", {k('4'), k('1')}, 0x41, "41", 'A'},
      {"lower-case a is A", {k('a'), k('f')}, 0xAF, "AF", '.'},
      {"G and x are no digits", {k('G'), k('x'), k('3')}, 0x3F, "3F", '?'},
      {"a function key is no digit", {test::extended_key(host::scan::f1), k('2')}, 0x2F, "2F", '/'},
      {"a keypad 8 types 8, not Up", {{'8', host::scan::up}}, 0x8F, "8F", '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::EditorRig rig;
    // The second FF shows that no digit spills over into the next byte.
    rig.put(0, "\xFF\xFF");
    for (const host::KeyEvent& key : c.keys) rig.rig.keyboard.type_key(key);
    rig.rig.keyboard.type("\x1b");
    full_screen_editor(rig.editor, 0);
    EXPECT_EQ(rig.at(0), c.byte);
    EXPECT_EQ(rig.at(1), 0xFF);
    EXPECT_EQ(rig.rig.text(0, 8, 2), c.digits);
    EXPECT_EQ(rig.rig.text(0, 58, 1), std::string(1, c.shown));
    // Keys that are no digits are passed over silently, without a beep.
    EXPECT_EQ(rig.rig.beeps(), 0);
  }
}

// Two digits a byte make 32 digits one row of 16 bytes. The 33rd goes to the high nibble of byte
// 10h, turning 00 into 40, and the cursor then waits on that byte's low nibble in column 9.
TEST_F(FullScreenEditor, ThirtyTwoDigitsFillARowAndTheNextGoesToTheRowBelow) {
  type(
      "0123456789ABCDEF0123456789abcdef"
      "4");
  edit_at(0);
  EXPECT_EQ(r.rig.row_text(0), "000000  01 23 45 67 89 AB CD EF --01 23 45 67 89 AB CD EF .#Eg.....#Eg....");
  EXPECT_EQ(r.at(0x0F), 0xEF);
  EXPECT_EQ(r.at(0x10), 0x40);
  EXPECT_EQ(r.rig.text(1, 8, 2), "40");
  EXPECT_EQ(r.rig.text(1, 58, 1), "@");
  EXPECT_EQ(last_cursor(), Cursor(1, 9));
}

TEST_F(FullScreenEditor, InAsciiModeEachKeyStoresItsCodeAndTheHexDigitsFollow) {
  // The byte starts as 41h so that the 00 stored by F1 further down can be seen as a change.
  r.put(0x10, "\x41");
  press(ctrl_x);
  type("0123456789ABCDEX");
  // The sixteen characters before it have filled row 0. In ASCII mode a function key is not
  // ignored: its character code 0 is stored and the cursor moves on to column 59.
  press(host::scan::f1);  // row 1, byte 0
  edit_at(0);
  EXPECT_EQ(r.rig.row_text(0), "000000  30 31 32 33 34 35 36 37 --38 39 41 42 43 44 45 58 0123456789ABCDEX");
  EXPECT_EQ(r.at(0x0F), 0x58);
  EXPECT_EQ(r.at(0x10), 0x00);
  EXPECT_EQ(r.rig.text(1, 8, 2), "00");
  EXPECT_EQ(r.rig.text(1, 58, 1), ".");
  EXPECT_EQ(last_cursor(), Cursor(1, 59));
}

// Indexes 0 to 31 are the nibbles and 32 to 47 the characters. Nibble n is in column 8 + 3 * (n /
// 2) + n % 2, with 2 more from n = 16 on for the "--": n = 16 gives 34 and n = 31 gives 56.
// Character index n is in column n + 26.
TEST_F(FullScreenEditor, TheCursorVisitsTheColumnsOfEveryNibbleAndCharacter) {
  press(host::scan::right, 31);
  press(ctrl_x);
  press(host::scan::right, 15);
  edit_at(0);
  std::vector<int> columns;
  for (const Cursor& c : cursors) {
    EXPECT_EQ(c.first, 0);
    columns.push_back(c.second);
  }
  const std::vector<int> expected = {8,  9,  11, 12, 14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 29, 30,
                                     34, 35, 37, 38, 40, 41, 43, 44, 46, 47, 49, 50, 52, 53, 55, 56,
                                     58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73};
  // One wait a key: the 31 Rights and the Ctrl+X over indexes 0 to 31, the
  // 15 Rights and the Esc over 32 to 47.
  ASSERT_EQ(cursors.size(), expected.size());
  EXPECT_EQ(columns, expected);
}

// Moves from a page at 1000h: where the cursor ends and which line is on
// row 0 then.
TEST(FullScreenEditorMoves, TheCursorKeysAsTheOperatorUsesThem) {
  using namespace host::scan;
  // `cursor` is the position at the wait for the Esc, and `top` the six address digits on row 0,
  // which tell a scroll from a plain move.
  struct Case {
    const char* name;
    std::vector<host::KeyEvent> keys;
    Cursor cursor;
    const char* top;
  };
  const auto x = [](std::uint8_t scan, int times = 1) {
    return std::vector<host::KeyEvent>(static_cast<std::size_t>(times), test::extended_key(scan));
  };
  // Strings the key lists together in order, so a case reads as the operator's sequence.
  const auto join = [](std::initializer_list<std::vector<host::KeyEvent>> parts) {
    std::vector<host::KeyEvent> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // Left and Right wrap within the current half of the line: from index 31 to index 0 of the next
  // row, from 47 to 32. Ctrl+X goes to the first position of the other half and forgets the index,
  // so 19 becomes column 58 and a second Ctrl+X gives column 8. At the page's edge a move scrolls
  // by one line of 10h. PgDn and PgUp move the page by 140h, 20 lines: 1000h becomes 1140h or
  // EC0h.
  const std::vector<Case> cases = {
      {"Down twice, Up once", join({x(down, 2), x(up)}), {1, 8}, "001000"},
      {"End keeps the column", join({x(right, 3), x(end)}), {23, 12}, "001000"},
      {"Home from row 5", join({x(down, 5), x(right), x(home)}), {0, 9}, "001000"},
      {"Right from index 31 of row 5", join({x(down, 5), x(right, 32)}), {6, 8}, "001000"},
      {"Left from index 0 of row 6", join({x(down, 6), x(left)}), {5, 56}, "001000"},
      {"Right from index 47 of row 5", join({x(down, 5), {ctrl_x}, x(right, 16)}), {6, 58}, "001000"},
      {"Left from index 32 of row 6", join({x(down, 6), {ctrl_x}, x(left)}), {5, 73}, "001000"},
      {"Ctrl+X on row 7, index 19", join({x(down, 7), x(right, 19), {ctrl_x}}), {7, 58}, "001000"},
      {"Ctrl+X twice", join({x(down, 7), x(right, 19), {ctrl_x}, x(right, 4), {ctrl_x}}), {7, 8}, "001000"},
      {"Up on row 0 scrolls", join({x(right), x(up)}), {0, 9}, "000FF0"},
      {"Left at index 0 of row 0 scrolls", x(left), {0, 56}, "000FF0"},
      {"Left at index 32 of row 0 scrolls", join({{ctrl_x}, x(left)}), {0, 73}, "000FF0"},
      {"Down on row 23 scrolls", join({x(end), x(right, 2), x(down, 2)}), {23, 11}, "001020"},
      {"Right at index 31 of row 23 scrolls", join({x(end), x(right, 32)}), {23, 8}, "001010"},
      {"PgDn keeps the cursor", join({x(down, 2), x(right), x(page_down)}), {2, 9}, "001140"},
      {"PgUp keeps the cursor", join({x(end), x(page_up)}), {23, 8}, "000EC0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::EditorRig rig;
    Cursor last{-1, -1};
    rig.rig.display.moments_at_every_flush = true;
    // Each flush overwrites `last`, so after the run it holds the position at the final wait.
    rig.rig.display.on_moment = [&] { last = {rig.rig.screen.cursor_row, rig.rig.screen.cursor_column}; };
    for (const host::KeyEvent& key : c.keys) rig.rig.keyboard.type_key(key);
    rig.rig.keyboard.type("\x1b");
    full_screen_editor(rig.editor, 0x1000);
    EXPECT_EQ(last, c.cursor);
    EXPECT_EQ(rig.rig.text(0, 0, 6), c.top);
  }
}

TEST_F(FullScreenEditor, ADigitAfterMovesLandsInTheByteUnderTheCursor) {
  // PgDn goes on by 20 of the 24 lines, so the last four lines of the old page, from 1140h on, are
  // now at the top.
  press(host::scan::page_down);
  press(host::scan::down, 2);
  press(host::scan::right, 3);
  type("9");
  edit_at(0x1000);
  // PgDn: 1140h; row 2: 1160h; index 3: the low nibble of byte 1.
  EXPECT_EQ(r.at(0x1161), 0x09);
  // Byte 1 has columns 11 and 12. The digit went to the low nibble, so the 0 before it stays.
  EXPECT_EQ(r.rig.text(2, 11, 2), "09");
}

TEST_F(FullScreenEditor, ScrollingUpMovesThePageAndPaintsTheNewBottomLine) {
  // 170h is on row 23 of the page at 0 and 180h is the first line below it. After one scroll they
  // are on rows 22 and 23, so one check covers a moved line and the other a newly painted one.
  r.put(0x170, "Last");
  r.put(0x180, "Hello");
  press(host::scan::end);
  press(host::scan::down);
  edit_at(0);
  EXPECT_EQ(r.rig.text(0, 0, 6), "000010");
  EXPECT_EQ(r.rig.row_text(22), "000170  4C 61 73 74 00 00 00 00 --00 00 00 00 00 00 00 00 Last............");
  EXPECT_EQ(r.rig.row_text(23), "000180  48 65 6C 6C 6F 00 00 00 --00 00 00 00 00 00 00 00 Hello...........");
  // The scroll must take in rows 0 to 23 only, or the key line on row 24 would move with the page.
  EXPECT_EQ(r.rig.text(24, 0, 6), "[ESC]:");
  // The last column shows that the scrolled rows keep the page's attribute over their full width.
  for (int row = 0; row < 24; ++row) EXPECT_EQ(r.rig.attr(row, 79), 0x3F) << row;
  EXPECT_EQ(last_cursor(), Cursor(23, 8));
}

TEST_F(FullScreenEditor, ScrollingDownMovesThePageAndPaintsTheNewTopLine) {
  r.put(0x0FF0, "Above");
  r.put(0x1000, "Top");
  r.put(0x1160, "Gone");
  type("Z");  // not a digit: ignored
  press(host::scan::up);
  edit_at(0x1000);
  EXPECT_EQ(r.rig.row_text(0), "000FF0  41 62 6F 76 65 00 00 00 --00 00 00 00 00 00 00 00 Above...........");
  EXPECT_EQ(r.rig.row_text(1), "001000  54 6F 70 00 00 00 00 00 --00 00 00 00 00 00 00 00 Top.............");
  // With 0FF0h on top, row 23 is 0FF0h + 170h = 1160h. That line was on row 22 before, and 1170h
  // has left the page.
  EXPECT_EQ(r.rig.text(23, 0, 6), "001160");
  EXPECT_EQ(r.rig.text(24, 0, 6), "[ESC]:");
  for (int row = 0; row < 24; ++row) EXPECT_EQ(r.rig.attr(row, 0), 0x3F) << row;
}

// The 1 makes byte 17Fh 01, and the step past index 31 of the bottom row scrolls the page to 10h.
// The 2 then lands in the high nibble of 180h, the new row 23, while the first digit has moved up
// to row 22.
TEST_F(FullScreenEditor, TheDigitOnTheLastNibbleOfRow23ScrollsAndTheNextLandsBelow) {
  press(host::scan::end);
  press(host::scan::right, 31);
  type("12");
  edit_at(0);
  // Row 23 is 170h; its last byte is 17Fh, the next row's first 180h.
  EXPECT_EQ(r.at(0x17F), 0x01);
  EXPECT_EQ(r.at(0x180), 0x20);
  EXPECT_EQ(r.rig.text(22, 56, 1), "1");
  EXPECT_EQ(r.rig.text(23, 0, 10), "000180  20");
}

TEST_F(FullScreenEditor, PgUpFromZeroWrapsToTheTopOfTheAddressSpace) {
  // The case needs a buffer that ends below the wrapped page. Otherwise the 5 would be kept, and
  // row 0 would not show all zeros.
  ASSERT_LT(r.parts.setup.buffer_end, 0xFFFFFEC0U);
  press(host::scan::page_up);
  type("5");
  edit_at(0);
  // 0 - 140h wraps to FFFFFEC0h in 32 bits, and the screen shows its low 24 bits, FFFEC0.
  EXPECT_EQ(r.rig.row_text(0), "FFFEC0  00 00 00 00 00 00 00 00 --00 00 00 00 00 00 00 00 ................");
  EXPECT_EQ(r.rig.text(23, 0, 6), "000030");
  // Row 23 is FFFFFEC0h + 170h, wrapped to 30h. The digit went to a byte
  // beyond the buffer: nothing changed.
  EXPECT_EQ(r.at(0), 0x00);
}

// Beyond buffer_end the buffer reads 00 and keeps nothing: the screen shows
// the 00 it holds rather than what was typed.
TEST_F(FullScreenEditor, BeyondTheBufferNothingChangesAndTheScreenShowsWhatItHolds) {
  const std::uint32_t end = r.parts.setup.buffer_end;
  // Then end + 1 starts a line, and edit_at() opens with the first line beyond the buffer on row
  // 0.
  ASSERT_EQ(end % 16, 15U) << "the buffer ends at a line's last byte";
  const std::uint32_t last_line = end - 15;
  r.put(end, "\x01");
  press(ctrl_x);
  press(host::scan::left);  // scrolls: index 47 of row 0, the byte at buffer_end
  type("ZY");               // Y: row 1, beyond the buffer
  press(ctrl_x);
  // Ctrl+X has gone back from the character to index 0 of row 1, so the 7 goes to the byte at end
  // + 1. That byte still reads 00, but the cursor moves on to column 9 all the same.
  type("7");
  edit_at(end + 1);
  char last_line_address[8];
  // The mask keeps the number to the six digits the screen shows, which fit the array with their
  // terminator.
  std::snprintf(last_line_address, sizeof last_line_address, "%06X",
                static_cast<unsigned>(last_line & 0xFFFFFF));
  EXPECT_EQ(r.rig.text(0, 0, 6), last_line_address);
  EXPECT_EQ(r.at(end), 'Z');
  EXPECT_EQ(r.at(end + 1), 0x00);
  // Byte 15 of a line has its digits in columns 55 and 56 and its character in column 73. Z is 5Ah
  // and replaces the 01.
  EXPECT_EQ(r.rig.text(0, 55, 2), "5A");
  EXPECT_EQ(r.rig.text(0, 73, 1), "Z");
  EXPECT_EQ(r.rig.text(1, 8, 2), "00");
  EXPECT_EQ(r.rig.text(1, 58, 1), ".");
  EXPECT_EQ(last_cursor(), Cursor(1, 9));
}

}  // namespace
}  // namespace kordex::editor
