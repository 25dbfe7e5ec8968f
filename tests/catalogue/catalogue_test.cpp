/*
 * Checks the built-in device table and the small lookup tables beside it, through the public
 * accessors alone. Manufacturers and devices are addressed by position, so the tests pin the order
 * and the length of each list as well as the contents. Each list ends in an all-zero entry, and
 * reads outside the catalogue must give the same kind of entry, which is what is_terminator
 * recognises. The last tests write an algorithm into one catalogue object and compare it, entry by
 * entry, with an unmodified one.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace kordex::catalogue {
namespace {

constexpr std::uint32_t kKiB = 1024;

// Makes a null name printable and comparable, since building a std::string from a null pointer is
// undefined. Null and an empty name stay distinct.
std::string text(const char* s) { return s == nullptr ? std::string("<null>") : std::string(s); }

// Zero is also a valid value for some fields of a real device, such as the BYTE WIDE class and
// size class 0. All six fields are therefore tested together.
bool is_terminator(const DeviceEntry& e) {
  return e.name == nullptr && e.size == 0 && e.nominal_vpp == 0 && e.device_class == 0 && e.size_class == 0 &&
         e.algorithm == 0;
}

// Names are compared by their characters, so two catalogues match even when they point to
// different copies of the same text.
bool same_entry(const DeviceEntry& a, const DeviceEntry& b) {
  return text(a.name) == text(b.name) && a.size == b.size && a.nominal_vpp == b.nominal_vpp &&
         a.device_class == b.device_class && a.size_class == b.size_class && a.algorithm == b.algorithm;
}

// Every entry of two catalogues, terminating entries included, except (skip_m, skip_d).
void expect_same_except(const DeviceCatalogue& a, const DeviceCatalogue& b, int skip_m, int skip_d) {
  for (int m = 0; m < kManufacturerCount; ++m) {
    // The counts must agree first, because the inner loop uses a's count to index both catalogues.
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(a.device_count(m), b.device_count(m));
    // The bound is inclusive: index device_count(m) is the terminating entry, so a stray write to
    // it is noticed too.
    for (int d = 0; d <= a.device_count(m); ++d) {
      if (m == skip_m && d == skip_d) continue;
      EXPECT_TRUE(same_entry(a.device(m, d), b.device(m, d))) << "mfr " << m << " type " << d;
    }
  }
}

// The address-line variant each entry should have: by size, with the
// page-mode 1 Mbit parts moved up to 1 and the three parts with addressing
// of their own.
int expected_size_class(const std::string& manufacturer, const DeviceEntry& e) {
  const std::string name = text(e.name);
  // The exceptions come before the switch because size alone would give another answer: MBM27C4001
  // is 512 KiB and would get 2 instead of 4, while the two TOSHIBA parts are 1 MiB and would get 3
  // instead of 2.
  if (manufacturer == "FUJITSU" && name == "MBM27C4001") return 4;
  if (manufacturer == "TOSHIBA" && (name == "578000" || name == "538000")) return 2;
  switch (e.size) {
    case 64 * kKiB:
      return 0;
    case 128 * kKiB:
      // Size alone does not decide for 128 KiB. AT27LV010 is byte wide and gets 0, while AT27C011
      // is page mode and gets 1.
      return e.device_class == kPageMode ? 1 : 0;
    case 256 * kKiB:
      return 1;
    case 512 * kKiB:
      return 2;
    case 1024 * kKiB:
      return 3;
    default:
      // No valid size class is negative, so an entry with an unlisted size fails the comparison
      // instead of matching by accident.
      return -1;
  }
}

TEST(CatalogueSelfCheck, EveryEntryHoldsTheCatalogueInvariants) {
  const DeviceCatalogue cat;
  // The exact count is pinned because other tests address the manufacturers by number and use 23
  // as the first index outside.
  ASSERT_EQ(cat.manufacturer_count(), 23);
  EXPECT_EQ(cat.manufacturer_name(cat.manufacturer_count()), nullptr);

  const std::set<std::uint32_t> sizes = {64 * kKiB, 128 * kKiB, 256 * kKiB, 512 * kKiB, 1024 * kKiB};
  const std::set<std::int16_t> nominal_vpps = {kVpp12_5V, kVpp12_75V, kVpp12V};
  std::set<std::string> manufacturers;

  for (int m = 0; m < cat.manufacturer_count(); ++m) {
    const char* mfr = cat.manufacturer_name(m);
    // This must stop the test on null, since strlen and the set of strings below cannot take a
    // null pointer.
    ASSERT_NE(mfr, nullptr) << "mfr " << m;
    SCOPED_TRACE(text(mfr));
    EXPECT_GT(std::strlen(mfr), 0U);
    EXPECT_LE(std::strlen(mfr), static_cast<std::size_t>(kManufacturerNameMax));
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // shows up.
    EXPECT_TRUE(manufacturers.insert(mfr).second) << "manufacturer listed twice";

    const int count = cat.device_count(m);
    EXPECT_GE(count, 1);
    EXPECT_LE(count, kMaxDevicesPerList);
    // The terminator is read both through the raw list and through device(), so code that walks
    // the list to its end and code that indexes it see the same limit.
    EXPECT_TRUE(is_terminator(cat.devices(m)[count]));
    EXPECT_TRUE(is_terminator(cat.device(m, count)));

    // The set is new for each manufacturer: a device name must be unique within its list, but two
    // manufacturers may use the same one.
    std::set<std::string> names;
    for (int d = 0; d < count; ++d) {
      const DeviceEntry& e = cat.device(m, d);
      ASSERT_NE(e.name, nullptr) << "type " << d;
      SCOPED_TRACE(text(e.name));
      // Compares addresses, not values. Both accessors must refer to the same stored entry, so a
      // reference from one shows changes seen through the other.
      EXPECT_EQ(&e, &cat.devices(m)[d]);
      EXPECT_GT(std::strlen(e.name), 0U);
      EXPECT_LE(std::strlen(e.name), static_cast<std::size_t>(kDeviceNameMax));
      EXPECT_TRUE(names.insert(e.name).second) << "type listed twice";
      EXPECT_TRUE(sizes.contains(e.size)) << e.size;
      EXPECT_TRUE(nominal_vpps.contains(e.nominal_vpp)) << e.nominal_vpp;
      EXPECT_GE(e.device_class, 0);
      EXPECT_LT(e.device_class, kDeviceClassCount);
      EXPECT_EQ(e.size_class, expected_size_class(mfr, e));
      // The page-mode address and pulse routines know size classes 0 and 1 only.
      if (e.device_class == kPageMode) {
        EXPECT_LE(e.size_class, 1);
      }
      EXPECT_GE(e.algorithm, 0);
      EXPECT_LT(e.algorithm, kAlgorithmCount);
      // Ids 0 and 5 lie inside the valid range but are named by a single blank, so the range
      // checks above would let them through.
      EXPECT_STRNE(algorithm_name(e.algorithm), " ") << "a default algorithm has a name";
      // The EEPROM class is tied to one algorithm and one nominal voltage. A new entry of this
      // class with another algorithm fails here.
      if (e.device_class == kEeprom) {
        EXPECT_EQ(e.algorithm, kQuick4);
        EXPECT_STREQ(vpp_label(e.nominal_vpp), "12V");
      }
    }
  }
}

TEST(CatalogueManufacturers, AreInMenuOrderWithTheirListLengths) {
  struct Row {
    const char* name;
    int devices;
  };
  // A row's position is the manufacturer index. Inserting a manufacturer in the middle shifts the
  // indices after it, which the other tests use as plain numbers. The lengths add up to the 98
  // devices that the listing test expects.
  const Row rows[] = {
      {"GENERAL", 10},  {"AMD/MMI", 8},  {"ATMEL", 7},     {"CATALYST", 2},    {"FUJITSU", 3},
      {"HITACHI", 6},   {"INTEL", 9},    {"MICROCHIP", 1}, {"MITSUBISHI", 7},  {"MXIC", 4},
      {"NS", 5},        {"NEC", 5},      {"OKI", 4},       {"SGS-THOMSON", 4}, {"PHILIPS", 1},
      {"TI", 3},        {"TOSHIBA", 11}, {"WSI", 2},       {"SONY", 2},        {"ICT", 1},
      {"OMNI-WAVE", 1}, {"ISSI", 1},     {"CYPRESS", 1},
  };
  const DeviceCatalogue cat;
  // Checked before the loop, which runs over the rows and would otherwise ask for names beyond the
  // catalogue's end.
  ASSERT_EQ(cat.manufacturer_count(), static_cast<int>(std::size(rows)));
  for (int m = 0; m < static_cast<int>(std::size(rows)); ++m) {
    EXPECT_EQ(text(cat.manufacturer_name(m)), rows[m].name) << "mfr " << m;
    EXPECT_EQ(cat.device_count(m), rows[m].devices) << rows[m].name;
  }
}

TEST(CatalogueDevices, SpotChecksAcrossTheTable) {
  struct Row {
    int m, d;
    const char* name;
    std::uint32_t size;
    std::int16_t nominal_vpp, device_class, size_class, algorithm;
  };
  // clang-format off
  const Row rows[] = {
      {0,  0,  "27010/C010",   131072,  kVpp12_5V,  kByteWide,   0, kQuick},
      {0,  7,  "27C080",       1048576, kVpp12_5V,  kByteWide,   3, kQuick},
      {0,  8,  "27513/C513",   65536,   kVpp12_5V,  kPageMode,   0, kQuick},
      {0,  9,  "27011/C011",   131072,  kVpp12_5V,  kPageMode,   1, kQuick},
      {1,  7,  "28F010",       131072,  kVpp12V,    kEeprom,     0, kQuick4},
      {2,  1,  "AT27LV010",    131072,  kVpp12_5V,  kByteWide,   0, kFlash},
      {2,  2,  "AT27C011",     131072,  kVpp12_5V,  kPageMode,   1, kFlash},
      {4,  2,  "MBM27C4001",   524288,  kVpp12_5V,  kByteWide,   4, kFujitsu},
      {5,  3,  "231024",       131072,  kVpp12_5V,  kMaskPinout, 0, kHitachi},
      {6,  3,  "27C010A",      131072,  kVpp12V,    kByteWide,   0, kQuick3},
      {8,  3,  "M5M27C401",    524288,  kVpp12_5V,  kByteWide,   2, kQuick},
      {9,  2,  "MX27C2000",    262144,  kVpp12_5V,  kByteWide,   1, kHitachi},
      {11, 4,  "27C8001",      1048576, kVpp12_5V,  kByteWide,   3, kQuick2},
      {12, 1,  "MSM27C101/H",  131072,  kVpp12_75V, kByteWide,   0, kQuick},
      {15, 2,  "27C040/PC040", 524288,  kVpp12_5V,  kByteWide,   2, kFlash},
      {16, 8,  "544000",       524288,  kVpp12_5V,  kByteWide,   2, kQuick1},
      {16, 9,  "578000",       1048576, kVpp12_5V,  kByteWide,   2, kQuick},
      {16, 10, "538000",       1048576, kVpp12_5V,  kByteWide,   2, kQuick},
      {17, 0,  "WS27C010L",    131072,  kVpp12_75V, kByteWide,   0, kWsi1},
      {17, 1,  "WS27C010F",    131072,  kVpp12_5V,  kByteWide,   0, kWsi2},
      {18, 0,  "CXK27C1000",   131072,  kVpp12_5V,  kMaskPinout, 0, kQuick},
      {22, 0,  "CY27HC010",    131072,  kVpp12_5V,  kByteWide,   0, kQuick},
  };
  // clang-format on
  const DeviceCatalogue cat;
  // nominal_vpp is the value stored in the entry, not the programming voltage derived from it.
  // GENERAL 27010/C010 holds 12.5V here, while its derived setting is 12.75V.
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mfr " << r.m << " type " << r.d);
    const DeviceEntry& e = cat.device(r.m, r.d);
    EXPECT_EQ(text(e.name), r.name);
    EXPECT_EQ(e.size, r.size);
    EXPECT_EQ(e.nominal_vpp, r.nominal_vpp);
    EXPECT_EQ(e.device_class, r.device_class);
    EXPECT_EQ(e.size_class, r.size_class);
    EXPECT_EQ(e.algorithm, r.algorithm);
  }
}

TEST(CatalogueDevices, IndicesOutsideTheCatalogueReadAsTerminatingEntries) {
  const DeviceCatalogue cat;
  EXPECT_EQ(cat.manufacturer_name(23), nullptr);
  EXPECT_EQ(cat.manufacturer_name(-1), nullptr);
  struct Index {
    int m, d;
  };
  // GENERAL has ten devices, so {0, 10} is its terminator and {0, 11} lies beyond it. {23, 0} is
  // one past the last manufacturer, and the negative indices check the lower bound.
  const Index outside[] = {{0, 10}, {0, 11}, {0, 12}, {7, 1}, {16, 11}, {22, 1}, {23, 0}, {-1, 0}, {0, -1}};
  for (const Index& i : outside) {
    EXPECT_TRUE(is_terminator(cat.device(i.m, i.d))) << "mfr " << i.m << " type " << i.d;
  }
  EXPECT_EQ(cat.device_count(23), 0);
  EXPECT_EQ(cat.device_count(-1), 0);
  // Even for an index outside, devices() must return a list that can be read, with a terminator
  // first, so a loop over it ends at once.
  EXPECT_TRUE(is_terminator(cat.devices(23)[0]));
}

TEST(CatalogueTables, AlgorithmAndClassNames) {
  const char* const algorithms[] = {" ",       "INTL",   "QUICK",  "INTR",   "FLASH",
                                    " ",       "WSI1",   "NSCMOS", "WSI2",   "HITACHI",
                                    "FUJITSU", "QUICK1", "QUICK2", "QUICK3", "QUICK4"};
  // The array is indexed by algorithm id up to kAlgorithmCount, so its length has to match before
  // the loop starts.
  ASSERT_EQ(static_cast<int>(std::size(algorithms)), kAlgorithmCount);
  for (int id = 0; id < kAlgorithmCount; ++id) EXPECT_STREQ(algorithm_name(id), algorithms[id]) << id;

  const char* const classes[] = {"BYTE WIDE", "MASK PINOUT", "PAGE MODE", "EEPROM"};
  ASSERT_EQ(static_cast<int>(std::size(classes)), kDeviceClassCount);
  for (int c = 0; c < kDeviceClassCount; ++c) {
    EXPECT_STREQ(class_name(c), classes[c]) << c;
    EXPECT_EQ(class_fill_flag(c), 1) << c;
  }

  // An id outside the table gives an empty string, which differs from the single blank of the
  // unnamed ids 0 and 5 inside it.
  for (int outside : {-1, kAlgorithmCount}) EXPECT_STREQ(algorithm_name(outside), "");
  for (int outside : {-1, kDeviceClassCount}) {
    EXPECT_STREQ(class_name(outside), "");
    EXPECT_EQ(class_fill_flag(outside), 0);
  }
}

TEST(CatalogueTables, VoltageLabelsAndDacCodes) {
  struct Step {
    const char* label;
    std::uint8_t code;
  };
  // Index 0 has no label but does have a code of its own, 0x32. It is a real step, unlike an index
  // outside the table, which gives an empty label and code 0.
  const Step vpp[] = {{"", 0x32},      {"12.5V", 0x7F}, {"12.75V", 0x82},
                      {"13.0V", 0x84}, {"13.5V", 0x89}, {"12V", 0x78}};
  ASSERT_EQ(static_cast<int>(std::size(vpp)), kVppCount);
  for (int i = 0; i < kVppCount; ++i) {
    EXPECT_STREQ(vpp_label(i), vpp[i].label) << i;
    EXPECT_EQ(vpp_dac_code(i), vpp[i].code) << i;
  }
  // The order is that of the indices, not of the voltages: 5.5V comes last, after 6.5V. Sorting
  // the table would change what a stored vcc_index means.
  const Step vcc[] = {{"4.75V", 0x77}, {"5.0V", 0x7D}, {"5.25V", 0x84}, {"6.0V", 0x96},
                      {"6.25V", 0x9C}, {"6.5V", 0xA3}, {"5.5V", 0x8B}};
  ASSERT_EQ(static_cast<int>(std::size(vcc)), kVccCount);
  for (int i = 0; i < kVccCount; ++i) {
    EXPECT_STREQ(vcc_label(i), vcc[i].label) << i;
    EXPECT_EQ(vcc_dac_code(i), vcc[i].code) << i;
  }
  // One index below and one at the count test both ends of the range. The code falls back to 0
  // there, together with the empty label.
  for (int outside : {-1, kVppCount}) {
    EXPECT_STREQ(vpp_label(outside), "");
    EXPECT_EQ(vpp_dac_code(outside), 0);
  }
  for (int outside : {-1, kVccCount}) {
    EXPECT_STREQ(vcc_label(outside), "");
    EXPECT_EQ(vcc_dac_code(outside), 0);
  }
}

TEST(CatalogueSetAlgorithm, ChangesOnlyThatEntryOfThatObject) {
  DeviceCatalogue changed;
  const DeviceCatalogue untouched;
  changed.set_algorithm(16, 9, kFlash);  // TOSHIBA 578000

  // The change must be visible through both accessors. An object that already existed and one
  // built afterwards must still hold QUICK, so the write goes to the object's own entries and not
  // to shared defaults.
  EXPECT_EQ(changed.device(16, 9).algorithm, kFlash);
  EXPECT_EQ(changed.devices(16)[9].algorithm, kFlash);
  EXPECT_EQ(untouched.device(16, 9).algorithm, kQuick);
  EXPECT_EQ(DeviceCatalogue().device(16, 9).algorithm, kQuick);
  // The rest of the entry keeps its values.
  DeviceEntry expected = untouched.device(16, 9);
  // Starts from the untouched entry and changes one field, so a write that also altered the name,
  // size or voltage would make the comparison fail.
  expected.algorithm = kFlash;
  EXPECT_TRUE(same_entry(changed.device(16, 9), expected));
  expect_same_except(changed, untouched, 16, 9);

  // A later write replaces the earlier one.
  changed.set_algorithm(16, 9, kIntr);
  EXPECT_EQ(changed.device(16, 9).algorithm, kIntr);
}

TEST(CatalogueSetAlgorithm, IgnoresIndicesOutsideTheCatalogue) {
  DeviceCatalogue cat;
  struct Index {
    int m, d;
  };
  // Terminating entries, unused slots and the terminating manufacturer.
  const Index outside[] = {{0, 10}, {0, 11}, {7, 1}, {16, 11}, {23, 0}, {-1, 0}, {0, -1}};
  // All the writes come before any of the reads, so a write that landed in another of the listed
  // slots would still be there to be found.
  for (const Index& i : outside) cat.set_algorithm(i.m, i.d, kQuick2);
  for (const Index& i : outside) {
    EXPECT_TRUE(is_terminator(cat.device(i.m, i.d))) << "mfr " << i.m << " type " << i.d;
  }
  // A write at the terminator must not lengthen a list. GENERAL stays at ten devices and MICROCHIP
  // at one.
  EXPECT_EQ(cat.device_count(0), 10);
  EXPECT_EQ(cat.device_count(7), 1);
  // The skip indices of -1 match no step of the loops, so this comparison leaves out no entry.
  expect_same_except(cat, DeviceCatalogue(), -1, -1);
}

}  // namespace
}  // namespace kordex::catalogue
