// The loaded-file history on the screen: always 20 rows, oldest first, the
// 21st load over the oldest, each entry on one line.
#include "files/load_history.h"

#include <gtest/gtest.h>

#include <string>

#include "support/screen_parts.h"

namespace kordex::files {
namespace {

// The rig is declared before the parts because they are built from it.
class History : public ::testing::Test {
 protected:
  void SetUp() override { parts.start(); }
  // Entry i has start i and end i * 100h, so a row shows which load it came from. Numbering
  // restarts at 1 on each call.
  void record(int n) {
    for (int i = 1; i <= n; ++i) {
      history.record({"FILE" + std::to_string(i) + ".HEX", static_cast<std::uint32_t>(i), 0x100u * i});
    }
  }
  void show() {
    // The key is queued first because the screen waits for one; without it the call would throw
    // ScriptExhausted.
    rig.keyboard.type(" ");
    show_load_history(parts.console, history);
  }
  // The history screen as shown, caught before it is cleared.
  std::vector<std::string> shown() {
    std::vector<std::string> rows;
    // Relies on an empty key script: the wait for a key throws, which leaves the painted screen in
    // place to be read.
    EXPECT_THROW(show_load_history(parts.console, history), test::ScriptExhausted);
    for (int r = 0; r < 25; ++r) rows.push_back(rig.row_text(r));
    return rows;
  }

  test::HostRig rig;
  test::ScreenParts parts{rig};
  LoadHistory history;
};

TEST_F(History, NothingLoadedShowsTwentyEmptyEntries) {
  const auto rows = shown();
  EXPECT_EQ(rows[0], "Start   End          File name");
  for (int r = 1; r <= 20; ++r) EXPECT_EQ(rows[static_cast<std::size_t>(r)], "000000---000000 :") << r;
  EXPECT_EQ(rows[22], "    Press any key to continue ....");
  // Column 40 is past the text of an empty entry, so this checks the background colour.
  EXPECT_EQ(rig.attr(10, 40), 0x3F);
}

TEST_F(History, ListsThreeLoadsInLoadOrder) {
  record(3);
  const auto rows = shown();
  EXPECT_EQ(rows[1], "000001---000100 : FILE1.HEX");
  EXPECT_EQ(rows[3], "000003---000300 : FILE3.HEX");
  EXPECT_EQ(rows[4], "000000---000000 :");
}

// FILE21 goes into slot 0 over FILE1 and the next slot becomes 1. Listing from there starts at
// FILE2 and ends with slot 0; 21 is 15h, hence 000015 and 001500.
TEST_F(History, TheTwentyFirstLoadTakesTheOldestPlace) {
  record(21);
  const auto rows = shown();
  EXPECT_EQ(rows[1], "000002---000200 : FILE2.HEX");
  EXPECT_EQ(rows[20], "000015---001500 : FILE21.HEX");
  EXPECT_EQ(history.load_history_next, 1);
  EXPECT_TRUE(history.load_history_wrapped);
}

TEST_F(History, ALongNameStaysOnItsLine) {
  history.record({std::string(70, 'n'), 0, 0x1234});
  history.record({std::string(70, 'w'), 0, 0xFFFFFFFF});  // an empty binary at 0
  const auto rows = shown();
  // The 18 characters before the name plus 61 of it make 79 columns; the eight-digit end below
  // takes two more, leaving 59.
  EXPECT_EQ(rows[1], "000000---001234 : " + std::string(61, 'n'));
  EXPECT_EQ(rows[2], "000000---FFFFFFFF : " + std::string(59, 'w'));
  EXPECT_EQ(rows[3], "000000---000000 :");
}

TEST_F(History, AKeyLeavesAClearScreen) {
  record(1);
  show();
  EXPECT_EQ(rig.row_text(1), "");
}

}  // namespace
}  // namespace kordex::files
