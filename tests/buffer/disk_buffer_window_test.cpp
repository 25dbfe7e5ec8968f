// What opening a disk buffer file shows: in the structure window the file
// being made with its bar, " Ok !" with one beep, "--- File existed ---", or
// the failure line in red with three beeps; at start-up the lines in the
// middle of the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "buffer/structure_menu.h"
#include "support/screen_parts.h"

namespace kordex::buffer {
namespace {
namespace fs = std::filesystem;

constexpr std::uint32_t kb = 1024;
constexpr std::uint32_t mb = 1024 * kb;

struct Opening {
  explicit Opening(std::uint64_t free) {
    rig.drives.free_space = [free](const fs::path&) { return free; };
    parts.buffer.bind_cache_pages();
  }
  bool open(int structure, bool interactive) {
    return open_disk_buffer_shown(parts.buffer, parts.console, parts.delays, structure, interactive);
  }
  test::HostRig rig;
  test::ScreenParts parts{rig};
};

TEST(DiskBufferWindow, ResultLineAndBeepsByFreeSpace) {
  struct Case {
    std::uint64_t free;
    bool ready;
    const char* message;
  };
  const std::vector<Case> cases = {
      {100 * kb, false, "  File can't open  "},
      {128 * kb - 2, false, "  File can't open  "},
      {128 * kb - 1, true, " Ok !"},
      {4 * mb - 1, true, " Ok !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    Opening o(c.free);
    const int before = o.rig.beeps();
    EXPECT_EQ(o.open(1, true), c.ready);
    if (c.ready) {
      EXPECT_EQ(o.rig.text(19, 56, 5), c.message);
      EXPECT_EQ(o.rig.beeps() - before, 1);
    } else {
      EXPECT_EQ(o.rig.text(19, 50, 19), c.message);
      EXPECT_EQ(o.rig.attr(19, 50), 79);
      EXPECT_EQ(o.rig.beeps() - before, 3);
    }
    EXPECT_TRUE(o.rig.screen.cursor_visible());
  }
}

TEST(DiskBufferWindow, ProgressBarEndsAt100PerCentOr96For128Kb) {
  struct Case {
    std::uint64_t free;
    int last_cell;
  };
  for (const Case& c : {Case{4 * mb, 71}, Case{130 * kb, 70}}) {
    Opening o(c.free);
    ASSERT_TRUE(o.open(1, true));
    for (int col = 46; col <= c.last_cell; ++col) EXPECT_EQ(o.rig.ch(20, col), 0xB2) << col;
    if (c.last_cell < 71) {
      EXPECT_EQ(o.rig.ch(20, 71), ' ');
    }
    EXPECT_EQ(o.rig.attr(20, 46), 63);
    EXPECT_EQ(o.rig.text(19, 50, 21), "       Ok !          ");  // the percentage is cleared
    EXPECT_EQ(o.rig.text(18, 48, 22), " Open C:\\BUFF.TMP file");
  }
}

TEST(DiskBufferWindow, AtStartUpTheLinesGoToTheMiddle) {
  // An unmapped drive: "Disk error" at (10, 32).
  Opening failing(8 * mb);
  EXPECT_FALSE(failing.open(4, false));
  EXPECT_EQ(failing.rig.text(10, 32, 18), "   Disk   error   ");
  EXPECT_EQ(failing.rig.text(9, 30, 22), " Open F:\\BUFF.TMP file");
  // A start-up creation that succeeds leaves its waiting line.
  Opening ok(8 * mb);
  EXPECT_TRUE(ok.open(1, false));
  EXPECT_EQ(ok.rig.text(10, 33, 17), "   Waiting ...   ");
  EXPECT_EQ(ok.rig.attr(10, 33), 175);
}

TEST(DiskBufferWindow, AFileMadeInThisRunIsReopened) {
  Opening o(200 * kb);
  ASSERT_TRUE(o.open(1, true));
  o.parts.setup.buffer_structure = 1;
  const int before = o.rig.beeps();
  ASSERT_TRUE(o.open(1, true));
  EXPECT_EQ(o.rig.text(20, 49, 20), "--- File existed ---");
  EXPECT_EQ(o.rig.beeps() - before, 1);
}

TEST(DiskBufferWindow, DiskFillingUpWhileCreatingShowsTheFailure) {
  Opening o(8 * mb);
  // Every write to this file fails as on a full disk.
  fs::create_symlink("/dev/full", o.rig.dir() / "BUFF.TMP");
  EXPECT_FALSE(o.open(1, true));
  EXPECT_EQ(o.rig.text(19, 50, 19), "  File can't open  ");
}

}  // namespace
}  // namespace kordex::buffer
