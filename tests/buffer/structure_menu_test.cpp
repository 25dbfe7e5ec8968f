// The "Modify buffer structure" window driven by keys.
#include "buffer/structure_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/screen_parts.h"

namespace kordex::buffer {
namespace {
namespace fs = std::filesystem;

class StructureWindow : public ::testing::Test {
 protected:
  test::HostRig rig;
  test::ScreenParts p{rig};
  int size_lines_shown = 0;
  // The first callback does the real derivation of the job parameters; the second merely counts
  // its calls, since the main screen's lines are not part of this fixture.
  StructureMenu structure_menu{p.setup,
                               p.buffer,
                               p.console,
                               p.delays,
                               [this] { p.derive_job_parameters(); },
                               [this] { ++size_lines_shown; }};

  void SetUp() override {
    rig.drives.free_space = [](const fs::path&) -> std::uint64_t { return 300 * 1024; };  // 256 KB files
    p.start();
  }
  // Runs the window until ESC (appended to the keys).
  void run(const char* keys) {
    rig.keyboard.type(keys);
    rig.keyboard.type("\x1b");
    structure_menu.buffer_structure_menu();
  }
  // The line with the markers. ESC leaves it rewritten without the
  // highlight, as every key does before it is looked at.
  [[nodiscard]] int highlighted_line() const {
    // The markers stand in columns 50 and 67 of rows 12 to 16. The search goes on after a hit so
    // that a second marked line is reported; -1 means there is none.
    int found = -1;
    for (int i = 0; i < 5; ++i) {
      if (rig.ch(12 + i, 50) == '>' && rig.ch(12 + i, 67) == '<') {
        EXPECT_EQ(found, -1) << "two lines highlighted";
        found = i;
      }
    }
    return found;
  }
};

TEST_F(StructureWindow, FrameAndLines) {
  run("");
  const std::vector<std::pair<int, std::string>> lines = {
      {10, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4 Modify buffer structure \xC4"},
      {12, "\xB3         > 0. PC MEMORY   <"},
      {13, "\xB3           1. C:\\BUFF.TMP"},
      {16, "\xB3           4. F:\\BUFF.TMP"},
      {21, "\xB3          Select number: 0"},
      {22, "\xB3       <ESC> Back to main menu."},
  };
  for (const auto& [row, text] : lines)
    EXPECT_EQ(rig.text(row, 40, static_cast<int>(text.size())), text) << row;
  EXPECT_EQ(rig.attr(10, 47), 31);
  // The corner is in column 40 and six line characters follow it, so 46 still has the frame's
  // attribute while 47 is the first cell of the title.
  EXPECT_EQ(rig.attr(10, 46), 63);
  EXPECT_EQ(rig.attr(13, 52), 63);
  EXPECT_EQ(highlighted_line(), 0);
  EXPECT_EQ(rig.attr(12, 50), 63);  // after ESC
  // Without an ESC the script runs out while the window waits, and the exception leaves the screen
  // as it looks during that wait, highlight included.
  rig.keyboard.type("2");
  EXPECT_THROW(structure_menu.buffer_structure_menu(), test::ScriptExhausted);  // stops at its next wait
  EXPECT_EQ(rig.attr(14, 50), 79);  // highlighted while waiting for the next key
  EXPECT_EQ(rig.attr(12, 50), 63);
}

TEST_F(StructureWindow, EnterOnTheCurrentStructureOnlyBeeps) {
  // Enter on the structure already in use opens nothing, so the beep is its whole effect.
  run("\r");
  EXPECT_EQ(rig.beeps(), 1);
  EXPECT_EQ(p.setup.buffer_structure, 0);
  EXPECT_EQ(p.setup.buffer_modified, 0);
}

TEST_F(StructureWindow, ArrowsWrapAndDigitsMoveWithoutApplying) {
  rig.keyboard.arrive_key(test::extended_key(host::scan::up));
  run("");
  EXPECT_EQ(highlighted_line(), 4);
  rig.keyboard.arrive_key(test::extended_key(host::scan::up));  // the window starts on the current line
  rig.keyboard.arrive_key(test::extended_key(host::scan::down));
  rig.keyboard.arrive_key(test::extended_key(host::scan::down));
  run("");
  EXPECT_EQ(highlighted_line(), 1);
  run("3");
  EXPECT_EQ(highlighted_line(), 3);
  // The digit after "Select number: " follows the highlight, but without Enter the structure stays
  // 0 and no file is made.
  EXPECT_EQ(rig.ch(21, 66), '3');
  EXPECT_EQ(p.setup.buffer_structure, 0);
  EXPECT_FALSE(rig.file_exists("BUFF.TMP"));
}

// The arrows have the scan codes 48h and 50h, which are also the ASCII codes of H and P; lower
// case h and p are 68h and 70h and do not match. P, P, H goes 1, 2, 1.
TEST_F(StructureWindow, CapitalHAndPMoveLikeTheArrowsButNotLowerCase) {
  rig.keyboard.arrive("P");
  rig.keyboard.arrive("P");
  rig.keyboard.arrive("H");
  run("");
  EXPECT_EQ(highlighted_line(), 1);
  rig.keyboard.arrive("p");
  rig.keyboard.arrive("h");
  run("");
  EXPECT_EQ(highlighted_line(), 0);
}

TEST_F(StructureWindow, ChoosingCCreatesItsFileAndResetsTheZone) {
  // Start address and sums are given values other than zero so that the reset can be seen.
  p.setup.zone_buffer_start = 0x100;
  p.setup.zone_sums = {1, 2, 3, 4};
  run("1\r");
  EXPECT_EQ(p.setup.buffer_structure, 1);
  EXPECT_EQ(p.setup.buffer_sizes[1], 256U * 1024);
  EXPECT_EQ(p.setup.buffer_end, 256U * 1024 - 1);
  EXPECT_EQ(p.setup.zone_buffer_start, 0U);
  EXPECT_EQ(p.setup.zone_sums, (std::array<std::uint32_t, 4>{}));
  EXPECT_EQ(p.setup.zone_sums_stale, 1);
  EXPECT_EQ(fs::file_size(rig.dir() / "BUFF.TMP"), 256U * 1024);
  EXPECT_EQ(size_lines_shown, 1);  // the main screen's lines, with the new size (app tests)
  // The progress rows are cleared and painted.
  for (int row = 18; row <= 20; ++row) {
    EXPECT_EQ(rig.text(row, 41, 38), std::string(38, ' ')) << row;
    EXPECT_EQ(rig.attr(row, 41), 63);
  }
  EXPECT_EQ(rig.beeps(), 1);  // " Ok !"
}

TEST_F(StructureWindow, MemoryAndBackFindsTheDiskContentAgain) {
  run("1\r");
  // 0x3FFFF is the last address of the 256 KB file, a page outside the first four, so the byte has
  // to survive both the cache and the closing of the file.
  p.buffer.write_buffer_byte(0x3FFFF, 0xC3);
  run("0\r");
  EXPECT_EQ(p.setup.buffer_structure, 0);
  EXPECT_EQ(p.buffer.read_buffer_byte(0x3FFFF), 0);
  run("1\r");
  EXPECT_EQ(p.buffer.read_buffer_byte(0x3FFFF), 0xC3);
}

TEST_F(StructureWindow, FailureKeepsTheStructureAndTheZone) {
  // 1000 bytes are far below the smallest buffer file, so the open fails. The zone must keep its
  // start here because it is reset only after a successful change.
  rig.drives.free_space = [](const fs::path&) -> std::uint64_t { return 1000; };
  p.setup.zone_buffer_start = 0x100;
  run("1\r");
  EXPECT_EQ(p.setup.buffer_structure, 0);
  EXPECT_EQ(p.setup.zone_buffer_start, 0x100U);
  EXPECT_EQ(rig.beeps(), 3);
  run("3\r");  // E: is not mapped
  EXPECT_EQ(p.setup.buffer_structure, 0);
}

}  // namespace
}  // namespace kordex::buffer
