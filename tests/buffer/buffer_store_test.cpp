// The buffer store: the memory block, the disk file behind its four-page
// cache (checked frame by frame), the sizes chosen from the free space, and
// the failure paths of opening a disk buffer.
#include "buffer/buffer_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "support/parts.h"

namespace kordex::buffer {
namespace {
namespace fs = std::filesystem;

constexpr std::uint32_t kb = 1024;
constexpr std::uint32_t mb = 1024 * kb;

// Fixture with two mapped drives, C: on the rig's directory and D: on its subdirectory d. The
// members are built in the order declared: parts needs rig, and setup and store are references
// into parts, so this order has to stay.
class Store : public ::testing::Test {
 protected:
  test::HostRig rig;
  test::StoreParts parts{rig};
  job::SetupState& setup = parts.setup;
  BufferStore& store = parts.buffer;
  std::map<char, std::uint64_t> free_space;  // by drive letter; others: 8 MB

  void SetUp() override {
    fs::create_directory(rig.dir() / "d");
    rig.drives.map('D', rig.dir() / "d");
    // The function looks in free_space at each call, so a test can change a drive's space at any
    // time before the open. The count() test keeps a letter without an entry from being added by
    // operator[] with 0 bytes free.
    rig.drives.free_space = [this](const fs::path& dir) -> std::uint64_t {
      for (char letter : {'C', 'D'}) {
        if (rig.drives.root(letter) == dir && free_space.count(letter) != 0) return free_space[letter];
      }
      return 8ULL * mb;
    };
    store.allocate_memory_block();
    store.bind_cache_pages();
    // buffer_end is the last valid address, not the size, so it has to follow buffer_sizes by hand
    // whenever the structure changes.
    setup.buffer_end = setup.buffer_sizes[0] - 1;
  }

  // Opens structure s from the structure menu and makes it the one in use,
  // as the menu does; 0 when it is ready.
  int use(int s) {
    // Structure 0 opens no file and so yields no outcome; this preset makes it count as ready and
    // clears the failure line of an earlier call.
    last = {DiskBufferOutcome::Result::made, nullptr};
    if (s == 0) {
      store.close_disk_buffer();
    } else {
      last = store.open_disk_buffer(s, true, [](const DiskBufferProgress&) {});
    }
    // Both made and existed count as ready. After a failure setup is left alone, so the structure
    // in use before stays in use.
    const int r = last.result == DiskBufferOutcome::Result::failed ? 1 : 0;
    if (r == 0) {
      setup.buffer_structure = static_cast<std::int16_t>(s);
      setup.buffer_end = setup.buffer_sizes[static_cast<std::size_t>(s)] - 1;
    }
    return r;
  }
  // Outcome of the latest use(), kept so that a test can look at the failure line and detail
  // behind a returned 1.
  DiskBufferOutcome last;
  [[nodiscard]] std::uintmax_t file_size(const char* where) const { return fs::file_size(rig.dir() / where); }
};

TEST_F(Store, MemoryStructureChecksTheRangeOnly) {
  store.write_buffer_byte(0, 0x11);
  store.write_buffer_byte(setup.buffer_end, 0x22);
  EXPECT_EQ(store.read_buffer_byte(0), 0x11);
  EXPECT_EQ(store.read_buffer_byte(setup.buffer_end), 0x22);
  // The two writes above count as changes too, so both flags are cleared here to show that the
  // dropped write sets them by itself.
  setup.buffer_modified = 0;
  setup.zone_sums_stale = 0;
  store.write_buffer_byte(setup.buffer_end + 1, 0x33);  // dropped, but the flags are set
  EXPECT_EQ(store.read_buffer_byte(setup.buffer_end + 1), 0);
  EXPECT_EQ(setup.buffer_modified, 1);
  EXPECT_EQ(setup.zone_sums_stale, 1);
}

TEST(StoreWithoutMemory, ABlockThatCannotBeHadReadsZeroAndDropsWrites) {
  test::HostRig rig;
  rig.host.memory_cap_bytes = 8 * kb;
  test::StoreParts parts{rig};
  BufferStore& store = parts.buffer;
  store.allocate_memory_block();
  EXPECT_EQ(store.memory_block(), nullptr);
  EXPECT_EQ(parts.setup.buffer_sizes[0], 1U);
  // With a size of 1 the last address is 0, so address 0 passes the range check and only the
  // absent block makes the write vanish and the read give 0.
  parts.setup.buffer_end = 0;
  store.write_buffer_byte(0, 7);
  EXPECT_EQ(store.read_buffer_byte(0), 0);
}

TEST(StoreDiskFile, FileSizeComesFromTheFreeSpace) {
  struct Case {
    std::uint64_t free;
    const char* failure;  // null: made
    std::uint32_t size;
  };
  // Sizes are powers of two from 128 KB to 4 MB, and a drive one byte short of a size still gets
  // it: 131071 bytes free make a file of 131072, while 131070 fail. In between the size is rounded
  // down, as 200 KB to 128 KB.
  const std::vector<Case> cases = {
      {100 * kb, "  File can't open  ", 0},
      {128 * kb - 2, "  File can't open  ", 0},
      {128 * kb - 1, nullptr, 128 * kb},
      {200 * kb, nullptr, 128 * kb},
      {3 * mb, nullptr, 2 * mb},
      {4 * mb - 1, nullptr, 4 * mb},
      {64ULL * 1024 * mb, nullptr, 4 * mb},  // capped at FFFFFFFEh, still 4 MB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    test::HostRig r;
    r.drives.free_space = [&](const fs::path&) { return c.free; };
    test::StoreParts parts{r};
    BufferStore& s = parts.buffer;
    s.bind_cache_pages();
    std::vector<DiskBufferProgress::Stage> stages;
    std::uint32_t blocks_written = 0;
    // Blocks are reported from 0 upwards, once for each 4096 bytes: 32 calls for 128 KB, 1024 for
    // 4 MB. The other stages are gathered apart, so their order among themselves is checked but
    // not their place among the blocks.
    const DiskBufferOutcome out = s.open_disk_buffer(1, true, [&](const DiskBufferProgress& at) {
      if (at.stage == DiskBufferProgress::Stage::block_written) {
        EXPECT_EQ(at.block, blocks_written);
        ++blocks_written;
      } else {
        stages.push_back(at.stage);
      }
    });
    if (c.failure == nullptr) {
      EXPECT_EQ(out.result, DiskBufferOutcome::Result::made);
      EXPECT_EQ(parts.setup.buffer_sizes[1], c.size);
      EXPECT_EQ(fs::file_size(r.dir() / "BUFF.TMP"), c.size);
      EXPECT_EQ(blocks_written, c.size / 4096);
      EXPECT_EQ(stages, (std::vector{DiskBufferProgress::Stage::looking, DiskBufferProgress::Stage::sized}));
      // disk_file_created has no entry for the memory structure, so structure s is at s - 1, while
      // buffer_sizes is indexed by s itself.
      EXPECT_EQ(parts.setup.disk_file_created[0], 1);
    } else {
      EXPECT_EQ(out.result, DiskBufferOutcome::Result::failed);
      EXPECT_STREQ(out.failure_line, c.failure);
      EXPECT_FALSE(fs::exists(r.dir() / "BUFF.TMP"));
      EXPECT_EQ(parts.setup.disk_file_created[0], 0);
    }
  }
}

TEST_F(Store, FreeSpaceOfAnUnmappedDriveIsAllOnes) {
  // Drives are numbered from 1 for A:, so D: is 4 and E: is 5, whereas structures 1, 2 and 3 stand
  // for C:, D: and E:.
  EXPECT_EQ(store.disk_free_bytes(5), 0xFFFFFFFFU);  // E: is not mapped
  free_space['D'] = 300 * kb;
  EXPECT_EQ(store.disk_free_bytes(4), 300 * kb);
  // All ones is taken as a drive error and not as plenty of room, which is why the line differs
  // from the one for too little space.
  EXPECT_EQ(use(3), 1);
  EXPECT_STREQ(last.failure_line, "   Disk   error   ");
}

TEST_F(Store, NewFileReadsZeroEverywhere) {
  ASSERT_EQ(use(1), 0);
  // The addresses lie on both sides of page edges: up to 16383 they fall in the four pages held
  // after the open, 16384 is the first to need a load, and the last one is the end of the file.
  for (std::uint32_t a : {0U, 4095U, 4096U, 12288U, 16383U, 16384U, setup.buffer_end}) {
    EXPECT_EQ(store.read_buffer_byte(a), 0) << a;
  }
}

TEST_F(Store, MissesLoadFramesInCyclicOrderNeverRestarted) {
  free_space['C'] = 200 * kb;  // a 128 KB file
  ASSERT_EQ(use(1), 0);
  EXPECT_EQ(store.cache_page_base(), (std::array<std::uint32_t, 4>{0, 4096, 8192, 12288}));
  EXPECT_EQ(store.cache_slot(), 0);
  struct Step {
    std::uint32_t address;
    std::int16_t slot;
  };
  // The slot moves on before a page is loaded, so from slot 0 the first miss fills frame 1 and
  // frame 0 comes fourth. The fifth miss takes frame 1 again, so 0x4000 gives way to 0x8000. An
  // address inside a page, 0x7123, gives the base 0x7000.
  const std::vector<Step> steps = {{0x4000, 1}, {0x5000, 2}, {0x6000, 3}, {0x7123, 0}, {0x8000, 1}};
  for (const Step& s : steps) {
    (void)store.read_buffer_byte(s.address);
    EXPECT_EQ(store.cache_slot(), s.slot);
    EXPECT_EQ(store.cache_page_base()[static_cast<std::size_t>(s.slot)], s.address & ~0xFFFU);
  }
  EXPECT_EQ(store.cache_page_base(), (std::array<std::uint32_t, 4>{0x7000, 0x8000, 0x5000, 0x6000}));
  // A later open (a reopen of the same file) does not restart the order.
  ASSERT_EQ(use(0), 0);
  ASSERT_EQ(use(1), 0);
  EXPECT_EQ(last.result, DiskBufferOutcome::Result::existed);
  (void)store.read_buffer_byte(0x9000);
  EXPECT_EQ(store.cache_slot(), 2);
}

TEST_F(Store, AWriteIsFlushedWithAllFourFramesAtTheNextMiss) {
  ASSERT_EQ(use(1), 0);
  store.write_buffer_byte(5, 0xA5);
  EXPECT_EQ(setup.buffer_modified, 1);
  // A second handle on the file shows what has really reached the disk, past the store's own
  // frames. Nothing is read through it until the misses are over.
  std::FILE* f = std::fopen((rig.dir() / "BUFF.TMP").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Four misses replace all four frames, page 0 among them, so the last read of this test has to
  // come from the file.
  for (std::uint32_t page = 4; page < 8; ++page) (void)store.read_buffer_byte(page * 4096);
  EXPECT_EQ(setup.buffer_modified, 0);
  EXPECT_EQ(setup.zone_sums_stale, 1);  // the zone still knows its sums are stale
  std::uint8_t byte = 0;
  ASSERT_EQ(std::fseek(f, 5, SEEK_SET), 0);
  ASSERT_EQ(std::fread(&byte, 1, 1, f), 1U);
  EXPECT_EQ(byte, 0xA5);
  std::fclose(f);
  EXPECT_EQ(store.read_buffer_byte(5), 0xA5);  // page 0 was replaced and comes back
}

TEST_F(Store, ClearModifiedFlagWritesBackFirst) {
  ASSERT_EQ(use(1), 0);
  store.write_buffer_byte(0x2001, 0x5A);
  // A miss writes frames back only while the flag is set. Clearing it without writing first would
  // lose 0x5A as soon as page 2 is replaced.
  store.clear_modified_flag();
  EXPECT_EQ(setup.buffer_modified, 0);
  // Replacing every frame now writes nothing back, and loses nothing.
  for (std::uint32_t page = 10; page < 14; ++page) (void)store.read_buffer_byte(page * 4096);
  EXPECT_EQ(store.read_buffer_byte(0x2001), 0x5A);
}

TEST_F(Store, ReadsAtAndPastTheLastAddress) {
  ASSERT_EQ(use(1), 0);
  store.write_buffer_byte(setup.buffer_end, 0x77);
  // Four other pages push out the one just written, so the next read of the last address must be a
  // miss and move the slot by exactly one, from 3 round to 0.
  for (std::uint32_t page = 20; page < 24; ++page) (void)store.read_buffer_byte(page * 4096);
  const std::int16_t slot = store.cache_slot();
  EXPECT_EQ(store.read_buffer_byte(setup.buffer_end), 0x77);  // loads its page
  EXPECT_EQ(store.cache_slot(), (slot + 1) & 3);
  // The range is checked before the cache is touched: neither the read nor the write one past the
  // end may replace a frame or move the slot.
  const auto bases = store.cache_page_base();
  EXPECT_EQ(store.read_buffer_byte(setup.buffer_end + 1), 0);  // loads nothing
  store.write_buffer_byte(setup.buffer_end + 1, 1);
  EXPECT_EQ(store.cache_page_base(), bases);
  EXPECT_EQ(store.cache_slot(), (slot + 1) & 3);
}

TEST_F(Store, ARunReadsWhatByteByByteReadsWouldGive) {
  for (const int structure : {0, 1}) {
    ASSERT_EQ(use(structure), 0);
    const std::uint32_t end = setup.buffer_end;
    // Five pages are more than the four frames hold, so pages are replaced on the way. The step of
    // 7 makes the pages differ: address 0 gets 0, but 4102 gets 586 cut to a byte, 74, so bytes
    // from a wrong page show up.
    for (std::uint32_t a = 0; a < 5 * 4096; a += 7)
      store.write_buffer_byte(a, static_cast<std::uint8_t>(a / 7));
    store.write_buffer_byte(end, 0x99);
    // Runs across pages, starting mid-page, and past the last address.
    const std::pair<std::uint32_t, std::uint32_t> runs[] = {
        {0, 5 * 4096}, {4000, 9000}, {end - 20, 40}, {end + 1, 3}};
    for (const auto& [from, length] : runs) {
      // The filler 0xAA exposes bytes the run leaves unset. Of the 40 bytes from end - 20, 21 are
      // in range and the other 19 must be set to 0.
      std::vector<std::uint8_t> run(length, 0xAA);
      store.read_buffer_bytes(from, run);
      std::uint32_t differ = 0;
      for (std::uint32_t i = 0; i < length; ++i) differ += run[i] != store.read_buffer_byte(from + i) ? 1 : 0;
      EXPECT_EQ(differ, 0U) << structure << " from " << from;
    }
  }
}

TEST_F(Store, ShortFileNeverHandsBackAnotherPagesBytes) {
  ASSERT_EQ(use(1), 0);
  store.write_buffer_byte(0x100, 0xEE);
  store.clear_modified_flag();
  fs::resize_file(rig.dir() / "BUFF.TMP", 0x6800);  // cut by something else mid-page
  // These misses fill frames 1, 2 and 3. The file now ends 0x800 bytes into page 6, so that load
  // comes up short and the rest of its frame must read as zero.
  for (std::uint32_t page = 4; page < 7; ++page) (void)store.read_buffer_byte(page * 4096 + 0x100);
  EXPECT_EQ(store.read_buffer_byte(0x6900), 0);  // past the cut, in a frame that held 0xEE's page
  // Page 7 lies wholly beyond the cut, and as the fourth miss it goes into frame 0, where offset
  // 0x100 still held 0xEE from page 0.
  EXPECT_EQ(store.read_buffer_byte(0x7100), 0);
}

TEST_F(Store, SwitchingAwayAndBackKeepsTheLastWrites) {
  ASSERT_EQ(use(1), 0);
  store.write_buffer_byte(0x1234, 0x42);  // not yet written back
  // This miss writes the first byte back, so at the switch only the second one is still waiting in
  // a frame, and closing the file must save it.
  store.write_buffer_byte(0x30000, 0x43);
  ASSERT_EQ(use(0), 0);
  store.write_buffer_byte(0x1234, 0x99);  // the memory block is another buffer
  ASSERT_EQ(use(2), 0);                   // D:, created
  EXPECT_EQ(store.read_buffer_byte(0x1234), 0);
  ASSERT_EQ(use(1), 0);
  EXPECT_EQ(store.read_buffer_byte(0x1234), 0x42);
  EXPECT_EQ(store.read_buffer_byte(0x30000), 0x43);
  ASSERT_EQ(use(0), 0);
  EXPECT_EQ(store.read_buffer_byte(0x1234), 0x99);
}

TEST_F(Store, FailedOpenKeepsTheDiskBufferInUse) {
  ASSERT_EQ(use(1), 0);
  store.write_buffer_byte(0x10, 0x61);
  free_space['D'] = 50 * kb;
  EXPECT_EQ(use(2), 1);
  EXPECT_EQ(setup.buffer_structure, 1);
  EXPECT_TRUE(store.disk_file_open());
  // The misses force the byte out to the file and its page out of the cache, so reading it again
  // works only if the handle still belongs to the file on C:.
  for (std::uint32_t page = 30; page < 34; ++page) (void)store.read_buffer_byte(page * 4096);
  EXPECT_EQ(store.read_buffer_byte(0x10), 0x61);
}

TEST_F(Store, DiskFillingUpWhileCreatingIsAFailure) {
  // Writes beyond 64 KB fail, as on a disk that fills up (the file size
  // limit, its signal ignored, for this process while the file is made).
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  // By default SIGXFSZ would end the test process; ignored, it lets the write beyond the limit
  // return an error instead.
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
  rlimit small = saved;
  small.rlim_cur = 64 * kb;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is only stored here; the limit and the signal are put back before it is checked, so
  // the checks run under normal conditions.
  const int failed = use(2);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_EQ(failed, 1);
  EXPECT_STREQ(last.failure_line, "  File can't open  ");
  EXPECT_EQ(setup.disk_file_created[1], 0);
  EXPECT_EQ(setup.buffer_structure, 0);
  // symlink_status looks at the name itself without following a link, so this proves that the
  // partly written file is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(rig.dir() / "d" / "BUFF.TMP")));
}

TEST_F(Store, ALinkOrAnythingButAFileAtTheDiskBuffersNameIsNeverWrittenThrough) {
  // The file is kordex's own: a link there (to a file of the operator's, or
  // to /dev/full) and a directory are refused and left as they are, with
  // what they are said; a regular file left by an earlier run is replaced.
  rig.write_file("target.bin", "the operator's own");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    const char* detail;
  };
  const Case cases[] = {
      {"a link to a file", [this](const fs::path& at) { fs::create_symlink(rig.dir() / "target.bin", at); },
       "D:\\BUFF.TMP is a symbolic link"},
      {"a dangling link", [this](const fs::path& at) { fs::create_symlink(rig.dir() / "nowhere.bin", at); },
       "D:\\BUFF.TMP is a symbolic link"},
      {"a directory", [](const fs::path& at) { fs::create_directory(at); },
       "D:\\BUFF.TMP is not a regular file"},
  };
  const fs::path at = rig.dir() / "d" / "BUFF.TMP";
  for (const Case& c : cases) {
    c.plant(at);
    EXPECT_EQ(use(2), 1) << c.name;
    EXPECT_EQ(last.detail, c.detail) << c.name;
    // A plain exists() would follow the dangling link and report nothing there, although the link
    // was left in place.
    EXPECT_TRUE(fs::exists(fs::symlink_status(at))) << c.name << ": left as it was";
    std::error_code ec;
    // This removes the link and not its target, and frees the name for the next case.
    fs::remove(at, ec);
  }
  EXPECT_EQ(rig.read_file("target.bin"), "the operator's own");
  EXPECT_FALSE(rig.file_exists("nowhere.bin"));
  rig.write_file("d/BUFF.TMP", "left by an earlier run");
  EXPECT_EQ(use(2), 0);
  EXPECT_EQ(file_size("d/BUFF.TMP"), 4096 * kb);
}

TEST_F(Store, CreatedFilesAreDeletedAtTheEnd) {
  rig.write_file("d/old.bin", "keep");
  ASSERT_EQ(use(1), 0);
  // The second file is opened while the first is in use, so both made in this run must be
  // remembered, not just the current one.
  ASSERT_EQ(use(2), 0);
  store.delete_created_files();
  EXPECT_FALSE(rig.file_exists("BUFF.TMP"));
  EXPECT_FALSE(rig.file_exists("d/BUFF.TMP"));
  EXPECT_TRUE(rig.file_exists("d/old.bin"));
}

}  // namespace
}  // namespace kordex::buffer
