// The binary image reader: where the bytes go, the end address it reports
// (wrapping for an empty file at 0), what happens at the buffer's end, and
// a read that fails midway.
#include "files/binary_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include "loader_fixture.h"

namespace kordex::files::test {
namespace {

// Loads images of chosen sizes at chosen addresses through load_binary and checks the stored
// bytes, the recorded runs, the end address and the error flags. The table's rows feed one
// parameterised test, which works out how many bytes fit; the other tests cover failing sources
// and sizes beyond 32 bits.
struct Case {
  const char* name;
  std::uint32_t file_bytes;
  std::uint32_t load_address;
  std::uint32_t end_address;
  bool not_enough;
};

// buffer_end is FFFFh throughout.
const Case cases[] = {
    {"EmptyAtZeroWraps", 0, 0, 0xFFFFFFFF, false},
    {"EmptyAtFive", 0, 5, 4, false},
    {"ThreeBlocksTheLastShort", 1025, 0x10, 0x410, false},
    {"ExactlyTheRoom", 0xFF00, 0x100, 0xFFFF, false},
    {"OneByteMoreThanTheRoom", 0xFF01, 0x100, 0xFFFF, true},
    {"WholeBufferInBlocks", 0x10000, 0, 0xFFFF, false},
    {"AtBufferEndOneByte", 1, 0xFFFF, 0xFFFF, false},
    {"AtBufferEndTwoBytes", 2, 0xFFFF, 0xFFFF, true},
};

// Failures name the case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// The values run 3, 10, 17 and so on; as 7 is odd, all 256 byte values pass before one repeats, so
// a byte stored one place off shows up.
std::string file_of(std::uint32_t bytes) {
  std::string file(bytes, '\0');
  for (std::uint32_t i = 0; i < bytes; ++i) file[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return file;
}

class Binary : public LoaderFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(Binary, LoadsTheImage) {
  const Case& c = GetParam();
  const std::string file = file_of(c.file_bytes);
  MemorySource source = memory(file);
  const LoadOutcome outcome = load_binary(store, source, c.load_address, setup.buffer_end);
  // The room counts both ends: FF01h bytes at 100h have FFFFh - 100h + 1 = FF00h places, so the
  // last byte is dropped.
  const std::uint32_t stored = std::min(c.file_bytes, setup.buffer_end - c.load_address + 1);
  EXPECT_EQ(differences({{c.load_address, {file.begin(), file.begin() + stored}}}), "");
  EXPECT_EQ(outcome.end_address, c.end_address);
  EXPECT_EQ(outcome.loaded.bytes(), stored);
  if (stored != 0) {
    EXPECT_EQ(outcome.loaded.merged(),
              (std::vector<AddressRun>{{c.load_address, c.load_address + stored - 1}}));
  }
  EXPECT_EQ(buffer_not_enough(c.file_bytes, c.load_address, setup.buffer_end), c.not_enough);
  // A file too long for the buffer raises none of these flags; buffer_not_enough is what tells.
  EXPECT_FALSE(outcome.read_error || outcome.out_of_range || outcome.bad_checksum);
}

INSTANTIATE_TEST_SUITE_P(Files, Binary, ::testing::ValuesIn(cases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(LoaderFixture, ABinaryReadErrorEndsTheLoadAtTheBytesRead) {
  const std::string file = file_of(1500);
  FailingSource source(file, 700);
  const LoadOutcome outcome = load_binary(store, source, 0x20, setup.buffer_end);
  EXPECT_EQ(differences({{0x20, {file.begin(), file.begin() + 700}}}), "");
  EXPECT_EQ(outcome.end_address, 0x20U + 699);
  EXPECT_TRUE(outcome.read_error);
}

TEST_F(LoaderFixture, ADescriptorThatCannotBeReadIsAReadError) {
  // A directory opens for reading, but read() on it fails, so the error comes before any byte.
  const int fd = ::open(rig.dir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  FdSource source(fd);
  const LoadOutcome outcome = load_binary(store, source, 0x20, setup.buffer_end);
  ::close(fd);
  EXPECT_TRUE(outcome.read_error);
  // With nothing stored the end is the load address less one, as for an empty file; read_error
  // tells the two apart.
  EXPECT_EQ(outcome.end_address, 0x1FU);
  EXPECT_EQ(differences({}), "");
}

TEST(BufferNotEnough, SizesBeyondFourGigabytesAndTheWholeAddressSpace) {
  EXPECT_TRUE(buffer_not_enough(0x100000000ULL, 0, 0xFFFF));
  // The whole address space holds 100000000h bytes, a count that 32 bits would turn into 0.
  EXPECT_FALSE(buffer_not_enough(0x100000000ULL, 0, 0xFFFFFFFF));
  EXPECT_TRUE(buffer_not_enough(0x100000001ULL, 0, 0xFFFFFFFF));
}

}  // namespace
}  // namespace kordex::files::test
