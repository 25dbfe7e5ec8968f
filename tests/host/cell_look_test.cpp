// PC attribute bytes as terminal looks: PC colour order to curses colours,
// bright foregrounds, blink, and the monochrome adapter's four looks.
#include "host/cell_look.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#define NCURSES_NOMACROS
#include <ncurses.h>

namespace kordex::host {
namespace {

// Expected look for one attribute byte. Members a table row leaves out keep CellLook's own
// defaults and are still compared, so each row also states which effects must be absent.
struct Case {
  std::uint8_t attribute;
  CellLook look;
};

// Compares member by member with EXPECT, so one run reports every wrong member of every row. The
// attribute is widened to int because a std::uint8_t would print as a character.
void expect_looks(TerminalColours colours, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const CellLook got = look_of(c.attribute, colours);
    EXPECT_EQ(got.foreground, c.look.foreground) << "attribute " << std::hex << int{c.attribute};
    EXPECT_EQ(got.background, c.look.background) << "attribute " << std::hex << int{c.attribute};
    EXPECT_EQ(got.bold, c.look.bold) << "attribute " << std::hex << int{c.attribute};
    EXPECT_EQ(got.underline, c.look.underline) << "attribute " << std::hex << int{c.attribute};
    EXPECT_EQ(got.reverse, c.look.reverse) << "attribute " << std::hex << int{c.attribute};
    EXPECT_EQ(got.blink, c.look.blink) << "attribute " << std::hex << int{c.attribute};
    EXPECT_EQ(got.hidden, c.look.hidden) << "attribute " << std::hex << int{c.attribute};
  }
}

// Distance from a basic curses colour to its bright twin when the terminal has sixteen:
// COLOR_WHITE is 7, so bright white is 15.
constexpr int bright = 8;

// The low four bits pick the foreground, bits 4 to 6 the background, bit 7 blink. PC order and
// curses order swap red with blue and brown with cyan: in 4Eh the background 4 is red, which
// curses numbers 1, and the foreground Eh is 6 + 8, bright yellow, 3 + 8 in curses.
TEST(CellLook, SixteenColoursFollowThePcOrder) {
  expect_looks(TerminalColours::sixteen,
               {
                   {0x07, {.foreground = COLOR_WHITE, .background = COLOR_BLACK}},
                   {0x1F, {.foreground = COLOR_WHITE + bright, .background = COLOR_BLUE}},
                   {0x4E, {.foreground = COLOR_YELLOW + bright, .background = COLOR_RED}},
                   {0x06, {.foreground = COLOR_YELLOW, .background = COLOR_BLACK}},  // brown
                   {0x30, {.foreground = COLOR_BLACK, .background = COLOR_CYAN}},
                   {0x25, {.foreground = COLOR_MAGENTA, .background = COLOR_GREEN}},
                   {0x08, {.foreground = COLOR_BLACK + bright, .background = COLOR_BLACK}},
                   {0x9A, {.foreground = COLOR_GREEN + bright, .background = COLOR_BLUE, .blink = true}},
                   {0xF0, {.foreground = COLOR_BLACK, .background = COLOR_WHITE, .blink = true}},
               });
}

// With only eight colours the intensity bit can't go into the colour number, so it has to come
// back as bold: 4Eh gives plain yellow plus bold here, where sixteen colours give yellow + 8.
TEST(CellLook, EightColoursDrawBrightForegroundsBold) {
  expect_looks(TerminalColours::eight,
               {
                   {0x07, {.foreground = COLOR_WHITE, .background = COLOR_BLACK}},
                   {0x1F, {.foreground = COLOR_WHITE, .background = COLOR_BLUE, .bold = true}},
                   {0x4E, {.foreground = COLOR_YELLOW, .background = COLOR_RED, .bold = true}},
                   {0x08, {.foreground = COLOR_BLACK, .background = COLOR_BLACK, .bold = true}},
                   {0xCB, {.foreground = COLOR_CYAN, .background = COLOR_RED, .bold = true, .blink = true}},
               });
}

// Guards against two attributes collapsing into one look, which a wrong entry in the colour order
// would cause. It stops at 7Fh because bit 7 only adds blink, which the key below leaves out.
TEST(CellLook, ColourModesMapEveryAttributeOntoDistinctColours) {
  for (const TerminalColours colours : {TerminalColours::eight, TerminalColours::sixteen}) {
    std::set<std::pair<int, int>> seen;
    for (int attribute = 0; attribute < 0x80; ++attribute) {
      const CellLook look = look_of(static_cast<std::uint8_t>(attribute), colours);
      EXPECT_GE(look.foreground, 0);
      // Only the foreground may reach the bright half. The background has three bits, so it stays
      // below 8 in both modes.
      EXPECT_LT(look.foreground, colours == TerminalColours::sixteen ? 16 : 8);
      EXPECT_GE(look.background, 0);
      EXPECT_LT(look.background, 8);
      EXPECT_FALSE(look.underline || look.reverse || look.hidden || look.blink);
      // Folds bold into the foreground so that bright counts as different on eight colours too:
      // there 46h gives 3 * 2 + 0 = 6 and 4Eh gives 3 * 2 + 1 = 7, both on red.
      seen.insert({look.foreground * 2 + (look.bold ? 1 : 0), look.background});
    }
    // 16 foregrounds times 8 backgrounds. On eight colours that is every combination of colour,
    // bold and background, so a single clash lowers the count.
    EXPECT_EQ(seen.size(), 128U) << "two attributes look the same";
  }
}

// Only a few patterns matter without colours: foreground 1 underlines, 70h reverses, and bits 3
// and 7 add bold and blink. 00h and 88h hide the character, and 88h must then show neither bold
// nor blink although both bits are set. 1Fh keeps just the bold of bit 3: its foreground is 7, not
// 1, so nothing is underlined.
TEST(CellLook, MonochromeReadsTheAttributeAsTheMonochromeAdapterDoes) {
  expect_looks(TerminalColours::none, {
                                          {0x07, {}},
                                          {0x70, {.reverse = true}},
                                          {0x0F, {.bold = true}},
                                          {0x01, {.underline = true}},
                                          {0x09, {.bold = true, .underline = true}},
                                          {0x87, {.blink = true}},
                                          {0xF0, {.reverse = true, .blink = true}},
                                          {0x78, {.bold = true, .reverse = true}},
                                          {0x00, {.hidden = true}},
                                          {0x88, {.hidden = true}},
                                          {0x1F, {.bold = true}},  // colours mean nothing here
                                      });
  // No attribute may ask for a colour here: -1 is how curses names the terminal's default colour.
  // The rows above leave both colours out, so they also rely on -1 being CellLook's default.
  for (int attribute = 0; attribute < 256; ++attribute) {
    const CellLook look = look_of(static_cast<std::uint8_t>(attribute), TerminalColours::none);
    EXPECT_EQ(look.foreground, -1);
    EXPECT_EQ(look.background, -1);
  }
}

}  // namespace
}  // namespace kordex::host
