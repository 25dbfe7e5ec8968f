// The device catalogue: the built-in table of manufacturers and device types,
// the names of the programming algorithms and device classes, and the voltage
// steps of the card with their DAC codes.
//
// Everything here is constant data except the algorithm field of a device
// entry, which the settings file may overwrite at start-up. That field lives
// in a DeviceCatalogue object, so every program object (and every test) has
// its own.
#pragma once

#include <array>
#include <cstdint>

namespace kordex::catalogue {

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

inline constexpr int kManufacturerCount = 23;
inline constexpr int kMaxDevicesPerList = 11;
inline constexpr int kManufacturerNameMax = 11;  // characters
inline constexpr int kDeviceNameMax = 12;        // characters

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

// The table of manufacturers ends with an entry without a name.
struct ManufacturerEntry {
  const char* name = nullptr;
  const DeviceEntry* devices = nullptr;
};

// Lookups by index. An index outside its table gives an empty text, a code of
// 0 and a flag of 0.
[[nodiscard]] const char* algorithm_name(int id);
[[nodiscard]] const char* class_name(int device_class);
// 1 when a programming step of the class puts FFh on the data lines, 0 when
// it puts 00h there.
[[nodiscard]] int class_fill_flag(int device_class);
[[nodiscard]] const char* vpp_label(int vpp_index);
[[nodiscard]] std::uint8_t vpp_dac_code(int vpp_index);
[[nodiscard]] const char* vcc_label(int vcc_index);
[[nodiscard]] std::uint8_t vcc_dac_code(int vcc_index);

// The manufacturers and their device lists, with the algorithm fields as the
// settings file left them. Indices outside the catalogue read as terminating
// entries (no name, all fields zero) and are never written.
class DeviceCatalogue {
 public:
  DeviceCatalogue();

  // Walks the manufacturer table to its terminating entry.
  [[nodiscard]] int manufacturer_count() const;
  // nullptr for the terminating entry.
  [[nodiscard]] const char* manufacturer_name(int m) const;
  // The device list of manufacturer m, ended by its terminating entry.
  [[nodiscard]] const DeviceEntry* devices(int m) const;
  // Walks the device list to its terminating entry.
  [[nodiscard]] int device_count(int m) const;
  [[nodiscard]] const DeviceEntry& device(int m, int d) const;

  // The one write: the settings file stores the saved algorithm into the
  // selected device. Ignored unless (m, d) names a device of the catalogue.
  void set_algorithm(int m, int d, std::int16_t algorithm);

 private:
  // Room for the longest list and its terminating entry.
  using DeviceList = std::array<DeviceEntry, kMaxDevicesPerList + 1>;
  std::array<DeviceList, kManufacturerCount> lists_{};
};

}  // namespace kordex::catalogue
