// Choosing the device: the Mfr., Type and Speed,algo menus (main menu keys M,
// T and S), the status panel, and the device half of the job parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "app/setup_state.h"
#include "catalogue/catalogue.h"
#include "console/console.h"

namespace kordex::catalogue {

// Vpp and Vcc indices for an algorithm; `from_speed_menu` picks the speed
// menu's table (they differ for FLASH). Algorithms 0 and 5 leave both as they
// are. ATMEL AT27LV010 with QUICK is the one special case.
struct VoltageChoice {
  std::int16_t vpp_index = 0;
  std::int16_t vcc_index = 0;
};
VoltageChoice voltages_for(std::int16_t algorithm, std::int16_t manufacturer_index, std::int16_t device_index,
                           VoltageChoice current, bool from_speed_menu);

// The six manufacturers whose algorithm key S cannot change.
bool speed_locked(std::int16_t manufacturer_index);

// Steps 1 to 5 of derive_job_parameters for `entry`, the device selected by
// setup's manufacturer_index and device_index. A PAGE MODE part of a size
// class other than 0 or 1 has no address or pulse routines on the card: it
// gets no algorithm and a zone and device_end of 0, and the result is
// non-zero. Otherwise 0.
int derive_device_half(app::SetupState& setup, const DeviceEntry& entry);

class Selection {
 public:
  // `derive` runs the whole derive_job_parameters; `refresh_zone_sums` is the
  // target zone's.
  Selection(app::SetupState& setup, DeviceCatalogue& catalogue, console::Console& console,
            std::function<void()> derive, std::function<void()> refresh_zone_sums)
      : setup_(setup),
        catalogue_(catalogue),
        console_(console),
        derive_(std::move(derive)),
        refresh_zone_sums_(std::move(refresh_zone_sums)) {}

  // Steps 1 to 5 of derive_job_parameters: zone starts, algorithm, voltages,
  // class, size class, device_end and zone_buffer_end. Returns non-zero for a
  // device the card cannot drive (a PAGE MODE part of another size class than
  // 0 or 1).
  int derive_device_half();

  void manufacturer_menu();
  void type_menu();
  void speed_menu();
  void show_device_status();

 private:
  app::SetupState& setup_;
  DeviceCatalogue& catalogue_;
  console::Console& console_;
  std::function<void()> derive_;
  std::function<void()> refresh_zone_sums_;
};

}  // namespace kordex::catalogue
