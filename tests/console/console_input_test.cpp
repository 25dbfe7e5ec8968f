// Keyboard input: the DOS and BIOS paths with pending and arriving keys,
// push-back, line input and beeps.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "console/console.h"
#include "job/delays.h"
#include "support/host_rig.h"

namespace kordex::console {
namespace {

using host::scan::down;
using host::scan::f1;
using host::scan::up;
using test::ascii_key;
using test::extended_key;

// Each test works on a fresh rig. The members are built in the order they are declared, and delays
// and con take references into the rig, so rig has to stay first. Keys queued with the type calls
// are pending before the console reads, while those queued with the arrive calls come in during
// its wait; several results turn on that difference. What the console did is read back from return
// values, con.state and the rig's screen, beep and tick counts.
class ConsoleInput : public ::testing::Test {
 protected:
  test::HostRig rig;
  job::Delays delays{rig.ticks};
  Console con{rig.host, delays};
};

TEST_F(ConsoleInput, GetKeySkipsExtendedKeysPendingOrArriving) {
  rig.keyboard.type_key(extended_key(up));
  rig.keyboard.type("a");
  EXPECT_EQ(con.get_key(), 'a');
  rig.keyboard.arrive_key(extended_key(f1));
  rig.keyboard.arrive("b");
  EXPECT_EQ(con.get_key(), 'b');
  EXPECT_TRUE(rig.keyboard.empty());
}

TEST_F(ConsoleInput, GetKeyOrScanGivesTheScanCodeOfAKeyArrivingWhileItWaits) {
  rig.keyboard.arrive_key(extended_key(up));
  EXPECT_EQ(con.get_key_or_scan(), 0x48);
  rig.keyboard.arrive_key(extended_key(down));
  EXPECT_EQ(con.get_key_or_scan(), 0x50);
  // Typed ahead, the same key goes the DOS way and is dropped.
  rig.keyboard.type_key(extended_key(up));
  rig.keyboard.type("x");
  // The typed-ahead Up gives no result of its own; the same call goes on to the x behind it.
  EXPECT_EQ(con.get_key_or_scan(), 'x');
  // A capital H is the same code as Up.
  rig.keyboard.arrive("H");
  EXPECT_EQ(con.get_key_or_scan(), 0x48);
}

TEST_F(ConsoleInput, PushedBackKeyComesFirst) {
  con.unget_key('y');
  EXPECT_EQ(con.state.key_pushed_back, 1);
  rig.keyboard.type("z");
  // The z is already pending here, so y coming out first shows that push-back is served before the
  // keyboard queue.
  EXPECT_EQ(con.get_key(), 'y');
  EXPECT_EQ(con.get_key(), 'z');
}

TEST_F(ConsoleInput, BiosPathReportsScanCodesAndTreatsCtrlCAsAKey) {
  rig.keyboard.type_key(extended_key(f1));
  rig.keyboard.type("\x03");
  // Starts at a value other than 0, so the 0 expected for the extended key must have been written
  // by the call.
  std::uint8_t ch = 0xFF;
  std::uint8_t scan = 0;
  EXPECT_EQ(con.key_waiting(), 1);
  con.read_key_scan(ch, scan);
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(scan, 0x3B);
  con.read_key_scan(ch, scan);
  EXPECT_EQ(ch, 0x03);
  EXPECT_EQ(scan, 0x2E);
  EXPECT_EQ(con.key_waiting(), 0);
}

TEST_F(ConsoleInput, CtrlCOnTheDosPathIsCtrlBreak) {
  int breaks = 0;
  rig.host.break_vector = [&] {
    ++breaks;
    rig.exit_seam.exit(0);
  };
  rig.keyboard.type("\x03");
  // The handler leaves through the exit seam, so get_key does not return; the status shows that it
  // left, and breaks shows that it ran once.
  EXPECT_EQ(rig.exit_status_of([&] { con.get_key(); }), 0);
  EXPECT_EQ(breaks, 1);
}

TEST_F(ConsoleInput, SignalArrivingAtAnIdleReadIsActedOnAtOnce) {
  int breaks = 0;
  rig.host.break_vector = [&] {
    ++breaks;
    rig.exit_seam.exit(0);
  };
  rig.keyboard.arrive_signal(SIGTERM);
  rig.keyboard.arrive("k");  // never read
  EXPECT_EQ(rig.exit_status_of([&] { con.get_key(); }), 0);
  EXPECT_EQ(breaks, 1);
  EXPECT_FALSE(rig.keyboard.empty());
}

TEST_F(ConsoleInput, ReadLineWithSizeThree) {
  con.set_cursor(10, 0);
  rig.keyboard.type("abc\b\r");
  char line[3] = {'?', '?', '?'};
  // Size three holds two characters and the terminator: a and b are stored, c is refused with a
  // beep, the backspace removes b, and CR ends the line with length 1.
  EXPECT_EQ(con.read_line(line), 1);
  EXPECT_STREQ(line, "a");
  EXPECT_EQ(rig.beeps(), 1);  // the third character
  EXPECT_EQ(rig.text(10, 0, 3), "a  ");
  EXPECT_EQ(con.state.console_column, 1);
}

TEST_F(ConsoleInput, ReadLineEscapeWinsWhateverWasTyped) {
  rig.keyboard.type("ab\x1b");
  char line[3] = {};
  // The a and b already fill the buffer, yet Esc is still accepted and replaces them as a line of
  // length 1.
  EXPECT_EQ(con.read_line(line), 1);
  EXPECT_EQ(line[0], '\x1b');
  EXPECT_EQ(line[1], '\0');
}

TEST_F(ConsoleInput, ReadLineIgnoresControlCharactersAndExtendedKeys) {
  con.set_cursor(0, 0);
  rig.keyboard.type("1\n\t");
  rig.keyboard.type_key(extended_key(up));
  rig.keyboard.type("\b\b2\r");
  char line[8] = {};
  // Had LF or Tab been stored, the two backspaces would remove those and leave "12". Instead the
  // first removes the 1 and the second finds an empty line and does nothing, without a beep.
  EXPECT_EQ(con.read_line(line), 1);
  EXPECT_STREQ(line, "2");
  EXPECT_EQ(rig.text(0, 0, 2), "2 ");
  EXPECT_EQ(rig.beeps(), 0);
}

TEST_F(ConsoleInput, BeepThreeRingsThriceWith63MillisecondPauses) {
  rig.ticks.advance_us(0);
  const auto before = rig.ticks.reads();
  con.beep_three();
  EXPECT_EQ(rig.beeps(), 3);
  // Built-in table: 1 ms is 9 units, so each pause reads 63 x 8 units.
  EXPECT_EQ(rig.ticks.reads() - before, 3U * 63U * 8U);
}

}  // namespace
}  // namespace kordex::console
