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

#include "job/device.h"

namespace kordex::catalogue {

// The value types live with the job parameters; the catalogue's names for
// them stay valid here.
using job::AlgorithmId;
using job::DeviceClass;
using job::DeviceEntry;
using job::VccIndex;
using job::VppIndex;
using enum job::AlgorithmId;
using enum job::DeviceClass;
using enum job::VccIndex;
using enum job::VppIndex;
using job::kAlgorithmCount;
using job::kDeviceClassCount;
using job::kVccCount;
using job::kVppCount;

inline constexpr int kManufacturerCount = 23;
inline constexpr int kMaxDevicesPerList = 11;
inline constexpr int kManufacturerNameMax = 11;  // characters
inline constexpr int kDeviceNameMax = 12;        // characters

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
