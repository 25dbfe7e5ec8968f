// Choosing the device: the Mfr., Type and Speed,algo menus (main menu keys M,
// T and S) and the device status panel.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "catalogue/catalogue.h"
#include "console/console.h"
#include "job/derivation.h"
#include "job/setup_state.h"

namespace kordex::catalogue {

// The six manufacturers whose algorithm key S cannot change.
bool speed_locked(std::int16_t manufacturer_index);

class Selection {
 public:
  // `derive` runs the whole derive_job_parameters; `refresh_zone_sums` is the
  // target zone's.
  Selection(job::SetupState& setup, DeviceCatalogue& catalogue, console::Console& console,
            std::function<void()> derive, std::function<void()> refresh_zone_sums)
      : setup_(setup),
        catalogue_(catalogue),
        console_(console),
        derive_(std::move(derive)),
        refresh_zone_sums_(std::move(refresh_zone_sums)) {}

  void manufacturer_menu();
  void type_menu();
  void speed_menu();
  void show_device_status();

 private:
  job::SetupState& setup_;
  DeviceCatalogue& catalogue_;
  console::Console& console_;
  std::function<void()> derive_;
  std::function<void()> refresh_zone_sums_;
};

}  // namespace kordex::catalogue
