// The Intel HEX reader over fixtures with their expected buffer contents:
// segment and linear addressing and how each replaces the other, the
// out-of-range rule, checksums, and lines that end early or run long.
#include "files/intel_hex_loader.h"

#include <string>

#include "loader_fixture.h"

namespace kordex::files::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One file text with the settings it loads under and the outcome it must give. The cases below use
// designated initializers, which must follow the order of declaration here, so a new field needs
// its place and a default that leaves existing cases unchanged.
struct Case {
  const char* name;
  // A std::string rather than a C string, since one case holds a NUL in mid-line and passes its
  // length, 20, to keep the characters after it.
  std::string text{};
  // Counted in units of 16 bytes and taken off each file address: an 04 of 0001h gives 10000h,
  // less 0100h * 16 = 1000h, so the byte lands at F000h.
  std::uint32_t start_segment = 0;
  // The last valid address, not a size. Cases that write at 10000h or above raise it to 1FFFFh, or
  // their bytes would count as out of range.
  std::uint32_t buffer_end = 0xFFFF;
  // Left empty, it demands that the whole buffer still holds the sentinel. Data equal to the
  // sentinel, A5h, would hide a missing write, so the cases use other values.
  Image expected{};
  // A buffer address, after the start segment is taken off, and inclusive: three bytes from 10h
  // give 12h. It stays 0 when nothing is written.
  std::uint32_t end_address = 0;
  bool out_of_range = false;
  // Set also by lines cut short and by overlong ones, and it does not keep data from loading. For
  // 01 00 10 00 01 the sum is 12h, so EEh is right and EFh sets the flag.
  bool bad_checksum = false;
};

// Defined ahead of the table because both are initialized at run time, in order of definition, and
// the table copies this string.
const std::string eof = ":00000001FF\r\n";

// Long lines are read in pieces of 1023 characters. After 1020 spaces a piece has room only for
// ":01"; the next starts "00100005EA" with no colon, so no data loads.
const Case cases[] = {
    {.name = "only an end record", .text = eof},
    {.name = "empty file", .text = ""},
    {.name = "text before the colon is ignored, lower-case digits read",
     .text = "junk here :0300100011aA33FF\r\n" + eof,
     .expected = {{0x10, {0x11, 0xAA, 0x33}}},
     .end_address = 0x12},
    {.name = "the end address is the highest written, not the last",
     .text = intel(0x2000, 0, {1}) + intel(0x0100, 0, {2}) + eof,
     .expected = {{0x2000, {1}}, {0x0100, {2}}},
     .end_address = 0x2000},
    {.name = "02 of 1000h at start segment 1000",
     .text = intel(0, 2, {0x10, 0x00}) + intel(0x0010, 0, {0xDE, 0xAD}) + eof,
     .start_segment = 0x1000,
     .expected = {{0x10, {0xDE, 0xAD}}},
     .end_address = 0x11},
    {.name = "02 of 1000h at start segment 2000: below the start is out of range",
     .text = intel(0, 2, {0x10, 0x00}) + intel(0x0010, 0, {0xDE, 0xAD}) + eof,
     .start_segment = 0x2000,
     .out_of_range = true},
    {.name = "04 sets the upper bits, 02 clears them, 04 clears the segment",
     .text = ":020000040001F9\r\n" + intel(0x0010, 0, {0x41}) + intel(0, 2, {0x10, 0x00}) +
             intel(0x0020, 0, {0x42}) + intel(0, 4, {0x00, 0x00}) + intel(0x0030, 0, {0x43}) + eof,
     .buffer_end = 0x1FFFF,
     .expected = {{0x10010, {0x41}}, {0x10020, {0x42}}, {0x30, {0x43}}},
     .end_address = 0x10020},
    {.name = "a record running across 64 KB under an 04 does not fold back",
     .text = intel(0, 4, {0x00, 0x00}) + intel(0xFFFE, 0, {1, 2, 3, 4}) + eof,
     .buffer_end = 0x1FFFF,
     .expected = {{0xFFFE, {1, 2, 3, 4}}},
     .end_address = 0x10001},
    {.name = "04 addressing less the start segment",
     .text = intel(0, 4, {0x00, 0x01}) + intel(0x0000, 0, {7}) + eof,
     .start_segment = 0x0100,
     .expected = {{0xF000, {7}}},
     .end_address = 0xF000},
    {.name = "bytes beyond buffer_end are skipped, the rest of the record loads",
     .text = intel(0xFFFE, 0, {1, 2, 3, 4}) + eof,
     .expected = {{0xFFFE, {1, 2}}},
     .end_address = 0xFFFF,
     .out_of_range = true},
    {.name = "nothing after the end record, no end record needed",
     .text = intel(0x10, 0, {1}) + eof + intel(0x20, 0, {2}) + "garbage",
     .expected = {{0x10, {1}}},
     .end_address = 0x10},
    {.name = "03 and 05 are skipped and do not stop the file",
     .text = intel(0, 3, {0, 0, 0, 0}) + intel(0, 5, {0, 0, 0, 0}) + intel(0x10, 0, {9}),
     .expected = {{0x10, {9}}},
     .end_address = 0x10},
    {.name = "LF, CR LF and CR line ends",
     .text = ":0100100001EE\n:0100110002EC\r\n:0100120003EA\r",
     .expected = {{0x10, {1, 2, 3}}},
     .end_address = 0x12},
    {.name = "a wrong checksum on data still loads",
     .text = ":0100100001EF\r\n" + eof,
     .expected = {{0x10, {1}}},
     .end_address = 0x10,
     .bad_checksum = true},
    {.name = "a wrong checksum on an 04 record still sets the upper bits",
     .text = ":020000040001F8\r\n" + intel(0, 0, {1}),
     .buffer_end = 0x1FFFF,
     .expected = {{0x10000, {1}}},
     .end_address = 0x10000,
     .bad_checksum = true},
    {.name = "a wrong checksum on a skipped record and on the end record",
     .text = ":0400000500000000F0\r\n" + intel(0x10, 0, {1}) + ":00000001FE\r\n",
     .expected = {{0x10, {1}}},
     .end_address = 0x10,
     .bad_checksum = true},
    {.name = "a wrong checksum and out-of-range data",
     .text = ":02FFFF00010200\r\n",
     .expected = {{0xFFFF, {1}}},
     .end_address = 0xFFFF,
     .out_of_range = true,
     .bad_checksum = true},
    {.name = "a line ending before its data loads what is there",
     .text = ":04001000AABB\r\n:04002000CCD\r\n" + eof,
     .expected = {{0x10, {0xAA, 0xBB}}, {0x20, {0xCC}}},
     .end_address = 0x20,
     .bad_checksum = true},
    {.name = "a NUL ends the line",
     .text = std::string(":0300100011\0"
                         "2233B7\r\n",
                         20),
     .expected = {{0x10, {0x11}}},
     .end_address = 0x10,
     .bad_checksum = true},
    {.name = "non-hexadecimal digits read as the number readers read them",
     .text = ":02001000G11GB5\r\n",
     .expected = {{0x10, {0x00, 0x01}}},
     .end_address = 0x11,
     .bad_checksum = true},
    {.name = "a record in the second piece of a long line is read, and the long line noted",
     .text = std::string(1023, 'x') + intel(0x10, 0, {5}),
     .expected = {{0x10, {5}}},
     .end_address = 0x10,
     .bad_checksum = true},
    {.name = "a line of 1023 characters and its line end is no long line",
     .text = std::string(1023, 'x') + "\r\n" + std::string(1023, 'y') + "\n" + std::string(1023, 'z') + "\r" +
             intel(0x10, 0, {5}),
     .expected = {{0x10, {5}}},
     .end_address = 0x10},
    {.name = "records ending in CR alone, many to a piece, all load",
     .text = ":0100100001EE\r:0100110002EC\r:0100120003EA\r:00000001FF\r",
     .expected = {{0x10, {1, 2, 3}}},
     .end_address = 0x12},
    {.name = "a record cut by the piece end is two lines, neither a data record",
     .text = std::string(1020, ' ') + intel(0x10, 0, {5}),
     .bad_checksum = true},
    {.name = "a colon-only line is a record with a wrong checksum", .text = ":\r\n", .bad_checksum = true},
};

// Failures name the case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// LoaderFixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class IntelHex : public LoaderFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(IntelHex, LoadsTheFixture) {
  const Case& c = GetParam();
  // Must precede the load: it replaces the FFFFh limit from SetUp and presets every byte up to the
  // new end, which the comparison relies on.
  use_buffer_end(c.buffer_end);
  MemorySource source = memory(c.text);
  const LoadOutcome outcome = load_intel_hex(store, source, c.start_segment, setup.buffer_end);
  // Compared as text so that a failure prints the first eight wrong addresses.
  EXPECT_EQ(differences(c.expected), "");
  EXPECT_EQ(outcome.end_address, c.end_address);
  EXPECT_EQ(outcome.out_of_range, c.out_of_range);
  EXPECT_EQ(outcome.bad_checksum, c.bad_checksum);
  // Neither damaged records nor a missing end record count as a read error; that flag is for a
  // failing source.
  EXPECT_FALSE(outcome.read_error);
}

// The names lose everything but letters and digits, so two descriptions must differ in those to
// stay unique.
INSTANTIATE_TEST_SUITE_P(Fixtures, IntelHex, ::testing::ValuesIn(cases),
                         [](const auto& param) { return test_name(param.param.name); });

TEST_F(LoaderFixture, AnIntelHexReadErrorKeepsTheRecordsReadBefore) {
  // Kept in a named variable because the source holds only a view of it.
  const std::string text = intel(0x10, 0, {1, 2}) + intel(0x20, 0, {3, 4});
  // The six characters dropped are the line end, the two checksum digits and "04".
  FailingSource source(text, text.size() - 6);  // the second record loses its last byte
  const LoadOutcome outcome = load_intel_hex(store, source, 0, setup.buffer_end);
  // The source can report its failure along with the last good characters, so those must be used
  // before the load stops; 03h therefore still reaches 20h.
  EXPECT_EQ(differences({{0x10, {1, 2}}, {0x20, {3}}}), "");
  EXPECT_EQ(outcome.end_address, 0x20U);
  EXPECT_TRUE(outcome.read_error);
}

}  // namespace
}  // namespace kordex::files::test
