// A device named the way the command line and the bench name one:
// "MFR:NAME", the manufacturer's and the device's names as the menus show
// them, either part in any case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "job/settings_files.h"
#include "job/setup_state.h"

namespace kordex::catalogue {

struct DeviceIndex {
  int manufacturer = 0;
  int device = 0;
  friend bool operator==(const DeviceIndex&, const DeviceIndex&) = default;
};

// "MFR:NAME" of a device of the catalogue.
[[nodiscard]] std::string device_label(const DeviceCatalogue& catalogue, DeviceIndex index);
// The device so named; nullopt when the catalogue has none.
[[nodiscard]] std::optional<DeviceIndex> find_device_named(const DeviceCatalogue& catalogue,
                                                           std::string_view name);
// The algorithm so named (any case) among those the Speed,algo menu offers;
// nullopt for any other name.
[[nodiscard]] std::optional<std::int16_t> find_algorithm_named(std::string_view name);

// The selection the settings files saved: the I/O base, the manufacturer and
// the device where they are in range, and the algorithm into that device's
// catalogue entry, where the derivation takes it from.
void apply_saved_selection(const job::SettingsValues& values, DeviceCatalogue& catalogue,
                           job::SetupState& setup);

}  // namespace kordex::catalogue
