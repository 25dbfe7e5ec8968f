// The Motorola S reader over fixtures with their expected buffer contents:
// the three address sizes, data below the start address dropped silently,
// what counts as a record, checksums, and lines that end early.
#include "files/motorola_s_loader.h"

#include <string>

#include "loader_fixture.h"

namespace kordex::files::test {
namespace {

// There is no buffer end here, unlike a start address: the cases all run with the FFFFh that the
// fixture's SetUp chooses. Unnamed fields mean nothing written and no flag raised.
struct Case {
  const char* name;
  std::string text{};
  // A full address, not a segment, taken off the record's address: a record at 01FEh with start
  // 0200h has its first two bytes at -2 and -1, which are dropped, and its next two at 0 and 1.
  std::uint32_t start_address = 0;
  Image expected{};
  std::uint32_t end_address = 0;
  // Expected only for data beyond buffer_end; data below the start address leaves it false.
  bool out_of_range = false;
  bool bad_checksum = false;
};

// As tools write them: a header, and a count record with no end record.
const std::string header = "S00600004844521B\n";  // "HDR"
// The count 03 covers two address bytes and the checksum, so no data is left. 03 + 11 + 17 is 2Bh,
// whose complement is D4h.
const std::string count = "S5031117D4\n";

// The S2 record at 012345h lies beyond FFFFh, so it raises the flag and is absent from the image.
// With start 0, 80000000h is negative as a signed difference and is dropped silently, so the flag
// expected there comes from 7FFFFFFFh. The tab and lower-case lines carry wrong checksums on
// purpose: reading either as a record would set bad_checksum as well as store a byte. "S10200FD"
// has a right checksum over its two counted bytes, so it raises nothing.
const Case cases[] = {
    {.name = "header and count only", .text = header + count},
    {.name = "S1 S2 S3 at their addresses",
     .text = header + srec('1', 0x0010, 2, {1, 2}) + srec('2', 0x012345, 3, {3}) +
             srec('3', 0x00008000, 4, {4, 5}) + count,
     .expected = {{0x10, {1, 2}}, {0x8000, {4, 5}}},
     .end_address = 0x8001,
     .out_of_range = true},
    {.name = "less the start address",
     .text = srec('2', 0x010100, 3, {1, 2}),
     .start_address = 0x010000,
     .expected = {{0x100, {1, 2}}},
     .end_address = 0x101},
    {.name = "S1 at 0100 below start address 0200 is dropped without a warning",
     .text = srec('1', 0x0100, 2, {1, 2, 3}),
     .start_address = 0x0200},
    {.name = "a record straddling the start address keeps its upper part",
     .text = srec('1', 0x01FE, 2, {1, 2, 3, 4}),
     .start_address = 0x0200,
     .expected = {{0x0, {3, 4}}},
     .end_address = 0x1},
    {.name = "a negative 32-bit difference is below the start",
     .text = srec('3', 0x80000000, 4, {1}) + srec('3', 0x7FFFFFFF, 4, {2}),
     .out_of_range = true},
    {.name = "bytes beyond buffer_end are skipped, the rest of the record loads",
     .text = srec('1', 0xFFFE, 2, {1, 2}) + srec('2', 0x00FFFF, 3, {3, 4}),
     .expected = {{0xFFFE, {1, 3}}},
     .end_address = 0xFFFF,
     .out_of_range = true},
    {.name = "S3 with count 05 carries no data", .text = "S30500001000EA\n"},
    {.name = "a count too small for its type carries no data", .text = "S10200FD\n"},
    {.name = "spaces before S1 are skipped",
     .text = "   " + srec('1', 0x10, 2, {7}),
     .expected = {{0x10, {7}}},
     .end_address = 0x10},
    {.name = "a tab before S1 or a lower case s is no record",
     .text = "\tS1040010F7FF\ns1040011F7FF\nS1040012F7F2\n",
     .expected = {{0x12, {0xF7}}},
     .end_address = 0x12},
    {.name = "S9 S8 and S7 end the file",
     .text = srec('1', 0x10, 2, {1}) + "S9030000FC\n" + srec('1', 0x11, 2, {2}),
     .expected = {{0x10, {1}}},
     .end_address = 0x10},
    {.name = "S8 ends the file", .text = "S804000000FB\n" + srec('1', 0x11, 2, {2})},
    {.name = "S7 ends the file", .text = "S70500000000FA\n" + srec('1', 0x11, 2, {2})},
    {.name = "a wrong checksum on data still loads",
     .text = "S1040010F7F5\n",
     .expected = {{0x10, {0xF7}}},
     .end_address = 0x10,
     .bad_checksum = true},
    {.name = "a wrong checksum on the header or the end record",
     .text = "S00600004844521A\n" + srec('1', 0x10, 2, {1}) + "S9030000FD\n",
     .expected = {{0x10, {1}}},
     .end_address = 0x10,
     .bad_checksum = true},
    {.name = "a line ending before its data loads what is there",
     .text = "S1070020AABBC\r\n",
     .expected = {{0x20, {0xAA, 0xBB}}},
     .end_address = 0x21,
     .bad_checksum = true},
    {.name = "an S alone is a record with a wrong checksum", .text = "S\n", .bad_checksum = true},
};

// Failures name the case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// GoogleTest builds a new fixture for each case, so SetUp presets the buffer again and no case
// sees another's bytes.
class MotorolaS : public LoaderFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(MotorolaS, LoadsTheFixture) {
  const Case& c = GetParam();
  MemorySource source = memory(c.text);
  const LoadOutcome outcome = load_motorola_s(store, source, c.start_address, setup.buffer_end);
  // Dropped data raises no flag, so this comparison is what shows that bytes below the start
  // address were not stored elsewhere.
  EXPECT_EQ(differences(c.expected), "");
  EXPECT_EQ(outcome.end_address, c.end_address);
  EXPECT_EQ(outcome.out_of_range, c.out_of_range);
  EXPECT_EQ(outcome.bad_checksum, c.bad_checksum);
  EXPECT_FALSE(outcome.read_error);
}

// The names are cut down to letters and digits, and must still differ from each other after that.
INSTANTIATE_TEST_SUITE_P(Fixtures, MotorolaS, ::testing::ValuesIn(cases),
                         [](const auto& param) { return test_name(param.param.name); });

TEST_F(LoaderFixture, AMotorolaSReadErrorKeepsTheRecordsReadBefore) {
  const std::string text = srec('1', 0x10, 2, {1, 2}) + srec('1', 0x20, 2, {3, 4});
  // The four characters cut are "4D3" and the line end, leaving "S1050020030". The byte 03 is
  // whole and loads; the single 0 after it is half a byte and must not be stored at 21h.
  FailingSource source(text, text.size() - 4);  // the second record loses its last digit
  const LoadOutcome outcome = load_motorola_s(store, source, 0, setup.buffer_end);
  EXPECT_EQ(differences({{0x10, {1, 2}}, {0x20, {3}}}), "");
  // The end follows the bytes stored, not the record's count, which would have given 21h.
  EXPECT_EQ(outcome.end_address, 0x20U);
  EXPECT_TRUE(outcome.read_error);
}

}  // namespace
}  // namespace kordex::files::test
