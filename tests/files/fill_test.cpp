// The unused-byte fill: how far it reaches in each mapping mode, that it
// stops at buffer_end, and the "01"-only file that leaves nothing but the
// fill.
#include "files/fill.h"

#include "files/intel_hex_loader.h"
#include "loader_fixture.h"

namespace kordex::files::test {
namespace {

struct Case {
  std::int16_t mode;
  std::uint32_t zone_buffer_end;
  std::uint32_t last_filled;  // buffer_end is FFFFh
};

const Case cases[] = {
    {0, 0x0FFF, 0x0FFF},
    {1, 0x1FFF, 0x1FFF},
    {2, 0x3FFF, 0x3FFF},
    {3, 0x0FFF, 0x1FFF},
    {4, 0x0FFF, 0x3FFF},
    {5, 0x1FFF, 0x1FFF},
    {6, 0x1FFF, 0x1FFF},
    {7, 0x1FFF, 0x3FFF},
    // Never beyond the buffer, even where the end would not fit in 32 bits.
    {4, 0x7FFF, 0xFFFF},
    {4, 0x40000000, 0xFFFF},
    {7, 0xFFFFFFFF, 0xFFFF},
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << "mode " << c.mode << ", zone_buffer_end " << c.zone_buffer_end;
}

class Fill : public LoaderFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(Fill, ReachesTheLastByteOfEverySocket) {
  const Case& c = GetParam();
  fill_unused_bytes(store, UnusedFill::ones, {setup.buffer_end, c.zone_buffer_end, c.mode});
  EXPECT_EQ(differences({{0, std::vector<std::uint8_t>(c.last_filled + 1, 0xFF)}}), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, Fill, ::testing::ValuesIn(cases), [](const auto& param) {
  return "Mode" + std::to_string(param.param.mode) + "Zone" + std::to_string(param.param.zone_buffer_end);
});

TEST_F(LoaderFixture, FillChoicesZerosAndDontCare) {
  fill_unused_bytes(store, UnusedFill::dont_care, {setup.buffer_end, 0xFF, 0});
  EXPECT_EQ(differences({}), "");
  fill_unused_bytes(store, UnusedFill::zeros, {setup.buffer_end, 0xFF, 0});
  EXPECT_EQ(differences({{0, std::vector<std::uint8_t>(0x100, 0x00)}}), "");
}

TEST_F(LoaderFixture, AnEndRecordAloneLeavesTheFillAndEndAddressZero) {
  setup.mapping_mode = 4;
  setup.zone_buffer_end = 0x0FFF;
  fill_unused_bytes(store, UnusedFill::ones, FillLimits::of(setup));
  MemorySource source = memory(":00000001FF\r\n");
  const LoadOutcome outcome = load_intel_hex(store, source, 0, setup.buffer_end);
  EXPECT_EQ(outcome.end_address, 0U);
  EXPECT_FALSE(outcome.out_of_range || outcome.bad_checksum);
  EXPECT_EQ(differences({{0, std::vector<std::uint8_t>(0x4000, 0xFF)}}), "");
}

}  // namespace
}  // namespace kordex::files::test
