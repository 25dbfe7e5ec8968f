// Opening a data file: a regular file opens with its 64-bit size; anything
// else, including what would block or never end, is a file not found.
#include "files/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace kordex::files {
namespace {
namespace fs = std::filesystem;

class DataFiles : public ::testing::Test {
 protected:
  // The process id and a random number keep test runs at the same time out of each other's
  // directories.
  fs::path dir = fs::temp_directory_path() / ("kordex-data-file-" + std::to_string(getpid()) + "-" +
                                              std::to_string(std::random_device{}()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(DataFiles, ARegularFileOpensWithItsSizeAndReads) {
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before it is opened for reading.
  std::ofstream(dir / "a.bin", std::ios::binary) << "hello";
  fs::create_symlink(dir / "a.bin", dir / "link.bin");
  for (const char* name : {"a.bin", "link.bin"}) {
    auto file = open_data_file(dir / name);
    ASSERT_TRUE(file.has_value()) << name;
    EXPECT_EQ(file->size_bytes(), 5U);
    std::uint8_t bytes[8] = {};
    // The array has room for 8 bytes and the file has 5: a short chunk at the end of the file is
    // not a failure.
    const Chunk chunk = file->read(bytes);
    EXPECT_EQ(chunk.bytes, 5U);
    EXPECT_FALSE(chunk.failed);
    EXPECT_EQ(bytes[4], 'o');
  }
}

TEST_F(DataFiles, SizesAreSixtyFourBits) {
  const fs::path big = dir / "big.bin";
  std::ofstream(big, std::ios::binary).put('x');
  // 5 GiB is beyond 32 bits, where the size would come out as 1 GiB.
  fs::resize_file(big, 5ULL << 30);  // sparse
  const auto file = open_data_file(big);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size_bytes(), 5ULL << 30);
}

TEST_F(DataFiles, AnythingButARegularFileIsNotFound) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "sub");
  // A plain open of the FIFO for reading would wait for a writer, and /dev/zero never reaches an
  // end. Had open_data_file() waited on the FIFO, this test would hang rather than fail.
  for (const fs::path& path : {dir / "missing.bin", dir / "sub", dir / "fifo", fs::path("/dev/zero")}) {
    EXPECT_FALSE(open_data_file(path).has_value()) << path;
  }
}

}  // namespace
}  // namespace kordex::files
