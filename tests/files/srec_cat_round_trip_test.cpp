// Round trips through srec_cat: an image with a hole, written by it as Intel
// HEX (linear and segment addressing, 16- and 32-byte records) and as S1, S2
// and S3 records, loads back to exactly that image, also when it was written
// above the start offset, also with CR LF or CR alone ending its lines, and
// the load tells which addresses it wrote. srec_cat missing is a failure, not a skip: tools/deps installs it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "files/data_file.h"
#include "files/intel_hex_loader.h"
#include "files/motorola_s_loader.h"
#include "loader_fixture.h"

namespace kordex::files::test {
namespace {

constexpr std::uint32_t image_at = 0x100;
constexpr std::uint32_t image_bytes = 0x60000;  // runs across several 64 KB boundaries
constexpr std::uint32_t hole_from = 0x9000, hole_to = 0x9800;

struct Case {
  const char* name;
  const char* output;  // srec_cat's output format options
  bool intel;
  std::uint32_t offset;  // written this far above the buffer address
  std::uint32_t last;    // last buffer address written (S1 reaches 64 KB only)
  // The file's line ends, when not srec_cat's LF, made so after it wrote
  // the file: the image is srec_cat's of the file it wrote. (srec_cmp reads
  // CR LF as LF; CR alone it refuses, "end-of-line expected".)
  const char* line_end = "\n";
};

const Case cases[] = {
    {"IntelLinear16", "-intel -obs=16", true, 0, image_at + image_bytes - 1},
    {"IntelLinear32", "-intel -obs=32", true, 0, image_at + image_bytes - 1},
    {"IntelLinear32AboveTheStartSegment", "-intel -obs=32", true, 0x10000, image_at + image_bytes - 1},
    {"IntelSegment16", "-intel -address-length=3 -obs=16", true, 0, image_at + image_bytes - 1},
    {"IntelSegment32", "-intel -address-length=3 -obs=32", true, 0, image_at + image_bytes - 1},
    {"S1", "-motorola -address-length=2", false, 0, 0xFFFF},
    {"S2", "-motorola -address-length=3", false, 0, image_at + image_bytes - 1},
    {"S2AboveTheStartAddress", "-motorola -address-length=3", false, 0x10000, image_at + image_bytes - 1},
    {"S3", "-motorola -address-length=4 -obs=32", false, 0, image_at + image_bytes - 1},
    {"IntelLinear16CrOnly", "-intel -obs=16", true, 0, image_at + image_bytes - 1, "\r"},
    {"IntelSegment32CrLf", "-intel -address-length=3 -obs=32", true, 0, image_at + image_bytes - 1, "\r\n"},
    {"S2CrOnly", "-motorola -address-length=3", false, 0, image_at + image_bytes - 1, "\r"},
};

// Failures name the case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class SrecCat : public LoaderFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(SrecCat, LoadsTheImageItWasGiven) {
  const Case& c = GetParam();
  use_buffer_end(0x7FFFF);
  std::vector<std::uint8_t> image(image_bytes);
  std::mt19937 random(12);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  const auto bin = rig.dir() / "image.bin";
  const auto records = rig.dir() / "image.txt";
  std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());

  char range[160];
  (void)std::snprintf(range, sizeof range, "-offset 0x%X -exclude 0x%X 0x%X -crop 0 0x%X",
                      image_at + c.offset, hole_from + c.offset, hole_to + c.offset, c.last + 1 + c.offset);
  const std::string command =
      "srec_cat '" + bin.string() + "' -binary " + range + " -o '" + records.string() + "' " + c.output;
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n(srec_cat comes with tools/deps)";
  if (std::string_view(c.line_end) != "\n") {
    std::ifstream in(records, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    std::string ended;
    for (const char ch : written) ch == '\n' ? ended += c.line_end : ended += ch;
    const auto other = rig.dir() / "image-ends.txt";
    std::ofstream(other, std::ios::binary) << ended;
    if (std::string_view(c.line_end) == "\r\n") {
      const char* format = c.intel ? " -intel " : " -motorola ";
      const std::string compare =
          "srec_cmp '" + records.string() + "'" + format + "'" + other.string() + "'" + format;
      ASSERT_EQ(std::system(compare.c_str()), 0) << compare;
    }
    std::filesystem::rename(other, records);
  }

  auto file = open_data_file(records);
  ASSERT_TRUE(file.has_value());
  const LoadOutcome outcome = c.intel ? load_intel_hex(store, *file, c.offset / 16, setup.buffer_end)
                                      : load_motorola_s(store, *file, c.offset, setup.buffer_end);
  const auto part = [&](std::uint32_t from, std::uint32_t to) {
    return std::vector<std::uint8_t>(image.begin() + (from - image_at), image.begin() + (to - image_at));
  };
  EXPECT_EQ(differences({{image_at, part(image_at, hole_from)}, {hole_to, part(hole_to, c.last + 1)}}), "");
  EXPECT_EQ(outcome.end_address, c.last);
  // What the load says it wrote: the image and its hole, each address once.
  const std::vector<AddressRun> written = {{image_at, hole_from - 1}, {hole_to, c.last}};
  EXPECT_EQ(outcome.loaded.merged(), written);
  EXPECT_EQ(outcome.loaded.bytes(), std::uint64_t{hole_from - image_at} + (c.last - hole_to + 1));
  EXPECT_FALSE(outcome.out_of_range || outcome.bad_checksum || outcome.read_error);
}

INSTANTIATE_TEST_SUITE_P(Formats, SrecCat, ::testing::ValuesIn(cases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kordex::files::test
