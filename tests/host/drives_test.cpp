// DOS drives over host directories: where the program was started, paths
// looked up without regard to case, ".." held at the root.
#include "host/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kordex::host {
namespace {
namespace fs = std::filesystem;

// Checks a drive table against a scratch tree of real directories, built before each test and
// removed after it. The tree's names are in mixed case, so a path typed in another case shows
// whether the host's own spelling comes back. Every test starts from a fresh standard table and
// remaps or moves about in that one alone, so the order of the tests does not matter.
class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kordex-drives-" + std::to_string(getpid()));
    // A run that was killed leaves its tree behind, and a later process may get the same pid.
    fs::remove_all(root);
    fs::create_directories(root / "Work" / "Sub");
    std::ofstream(root / "Work" / "Data.BIN") << "x";
    table = DriveTable::standard(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
  DriveTable table;
};

TEST_F(Drives, StandardTableHasCAndZ) {
  EXPECT_TRUE(table.mapped('C'));
  EXPECT_TRUE(table.mapped('z'));
  EXPECT_FALSE(table.mapped('D'));
  EXPECT_EQ(table.root('Z'), fs::path("/"));
  EXPECT_FALSE(table.resolve('D', "\\", "x").has_value());
}

TEST_F(Drives, LocatesAHostDirectoryOnTheClosestDrive) {
  EXPECT_EQ(table.locate(root), (DosLocation{'C', "\\"}));
  EXPECT_EQ(table.locate(root / "Work" / "Sub"), (DosLocation{'C', "\\Work\\Sub"}));
  // The parent lies outside C:'s root, so only Z:, rooted at /, can hold it.
  const auto outside = table.locate(root.parent_path());
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(outside->drive, 'Z');
  // D: now reaches Sub in one step where C: needs two, so the deeper root wins.
  table.map('D', root / "Work");
  EXPECT_EQ(table.locate(root / "Work" / "Sub"), (DosLocation{'D', "\\Sub"}));
}

TEST_F(Drives, ResolvesWithoutRegardToCaseAndKeepsNewNames) {
  EXPECT_EQ(table.resolve('C', "\\WORK", "data.bin"), root / "Work" / "Data.BIN");
  // NEW.TXT does not exist: the directories take the host's spelling and the last name stays as
  // typed.
  EXPECT_EQ(table.resolve('c', "\\work\\SUB\\", "NEW.TXT"), root / "Work" / "Sub" / "NEW.TXT");
  // The first ".." leaves Work for the root, and the other two change nothing.
  EXPECT_EQ(table.resolve('C', "\\Work\\..\\..\\..", "x"), root / "x");  // never above the root
}

TEST_F(Drives, ChangesDirectoryKeepingTheHostsNames) {
  EXPECT_TRUE(table.change_directory("\\work"));
  EXPECT_EQ(table.current_directory('C'), "\\Work");
  EXPECT_TRUE(table.change_directory("sub"));
  EXPECT_EQ(table.current_directory('C'), "\\Work\\Sub");
  EXPECT_TRUE(table.change_directory(".."));
  EXPECT_EQ(table.current_directory('C'), "\\Work");
  EXPECT_FALSE(table.change_directory("\\nowhere"));
  // A failed change leaves the current directory as it was.
  EXPECT_EQ(table.current_directory('C'), "\\Work");
  EXPECT_FALSE(table.select_drive('Q'));
  EXPECT_TRUE(table.select_drive('z'));
  EXPECT_EQ(table.current_drive(), 'Z');
}

TEST_F(Drives, TypedNamesGoThroughTheDriveTable) {
  table.map('D', root / "Work");
  ASSERT_TRUE(table.change_directory("\\Work"));
  const fs::path work = root / "Work";
  struct Case {
    const char* typed;
    std::optional<fs::path> host;
  };
  const Case cases[] = {
      {"data.bin", work / "Data.BIN"},                 // the current directory
      {"\\work\\sub\\x.hex", work / "Sub" / "x.hex"},  // the drive's root
      {"c:DATA.BIN", work / "Data.BIN"},               // C:'s own current directory
      {"C:\\Work", work},
      {"d:\\SUB", work / "Sub"},          // another drive, from its root
      {"d:data.bin", work / "Data.BIN"},  // and its current directory
      {"Q:\\x", std::nullopt},            // not mapped
      {"Sub/x.hex", work / "Sub/x.hex"},  // a host path from here
      {"/etc/hosts", fs::path("/etc/hosts")},
      {"..\\..\\..\\Work", work},  // never above the root
  };
  for (const auto& c : cases) EXPECT_EQ(table.typed_path(c.typed), c.host) << c.typed;
  ASSERT_TRUE(table.select_drive('D'));
  EXPECT_EQ(table.typed_path("Sub/x"), work / "Sub/x");  // D:'s root is Work
  table.unmap('D');
  // With the current drive unmapped, a relative name has nothing to start from, in DOS or host
  // form.
  EXPECT_FALSE(table.typed_path("x").has_value());
  EXPECT_FALSE(table.typed_path("a/x").has_value());
}

}  // namespace
}  // namespace kordex::host
