// The file browser: what it lists and how, the highlight's moves over a
// longer list, directories (also those it may not search or read), drives
// and the mask.
#include "files/file_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/screen_parts.h"

namespace kordex::files {
namespace {
namespace fs = std::filesystem;

// Drives the browser with scripted keys over the rig's directory, shown as C:, and reads the
// outcome from the screen's text and colours, the listing and the drives. The Browser tests put
// their files in place, call start and read_directory_listing, and then run browse_files over the
// keys. It answers the index of a chosen file, -1 after Esc or -2 after Tab, while directory,
// selection and scrolling last from one call to the next. The entry line and the mask rules are
// tested as plain functions, without a screen.
constexpr std::uint8_t scan_up = 0x48;
constexpr std::uint8_t scan_down = 0x50;
constexpr std::uint8_t scan_page_up = 0x49;
constexpr std::uint8_t scan_page_down = 0x51;
constexpr std::uint8_t scan_f1 = 0x3B;

class Browser : public ::testing::Test {
 protected:
  void SetUp() override { parts.start(); }

  // Runs the browser over what is typed; its answer.
  int browse(std::string_view keys) {
    // The keys are queued before the browser runs, behind those typed earlier. They must end with
    // one that leaves it, since a script that runs dry throws ScriptExhausted.
    rig.keyboard.type(keys);
    return browser.browse_files();
  }
  int browse_key(std::uint8_t scan) {
    rig.keyboard.type_key(test::extended_key(scan));
    // Esc makes browse_files return after the one key, so the expected answer is -1.
    rig.keyboard.type("\x1b");
    return browser.browse_files();
  }
  void make_dir(const std::string& name) const { fs::create_directories(rig.dir() / name); }
  // The name column of an entry row.
  [[nodiscard]] std::string name_on(int row) const {
    std::string name = rig.text(row, 8, 12);
    // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the name comes out empty.
    return name.substr(0, name.find_last_not_of(' ') + 1);
  }

  // The order of these members matters: each is built from those above it, and the browser is
  // destroyed first.
  test::HostRig rig;
  test::ScreenParts parts{rig};
  // The browser works on this very string: a mask accepted after F1 is read back from here.
  std::string mask = "*.*";
  FileBrowser browser{parts.console, rig.drives, mask};
};

TEST_F(Browser, ListsDirectoriesFirstThenFilesEachByNameAndDotsOnlyBelowTheRoot) {
  make_dir("zeta");
  make_dir("Alpha");
  make_dir(".hidden");
  rig.write_file("b.hex", "x");
  rig.write_file("A.BIN", "xy");
  rig.write_file("Makefile", "");
  rig.write_file(".profile", "");
  // A pipe is neither a directory nor a regular file, so it must not be listed.
  ASSERT_EQ(::mkfifo((rig.dir() / "pipe").c_str(), 0600), 0);

  browser.start();
  ASSERT_EQ(browser.read_directory_listing(0), 0);
  EXPECT_EQ(browser.browse_directory(), "C:\\");
  std::vector<std::string> names;
  for (const auto& e : browser.entries()) names.push_back(e.name);
  // Case does not count in the order: by byte values "Makefile" would come before "b.hex". The dot
  // names are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", "A.BIN", "b.hex", "Makefile"}));
  // The comparison stops after 21 columns because the date that follows depends on the day of the
  // run.
  EXPECT_EQ(rig.text(3, 8, 30).substr(0, 21), "Alpha         <DIR>  ");
  EXPECT_EQ(rig.text(5, 8, 21), "A.BIN             2  ");
  EXPECT_EQ(rig.text(1, 8, 29), "C:\\*.*                       ");
  // The panel runs down the alphabet, with C: on row 5 and D: on row 6; N: heads a second column
  // on row 3.
  EXPECT_EQ(rig.text(5, 1, 2), "C:");  // the drive panel, C: shown
  EXPECT_EQ(rig.text(3, 4, 2), "N:");
  EXPECT_EQ(rig.attr(5, 1), 0x1F);
  EXPECT_EQ(rig.attr(3, 1), 0x3F);

  // Into Alpha: "." and ".." first; ".." leads back to the root.
  EXPECT_EQ(browse("\r\x1b"), -1);
  EXPECT_EQ(browser.browse_directory(), "C:\\Alpha\\");
  ASSERT_EQ(browser.entries().size(), 2u);
  EXPECT_EQ(name_on(3), ".");
  EXPECT_EQ(name_on(4), "..");
  EXPECT_EQ(rig.text(1, 8, 11), "C:\\Alpha\\*.");
  // The highlight starts on "."; Down puts it on "..", and it is still there when the next call
  // presses Enter.
  EXPECT_EQ(browse_key(scan_down), -1);
  EXPECT_EQ(browse("\r\x1b"), -1);
  EXPECT_EQ(browser.browse_directory(), "C:\\");
  EXPECT_EQ(browser.entries().front().name, "Alpha");
}

TEST_F(Browser, AnEmptyDirectoryShowsThePlaceholderAndEnterStaysOnIt) {
  browser.start();
  ASSERT_EQ(browser.read_directory_listing(0), 0);
  EXPECT_EQ(rig.text(3, 8, 30), "FILE NOT FOUND                ");
  // Enter on the placeholder must not return an index. The browser goes on waiting for a key, and
  // the exhausted script proves it.
  EXPECT_THROW(browse("\r"), test::ScriptExhausted);
  EXPECT_EQ(browser.browse_directory(), "C:\\");
}

TEST_F(Browser, ListsAtMostTwelveHundredEntries) {
  make_dir("dir");
  // With the directory this makes 1206 entries, six over the limit. The zero padding makes name
  // order the same as number order.
  for (int i = 0; i < 1205; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d", i);
    rig.write_file(name, "");
  }
  browser.start();
  ASSERT_EQ(browser.read_directory_listing(0), 0);
  ASSERT_EQ(browser.entries().size(), FileBrowser::max_entries);
  EXPECT_EQ(browser.entries().front().name, "dir");
  // The directory and F0000 to F1198 make 1 + 1199 = 1200, so the entries dropped are the last in
  // sorted order, not the last ones read from disk.
  EXPECT_EQ(browser.entries().back().name, "F1198");
}

TEST(EntryLine, ShowsNameSizeOrDirAndTheDate) {
  struct Case {
    DirectoryEntry entry;
    const char* line;
  };
  // The numbers after the size are day, month and years since 1980, and the line shows years since
  // 1900: 15 gives 95, 23 gives 103. The name has 12 columns, the last a "~" when it is cut, and
  // the size has 7, where a larger one shows as 9999999.
  const Case cases[] = {
      {{"READ.ME", false, false, 1234, 3, 3, 15}, "READ.ME        1234  03-03-95 "},
      {{"WORK", true, false, 0, 31, 12, 0}, "WORK          <DIR>  12-31-80 "},
      {{"new.hex", false, false, 7, 9, 1, 23}, "new.hex           7  01-09-103"},
      {{"firmware_release.hex", false, false, 12345678, 1, 2, 44}, "firmware_re~9999999  02-01-124"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_line(c.entry), c.line) << c.entry.name;
}

TEST_F(Browser, TheDateIsTheLocalModificationDate) {
  rig.write_file("old.bin", "x");
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 3 March 1995.
  when.tm_year = 95;
  when.tm_mon = 2;
  when.tm_mday = 3;
  when.tm_hour = 12;
  // A negative value lets mktime find out whether summer time applied on that date.
  when.tm_isdst = -1;
  const utimbuf times{std::mktime(&when), std::mktime(&when)};
  ASSERT_EQ(::utime((rig.dir() / "old.bin").c_str(), &times), 0);
  browser.start();
  ASSERT_EQ(browser.read_directory_listing(0), 0);
  EXPECT_EQ(rig.text(3, 8, 30), "old.bin           1  03-03-95 ");
}

TEST(Mask, MatchesTheDosWayWithoutRegardToCase) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "Makefile", true},    {"*.*", "a.b.hex", true},       {"*.HEX", "prog.hex", true},
      {"*.HEX", "prog.bin", false}, {"*.HEX", "Makefile", false},   {"P???.*", "prog.s19", true},
      {"P???.*", "pr.s19", true},   {"P???.*", "progr.s19", false}, {"*", "Makefile", true},
      {"*", "prog.hex", false},     {"A*.B?", "abc.b", true},       {"a.hex", "A.HEX", true},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_matches(c.mask, c.name), c.matches) << c.mask << " " << c.name;

  // A name without a dot may have nine characters, but before a dot eight is the limit; the
  // extension may have three.
  for (const char* good : {"*.*", "ABCDEFGH.HEX", "ABCDEFGHI", "*.H"})
    EXPECT_TRUE(mask_acceptable(good)) << good;
  for (const char* bad : {"", "ABCDEFGHI.HEX", "ABCDEFGHIJ", "*.HEXA"})
    EXPECT_FALSE(mask_acceptable(bad)) << bad;
}

TEST_F(Browser, F1ChangesTheMaskForFilesOnlyAndRefusesABadOne) {
  make_dir("sub");
  rig.write_file("a.hex", "");
  rig.write_file("b.bin", "");
  browser.start();
  ASSERT_EQ(browser.read_directory_listing(0), 0);
  // F1 is queued ahead of the text typed below, so that text goes to the mask and the closing Esc
  // to the browser.
  rig.keyboard.type_key(test::extended_key(scan_f1));
  EXPECT_EQ(browse("*.HEX\r\x1b"), -1);
  EXPECT_EQ(mask, "*.HEX");
  // "sub" stays although it does not match "*.HEX", because the mask filters files and not
  // directories.
  ASSERT_EQ(browser.entries().size(), 2u);
  EXPECT_EQ(browser.entries()[1].name, "a.hex");
  EXPECT_EQ(rig.text(1, 8, 8), "C:\\*.HEX");
  EXPECT_EQ(rig.attr(21, 1), 0x3F);

  rig.keyboard.type_key(test::extended_key(scan_f1));
  EXPECT_EQ(browse("ABCDEFGHI.HEX\r\x1b"), -1);
  EXPECT_EQ(mask, "*.HEX");
  EXPECT_EQ(rig.text(21, 1, 10), "          ");
}

TEST_F(Browser, PagesAndStepsThroughThirtyEntries) {
  for (int i = 0; i < 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.BIN", i);
    rig.write_file(name, "");
  }
  browser.start();
  ASSERT_EQ(browser.read_directory_listing(0), 0);
  struct Step {
    std::uint8_t scan;
    std::size_t selection;
    int row;
    const char* on_row_3;
  };
  // The steps build on each other. A page is 9 entries, half of the 18 rows from 3 to 20, and the
  // row is 3 + selection - first entry shown: 18 - 9 + 3 = 12. Near the ends a page goes all the
  // way: from 18 to 29 instead of 27, and from 11 to 0 instead of 2.
  const Step steps[] = {
      {scan_page_down, 9, 12, "F00.BIN"},  {scan_page_down, 18, 12, "F09.BIN"},
      {scan_page_down, 29, 20, "F12.BIN"}, {scan_page_down, 29, 20, "F12.BIN"},
      {scan_down, 29, 20, "F12.BIN"},      {scan_page_up, 20, 11, "F12.BIN"},
      {scan_page_up, 11, 11, "F03.BIN"},   {scan_page_up, 0, 3, "F00.BIN"},
      {scan_page_up, 0, 3, "F00.BIN"},     {scan_up, 0, 3, "F00.BIN"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(browse_key(step.scan), -1);
    EXPECT_EQ(browser.selection(), step.selection);
    EXPECT_EQ(browser.selected_row(), step.row);
    EXPECT_EQ(name_on(3), step.on_row_3) << step.selection;
    // The highlight is on the selection's row only.
    for (int row = 3; row <= 20; ++row) EXPECT_EQ(rig.attr(row, 8), row == step.row ? 0x1F : 0x3F) << row;
  }
  // Down at the bottom row scrolls, Up at the top row scrolls back.
  for (int i = 0; i < 18; ++i) browse_key(scan_down);
  // Seventeen steps bring the highlight from row 3 to row 20; the eighteenth scrolls the list by
  // one, so F01 is on top.
  EXPECT_EQ(browser.selection(), 18u);
  EXPECT_EQ(browser.selected_row(), 20);
  EXPECT_EQ(name_on(3), "F01.BIN");
  EXPECT_EQ(name_on(20), "F18.BIN");
  for (int i = 0; i < 18; ++i) browse_key(scan_up);
  EXPECT_EQ(browser.selection(), 0u);
  EXPECT_EQ(name_on(3), "F00.BIN");
  EXPECT_EQ(name_on(20), "F17.BIN");
}

TEST_F(Browser, HandsBackAFileWholeAndTabLeavesWithNothing) {
  rig.write_file("a_rather_long_name.hex", "");
  browser.start();
  ASSERT_EQ(browser.read_directory_listing(0), 0);
  EXPECT_EQ(rig.text(3, 8, 12), "a_rather_lo~");
  EXPECT_EQ(browse("\t"), -2);
  // Leaving by Tab takes the highlight off the entry's row.
  EXPECT_EQ(rig.attr(3, 8), 0x3F);
  // The frames change; the search path's band and the drive shown keep
  // their 1Fh, after Tab and after the browser has the keyboard again.
  const auto bands_kept = [this](const char* when) {
    for (int column = 8; column <= 36; ++column)
      EXPECT_EQ(rig.attr(1, column), 0x1F) << when << ", " << column;
    EXPECT_EQ(rig.attr(5, 1), 0x1F) << when;  // C:
    EXPECT_EQ(rig.attr(5, 2), 0x1F) << when;
    EXPECT_EQ(rig.attr(4, 1), 0x3F) << when;  // B:
    EXPECT_EQ(rig.attr(1, 7), 0x3F) << when;
    EXPECT_EQ(rig.attr(1, 37), 0x3F) << when;
  };
  bands_kept("after Tab");
  EXPECT_EQ(browse("\t"), -2);
  bands_kept("after Tab back and Tab again");
  const int chosen = browse("\r");
  ASSERT_EQ(chosen, 0);
  bands_kept("after a file is chosen");
  // The screen shows the name cut to 12 columns, but the entry keeps it whole, and the caller gets
  // it through the index.
  EXPECT_EQ(browser.entries()[0].name, "a_rather_long_name.hex");
}

TEST_F(Browser, ADirectoryThatCannotBeSearchedIsRefusedAndOneThatCannotBeReadCanBeLeft) {
  // As an ordinary user (root may search anything): in a child process that
  // has given root up, each check an exit status of its own.
  make_dir("blind");   // may be searched, not read
  make_dir("locked");  // neither
  // The child may run as another user, who must still be able to list and search the root itself.
  ASSERT_EQ(chmod(rig.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod((rig.dir() / "blind").c_str(), 0111), 0);
  ASSERT_EQ(chmod((rig.dir() / "locked").c_str(), 0000), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // The child reports by _exit alone: a failed gtest check here would not reach the parent, and an
  // ordinary return would run the fixture's clean-up in both processes.
  if (child == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    browser.start();
    if (browser.read_directory_listing(0) != 0 || browser.entries().size() != 2) _exit(11);
    // Enter on "locked": refused with a beep, the listing stays.
    const int beeps = rig.beeps();
    if (browse_key(scan_down) != -1 || browse("\r\x1b") != -1) _exit(12);
    if (browser.browse_directory() != "C:\\" || rig.beeps() != beeps + 1) _exit(13);
    // The drive's own current directory must not have moved either, or the browser and the drive
    // would disagree.
    if (name_on(4) != "locked" || rig.drives.current_directory('C') != "\\") _exit(14);
    // Enter on "blind": in, with "." and ".." although nothing can be read.
    if (browse_key(scan_up) != -1 || browse("\r\x1b") != -1) _exit(15);
    if (browser.browse_directory() != "C:\\blind\\") _exit(16);
    if (browser.entries().size() != 2 || name_on(3) != "." || name_on(4) != "..") _exit(17);
    // And out again by "..".
    if (browse_key(scan_down) != -1 || browse("\r\x1b") != -1) _exit(18);
    if (browser.browse_directory() != "C:\\") _exit(19);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The modes are restored before the status is checked, since a failed ASSERT leaves the test at
  // once and the directories would stay closed.
  chmod((rig.dir() / "blind").c_str(), 0755);
  chmod((rig.dir() / "locked").c_str(), 0755);
  // A child killed by a signal has no exit status to read, so this comes first.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed (see the test)";
}

TEST_F(Browser, ADriveLetterChangesTheDriveOnlyWhenItCanBeRead) {
  make_dir("d_root/inner");
  browser.start();
  ASSERT_EQ(browser.read_directory_listing(0), 0);
  EXPECT_EQ(browse("q\x1b"), -1);  // not mapped: C: stays
  EXPECT_EQ(browser.browse_drive(), 'C');
  EXPECT_EQ(rig.drives.current_drive(), 'C');

  // The drive is mapped after the browser has started, so the letter has to be looked up when its
  // key is pressed.
  rig.drives.map('D', rig.dir() / "d_root");
  EXPECT_EQ(browse("d\x1b"), -1);
  EXPECT_EQ(browser.browse_drive(), 'D');
  EXPECT_EQ(rig.drives.current_drive(), 'D');
  EXPECT_EQ(browser.browse_directory(), "D:\\");
  // At the root of a drive there is no "." or "..", so the directory is on the first row.
  EXPECT_EQ(name_on(3), "inner");
  EXPECT_EQ(rig.attr(6, 1), 0x1F);  // D: on the panel
}

}  // namespace
}  // namespace kordex::files
