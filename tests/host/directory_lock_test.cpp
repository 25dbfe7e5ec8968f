// One kordex per directory: the lock refuses a second holder and names the
// first one's process, leaves no file behind, and is gone with its holder.
#include "host/directory_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/host_rig.h"

namespace kordex::host {
namespace {
namespace fs = std::filesystem;

TEST(DirectoryLock, OneHolderAtATimeNamedByItsProcess) {
  test::HostRig rig;  // its start-up directory
  std::string error;
  std::optional<DirectoryLock> first = lock_directory(rig.dir(), error);
  ASSERT_TRUE(first) << error;
  // Another open of the directory is another holder, even in this process.
  EXPECT_FALSE(lock_directory(rig.dir(), error));
  EXPECT_EQ(error, "another kordex (process " + std::to_string(getpid()) + ") is running in " +
                       rig.dir().string() + "; one kordex at a time may use a directory");
  EXPECT_TRUE(fs::is_empty(rig.dir()));  // nothing written there
  first.reset();
  EXPECT_TRUE(lock_directory(rig.dir(), error)) << error;
}

TEST(DirectoryLock, ADirectoryThatCannotBeOpenedIsSaid) {
  test::HostRig rig;
  std::string error;
  EXPECT_FALSE(lock_directory(rig.dir() / "missing", error));
  EXPECT_EQ(error,
            "cannot use the directory " + (rig.dir() / "missing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace kordex::host
