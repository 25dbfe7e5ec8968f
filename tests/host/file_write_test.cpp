// A file replaced whole: a link at its name is replaced and its target left
// alone, an old file's permissions are kept, a directory there is refused,
// and a link planted at the temporary's name is never written through.
#include "host/file_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace kordex::host {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool replace(const fs::path& path, std::string_view text, std::string& why) {
  return replace_whole_file(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, why);
}

TEST(ReplaceWholeFile, ReplacesALinkKeepsPermissionsAndRefusesWhatIsNoFile) {
  const test::TempDir dir;
  const fs::path target = dir.path / "target";
  std::ofstream(target) << "the operator's own";
  std::string why;

  const fs::path link = dir.path / "linked";
  fs::create_symlink(target, link);
  ASSERT_TRUE(replace(link, "new text", why)) << why;
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_all(link), "new text");
  EXPECT_EQ(read_all(target), "the operator's own");

  const fs::path kept = dir.path / "kept";
  std::ofstream(kept) << "old";
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  ASSERT_TRUE(replace(kept, "new", why)) << why;
  struct stat st {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640U);

  fs::create_directory(dir.path / "a directory");
  EXPECT_FALSE(replace(dir.path / "a directory", "x", why));
  EXPECT_EQ(why, "not a regular file");

  // A link where the temporary goes: refused, and its target untouched.
  const fs::path planted = dir.path / ("victim.new." + std::to_string(getpid()));
  fs::create_symlink(target, planted);
  EXPECT_FALSE(replace(dir.path / "victim", "x", why));
  EXPECT_EQ(read_all(target), "the operator's own");
  EXPECT_FALSE(fs::exists(dir.path / "victim"));
}

}  // namespace
}  // namespace kordex::host
