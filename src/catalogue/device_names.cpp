/*
 * Translates between catalogue positions and the names people type, and restores a saved
 * selection. Lookups are linear and return the first match, comparing text without regard to case.
 * Restoring runs from manufacturer to device to algorithm, since each step relies on the indexes
 * set before it.
 */
#include "catalogue/device_names.h"

#include <array>
#include <cctype>

namespace kordex::catalogue {
namespace {

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts keep characters above 7Fh non-negative, as toupper requires.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The Speed,algo menu's five: INTL, QUICK, INTR, FLASH and NSCMOS.
constexpr std::array<std::int16_t, 5> menu_algorithms = {1, 2, 3, 4, 7};

}  // namespace

std::string device_label(const DeviceCatalogue& catalogue, DeviceIndex index) {
  const char* manufacturer = catalogue.manufacturer_name(index.manufacturer);
  const char* device = catalogue.device(index.manufacturer, index.device).name;
  // A null name becomes empty text, so the colon is there for find_device_named to split at.
  return std::string(manufacturer != nullptr ? manufacturer : "") + ":" + (device != nullptr ? device : "");
}

std::optional<DeviceIndex> find_device_named(const DeviceCatalogue& catalogue, std::string_view name) {
  // Splits at the first colon, so a device name may contain one itself.
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view manufacturer = name.substr(0, colon);
  const std::string_view device = name.substr(colon + 1);
  for (int m = 0; m < catalogue.manufacturer_count(); ++m) {
    if (!same_text(catalogue.manufacturer_name(m), manufacturer)) continue;
    for (int d = 0; d < catalogue.device_count(m); ++d) {
      if (same_text(catalogue.device(m, d).name, device)) return DeviceIndex{m, d};
    }
  }
  return std::nullopt;
}

std::optional<std::int16_t> find_algorithm_named(std::string_view name) {
  for (const std::int16_t id : menu_algorithms) {
    if (same_text(algorithm_name(id), name)) return id;
  }
  return std::nullopt;
}

void apply_saved_selection(const job::SettingsValues& values, DeviceCatalogue& catalogue,
                           job::SetupState& setup) {
  if (const auto index = values.io_base_index()) setup.io_base.index = *index;
  const auto& v = values.gangset;
  if (v[1] && *v[1] < static_cast<std::uint32_t>(catalogue.manufacturer_count())) {
    setup.manufacturer_index = static_cast<std::int16_t>(*v[1]);
  }
  // Checked after the manufacturer is set, because the limit is that manufacturer's device count.
  if (v[2] && *v[2] < static_cast<std::uint32_t>(catalogue.device_count(setup.manufacturer_index))) {
    setup.device_index = static_cast<std::int16_t>(*v[2]);
  }
  if (v[3] && *v[3] <= 11) {
    // Both indexes must be settled by now, since they pick the entry that is changed.
    catalogue.set_algorithm(setup.manufacturer_index, setup.device_index, static_cast<std::int16_t>(*v[3]));
  }
}

}  // namespace kordex::catalogue
