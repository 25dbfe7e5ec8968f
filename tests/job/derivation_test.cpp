// The job parameters: the voltage tables, the derivation from a device, a
// mapping mode and a buffer size, and what it writes back into the setup.
#include "job/derivation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace kordex::job {
namespace {

constexpr std::uint32_t kb = 1024;

DerivationInputs inputs(const DeviceEntry& device, std::int16_t mode = 0,
                        std::uint32_t buffer_size = 512 * kb) {
  DerivationInputs in;
  in.device = device;
  in.manufacturer_index = 0;
  in.device_index = 1;
  in.voltages = {kVpp13_5V, kVcc5_25V};
  in.mapping_mode = mode;
  in.buffer_size = buffer_size;
  return in;
}

TEST(Voltages, EveryAlgorithmInBothTables) {
  // A start no algorithm gives: 13.5V and 5.25V.
  const VoltageChoice start{kVpp13_5V, kVcc5_25V};
  struct Case {
    std::int16_t algorithm, vpp, vcc_device, vcc_speed;
  };
  const Case cases[] = {
      {0, kVpp13_5V, kVcc5_25V, kVcc5_25V},
      {1, kVpp12_5V, kVcc6_0V, kVcc6_0V},
      {2, kVpp12_75V, kVcc6_25V, kVcc6_25V},
      {3, kVpp13_0V, kVcc6_0V, kVcc6_0V},
      {4, kVpp13_0V, kVcc6_25V, kVcc6_5V},
      {5, kVpp13_5V, kVcc5_25V, kVcc5_25V},
      {6, kVpp12_75V, kVcc6_0V, kVcc6_0V},
      {7, kVpp13_0V, kVcc6_0V, kVcc6_0V},
      {8, kVpp12_5V, kVcc5_5V, kVcc5_5V},
      {9, kVpp12_5V, kVcc6_0V, kVcc6_0V},
      {10, kVpp12_5V, kVcc6_0V, kVcc6_0V},
      {11, kVpp12_5V, kVcc6_25V, kVcc6_25V},
      {12, kVpp12_5V, kVcc6_5V, kVcc6_5V},
      {13, kVpp12V, kVcc6_25V, kVcc6_25V},
      {14, kVpp12V, kVcc5_0V, kVcc5_0V},
      // Not an algorithm: nothing to apply.
      {15, kVpp13_5V, kVcc5_25V, kVcc5_25V},
      {-1, kVpp13_5V, kVcc5_25V, kVcc5_25V},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    const VoltageChoice device = voltages_for(c.algorithm, 0, 1, start, false);
    EXPECT_EQ(device.vpp_index, c.vpp);
    EXPECT_EQ(device.vcc_index, c.vcc_device);
    const VoltageChoice speed = voltages_for(c.algorithm, 0, 1, start, true);
    EXPECT_EQ(speed.vpp_index, c.vpp);
    EXPECT_EQ(speed.vcc_index, c.vcc_speed);
  }
}

TEST(Voltages, AtmelAt27lv010WithQuickOnlyGetsTheIntlVoltages) {
  const VoltageChoice start{kVpp13_5V, kVcc5_25V};
  struct Case {
    std::int16_t algorithm, m, d, vpp, vcc_device, vcc_speed;
  };
  const Case cases[] = {
      {kQuick, 2, 1, kVpp12_5V, kVcc6_0V, kVcc6_0V},     // the special case
      {kQuick, 2, 0, kVpp12_75V, kVcc6_25V, kVcc6_25V},  // another ATMEL device
      {kQuick, 3, 1, kVpp12_75V, kVcc6_25V, kVcc6_25V},  // another manufacturer's type 1
      {kFlash, 2, 1, kVpp13_0V, kVcc6_25V, kVcc6_5V},    // the device with its own algorithm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.algorithm << " " << c.m << "/" << c.d);
    const VoltageChoice device = voltages_for(c.algorithm, c.m, c.d, start, false);
    EXPECT_EQ(device.vpp_index, c.vpp);
    EXPECT_EQ(device.vcc_index, c.vcc_device);
    const VoltageChoice speed = voltages_for(c.algorithm, c.m, c.d, start, true);
    EXPECT_EQ(speed.vpp_index, c.vpp);
    EXPECT_EQ(speed.vcc_index, c.vcc_speed);
  }
}

TEST(Derivation, OffsetsAndZoneEndOfEveryMode) {
  constexpr std::uint32_t s = 128 * kb;
  const DeviceEntry device{"27X010", s, kVpp12_5V, kByteWide, 0, kQuick};
  struct Case {
    std::int16_t mode;
    std::array<std::uint32_t, 4> offsets;
    std::uint32_t zone_end;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}, s - 1},         {1, {0, 1, 0, 1}, 2 * s - 1},
      {2, {0, 1, 2, 3}, 4 * s - 1},     {3, {0, s, 0, s}, s - 1},
      {4, {0, s, 2 * s, 3 * s}, s - 1}, {5, {0, 0, 0, 0}, 2 * s - 1},
      {6, {1, 1, 1, 1}, 2 * s - 1},     {7, {0, 1, 2 * s, 2 * s + 1}, 2 * s - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const JobParameters p = derive_job_parameters(inputs(device, c.mode));
    EXPECT_EQ(p.socket_offset, c.offsets);
    EXPECT_EQ(p.zone_buffer_end, c.zone_end);
    EXPECT_EQ(p.device_end, s - 1);
    EXPECT_EQ(p.zone_buffer_start, 0U);
    EXPECT_EQ(p.zone_device_start, 0U);
    EXPECT_EQ(p.buffer_end, 512 * kb - 1);
    EXPECT_FALSE(p.refused);
  }
}

TEST(Derivation, AppliedOverAnEditedZoneAndAnotherModesOffsets) {
  // What the operator edited and what another mode left are not inputs:
  // the zone goes back to its defaults and every offset is the mode's.
  SetupState setup;
  setup.zone_buffer_start = 0x100;
  setup.zone_buffer_end = 0x300;
  setup.zone_device_start = 0x200;
  setup.socket_offset = {7, 7, 7, 7};
  setup.mapping_mode = 3;
  setup.buffer_sizes[0] = 512 * kb;
  const DeviceEntry device{"27X020", 256 * kb, kVpp12_5V, kByteWide, 1, kIntl};
  const JobParameters p = derive_job_parameters(derivation_inputs(setup, device));
  apply_job_parameters(setup, p);
  EXPECT_EQ(setup.zone_buffer_start, 0U);
  EXPECT_EQ(setup.zone_device_start, 0U);
  EXPECT_EQ(setup.zone_buffer_end, 256 * kb - 1);
  EXPECT_EQ(setup.socket_offset, (std::array<std::uint32_t, 4>{0, 256 * kb, 0, 256 * kb}));
  EXPECT_EQ(setup.algorithm, kIntl);
  EXPECT_EQ(setup.vpp_index, kVpp12_5V);
  EXPECT_EQ(setup.vcc_index, kVcc6_0V);
  EXPECT_EQ(setup.size_class, 1);
  EXPECT_EQ(setup.device_end, 256 * kb - 1);
  // buffer_end is the buffer store's to set.
  EXPECT_EQ(setup.buffer_end, 0U);
  EXPECT_EQ(p.buffer_end, 512 * kb - 1);
  // The same inputs give the same parameters.
  EXPECT_EQ(derive_job_parameters(derivation_inputs(setup, device)), p);
}

TEST(Derivation, PageModeBeyondSizeClassOneIsRefused) {
  const DeviceEntry refused{"27X020", 256 * kb, kVpp12_5V, kPageMode, 2, kQuick};
  const JobParameters p = derive_job_parameters(inputs(refused, 1));
  EXPECT_TRUE(p.refused);
  EXPECT_EQ(p.algorithm, kAlgorithmNone);
  EXPECT_EQ(p.device_end, 0U);
  EXPECT_EQ(p.zone_buffer_end, 0U);
  EXPECT_EQ(p.zone_buffer_start, 0U);
  EXPECT_EQ(p.voltages, (VoltageChoice{kVpp13_5V, kVcc5_25V}));  // kept
  EXPECT_EQ(p.device_class, kPageMode);

  // The same part as the page-mode routines know it, and a byte-wide part
  // of that size class.
  const DeviceEntry page_one{"27X011", 128 * kb, kVpp12_5V, kPageMode, 1, kQuick};
  EXPECT_FALSE(derive_job_parameters(inputs(page_one)).refused);
  EXPECT_EQ(derive_job_parameters(inputs(page_one)).device_end, 0x1FFFFU);
  const DeviceEntry byte_wide{"27X040", 512 * kb, kVpp12_5V, kByteWide, 2, kQuick};
  EXPECT_FALSE(derive_job_parameters(inputs(byte_wide)).refused);
  EXPECT_EQ(derive_job_parameters(inputs(byte_wide)).device_end, 0x7FFFFU);
}

}  // namespace
}  // namespace kordex::job
