// The settings files: how their lines are read, which values are taken, and
// what Q leaves in them.
#include "job/settings_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "support/rig.h"

namespace kordex::app {
namespace {

using Values = std::vector<std::optional<std::uint32_t>>;

// Each case asks for five values; a slot without a value is an empty optional, which is not the
// same as a zero that was read. Once a line gives no number, that slot and all later ones stay
// empty, so "2", "zz", "4" yields 2 and four empty slots. Numbers are wider than 16 bits: 10005
// comes back as 0x10005, not cut down to 5, which leaves it to the caller's range check to refuse
// it.
TEST(SettingsLines, ReadLikeHexScanfLineByLine) {
  struct Case {
    const char* text;
    Values want;
  };
  const std::vector<Case> cases = {
      {"E\r\n0\r\n0\r\n2\r\n0\r\n", {0xE, 0, 0, 2, 0}},
      {"3\n5\n", {3, 5, {}, {}, {}}},  // two lines: the rest not read
      {"3\n5", {3, 5, {}, {}, {}}},
      {"  1f  \n\n\n a \n", {0x1F, 0xA, {}, {}, {}}},  // white space skipped
      {"2\nzz\n4\n", {2, {}, {}, {}, {}}},             // reading stops at a line without a number
      {"0x3\n-1\n10005\nFFFF\n", {3, 0x1000000, 0x10005, 0xFFFF, {}}},
      {"", {{}, {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(job::scan_hex_lines(c.text, 5), c.want) << '"' << c.text << '"';
  }
}

// The values go in as numbers and come out as hex digits, 14 as E and 10 as A. The last line ends
// in CR LF like the others.
TEST(SettingsLines, WrittenInUpperCaseWithCrLf) {
  const std::int16_t values[5] = {14, 0, 10, 2, 4};
  EXPECT_EQ(job::gangset_text(values), "E\r\n0\r\nA\r\n2\r\n4\r\n");
}

// The files are read at start-up, so a test must put them into the rig before start_and_quit().
// The program object outlives its run, and the tests look at its setup afterwards. A test that
// needs a second run takes a second Rig.
class SettingsRun : public ::testing::Test {
 protected:
  test::Rig rig;

  // Starts the program, takes its settings and ends it with Q.
  int start_and_quit() {
    rig.keyboard.type("Q");
    return rig.run();
  }
};

TEST_F(SettingsRun, NoFilesStartWithTheDefaultsAndQWritesThem) {
  EXPECT_EQ(start_and_quit(), 0);
  const job::SetupState& s = rig.program().setup();
  EXPECT_EQ(s.io_base.base(), 0x2E0);
  EXPECT_EQ(s.manufacturer_index, 0);
  EXPECT_STREQ(rig.program().context().catalogue.manufacturer_name(0), "GENERAL");
  EXPECT_EQ(s.device_index, 0);
  EXPECT_EQ(s.buffer_structure, 0);
  EXPECT_EQ(rig.read_file("gangset.dat"), "E\r\n0\r\n0\r\n2\r\n0\r\n");
  EXPECT_FALSE(rig.file_exists("access.dat"));
}

// A bad value falls back to its own default and leaves the others alone. The lines are hex: 10 is
// 16, one past the last I/O base index 15, so 14 stays, while F is accepted as 15. 17 is 23, one
// past the last manufacturer index 22.
TEST_F(SettingsRun, ValuesOutOfRangeAreIgnoredOneByOne) {
  struct Case {
    const char* gangset;
    std::int16_t io_base_index, manufacturer, device, structure;
  };
  const std::vector<Case> cases = {
      {"3\r\n5\r\n", 3, 5, 0, 0},                 // two lines
      {"10\r\n17\r\n0\r\n", 14, 0, 0, 0},         // 16 I/O bases, 23 manufacturers
      {"2\r\n1\r\n0\r\n2\r\n4\r\n", 2, 1, 0, 0},  // structure 4 cannot open yet: memory
      {"2\r\n1\r\n0\r\n2\r\n5\r\n", 2, 1, 0, 0},
      {"F\r\n0\r\n63\r\n", 15, 0, 0, 0},  // no list has 99 entries
  };
  for (const Case& c : cases) {
    // A rig of its own gives each case a program with untouched defaults, so a value taken in one
    // case cannot pass for a default in the next.
    test::Rig r;
    r.write_file("gangset.dat", c.gangset);
    r.keyboard.type("Q");
    ASSERT_EQ(r.run(), 0);
    const job::SetupState& s = r.program().setup();
    SCOPED_TRACE(c.gangset);
    EXPECT_EQ(s.io_base.index, c.io_base_index);
    EXPECT_EQ(s.manufacturer_index, c.manufacturer);
    EXPECT_EQ(s.device_index, c.device);
    EXPECT_EQ(s.buffer_structure, c.structure);
  }
}

TEST_F(SettingsRun, DeviceIndexIsCheckedAgainstTheManufacturerOfLineTwo) {
  catalogue::DeviceCatalogue cat;
  int with_two = -1;
  // The manufacturer must have more devices than manufacturer 0. Its last index then lies outside
  // the list of manufacturer 0, and a check against the wrong list would refuse it. With 5 and 8
  // devices, say, index 7 is valid for the second one alone.
  for (int m = 0; m < cat.manufacturer_count() && with_two < 0; ++m) {
    if (cat.device_count(m) >= 2 && cat.device_count(0) < cat.device_count(m)) with_two = m;
  }
  ASSERT_GE(with_two, 0);
  const int last = cat.device_count(with_two) - 1;
  char text[64];
  std::snprintf(text, sizeof text, "E\r\n%X\r\n%X\r\n", with_two, last);
  rig.write_file("gangset.dat", text);
  EXPECT_EQ(start_and_quit(), 0);
  EXPECT_EQ(rig.program().setup().manufacturer_index, with_two);
  EXPECT_EQ(rig.program().setup().device_index, last);

  test::Rig past_the_end;
  // last + 1 equals the device count, the first index that is out of range, so the device falls
  // back to 0.
  std::snprintf(text, sizeof text, "E\r\n%X\r\n%X\r\n", with_two, last + 1);
  past_the_end.write_file("gangset.dat", text);
  past_the_end.keyboard.type("Q");
  EXPECT_EQ(past_the_end.run(), 0);
  EXPECT_EQ(past_the_end.program().setup().device_index, 0);
}

TEST_F(SettingsRun, LineFourGoesIntoTheSelectedCatalogueEntry) {
  const catalogue::DeviceCatalogue pristine;
  const std::int16_t catalogue_algorithm = pristine.device(0, 0).algorithm;
  {
    test::Rig r;
    r.write_file("gangset.dat", "E\r\n0\r\n0\r\nC\r\n");  // 12: out of range
    r.keyboard.type("Q");
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.program().context().catalogue.device(0, 0).algorithm, catalogue_algorithm);
  }
  // The value has to differ from the catalogue's own, or the test would pass even if line four
  // were ignored. It also has to be below 12, which the run above shows to be refused.
  const std::int16_t other = catalogue_algorithm == 3 ? 1 : 3;
  char text[32];
  std::snprintf(text, sizeof text, "E\r\n0\r\n0\r\n%X\r\n", other);
  rig.write_file("gangset.dat", text);
  EXPECT_EQ(start_and_quit(), 0);
  EXPECT_EQ(rig.program().context().catalogue.device(0, 0).algorithm, other);
}

// gangset.dat says 14 and access.dat says 3; the run uses 3 and Q puts it into line one of
// gangset.dat as well.
TEST_F(SettingsRun, AccessFileWinsOverLineOneAndIsUpdatedInPlace) {
  rig.write_file("gangset.dat", "E\r\n0\r\n0\r\n2\r\n0\r\n");
  rig.write_file("access.dat", "3");
  EXPECT_EQ(start_and_quit(), 0);
  EXPECT_EQ(rig.program().setup().io_base.base(), 0x230);
  EXPECT_EQ(rig.read_file("gangset.dat"), "3\r\n0\r\n0\r\n2\r\n0\r\n");
  EXPECT_EQ(rig.read_file("access.dat"), "3");

  // Written over its start: a longer old content stays beyond the digits.
  test::Rig r;
  // 00A reads as 10. Q writes the single digit A over the first character and does not truncate,
  // so 0A and the line end remain behind it.
  r.write_file("access.dat", "00A\r\n");
  r.keyboard.type("Q");
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.program().setup().io_base.index, 10);
  EXPECT_EQ(r.read_file("access.dat"), "A0A\r\n");
}

TEST_F(SettingsRun, FileNamesAreFoundWithoutRegardToCase) {
  rig.write_file("GANGSET.DAT", "5\r\n");
  rig.write_file("Access.Dat", "6");
  // Access.Dat again wins over line one, 6 over 5. Q writes back under the name it found, and the
  // check for gangset.dat below shows that no second file appears beside it.
  EXPECT_EQ(start_and_quit(), 0);
  EXPECT_EQ(rig.program().setup().io_base.index, 6);
  EXPECT_EQ(rig.read_file("GANGSET.DAT"), "6\r\n0\r\n0\r\n2\r\n0\r\n");
  EXPECT_FALSE(rig.file_exists("gangset.dat"));
  EXPECT_EQ(rig.read_file("Access.Dat"), "6");
}

TEST_F(SettingsRun, SettingsAreWrittenInTheStartUpDirectory) {
  std::filesystem::create_directory(rig.dir() / "WORK");
  app::Programmer& p = rig.program();
  // Start-up and the menu pass are called separately here so that the directory can change between
  // reading the settings and Q.
  p.start_up();
  ASSERT_TRUE(rig.drives.change_directory("\\WORK"));
  rig.keyboard.type("Q");
  EXPECT_EQ(rig.exit_status_of([&] { p.menu_pass(); }), 0);
  EXPECT_TRUE(rig.file_exists("gangset.dat"));
  EXPECT_FALSE(rig.file_exists("WORK/gangset.dat"));
  EXPECT_EQ(rig.drives.current_directory('C'), "\\");
}

TEST_F(SettingsRun, UnwritableSettingsFileEndsQuietlyWithOneLineOnStandardError) {
  std::filesystem::create_directory(rig.dir() / "gangset.dat");  // cannot be created as a file
  // The content 01 makes a write visible: index 1 written over its start would leave 11.
  rig.write_file("access.dat", "01");
  EXPECT_EQ(start_and_quit(), 0);
  ASSERT_EQ(rig.exit_seam.deferred_error_lines().size(), 1U);
  EXPECT_NE(rig.exit_seam.deferred_error_lines()[0].find("gangset.dat"), std::string::npos);
  EXPECT_EQ(rig.read_file("access.dat"), "01");  // not updated either
}

TEST_F(SettingsRun, SettingsFilesAreReadThroughALinkButReplacedNeverWrittenThrough) {
  // An operator's shared copies, linked into the start directory: read as
  // the settings, never written; at Q each link becomes a file of its own,
  // whole (access.dat keeps what follows its first bytes).
  struct Case {
    const char* name;
    const char* shared;  // the link's target, in another directory
    const char* holds;
    const char* after;  // the file at the link's name after Q
  };
  const Case cases[] = {
      {"gangset.dat", "shared/gangset.dat", "C\r\n0\r\n0\r\n2\r\n0\r\n", "C\r\n0\r\n0\r\n2\r\n0\r\n"},
      {"access.dat", "shared/access.dat", "A and the rest of the line\r\n", "A and the rest of the line\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Rig r;
    std::filesystem::create_directory(r.dir() / "shared");
    r.write_file(c.shared, c.holds);
    std::filesystem::create_symlink(r.dir() / c.shared, r.dir() / c.name);
    r.keyboard.type("Q");
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.program().setup().io_base.index, c.name[0] == 'g' ? 0xC : 0xA);  // read through the link
    EXPECT_EQ(r.read_file(c.shared), c.holds);                                   // the target untouched
    EXPECT_FALSE(std::filesystem::is_symlink(r.dir() / c.name));
    EXPECT_EQ(r.read_file(c.name), c.after);
    EXPECT_TRUE(r.exit_seam.deferred_error_lines().empty());
    // Nothing of the way the file was made is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(r.dir())) ++entries;
    EXPECT_EQ(entries, c.name[0] == 'g' ? 2 : 3) << "a temporary file left";
  }
}

TEST_F(SettingsRun, SettingsFilesThatAreNoRegularFilesNeverBlock) {
  // A FIFO nobody writes to would block a plain open for reading, and one
  // nobody reads from a plain open for writing; a directory cannot be read.
  struct Case {
    const char* what;
    bool fifo;  // else a directory
    const char* name;
    const char* error_start;  // the line at Q
  };
  const Case cases[] = {
      {"gangset.dat a FIFO", true, "gangset.dat", "kordex: gangset.dat not written in "},
      {"access.dat a FIFO", true, "access.dat", "kordex: access.dat not updated in "},
      {"access.dat a directory", false, "access.dat", "kordex: access.dat not updated in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Rig r;
    const std::filesystem::path path = r.dir() / c.name;
    if (c.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(path);
    }
    r.keyboard.type("Q");
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.program().setup().io_base.index, 14);  // the default: nothing was read
    ASSERT_EQ(r.exit_seam.deferred_error_lines().size(), 1U);
    const std::string& line = r.exit_seam.deferred_error_lines()[0];
    // rfind with position 0 matches at the start of the line only, so this is a prefix check; the
    // directory that follows the prefix varies from run to run.
    EXPECT_EQ(line.rfind(c.error_start, 0), 0U) << line;
    EXPECT_NE(line.find("not a regular file"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace kordex::app
