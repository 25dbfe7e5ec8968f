// The addresses a load wrote: runs in any order, overlapping or touching,
// merged into one sorted list; each address counted once; and the gaps they
// leave in a range, up to the top of the address space.
#include "files/load_outcome.h"

#include <gtest/gtest.h>

#include <vector>

namespace kordex::files {

// A run as failures show it: 10-1f.
std::ostream& operator<<(std::ostream& os, const AddressRun& r) {
  return os << std::hex << r.first << "-" << r.last << std::dec;
}

namespace {

using Runs = std::vector<AddressRun>;

struct Case {
  const char* name;
  Runs written;      // in the order the load wrote them
  Runs merged;       // as merged() gives them
  AddressRun range;  // asked of missing_from
  Runs missing;
};

const Case cases[] = {
    {"NothingWritten", {}, {}, {0x10, 0x1F}, {{0x10, 0x1F}}},
    {"OneRunInsideTheRange", {{0x14, 0x17}}, {{0x14, 0x17}}, {0x10, 0x1F}, {{0x10, 0x13}, {0x18, 0x1F}}},
    {"TouchingRunsOutOfOrderMerge",
     {{0x20, 0x2F}, {0x00, 0x0F}, {0x10, 0x1F}},
     {{0x00, 0x2F}},
     {0x00, 0x3F},
     {{0x30, 0x3F}}},
    {"OverlapsCountOnce", {{0x00, 0x0F}, {0x08, 0x17}, {0x04, 0x05}}, {{0x00, 0x17}}, {0x00, 0x17}, {}},
    {"RunsAroundTheRangeLeaveItAll",
     {{0x00, 0x0F}, {0x30, 0x3F}},
     {{0x00, 0x0F}, {0x30, 0x3F}},
     {0x10, 0x2F},
     {{0x10, 0x2F}}},
    {"RunsOverTheRangeEdges",
     {{0x00, 0x12}, {0x1E, 0x40}},
     {{0x00, 0x12}, {0x1E, 0x40}},
     {0x10, 0x1F},
     {{0x13, 0x1D}}},
    {"TheTopOfTheAddressSpace",
     {{0xFFFFFFF0, 0xFFFFFFFF}, {0xFFFFFF00, 0xFFFFFF0F}},
     {{0xFFFFFF00, 0xFFFFFF0F}, {0xFFFFFFF0, 0xFFFFFFFF}},
     {0xFFFFFF00, 0xFFFFFFFF},
     {{0xFFFFFF10, 0xFFFFFFEF}}},
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class Loaded : public ::testing::TestWithParam<Case> {};

TEST_P(Loaded, MergesCountsAndFindsTheGaps) {
  const Case& c = GetParam();
  LoadedAddresses loaded;
  for (const AddressRun& run : c.written) loaded.add(run);
  EXPECT_EQ(loaded.merged(), c.merged);
  std::uint64_t bytes = 0;
  for (const AddressRun& run : c.merged) bytes += std::uint64_t{run.last} - run.first + 1;
  EXPECT_EQ(loaded.bytes(), bytes);
  EXPECT_EQ(loaded.missing_from(c.range), c.missing);
}

INSTANTIATE_TEST_SUITE_P(Runs, Loaded, ::testing::ValuesIn(cases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LoadedAddresses, BytesWrittenOneByOneMakeRunsAndTheTopAddressEndsOne) {
  LoadedAddresses loaded;
  for (const std::uint32_t a : {5U, 6U, 7U, 9U, 0xFFFFFFFFU, 0U, 1U}) loaded.add(a);
  EXPECT_EQ(loaded.merged(), (Runs{{0, 1}, {5, 7}, {9, 9}, {0xFFFFFFFF, 0xFFFFFFFF}}));
  EXPECT_EQ(loaded.bytes(), 7U);
}

}  // namespace
}  // namespace kordex::files
