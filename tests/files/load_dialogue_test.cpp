// The LOAD dialogue: names typed or chosen, the three formats with their
// offsets and fill, what the window reports, the history it keeps, and the
// loop to the next name.
#include "files/load_dialogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/screen_parts.h"

namespace kordex::files {
namespace {

constexpr std::uint8_t scan_down = 0x50;

class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    parts.start();
    for (std::uint32_t a = 0; a < 0x40; ++a) parts.buffer.write_buffer_byte(a, 0x5A);
  }
  // Runs the dialogue over `keys`; true when it returned to the main menu,
  // false when it waited for a key the script did not hold.
  bool run(std::string_view keys) {
    rig.keyboard.type(keys);
    try {
      dialogue.load_file_dialogue();
    } catch (const test::ScriptExhausted&) {
      return false;
    }
    return true;
  }
  [[nodiscard]] std::string row(int r) const {
    std::string text = rig.text(r, 41, 38);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  void fs_mkdir() const { std::filesystem::create_directory(rig.dir() / "adir"); }
  std::uint8_t byte(std::uint32_t a) { return parts.buffer.read_buffer_byte(a); }

  test::HostRig rig;
  test::ScreenParts parts{rig};
  std::string mask = "*.*";
  mapping::TargetZone zone{parts.setup, parts.buffer, parts.console, parts.catalogue};
  FileBrowser browser{parts.console, rig.drives, mask};
  LoadHistory history;
  LoadDialogue dialogue{parts.setup, parts.buffer, parts.console, rig.drives, zone, browser, history};
};

TEST_F(Load, LoadsAnIntelHexFileWithTheFillAndRecordsIt) {
  rig.write_file("prog.hex", ":0400100001020304E2\n:00000001FF\n");
  const int beeps = rig.beeps();
  EXPECT_FALSE(run("prog.hex\ri\r2"));
  EXPECT_EQ(rig.text(13, 52, 8), "prog.hex");
  EXPECT_EQ(row(14), "<B>in,<I>ntel HEX,<M>otorola S HEX : I");
  EXPECT_EQ(row(15), "File start seg.[0000] : 0");
  EXPECT_EQ(row(16), "Loading...");
  EXPECT_EQ(row(17), "Ok !   END ADDR. :  13");
  EXPECT_EQ(row(18), "");
  EXPECT_EQ(row(20), "Press any key to continue");
  EXPECT_EQ(row(21), "Or press <CR> to back to main menu");
  EXPECT_EQ(rig.beeps(), beeps + 1);
  EXPECT_EQ(byte(0x0F), 0xFF);  // filled
  EXPECT_EQ(byte(0x10), 0x01);
  EXPECT_EQ(byte(0x13), 0x04);
  EXPECT_EQ(byte(0x14), 0xFF);
  EXPECT_EQ(history.load_history[0].name, "prog.hex");
  EXPECT_EQ(history.load_history[0].end, 0x13u);
  EXPECT_EQ(history.load_history_next, 1);
  EXPECT_EQ(parts.setup.zone_sums_stale, 0);  // the sums follow the load
}

TEST_F(Load, LoadsBinaryAndMotorolaFilesAtTheirOffsets) {
  rig.write_file("img.bin", "\x11\x22\x33");
  std::filesystem::create_directory(rig.dir() / "Sub");
  rig.write_file("Sub/code.s19", "S1060020AABBCCD1\nS9030000FC\n");
  EXPECT_FALSE(run("IMG.BIN\rb8\r"));  // the name matched without regard to case
  EXPECT_EQ(row(15), "Load address [00000]: 8");
  EXPECT_EQ(row(17), "Ok !   END ADDR. :  A");
  EXPECT_EQ(byte(8), 0x11);
  EXPECT_EQ(byte(10), 0x33);
  EXPECT_EQ(byte(11), 0x5A);
  // The next name starts with the key that leaves the results; a host path
  // with '/' is taken from the browsed directory.
  EXPECT_FALSE(run("IMG.BIN\rb8\rSub/code.s19\rm10\r3"));
  EXPECT_EQ(row(14), "<B>in,<I>ntel HEX,<M>otorola S HEX : M");
  EXPECT_EQ(rig.text(13, 52, 13), "Sub/code.s19 ");
  EXPECT_EQ(row(17), "Ok !   END ADDR. :  12");
  EXPECT_EQ(byte(0x10), 0xAA);
  EXPECT_EQ(byte(0x12), 0xCC);
  EXPECT_EQ(byte(0x0F), 0x5A);  // don't care: left alone
  EXPECT_EQ(history.load_history[0].start, 8u);
  EXPECT_EQ(history.load_history[1].name, "IMG.BIN");
  EXPECT_EQ(history.load_history[2].name, "Sub/code.s19");
  EXPECT_EQ(history.load_history[2].start, 0u);
  EXPECT_EQ(history.load_history_next, 3);
}

TEST_F(Load, RefusalsAndFailuresLeaveTheBufferAndTheHistoryAlone) {
  const std::uint32_t end = parts.setup.buffer_end;
  char too_far[16];
  std::snprintf(too_far, sizeof too_far, "%X", end + 1);
  rig.write_file("a.bin", "\x01");
  int beeps = rig.beeps();
  EXPECT_TRUE(run(std::string("a.bin\rB") + too_far + "\r"));
  EXPECT_EQ(row(16), "Out of range !");
  EXPECT_EQ(rig.attr(16, 41), 0x4F);
  EXPECT_EQ(rig.beeps(), beeps + 3);

  fs_mkdir();
  beeps = rig.beeps();
  for (const char* name : {"missing.hex", "adir", "Q:\\x.hex"}) {
    EXPECT_FALSE(run(std::string(name) + "\rI\r1")) << name;
    EXPECT_EQ(row(17), "FILE NOT FOUND !") << name;
    EXPECT_EQ(byte(0), 0x5A) << name;  // no fill without a file
  }
  EXPECT_EQ(rig.beeps(), beeps + 9);
  EXPECT_EQ(history.load_history_next, 0);
}

TEST_F(Load, ABinaryLongerThanTheRoomLoadsWhatFits) {
  const std::uint32_t end = parts.setup.buffer_end;
  rig.write_file("big.bin", "\x01\x02\x03\x04");
  char at[16];
  std::snprintf(at, sizeof at, "%X", end - 1);
  EXPECT_FALSE(run(std::string("big.bin\rb") + at + "\r"));
  char expected[40];
  std::snprintf(expected, sizeof expected, "Ok !   END ADDR. :  %X", end);
  EXPECT_EQ(row(17), expected);
  EXPECT_EQ(row(18), "BUFFER IS NOT ENOUGH !");
  EXPECT_EQ(byte(end), 0x02);
}

TEST_F(Load, WarnsOfOutOfRangeDataAndOfBadChecksums) {
  // Segment 0 below the file start segment 1: out of range; a wrong checksum.
  rig.write_file("w.hex", ":0100000011EF\n:0100100022CD\n:00000001FF\n");
  EXPECT_FALSE(run("w.hex\rI1\r1"));
  EXPECT_EQ(row(18), "Warnning :");
  EXPECT_EQ(rig.attr(18, 50), 0x4F);
  EXPECT_EQ(rig.text(19, 42, 33), "Some HEX codes are out of range !");
  EXPECT_EQ(rig.attr(19, 74), 0x4F);
  EXPECT_EQ(rig.text(20, 42, 33), "Some records have bad checksums !");
  EXPECT_EQ(row(21), "Or press <CR> to back to main menu");
  EXPECT_EQ(byte(0), 0x22);

  rig.write_file("c.hex", ":0100000011EF\n:00000001FF\n");
  EXPECT_FALSE(run("c.hex\rI\r1"));
  EXPECT_EQ(rig.text(19, 42, 33), "Some records have bad checksums !");
  EXPECT_EQ(row(20), "Press any key to continue");
}

TEST_F(Load, NameEntryKeys) {
  // A 26th character is ignored without a sound, a control character rings,
  // Backspace takes the last one back, Enter on an empty name leaves.
  const int beeps = rig.beeps();
  EXPECT_FALSE(run("ABCDEFGHIJKLMNOPQRSTUVWXYZ\x01\b"));
  EXPECT_EQ(rig.beeps(), beeps + 1);
  EXPECT_EQ(rig.text(13, 52, 26), "ABCDEFGHIJKLMNOPQRSTUVWX  ");
  EXPECT_TRUE(run("\r"));
  EXPECT_TRUE(run("ab\x1b"));
}

TEST_F(Load, AFileChosenInTheBrowserIsLoadedUnderItsWholeName) {
  rig.write_file("a_name_longer_than_the_field.bin", "\x77");
  fs_mkdir();
  rig.keyboard.type("\t");
  rig.keyboard.type_key(test::extended_key(scan_down));
  rig.keyboard.type_key(test::extended_key(scan_down));
  rig.keyboard.type_key(test::extended_key(scan_down));
  EXPECT_FALSE(run("\rB\r"));
  EXPECT_EQ(rig.text(13, 52, 27), "a_name_longer_than_the_fi~ ");
  EXPECT_EQ(row(17), "Ok !   END ADDR. :  0");
  EXPECT_EQ(byte(0), 0x77);
  EXPECT_EQ(history.load_history[0].name, "a_name_longer_than_the_field.bin");
  EXPECT_EQ(rig.text(23, 0, 21), "Command:Tab Esc Enter");
  // Tab from the browser keeps the name typed; Esc there leaves.
  EXPECT_FALSE(run("xy\t\t"));
  EXPECT_EQ(rig.text(13, 52, 3), "xy ");
  EXPECT_TRUE(run("\t\x1b"));
}

TEST_F(Load, TheWindowWithTheKeyboardHasTheDoubleFrame) {
  constexpr std::uint8_t single_corner = 0xDA;
  constexpr std::uint8_t double_corner = 0xC9;
  EXPECT_FALSE(run("\t"));  // in the browser
  EXPECT_EQ(rig.ch(0, 0), double_corner);
  EXPECT_EQ(rig.ch(12, 40), single_corner);
  EXPECT_EQ(rig.text(23, 0, 30), "Command:Tab PgUp PgDn Up Down ");
  EXPECT_FALSE(run("\t\t"));  // back at the name
  EXPECT_EQ(rig.ch(0, 0), single_corner);
  EXPECT_EQ(rig.ch(12, 40), double_corner);
  EXPECT_EQ(rig.row_text(23), "Command:Tab Esc Enter");
  EXPECT_EQ(rig.text(12, 43, 9), "  LOAD : ");
}

}  // namespace
}  // namespace kordex::files
