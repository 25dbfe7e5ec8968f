// Read, Display, Shuffle read, Verify, Compare and Blank check on the
// simulated card: every window's title and prompt, and each operation's own
// rules for its answers, result lines, beeps and the pass indicator.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ops/erase.h"
#include "ops/program.h"
#include "ops/read.h"
#include "ops/verify.h"
#include "support/ops_rig.h"

namespace kordex::ops {
namespace {

std::string padded(std::string s) {
  s.resize(38, ' ');
  return s;
}

// GENERAL 27010/C010 (128 KB) in `mode`, a zone of its first 1 KB of device
// addresses; every chip holds 10h + its low address bits, and the buffer
// what that mode spreads over the sockets from it.
struct ChecksRig : test::OpsRig {
  explicit ChecksRig(int mode = 0) {
    start();
    select(0, 0, mode);
    parts.setup.zone_buffer_end = (parts.setup.zone_buffer_end + 1) / 128 - 1;  // 1 KB a socket
    for (int s = 0; s < 4; ++s) {
      for (std::uint32_t d = 0; d < 0x20000; ++d) sim.chip(s)->contents()[d] = device_byte(d);
    }
    for (std::uint32_t a = 0; a < 0x80000; ++a) parts.buffer.write_buffer_byte(a, device_byte(a / stride()));
  }
  static std::uint8_t device_byte(std::uint32_t d) { return static_cast<std::uint8_t>(0x10 + (d & 0x3F)); }
  [[nodiscard]] std::uint32_t stride() const { return static_cast<std::uint32_t>(parts.setup.buffer_stride); }
  // Runs `operation` with `typed` until its prompt waits again (or it
  // returns to the menu).
  void run(void (*operation)(OperationContext&), const std::string& typed) {
    keyboard.type(typed);
    try {
      operation(ctx);
    } catch (const test::ScriptExhausted&) {
    }
  }
  [[nodiscard]] std::string window_row(int row) { return text(row, 41, 38); }
  // Row `row` as it stood at each bell.
  std::vector<std::string> rows_at_bells(int row) {
    std::vector<std::string> rows;
    display.on_moment = [this, row, &rows] { rows.push_back(window_row(row)); };
    return rows;
  }
};

TEST(OperationWindows, TitlesBandsAndPrompts) {
  struct Case {
    void (*operation)(OperationContext&);
    const char* title;
    int band_right;
    const char* prompt;
  };
  const std::vector<Case> cases = {
      {run_program, "   PROGRAM :", 56, "Ready to program (Y/<CR>)?"},
      {run_auto, " AUTO : ", 52, "Ready to start (Y/<CR>)?"},
      {run_erase, "   ERASE :", 56, "Ready to erase (Y/<CR>)?"},
      {run_read, "   READ to buffer:", 62, "Ready to read (Y/1/2/3/4/<CR>)?"},
      {run_display, "   Display :", 56, "Ready to Display (Y/1/2/3/4/<CR>) ? "},
      {run_verify, "   VERIFY with buffer:", 66, "Ready to verify (Y/1/2/3/4/<CR>)?"},
      {run_compare, "   COMPARE :", 56, "Ready to compare (Y/1/2/3/4/<CR>)?"},
      {run_blank_check, "   BLANK CHECK device:", 66, "Ready to check (Y/1/2/3/4/<CR>)?"},
      {run_shuffle_read, "  Shuffle Read  : ", 62, "Ready to shuffle (Y/CR)? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ChecksRig rig;
    rig.run(c.operation, "");
    EXPECT_EQ(rig.text(10, 45, static_cast<int>(std::string(c.title).size())), c.title);
    EXPECT_EQ(rig.attr(10, 45), 0x1F);
    if (c.operation != run_shuffle_read) {
      EXPECT_EQ(rig.attr(10, c.band_right), 0x1F);
      EXPECT_EQ(rig.attr(10, c.band_right + 1), 0x3F);
    }
    EXPECT_EQ(rig.window_row(11), padded(c.prompt));
    EXPECT_EQ(rig.screen.cursor_row, 11);
    EXPECT_TRUE(rig.screen.cursor_visible());
  }
}

TEST(Read, ADigitReadsThatSocketIntoTheZoneAndLightsThePassLamp) {
  ChecksRig rig;
  for (std::uint32_t a = 0; a < 0x400; ++a) rig.parts.buffer.write_buffer_byte(a, 0);
  rig.sim.chip(1)->contents()[0x123] = 0xEE;
  const std::vector<std::string>& rows = rig.rows_at_bells(13);
  rig.run(run_read, "2");
  // Shown before the run, then at its bell.
  ASSERT_GE(rows.size(), 2U);
  EXPECT_EQ(rows[0], padded("Reading the device 2 "));
  EXPECT_EQ(rows[1], padded("#2 read OK !           "));
  EXPECT_EQ(rig.parts.setup.last_socket, 1);
  EXPECT_EQ(rig.parts.buffer.read_buffer_byte(0x123), 0xEE);
  EXPECT_EQ(rig.parts.buffer.read_buffer_byte(0x3FF), ChecksRig::device_byte(0x3FF));
  EXPECT_EQ(rig.parts.buffer.read_buffer_byte(0x400),
            ChecksRig::device_byte(0x400));  // past the zone: as it was
  EXPECT_TRUE(rig.sim.pass_lamp());
  EXPECT_EQ(rig.window_row(13), padded(""));  // the window is drawn again
  rig.expect_safe();
}

TEST(Read, YReadsTheLastSocketAndOtherKeysRedrawTheWindow) {
  ChecksRig rig;
  rig.parts.setup.last_socket = 2;
  const std::vector<std::string>& rows = rig.rows_at_bells(13);
  rig.run(run_read, "xy");
  ASSERT_GE(rows.size(), 2U);
  EXPECT_EQ(rows[1], padded("#3 read OK !           "));
}

TEST(Verify, EverySocketInUseAndTheFirstDifference) {
  ChecksRig rig(1);  // Split 2: sockets 1 and 2, socket 2 the odd bytes
  rig.parts.buffer.write_buffer_byte(2 * 0x10 + 1, 0x00);
  rig.run(run_verify, "y");
  EXPECT_EQ(rig.window_row(12), padded("Verify all devices now... "));
  EXPECT_EQ(rig.window_row(13), padded("#1 Verify OK ! "));
  EXPECT_EQ(rig.window_row(14), padded("#2 Verify error at 000010"));
  EXPECT_EQ(rig.attr(14, 65), 0x4F);
  EXPECT_EQ(rig.attr(14, 66), 0x3F);
  EXPECT_EQ(rig.window_row(15), padded(""));  // only two sockets in use
  EXPECT_EQ(rig.beeps(), 1 + 3);
}

TEST(Verify, ADigitVerifiesThatSocketAndRemembersIt) {
  ChecksRig rig;
  rig.run(run_verify, "3");
  EXPECT_EQ(rig.window_row(12), padded("Device #3 is verified OK !  "));
  EXPECT_EQ(rig.parts.setup.last_socket, 2);
  rig.sim.chip(3)->contents()[0x3FE] = 0;
  rig.run(run_verify, "4");
  EXPECT_EQ(rig.window_row(12), padded("Verify error in #4,at 0003FE  "));
  EXPECT_EQ(rig.attr(12, 68), 0x4F);
  EXPECT_EQ(rig.attr(12, 69), 0x3F);
}

TEST(Compare, ListsEveryDifferenceThreeToALine) {
  ChecksRig rig(1);  // Split 2, socket 2: device address 3 is buffer address 7
  for (const std::uint32_t d : {3U, 4U, 5U, 6U}) rig.parts.buffer.write_buffer_byte(2 * d + 1, 0xAA);
  rig.keyboard.type("2x");  // socket 2, then the key after the list
  run_compare(rig.ctx);     // back to the main menu
  EXPECT_EQ(rig.row_text(0), "Error at :");
  EXPECT_EQ(rig.row_text(1), "Press <ESC> to terminate display");
  EXPECT_EQ(rig.row_text(2), "--------------------------------");
  EXPECT_EQ(rig.row_text(3), "000003:13 - (000007:AA) , 000004:14 - (000009:AA) , 000005:15 - (00000B:AA) ,");
  EXPECT_EQ(rig.row_text(4), "000006:16 - (00000D:AA) ,");
  EXPECT_EQ(rig.row_text(6), "Press any key to back to main menu");
  EXPECT_EQ(rig.attr(0, 0), 0x3F);
  EXPECT_EQ(rig.beeps(), 3);
  EXPECT_EQ(rig.parts.setup.last_socket, 1);
  EXPECT_FALSE(rig.sim.pass_lamp());
  rig.expect_safe();
}

TEST(Compare, NoDifferenceIsAPassAndEscIsNot) {
  ChecksRig rig;
  rig.run(run_compare, "y");
  EXPECT_EQ(rig.window_row(14), padded("Compare ok"));
  EXPECT_TRUE(rig.sim.pass_lamp());
  // Stopped with ESC before its end: no pass.
  ChecksRig stopped;
  stopped.parts.setup.zone_buffer_end = 0xFFFF;
  stopped.keyboard.type("1");
  stopped.keyboard.arrive("\x1b");
  try {
    run_compare(stopped.ctx);
  } catch (const test::ScriptExhausted&) {
  }
  EXPECT_EQ(stopped.window_row(14), padded("Terminated by user"));
  EXPECT_FALSE(stopped.sim.pass_lamp());
  EXPECT_EQ(stopped.beeps(), 3);
}

TEST(BlankCheck, OneSocketOrEverySocketInUse) {
  ChecksRig rig(3);  // Divide 2: two sockets in use
  for (int s = 0; s < 4; ++s)
    std::fill(rig.sim.chip(s)->contents().begin(), rig.sim.chip(s)->contents().end(), 0xFF);
  rig.sim.chip(1)->contents()[0x1FFFF] = 0x7F;  // the last byte of the device
  rig.run(run_blank_check, "y");
  EXPECT_EQ(rig.text(21, 41, 34), " Press Y for checking all devices ");
  EXPECT_EQ(rig.window_row(13), padded("#1 Blank check OK ! "));
  EXPECT_EQ(rig.window_row(14), padded("#2 Blank check error at 01FFFF"));
  EXPECT_EQ(rig.attr(14, 70), 0x4F);
  EXPECT_EQ(rig.window_row(15), padded(""));
  rig.parts.setup.last_socket = 3;
  rig.run(run_blank_check, "3");
  EXPECT_EQ(rig.window_row(13), padded("Device #3 is OK !          "));
  EXPECT_EQ(rig.parts.setup.last_socket, 3);  // a digit does not change it
  rig.expect_safe();
}

TEST(MissingChip, ReadsFFSoVerifyFailsAtTheFirstOtherByteAndBlankCheckPasses) {
  // The card cannot tell an empty socket from a blank chip.
  ChecksRig rig;
  rig.sim.insert(2, nullptr);
  for (std::uint32_t a = 0; a < 0x10; ++a) rig.parts.buffer.write_buffer_byte(a, 0xFF);
  rig.run(run_verify, "3");
  EXPECT_EQ(rig.window_row(12), padded("Verify error in #3,at 000010  "));
  rig.run(run_blank_check, "3");
  EXPECT_EQ(rig.window_row(13), padded("Device #3 is OK !          "));
  rig.expect_safe();
}

TEST(BlankCheck, FromTheZonesDeviceStartToTheDevicesEnd) {
  ChecksRig rig;
  rig.sim.insert(0, &rig.parts.catalogue.device(0, 0));
  rig.sim.chip(0)->contents()[0xFFF] = 0;  // below the start: not looked at
  rig.parts.setup.zone_device_start = 0x1000;
  QuietObserver quiet;
  const SocketCheck check = blank_check_socket(rig.ctx, 0, quiet);
  EXPECT_EQ(check.result, 0);
  EXPECT_EQ(check.fail_address, 0x20000U);  // one past the last address tested
}

TEST(Display, TheDumpOfAnErasedDevice) {
  ChecksRig rig;
  rig.sim.insert(0, &rig.parts.catalogue.device(0, 0));
  rig.parts.setup.zone_buffer_end = 0x2F;  // three lines
  rig.keyboard.type("1");
  rig.keyboard.arrive("x");  // the key at the end (one during the dump would be dropped)
  run_display(rig.ctx);
  EXPECT_EQ(rig.row_text(0), "Press <ESC> to stop displaying device #1");
  const std::string erased = "FF FF FF FF FF FF FF FF --FF FF FF FF FF FF FF FF ................";
  EXPECT_EQ(rig.row_text(2), "000000  " + erased);
  EXPECT_EQ(rig.row_text(4), "000020  " + erased);
  EXPECT_EQ(rig.row_text(5), "Press any key to continue");
  EXPECT_EQ(rig.attr(3, 10), 0x3F);
  rig.expect_safe();
}

TEST(Display, EscEndsTheDumpAfterItsLine) {
  ChecksRig rig;
  rig.parts.setup.zone_buffer_end = 0x27F;  // 40 lines
  rig.keyboard.type("1");
  rig.keyboard.arrive("\x1b");  // comes while the dump runs
  rig.keyboard.arrive("x");     // the key at the end
  run_display(rig.ctx);
  bool last_line = false;
  bool asked = false;
  for (int row = 0; row < 25; ++row) {
    last_line = last_line || rig.row_text(row).rfind("000270", 0) == 0;
    asked = asked || rig.row_text(row) == "Press any key to continue";
  }
  EXPECT_FALSE(last_line);
  EXPECT_TRUE(asked);
  rig.expect_safe();
}

TEST(Display, LinesForTheZone) {
  struct Case {
    std::uint32_t start, end;
    std::int16_t stride;
    std::uint32_t lines;
  };
  const std::vector<Case> cases = {
      {0, 0x1FFFF, 1, 0x2000},  // a 128 KB device in Normal mode
      {0, 0x3FFFF, 2, 0x2000},  // Even mode: the whole device, not twice
      {0x8, 0x27, 1, 3},        // counted from the start cut down to 16
      {0x200, 0x100, 1, 0},     // an empty zone shows no lines
  };
  for (const Case& c : cases) {
    job::SetupState setup;
    setup.zone_buffer_start = c.start;
    setup.zone_buffer_end = c.end;
    setup.buffer_stride = c.stride;
    EXPECT_EQ(display_line_count(setup), c.lines) << std::hex << c.start << "-" << c.end;
  }
}

TEST(ShuffleRead, ReadsTheGroupsBackAndShowsTheLastAddress) {
  ChecksRig rig(2);  // Split 4
  for (std::uint32_t a = 0; a < 0x1000; ++a) rig.parts.buffer.write_buffer_byte(a, 0);
  rig.sim.chip(2)->contents()[5] = 0xC3;
  rig.run(run_shuffle_read, "y");
  EXPECT_EQ(rig.text(22, 72, 6), "0003FF");
  EXPECT_EQ(rig.window_row(13), padded("read OK !"));
  EXPECT_EQ(rig.parts.buffer.read_buffer_byte(4 * 5 + 2), 0xC3);
  EXPECT_EQ(rig.parts.buffer.read_buffer_byte(4 * 5 + 1), ChecksRig::device_byte(5));
  EXPECT_FALSE(rig.sim.pass_lamp());
  rig.expect_safe();
}

}  // namespace
}  // namespace kordex::ops
