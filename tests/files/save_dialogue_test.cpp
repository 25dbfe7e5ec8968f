// The SAVE window driven by keys, and the binary writer under it: the bytes
// of a range in the file, the default range per mapping mode, the refused
// addresses, the override question, and the files that cannot be written.
#include "files/save_dialogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "files/binary_saver.h"
#include "support/screen_parts.h"

namespace kordex::files {
namespace {

constexpr std::uint32_t test_buffer_end = 0xFFFF;

std::uint8_t pattern(std::uint32_t address) {
  return static_cast<std::uint8_t>(address * 7 + (address >> 8) + 3);
}

std::string expected_bytes(std::uint32_t start, std::uint32_t end) {
  std::string s;
  for (std::uint32_t a = start; a <= end; ++a) s.push_back(static_cast<char>(pattern(a)));
  return s;
}

struct SaveWindow : ::testing::Test {
  test::HostRig rig;
  test::ScreenParts p{rig};
  hw::Card card{p.setup, rig.bus, p.delays};
  SaveDialogue dialogue{p.setup, p.buffer, card, p.console, rig.drives, p.delays};

  void SetUp() override {
    p.start();
    p.buffer.set_buffer_end(test_buffer_end);
    for (std::uint32_t a = 0; a <= test_buffer_end; ++a) p.buffer.write_buffer_byte(a, pattern(a));
    p.setup.zone_buffer_start = 0;
    p.setup.zone_buffer_end = 0x7FF;
    p.setup.mapping_mode = 0;
  }
  // Runs the window until it waits for a key the script does not hold.
  void run_until_waiting() { EXPECT_THROW(dialogue.save_buffer_dialogue(), test::ScriptExhausted); }
  [[nodiscard]] std::string row(int r) const {
    std::string s = rig.text(r, 41, 38);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(SaveWindow, WritesExactlyTheRangeInBlocks) {
  struct Case {
    const char* start;
    const char* end;
    std::uint32_t first, last;
  } cases[] = {
      {"123", "123", 0x123, 0x123},               // one byte
      {"200", "3FF", 0x200, 0x3FF},               // one whole block
      {"200", "400", 0x200, 0x400},               // and a block of one byte
      {"FF00", "FFFF", 0xFF00, test_buffer_end},  // up to the end of the buffer
      {"0", "5A3F", 0, 0x5A3F},                   // many blocks and a part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    rig.keyboard.type(std::string("OUT.BIN\r") + c.start + "\r" + c.end + "\r");
    rig.display.bells = 0;
    run_until_waiting();
    EXPECT_EQ(row(15), "Ok !");
    EXPECT_EQ(row(20), "Press any key to continue");
    EXPECT_EQ(row(21), "Or press <CR> to back to main menu");
    EXPECT_EQ(rig.read_file("OUT.BIN"), expected_bytes(c.first, c.last));
    std::filesystem::remove(rig.dir() / "OUT.BIN");
  }
}

TEST_F(SaveWindow, EmptyAnswersTakeTheZoneAndTheModesEnd) {
  struct Case {
    std::int16_t mode;
    std::uint32_t end;
  } cases[] = {{0, 0x7FF},  {1, 0x7FF}, {2, 0x7FF}, {3, 0xFFF},
               {4, 0x1FFF}, {5, 0x7FF}, {6, 0x7FF}, {7, 0xFFF}};
  for (const Case& c : cases) {
    p.setup.mapping_mode = c.mode;
    EXPECT_EQ(default_save_end(p.setup), c.end) << "mode " << c.mode;
  }
  p.setup.mapping_mode = 4;
  p.setup.zone_buffer_start = 0x10;
  rig.keyboard.type("DIV4.BIN\r\r\r");
  run_until_waiting();
  EXPECT_EQ(row(11), "File name: DIV4.BIN");
  EXPECT_EQ(row(12), "Start address[000010]: 000010");
  EXPECT_EQ(row(13), "End address[001FFF]: 001FFF");
  EXPECT_EQ(rig.read_file("DIV4.BIN"), expected_bytes(0x10, 0x1FFF));
}

TEST_F(SaveWindow, RefusedAddressesAreAskedAgain) {
  struct Case {
    const char* keys;
    std::int16_t mode;
    int row;  // of the message, and of the question asked again above it
    const char* message;
    const char* asked_again;
  } cases[] = {
      {"R.BIN\r10000\r", 0, 13, "Out of range ?", "Start address[000000]:"},
      {"R.BIN\r100\r10000\r", 0, 14, "Out of range ?", "End address[0007FF]:"},
      {"R.BIN\r100\rFF\r", 0, 14, "End addr. less then start addr. ?", "End address[0007FF]:"},
      // A default end beyond the buffer is refused as a typed one is.
      {"R.BIN\r\r\r", 4, 14, "Out of range ?", "End address[01FFFF]:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    p.setup.mapping_mode = c.mode;
    p.setup.zone_buffer_end = c.mode == 4 ? 0x7FFF : 0x7FF;
    rig.display.bells = 0;
    std::string shown;
    rig.display.on_moment = [&] {
      if (rig.display.bells == 1) shown = row(c.row);
    };
    rig.keyboard.type(c.keys);
    run_until_waiting();
    EXPECT_EQ(shown, c.message);
    EXPECT_EQ(rig.beeps(), 3);
    EXPECT_EQ(row(c.row - 1), c.asked_again);
    EXPECT_EQ(row(c.row), "");
    EXPECT_FALSE(rig.file_exists("R.BIN"));
  }
}

TEST_F(SaveWindow, AnExistingFileIsReplacedOnlyWhenTheOperatorAgrees) {
  rig.write_file("OLD.BIN", "keep me");
  // N (after a key that is no answer) keeps the file and asks for a name
  // again.
  rig.keyboard.type("OLD.BIN\r0\r3\r");
  run_until_waiting();
  EXPECT_EQ(row(14), "FILE EXISTED! OVERRIDE(Y/N)?");
  rig.keyboard.type("OLD.BIN\r0\r3\rxn");
  run_until_waiting();
  EXPECT_EQ(rig.read_file("OLD.BIN"), "keep me");
  EXPECT_EQ(row(11), "File name:");
  EXPECT_EQ(row(12), "");
  EXPECT_EQ(rig.beeps(), 0);

  // Lower-case y replaces it: created anew, so shorter than before.
  rig.keyboard.type("old.bin\r0\r3\ry");
  run_until_waiting();
  EXPECT_EQ(row(14), "Saving now...");
  EXPECT_EQ(row(15), "Ok !");
  EXPECT_EQ(rig.read_file("OLD.BIN"), expected_bytes(0, 3));
}

TEST_F(SaveWindow, AnyKeyButEnterStartsANewSave) {
  rig.keyboard.type("A.BIN\r\r\r ");
  run_until_waiting();
  EXPECT_EQ(row(11), "File name:");
  EXPECT_EQ(row(15), "");
  EXPECT_EQ(rig.attr(15, 41), 0x3F);
  // Enter leaves: the window cleared to the screen's grey.
  rig.keyboard.type("B.BIN\r\r\r\r");
  dialogue.save_buffer_dialogue();
  EXPECT_TRUE(rig.keyboard.empty());
  EXPECT_EQ(rig.read_file("A.BIN"), expected_bytes(0, 0x7FF));
  EXPECT_EQ(rig.read_file("B.BIN"), expected_bytes(0, 0x7FF));
  EXPECT_EQ(rig.text(10, 40, 40), std::string(40, ' '));
  EXPECT_EQ(rig.attr(15, 41), 0x7F);
}

TEST_F(SaveWindow, FilesThatCannotBeWrittenAreADiskWriteError) {
  ASSERT_EQ(mkfifo((rig.dir() / "PIPE").c_str(), 0600), 0);
  std::filesystem::create_directory(rig.dir() / "SUB");
  struct Case {
    const char* name;
    const char* answer;  // to the override question
  } cases[] = {
      {"/dev/full", "y"},  // every write fails: the device is full
      {"PIPE", "y"},       // a FIFO nobody reads: fails at once, never waits
      {"SUB", "y"},        // a directory
      {"Q:X.BIN", ""},     // a drive that is not mapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.display.bells = 0;
    rig.keyboard.type(std::string(c.name) + "\r0\r7FF\r" + c.answer);
    run_until_waiting();
    EXPECT_EQ(row(15), "Disk write error !");
    EXPECT_EQ(rig.attr(15, 41), 0x4F);
    EXPECT_EQ(rig.attr(15, 58), 0x4F);
    EXPECT_EQ(rig.beeps(), 3);
    // Leaving gives rows 13 to 15 the window's colour back.
    rig.keyboard.type("\r");
    dialogue.save_buffer_dialogue();
  }
}

TEST_F(SaveWindow, EscapeAnEmptyNameOrALeadingSpaceLeavesWithoutWriting) {
  for (const char* keys : {"\x1b", "\r", " X.BIN\r", "X.BIN\r\x1b", "X.BIN\r0\r\x1b"}) {
    rig.keyboard.type(keys);
    dialogue.save_buffer_dialogue();
    EXPECT_TRUE(rig.keyboard.empty());
    EXPECT_FALSE(rig.file_exists("X.BIN")) << keys;
    EXPECT_FALSE(rig.file_exists(" X.BIN"));
    EXPECT_EQ(rig.attr(12, 41), 0x7F);
  }
}

TEST(SaveFilePath, NamesThroughTheDriveTable) {
  test::HostRig rig;
  std::filesystem::create_directories(rig.dir() / "Work" / "sub");
  rig.drives.change_directory("\\WORK");
  const std::filesystem::path work = rig.dir() / "Work";
  struct Case {
    const char* typed;
    std::optional<std::filesystem::path> host;
  } cases[] = {
      {"OUT.BIN", work / "OUT.BIN"},
      {"SUB\\A.BIN", work / "sub" / "A.BIN"},
      {"\\A.BIN", rig.dir() / "A.BIN"},
      {"C:A.BIN", work / "A.BIN"},
      {"c:\\work\\SUB\\A.BIN", work / "sub" / "A.BIN"},
      {"sub/a.bin", work / "sub/a.bin"},
      {"/tmp/a.bin", "/tmp/a.bin"},
      {"Q:A.BIN", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(save_file_path(rig.drives, c.typed), c.host) << c.typed;
}

}  // namespace
}  // namespace kordex::files
