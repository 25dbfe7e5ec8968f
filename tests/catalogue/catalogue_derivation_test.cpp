// The job parameters of the catalogue's devices: what each entry derives to,
// and the algorithm the settings file stores into an entry.
#include <gtest/gtest.h>

#include <cstdint>

#include "catalogue/catalogue.h"
#include "job/derivation.h"

namespace kordex::catalogue {
namespace {

// Selects an entry by its two indices and leaves the other fields of SetupState at their defaults,
// so a case starts without values from an earlier one.
job::SetupState selected(int m, int d) {
  job::SetupState setup;
  setup.manufacturer_index = static_cast<std::int16_t>(m);
  setup.device_index = static_cast<std::int16_t>(d);
  // The buffer is 512 KiB although some entries are 1 MiB. The cases below still expect a device
  // end of 0xFFFFF for those, so the end follows the entry and not this buffer.
  setup.buffer_sizes[0] = 512 * 1024;
  return setup;
}

// Reads the indices out of setup, so they must be set before the call. The results go back into
// the same object, which lets a second call show what is carried over from the first.
void derive(job::SetupState& setup, const DeviceCatalogue& catalogue) {
  job::apply_job_parameters(setup,
                            job::derive_job_parameters(job::derivation_inputs(
                                setup, catalogue.device(setup.manufacturer_index, setup.device_index))));
}

TEST(CatalogueDerivation, DeviceFieldsComeFromTheSelectedEntry) {
  const DeviceCatalogue catalogue;
  struct Case {
    int m, d;
    std::int16_t algorithm, vpp, vcc, device_class, size_class;
    std::uint32_t device_end;
  };
  // The voltages here are the derived ones, which can differ from the entry's nominal Vpp: TOSHIBA
  // 578000 is listed at 12.5V but derives to 12.75V under QUICK.
  const Case cases[] = {
      {2, 0, kFlash, kVpp13_0V, kVcc6_25V, kByteWide, 0, 0x1FFFF},    // ATMEL AT27C010/L
      {6, 3, kQuick3, kVpp12V, kVcc6_25V, kByteWide, 0, 0x1FFFF},     // INTEL 27C010A
      {1, 7, kQuick4, kVpp12V, kVcc5_0V, kEeprom, 0, 0x1FFFF},        // AMD/MMI 28F010
      {16, 9, kQuick, kVpp12_75V, kVcc6_25V, kByteWide, 2, 0xFFFFF},  // TOSHIBA 578000
      {4, 2, kFujitsu, kVpp12_5V, kVcc6_0V, kByteWide, 4, 0x7FFFF},   // FUJITSU MBM27C4001
      {0, 8, kQuick, kVpp12_75V, kVcc6_25V, kPageMode, 0, 0xFFFF},    // GENERAL 27513/C513
      {17, 1, kWsi2, kVpp12_5V, kVcc5_5V, kByteWide, 0, 0x1FFFF},     // WSI WS27C010F
      {11, 4, kQuick2, kVpp12_5V, kVcc6_5V, kByteWide, 3, 0xFFFFF},   // NEC 27C8001
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "/" << c.d);
    job::SetupState setup = selected(c.m, c.d);
    // Non-zero zone values go in first so that the checks prove they are overwritten. For a 128
    // KiB part the end moves from 0x300 to 0x1FFFF and both starts return to 0.
    setup.zone_buffer_start = 0x100;
    setup.zone_device_start = 0x200;
    setup.zone_buffer_end = 0x300;
    derive(setup, catalogue);
    EXPECT_EQ(setup.zone_buffer_start, 0U);
    EXPECT_EQ(setup.zone_device_start, 0U);
    EXPECT_EQ(setup.algorithm, c.algorithm);
    EXPECT_EQ(setup.vpp_index, c.vpp);
    EXPECT_EQ(setup.vcc_index, c.vcc);
    EXPECT_EQ(setup.device_class, c.device_class);
    EXPECT_EQ(setup.size_class, c.size_class);
    EXPECT_EQ(setup.device_end, c.device_end);
    EXPECT_EQ(setup.zone_buffer_end, c.device_end);
  }
}

TEST(CatalogueDerivation, EveryEntryDerivesToItsSize) {
  const DeviceCatalogue catalogue;
  for (int m = 0; m < catalogue.manufacturer_count(); ++m) {
    for (int d = 0; d < catalogue.device_count(m); ++d) {
      job::SetupState setup = selected(m, d);
      const job::JobParameters p =
          job::derive_job_parameters(job::derivation_inputs(setup, catalogue.device(m, d)));
      // A refused derivation ends the test here, before its device end is compared.
      ASSERT_FALSE(p.refused) << m << "/" << d;
      EXPECT_EQ(p.device_end, catalogue.device(m, d).size - 1) << m << "/" << d;
    }
  }
}

TEST(CatalogueDerivation, AlgorithmStoredInTheEntryDrivesTheDerivation) {
  // As the settings file stores it: QUICK for ATMEL AT27LV010 gives the
  // special voltages; no algorithm keeps the voltages held before.
  DeviceCatalogue catalogue;
  // This entry is FLASH by default. QUICK normally gives 12.75V and 6.25V, as for GENERAL
  // 27513/C513 above, so 12.5V and 6.0V show that the entry matters as well as the algorithm.
  catalogue.set_algorithm(2, 1, kQuick);
  job::SetupState setup = selected(2, 1);
  derive(setup, catalogue);
  EXPECT_EQ(setup.algorithm, kQuick);
  EXPECT_EQ(setup.vpp_index, kVpp12_5V);
  EXPECT_EQ(setup.vcc_index, kVcc6_0V);

  catalogue.set_algorithm(0, 3, kAlgorithmNone);
  // The setup is reused on purpose: the 12.5V and 6.0V expected below can only be left over from
  // the derivation before. A fresh setup would not show that they are kept.
  setup.manufacturer_index = 0;
  setup.device_index = 3;
  derive(setup, catalogue);
  EXPECT_EQ(setup.algorithm, kAlgorithmNone);
  EXPECT_EQ(setup.vpp_index, kVpp12_5V);
  EXPECT_EQ(setup.vcc_index, kVcc6_0V);
}

}  // namespace
}  // namespace kordex::catalogue
