// The listings: the line format, the line range, the dump, the printout and
// Display buffer.
#include "editor/dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/editor_rig.h"

namespace kordex::editor {
namespace {

// Dump lines are checked first as the text format_dump_line returns, then the listings are run on
// an editor rig and read back from screen rows, printer text and the rig's clock. Each listing
// call runs to its end before it returns, so keys and hooks have to be in place beforehand. Here
// the bytes 0 to 15 all lie below 20h, so the character column is sixteen dots.
TEST(DumpLine, TheBytesZeroToFifteenReadAsTheFormatHasThem) {
  test::EditorRig r;
  for (std::uint32_t k = 0; k < 16; ++k) r.parts.buffer.write_buffer_byte(k, static_cast<std::uint8_t>(k));
  EXPECT_EQ(format_dump_line(r.parts.buffer, 0),
            "000000  00 01 02 03 04 05 06 07 --08 09 0A 0B 0C 0D 0E 0F ................");
}

TEST(DumpLine, CharactersShowThemselvesFrom20hTo7EhOnly) {
  test::EditorRig r;
  // The length 8 is needed because the literal holds a zero byte, at which the string would
  // otherwise end. The "%s" shows that buffer contents are not taken as a format.
  r.put(0x30, std::string("A\x00\x7F\x80 ~\x1F\xFF", 8) + "%s--\\abc");
  EXPECT_EQ(format_dump_line(r.parts.buffer, 0x30),
            "000030  41 00 7F 80 20 7E 1F FF --25 73 2D 2D 5C 61 62 63 A... ~..%s--\\abc");
  // Beyond the buffer every byte reads 00.
  const std::uint32_t past = r.parts.setup.buffer_end + 1;
  // Skips the six address digits and two blanks; the 50 characters are sixteen groups of three
  // plus the "--".
  EXPECT_EQ(format_dump_line(r.parts.buffer, past).substr(8, 50),
            "00 00 00 00 00 00 00 00 --00 00 00 00 00 00 00 00 ");
}

TEST(DumpLine, AllTwentyFourAddressBitsOfALargeDiskBuffer) {
  test::EditorRig r;
  r.rig.drives.free_space = [](const std::filesystem::path&) -> std::uint64_t { return 3ULL << 20; };
  ASSERT_EQ(r.parts.buffer.open_disk_buffer(1, true, [](const buffer::DiskBufferProgress&) {}).result,
            buffer::DiskBufferOutcome::Result::made);
  r.parts.setup.buffer_structure = 1;
  r.parts.buffer.set_buffer_end(r.parts.setup.buffer_sizes[1] - 1);
  // The address used next, 1ABCD0h, must lie inside the buffer, since bytes beyond it read 00 and
  // the 5A would not show.
  ASSERT_GE(r.parts.setup.buffer_end, 0x1FFFFFU);
  r.put(0x1ABCD0, "Z");
  EXPECT_EQ(format_dump_line(r.parts.buffer, 0x1ABCD0).substr(0, 11), "1ABCD0  5A ");
  // The address shows its low 24 bits only.
  EXPECT_EQ(format_dump_line(r.parts.buffer, 0xFF123450).substr(0, 8), "123450  ");
}

TEST(Listings, DisplayBufferListsTheTargetZonePaced) {
  test::EditorRig r;
  // The zone starts and ends in mid-line and is listed in whole lines: 105h to 13Ah gives the four
  // lines from 000100 to 000130.
  r.parts.setup.zone_buffer_start = 0x105;
  r.parts.setup.zone_buffer_end = 0x13A;
  r.put(0x130, "K");
  struct Moment {
    std::uint64_t us;
    int lines;
  };
  std::vector<Moment> moments;
  r.rig.display.moments_at_every_flush = true;
  r.rig.display.on_moment = [&] {
    int lines = 0;
    // Only the dump lines start with 0001, so the header and the closing prompt are not counted.
    for (int row = 0; row < 25; ++row) lines += r.rig.row_text(row).rfind("0001", 0) == 0 ? 1 : 0;
    moments.push_back({r.rig.ticks.now_us(), lines});
  };
  // Answers the closing "Press any key to continue"; the queue is empty afterwards because the
  // listing consumes it.
  r.rig.keyboard.arrive("x");
  const std::uint64_t began = r.rig.ticks.now_us();
  display_buffer(r.editor);

  EXPECT_EQ(r.rig.row_text(0), "Press <ESC> to terminate display");
  EXPECT_EQ(r.rig.row_text(1), "");
  EXPECT_EQ(r.rig.row_text(2).substr(0, 6), "000100");
  EXPECT_EQ(r.rig.row_text(5), "000130  4B 00 00 00 00 00 00 00 --00 00 00 00 00 00 00 00 K...............");
  EXPECT_EQ(r.rig.row_text(6), "Press any key to continue");
  for (int row = 0; row < 25; ++row) EXPECT_EQ(r.rig.attr(row, 40), 0x3F) << row;
  EXPECT_TRUE(r.rig.keyboard.empty());

  // Two seconds before the first line, 10 ms after each (as the calibrated
  // delays make them).
  std::vector<std::uint64_t> first_seen(5, 0);
  for (const Moment& m : moments) {
    // Keeps the earliest time at which n lines were on the screen; 0 means not seen yet, and index
    // 0 stays unused.
    if (m.lines >= 1 && m.lines <= 4 && first_seen[static_cast<std::size_t>(m.lines)] == 0)
      first_seen[static_cast<std::size_t>(m.lines)] = m.us;
  }
  EXPECT_NEAR(static_cast<double>(first_seen[1] - began), 2000000.0, 20000.0);
  for (std::size_t n = 2; n <= 4; ++n) {
    EXPECT_NEAR(static_cast<double>(first_seen[n] - first_seen[n - 1]), 10000.0, 300.0) << n;
  }
}

TEST(Listings, EscEndsAListingBetweenLinesAndOtherKeysDoNot) {
  for (const bool esc : {true, false}) {
    // A key pressed while the second line goes to the printer.
    test::EditorRig r;
    // The counter lives inside the lambda, so it needs mutable, and each pass of the loop starts
    // again from 0.
    r.rig.printers.on_write = [&r, esc, writes = 0](int) mutable {
      if (++writes == 2) r.rig.keyboard.type(esc ? "\x1b" : "x");
    };
    print_buffer(r.editor, 0, 0xFF);
    const std::string& printed = r.rig.printers.printed[0];
    // One line break opens the printout and one follows each line, so the sixteen lines of 0 to
    // FFh give 17. With Esc only the opening break and one line's are left.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), esc ? 2 : 17) << esc;
    // The printer is closed once whether the listing was cut short or ran to its end.
    EXPECT_EQ(r.rig.printers.closes[0], 1);
    EXPECT_TRUE(r.rig.keyboard.empty());

    // A key waiting when the dump starts.
    test::EditorRig d;
    d.rig.keyboard.type(esc ? "\x1b" : " ");
    dump_buffer(d.editor, 0, 0x3F);
    // Rows 1 and 2 the header, the lines from row 3.
    EXPECT_EQ(d.rig.row_text(1), "Press <ESC> to terminate display");
    // Even with Esc already waiting, the first line appears, because the key is acted on only
    // after a line is out.
    EXPECT_EQ(d.rig.row_text(3).substr(0, 6), "000000");
    EXPECT_EQ(d.rig.row_text(4).substr(0, 6), esc ? "" : "000010") << esc;
    EXPECT_EQ(d.rig.row_text(6).substr(0, 6), esc ? "" : "000030") << esc;
    EXPECT_EQ(d.rig.row_text(7), "");
    // The blank does not stop the dump, but it is still taken from the queue.
    EXPECT_TRUE(d.rig.keyboard.empty());
  }
}

}  // namespace
}  // namespace kordex::editor
