// One kordex per real card: a lock per I/O base that refuses a second holder
// and names the first one's process, is never reached through what someone
// planted at its name, moves with the base the program drives, and lives in
// XDG_RUNTIME_DIR or else /run/lock.
#include "host/card_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_rig.h"

namespace kordex::host {
namespace {
namespace fs = std::filesystem;

const std::string in_use_2e0 =
    "the card at I/O base 2E0 is in use by another kordex (process " + std::to_string(getpid()) + ")";

TEST(CardLock, OneHolderPerBase) {
  test::HostRig rig;
  LockRefusal refusal;
  // Made under no umask: the mode it asks for is the mode it gets.
  const mode_t umask_was = umask(0);
  std::optional<CardLock> first = CardLock::take(rig.dir(), 0x2E0, refusal);
  umask(umask_was);
  ASSERT_TRUE(first) << refusal.line;
  EXPECT_EQ(first->base(), 0x2E0);
  // Another open of the file is another holder, even in this process.
  EXPECT_FALSE(CardLock::take(rig.dir(), 0x2E0, refusal));
  EXPECT_TRUE(refusal.held);
  EXPECT_EQ(refusal.line, in_use_2e0);
  // Another base is another card.
  EXPECT_TRUE(CardLock::take(rig.dir(), 0x2F0, refusal)) << refusal.line;

  const fs::path file = rig.dir() / "kordex-card-2E0.lock";
  struct stat st {};
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0133, 0U);  // nobody else may write it, nobody execute it
  EXPECT_EQ(st.st_size, 0);

  first.reset();
  EXPECT_TRUE(CardLock::take(rig.dir(), 0x2E0, refusal)) << refusal.line;
}

TEST(CardLock, WhatIsPlantedAtItsNameIsRefused) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& lock, const fs::path& elsewhere);
  };
  const std::vector<Case> cases = {
      {"a link to a file",
       [](const fs::path& lock, const fs::path& elsewhere) {
         std::ofstream(elsewhere) << "keep";
         fs::create_symlink(elsewhere, lock);
       }},
      {"a link to nothing yet",
       [](const fs::path& lock, const fs::path& elsewhere) { fs::create_symlink(elsewhere, lock); }},
      {"a FIFO", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); }},
      {"a directory", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HostRig rig;
    const fs::path lock = rig.dir() / "kordex-card-2E0.lock";
    const fs::path elsewhere = rig.dir() / "elsewhere";
    c.plant(lock, elsewhere);
    const bool existed = fs::exists(elsewhere);
    LockRefusal refusal;
    EXPECT_FALSE(CardLock::take(rig.dir(), 0x2E0, refusal));
    EXPECT_FALSE(refusal.held);
    EXPECT_TRUE(refusal.line.starts_with("lock file " + lock.string() + ": ")) << refusal.line;
    // The link's target is neither made nor touched.
    EXPECT_EQ(fs::exists(elsewhere), existed);
    if (existed) {
      EXPECT_EQ(fs::file_size(elsewhere), 4U);
    }
  }
}

TEST(CardLocks, MoveWithTheBaseAndKeepTheOldOneWhenRefused) {
  test::HostRig rig;
  LockRefusal refusal;
  CardLocks program(rig.dir());
  EXPECT_FALSE(program.held());
  ASSERT_TRUE(program.hold(0x2E0, refusal)) << refusal.line;
  ASSERT_TRUE(program.hold(0x2E0, refusal)) << refusal.line;  // the one it has
  const std::optional<CardLock> other = CardLock::take(rig.dir(), 0x2F0, refusal);
  ASSERT_TRUE(other) << refusal.line;

  // 2F0 is another kordex's: the program keeps 2E0.
  EXPECT_FALSE(program.hold(0x2F0, refusal));
  EXPECT_TRUE(refusal.held);
  EXPECT_EQ(program.held(), 0x2E0);
  EXPECT_FALSE(CardLock::take(rig.dir(), 0x2E0, refusal));

  // 230 is free: the program has it, and 2E0 is free for others.
  ASSERT_TRUE(program.hold(0x230, refusal)) << refusal.line;
  EXPECT_EQ(program.held(), 0x230);
  EXPECT_TRUE(CardLock::take(rig.dir(), 0x2E0, refusal)) << refusal.line;
  EXPECT_FALSE(CardLock::take(rig.dir(), 0x230, refusal));
}

TEST(CardLock, DirectoryIsTheRuntimeDirectoryWhenThereIsOne) {
  test::HostRig rig;
  rig.write_file("plain", "");
  const std::string dir = rig.dir().string();
  const std::string plain = (rig.dir() / "plain").string();
  const std::string missing = (rig.dir() / "missing").string();
  struct Case {
    const char* value;
    fs::path directory;
  };
  const std::vector<Case> cases = {
      {dir.c_str(), dir},   {nullptr, "/run/lock"},       {"", "/run/lock"},
      {"run", "/run/lock"}, {plain.c_str(), "/run/lock"}, {missing.c_str(), "/run/lock"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(card_lock_directory(c.value), c.directory) << (c.value != nullptr ? c.value : "(unset)");
  }
  EXPECT_EQ(card_lock_name(0x200), "kordex-card-200.lock");
  EXPECT_EQ(card_lock_name(0x2E0), "kordex-card-2E0.lock");
}

}  // namespace
}  // namespace kordex::host
