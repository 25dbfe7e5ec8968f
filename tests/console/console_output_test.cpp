// Console output: cursor rules, control characters, clipping, attributes and
// frames, on the in-memory screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "job/delays.h"
#include "support/host_rig.h"

namespace kordex::console {
namespace {

// Each test drives con on a screen of 25 rows by 80 columns and then reads cells and cursors back
// from the rig. The console keeps its own cursor in con.state, and the screen holds the hardware
// cursor; the two can differ, so they are compared separately. Cells a test has not touched are
// blank with attribute 0x07, and several checks rely on that to show that nothing was painted.
class ConsoleOutput : public ::testing::Test {
 protected:
  test::HostRig rig;
  job::Delays delays{rig.ticks};
  Console con{rig.host, delays};

  // Writes straight to the screen cells, bypassing con, so neither the attributes nor either
  // cursor change.
  void fill_row(int row, char c) {
    for (int col = 0; col < 80; ++col) rig.screen.at(row, col).ch = static_cast<std::uint8_t>(c);
  }
  // The position may lie off the screen, such as row 3, column 82, because the console's column is
  // not wrapped at 80.
  [[nodiscard]] std::pair<int, int> cursor() const {
    return {con.state.console_row, con.state.console_column};
  }
  [[nodiscard]] std::pair<int, int> hardware_cursor() const {
    return {rig.screen.cursor_row, rig.screen.cursor_column};
  }
};

TEST_F(ConsoleOutput, NewlineOnTheLastRowScrollsTheWholeScreen) {
  fill_row(0, 'A');
  fill_row(24, 'Z');
  rig.screen.at(24, 0).attr = 0x1F;
  con.set_cursor(24, 5);
  con.con_write("x\n");
  // The x lands in column 5 of row 24, and the newline then moves that whole row up to row 23.
  EXPECT_EQ(rig.text(23, 0, 7), "ZZZZZxZ");
  EXPECT_EQ(rig.attr(23, 0), 0x1F);  // a scroll moves attributes with the characters
  EXPECT_EQ(rig.row_text(24), "");
  // The row that opens at the bottom gets 0x3F, not the attribute of the row that left it.
  EXPECT_EQ(rig.attr(24, 40), 0x3F);
  EXPECT_EQ(rig.text(0, 0, 1), " ");  // row 0 went off the top (row 1 was blank)
  EXPECT_EQ(cursor(), std::make_pair(24, 0));
  EXPECT_EQ(hardware_cursor(), std::make_pair(24, 0));
}

TEST_F(ConsoleOutput, ControlCharactersMoveTheCursor) {
  struct Case {
    int row, column;
    const char* text;
    int want_row, want_column;
  };
  const std::vector<Case> cases = {
      {5, 0, "\b", 4, 79},    // back over the start of a row
      {0, 0, "\b", 0, 79},    // but never above row 0
      {7, 30, "ab\r", 7, 0},  // CR: column 0, same row
      {7, 30, "ab\n", 8, 0},  // LF: column 0, next row
      {3, 10, "\b\b", 3, 8},
  };
  for (const Case& c : cases) {
    // Placing the cursor anew keeps each case independent of where the last one ended.
    con.set_cursor(c.row, c.column);
    con.con_write(c.text);
    EXPECT_EQ(cursor(), std::make_pair(c.want_row, c.want_column)) << c.row << "," << c.column;
    EXPECT_EQ(hardware_cursor(), std::make_pair(c.want_row, c.want_column));
  }
}

TEST_F(ConsoleOutput, TextPastColumn79RunsIntoTheNextRowWithoutMovingTheRow) {
  con.set_cursor(3, 78);
  con.con_write("abcd");
  EXPECT_EQ(rig.text(3, 78, 2), "ab");
  EXPECT_EQ(rig.text(4, 0, 2), "cd");
  // The column counts on from row 3: 78 + 4 = 82. Cell 3 x 80 + 82 is the same as row 4, column 2,
  // just after the d.
  EXPECT_EQ(cursor(), std::make_pair(3, 82));
  // The hardware cursor stays on the screen.
  EXPECT_EQ(hardware_cursor(), std::make_pair(3, 79));
}

TEST_F(ConsoleOutput, WritesPastTheLastCellAreClipped) {
  con.set_cursor(24, 77);
  con.con_write("abcdefgh");
  EXPECT_EQ(rig.text(24, 77, 3), "abc");
  con.print_at(24, 78, "xyz", 0x4F, 0x70);
  EXPECT_EQ(rig.text(24, 78, 2), "xy");
  con.set_cursor(30, 100);
  con.con_putc('q');  // off the screen: nothing written
  // The far corner is well off the screen; the part on it is still cleared, which is why the text
  // from column 77 is gone at the end.
  con.clear_area(20, 70, 40, 200);
  // Of this rectangle only cell 0,0 is on the screen, so the negative corner must be clipped and
  // not used as an offset.
  con.fill_attribute(-3, -3, 0, 0, 0x12);
  EXPECT_EQ(rig.attr(0, 0), 0x12);
  EXPECT_EQ(rig.text(24, 77, 3), "   ");
}

TEST_F(ConsoleOutput, PrintfCutsItsTextAt127Characters) {
  const std::string long_text(200, 'k');
  con.set_cursor(0, 0);
  con.con_printf("%s", long_text.c_str());
  // 127 characters fill the 80 cells of row 0 and 47 cells of row 1, while the cursor stays on row
  // 0 at column 127.
  EXPECT_EQ(rig.text(0, 0, 80) + rig.text(1, 0, 47), std::string(127, 'k'));
  EXPECT_EQ(rig.text(1, 47, 1), " ");
  EXPECT_EQ(cursor(), std::make_pair(0, 127));
}

TEST_F(ConsoleOutput, PrintAtLeavesTheCursorOnItsLastCharacter) {
  con.print_at(5, 10, "Answer ? ", 0x4E, 0x70);
  // Nine characters from column 10 end at column 18, the trailing blank, and the cursor rests
  // there, not at 19.
  EXPECT_EQ(cursor(), std::make_pair(5, 18));
  EXPECT_EQ(hardware_cursor(), std::make_pair(5, 18));
  EXPECT_EQ(rig.attr(5, 10), 0x4E);
  // An answer echoed next overwrites the prompt's last character.
  con.con_printf("%c", '7');
  EXPECT_EQ(rig.text(5, 10, 10), "Answer ?7 ");
}

TEST_F(ConsoleOutput, PutcMovesOnlyTheConsoleCursor) {
  con.set_cursor(10, 10);
  con.con_putc('a');
  con.con_putc('\n');  // stored as a character, not interpreted
  EXPECT_EQ(rig.ch(10, 10), 'a');
  EXPECT_EQ(rig.ch(10, 11), '\n');
  EXPECT_EQ(cursor(), std::make_pair(10, 12));
  // Still where set_cursor put it, two columns behind the console's own cursor.
  EXPECT_EQ(hardware_cursor(), std::make_pair(10, 10));
}

TEST_F(ConsoleOutput, ColourRulesPaintAttributesApartFromText) {
  con.fill_attribute(2, 2, 3, 5, 0x3F);
  con.set_cursor(2, 2);
  con.con_write("hi");
  EXPECT_EQ(rig.attr(2, 2), 0x3F);
  EXPECT_EQ(rig.attr(3, 5), 0x3F);
  // The corners of a rectangle are inclusive, so column 5 is painted and column 6 is the first one
  // left alone.
  EXPECT_EQ(rig.attr(3, 6), 0x07);
  con.clear_area(2, 2, 2, 3);
  EXPECT_EQ(rig.text(2, 2, 2), "  ");
  EXPECT_EQ(rig.attr(2, 2), 0x3F);  // clearing keeps attributes in colour
  con.scroll_down_line(2, 2, 3, 5);
  EXPECT_EQ(rig.attr(2, 2), 0x3F);
}

TEST_F(ConsoleOutput, MonochromeRulesPaintNoAttribute) {
  // Zero selects the monochrome rules; the rest of the test depends on it being set before the
  // first call.
  con.state.colour_attributes = 0;
  con.fill_attribute(0, 0, 24, 79, 0x3F);
  // The fill did nothing, so the cell keeps the attribute it started with.
  EXPECT_EQ(rig.attr(10, 10), 0x07);
  rig.screen.at(1, 1).attr = 0x4E;
  con.clear_area(1, 1, 1, 1);
  EXPECT_EQ(rig.attr(1, 1), 0x07);  // the BIOS blank window
  con.print_at(4, 4, "ok", 0x4E, 0x70);
  // print_at takes a colour attribute and then a monochrome one, and here the second is used.
  EXPECT_EQ(rig.attr(4, 4), 0x70);
  rig.screen.at(9, 0).attr = 0x4E;
  con.scroll_up_line(8, 0, 9, 79);
  // The row opened by the scroll gets 0x07 here, where the colour rules give 0x3F.
  EXPECT_EQ(rig.attr(9, 0), 0x07);
}

TEST_F(ConsoleOutput, ScrollsMoveOnlyTheRectangle) {
  for (int row = 0; row < 5; ++row) fill_row(row, static_cast<char>('0' + row));
  con.scroll_up_line(1, 2, 3, 4);
  EXPECT_EQ(rig.text(0, 0, 6), "000000");
  // Only columns 2 to 4 take the text of row 2; the columns on either side keep their 1s.
  EXPECT_EQ(rig.text(1, 0, 6), "112221");
  EXPECT_EQ(rig.text(2, 0, 6), "223332");
  EXPECT_EQ(rig.text(3, 0, 6), "33   3");
  EXPECT_EQ(rig.attr(3, 2), 0x3F);
  con.scroll_down_line(1, 2, 3, 4);
  EXPECT_EQ(rig.text(1, 0, 6), "11   1");
  // Scrolling down brings the 2s back from row 1, so row 2 is whole again. Only the 1s, pushed out
  // by the first scroll, are lost.
  EXPECT_EQ(rig.text(2, 0, 6), "222222");
  EXPECT_EQ(rig.text(4, 0, 6), "444444");
}

TEST_F(ConsoleOutput, FramesUseTheirCodePage437Glyphs) {
  struct Case {
    int style;  // -1 single, -2 double, 0 / 1 joined
    std::uint8_t tl, tr, bl, br, h, v;
  };
  // A joined box differs from the plain one of the same line style only in its left corners, which
  // are tees (0xC3 or 0xCC) that meet a vertical line running on above and below.
  const std::vector<Case> cases = {
      {-1, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
      {-2, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
      {0, 0xC3, 0xBF, 0xC3, 0xD9, 0xC4, 0xB3},
      {1, 0xCC, 0xBB, 0xCC, 0xBC, 0xCD, 0xBA},
  };
  for (const Case& c : cases) {
    // The checks inside and beside the frame expect blanks, so the previous case's glyphs must go
    // first.
    con.clear_area(0, 0, 24, 79);
    if (c.style == -1) {
      con.draw_box(2, 3, 6, 10);
    } else if (c.style == -2) {
      con.draw_double_box(2, 3, 6, 10);
    } else {
      con.draw_joined_box(2, 3, 6, 10, c.style);
    }
    SCOPED_TRACE(c.style);
    EXPECT_EQ(rig.ch(2, 3), c.tl);
    EXPECT_EQ(rig.ch(2, 10), c.tr);
    EXPECT_EQ(rig.ch(6, 3), c.bl);
    EXPECT_EQ(rig.ch(6, 10), c.br);
    for (int col = 4; col < 10; ++col) {
      EXPECT_EQ(rig.ch(2, col), c.h);
      EXPECT_EQ(rig.ch(6, col), c.h);
    }
    for (int row = 3; row < 6; ++row) {
      EXPECT_EQ(rig.ch(row, 3), c.v);
      EXPECT_EQ(rig.ch(row, 10), c.v);
      EXPECT_EQ(rig.text(row, 4, 6), "      ");  // the inside is left alone
    }
    EXPECT_EQ(rig.ch(2, 11), ' ');
  }
}

TEST_F(ConsoleOutput, SavedAreasGoColumnByColumnAndComeBack) {
  rig.screen.at(0, 0) = {'a', 0x11};
  rig.screen.at(1, 0) = {'b', 0x22};
  rig.screen.at(0, 1) = {'c', 0x33};
  rig.screen.at(1, 1) = {'d', 0x44};
  std::vector<std::uint8_t> saved(8);
  // Rows come first, then columns, and each end is exclusive, unlike the inclusive corners of
  // clear_area. Two rows by two columns at two bytes a cell, character then attribute, make the 8
  // bytes.
  con.save_screen_area(0, 2, 0, 2, saved);
  EXPECT_EQ(saved, (std::vector<std::uint8_t>{'a', 0x11, 'b', 0x22, 'c', 0x33, 'd', 0x44}));
  con.clear_area(0, 0, 1, 1);
  con.fill_attribute(0, 0, 1, 1, 0x07);
  con.restore_screen_area(0, 2, 0, 2, saved);
  EXPECT_EQ(rig.screen.at(1, 0), (host::Cell{'b', 0x22}));
  EXPECT_EQ(rig.screen.at(0, 1), (host::Cell{'c', 0x33}));
  // A buffer too small for the area is never overrun.
  std::vector<std::uint8_t> small(3);
  // The full screen needs 25 x 80 x 2 = 4000 bytes and the buffer has three.
  con.save_screen_area(0, 25, 0, 80, small);
  EXPECT_EQ(small[0], 'a');
}

TEST_F(ConsoleOutput, CursorVisibilityIsBitFiveOfTheStartLine) {
  con.hide_cursor();
  EXPECT_FALSE(rig.screen.cursor_visible());
  // 0x26 is 0x06 with bit 0x20 set, so hiding keeps the start line and showing only has to clear
  // the bit.
  EXPECT_EQ(rig.screen.cursor_start, 0x26);
  con.show_cursor();
  EXPECT_TRUE(rig.screen.cursor_visible());
  EXPECT_EQ(rig.screen.cursor_start, 0x06);
}

}  // namespace
}  // namespace kordex::console
