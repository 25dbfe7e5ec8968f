#include "catalogue/device_names.h"

#include <array>
#include <cctype>

namespace kordex::catalogue {
namespace {

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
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
  return std::string(manufacturer != nullptr ? manufacturer : "") + ":" + (device != nullptr ? device : "");
}

std::optional<DeviceIndex> find_device_named(const DeviceCatalogue& catalogue, std::string_view name) {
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

}  // namespace kordex::catalogue
