// SHA-256 against the standard's test vectors, in one piece and in runs,
// and of a file.
#include "host/sha256.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kordex::host {
namespace {

// Checks known inputs through the one-shot function, the incremental object and the file function.
// The digests are lowercase hex. The helper only views the string's bytes, so the string must
// outlive the call that reads them.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Sha256, TheStandardsVectorsWholeAndInRuns) {
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(sha256_hex(bytes_of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(bytes_of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(bytes_of(two_blocks)),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha256 runs;
  // The 56 bytes go in as eleven runs of 5 and a last one of 1, so no run ends on a block
  // boundary.
  for (std::size_t at = 0; at < two_blocks.size(); at += 5) runs.add(bytes_of(two_blocks.substr(at, 5)));
  EXPECT_EQ(runs.hex_digest(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // It starts afresh after a digest.
  runs.add(bytes_of("abc"));
  EXPECT_EQ(runs.hex_digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, AFileOrNothing) {
  const auto dir = std::filesystem::temp_directory_path() / ("kordex-sha-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is hashed.
  std::ofstream(dir / "f.bin", std::ios::binary) << std::string(100000, 'a');
  EXPECT_EQ(sha256_of_file(dir / "f.bin"), sha256_hex(bytes_of(std::string(100000, 'a'))));
  EXPECT_EQ(sha256_of_file(dir / "missing"), std::nullopt);
  // A directory exists but yields no bytes; it must not pass for an empty file.
  EXPECT_EQ(sha256_of_file(dir), std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kordex::host
