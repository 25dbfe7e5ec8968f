// The small value types of a device that the job parameters are derived
// from and that every subsystem reads: its algorithm, class, voltage steps
// and the catalogue entry itself. The catalogue's tables of them are in
// catalogue/.
#pragma once

#include <cstdint>

namespace kordex::job {

// Programming algorithms. The number is what the settings file stores and
// what the speed menu sets; ids 6 and 8 to 14 are reached only through the
// catalogue.
enum AlgorithmId : std::int16_t {
  kAlgorithmNone = 0,
  kIntl = 1,
  kQuick = 2,
  kIntr = 3,
  kFlash = 4,
  kAlgorithmUnused = 5,
  kWsi1 = 6,
  kNscmos = 7,
  kWsi2 = 8,
  kHitachi = 9,
  kFujitsu = 10,
  kQuick1 = 11,
  kQuick2 = 12,
  kQuick3 = 13,
  kQuick4 = 14,
};
inline constexpr int kAlgorithmCount = 15;

// The class picks the pin assignment and the programming routines; only
// kEeprom devices can be erased.
enum DeviceClass : std::int16_t {
  kByteWide = 0,
  kMaskPinout = 1,
  kPageMode = 2,
  kEeprom = 3,
};
inline constexpr int kDeviceClassCount = 4;

// Indices into the Vpp label and DAC code tables.
enum VppIndex : std::int16_t {
  kVppNone = 0,  // empty label
  kVpp12_5V = 1,
  kVpp12_75V = 2,
  kVpp13_0V = 3,
  kVpp13_5V = 4,
  kVpp12V = 5,
};
inline constexpr int kVppCount = 6;

// Indices into the Vcc label and DAC code tables; 5.5 V came last, so the
// indices are not in order of voltage.
enum VccIndex : std::int16_t {
  kVcc4_75V = 0,
  kVcc5_0V = 1,
  kVcc5_25V = 2,
  kVcc6_0V = 3,
  kVcc6_25V = 4,
  kVcc6_5V = 5,
  kVcc5_5V = 6,
};
inline constexpr int kVccCount = 7;

// One device type. A list ends with an entry whose name is nullptr and whose
// other fields are zero.
struct DeviceEntry {
  const char* name = nullptr;
  std::uint32_t size = 0;         // bytes
  std::int16_t nominal_vpp = 0;   // VppIndex; shown in the type menu only
  std::int16_t device_class = 0;  // DeviceClass
  // Address-line variant of the card's address routines: 0 for 512 Kbit and
  // 1 Mbit parts, 1 for 2 Mbit parts and the 1 Mbit page-mode parts, 2 for
  // 4 Mbit parts and two 8 Mbit TOSHIBA parts, 3 for the other 8 Mbit parts,
  // 4 for the FUJITSU MBM27C4001.
  std::int16_t size_class = 0;
  std::int16_t algorithm = 0;  // AlgorithmId, the device's default
};

}  // namespace kordex::job
