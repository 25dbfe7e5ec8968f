// The whole catalogue as text, one device a line, for `kordex --list-devices`.
#pragma once

#include <ostream>

#include "catalogue/catalogue.h"

namespace kordex::catalogue {

// A header line, then one tab-separated line per device in the order of the
// menus: manufacturer index and name, type index, device name, size in
// bytes, nominal Vpp label, class number and name, size class, algorithm
// number and name (the algorithm as the catalogue holds it now).
void list_devices(const DeviceCatalogue& catalogue, std::ostream& out);

}  // namespace kordex::catalogue
