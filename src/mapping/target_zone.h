// The target zone: the TARGET ZONE panel with each socket's range and sum,
// the sum refresh, and the editor of main menu key Z.
#pragma once

#include <cstdint>

#include "buffer/buffer_store.h"
#include "catalogue/catalogue.h"
#include "console/console.h"
#include "job/setup_state.h"

namespace kordex::mapping {

class TargetZone {
 public:
  TargetZone(job::SetupState& setup, buffer::BufferStore& buffer, console::Console& console,
             const catalogue::DeviceCatalogue& catalogue)
      : setup_(setup), buffer_(buffer), console_(console), catalogue_(catalogue) {}

  void show_target_zone();
  void refresh_zone_sums();
  void edit_target_zone();

 private:
  job::SetupState& setup_;
  buffer::BufferStore& buffer_;
  console::Console& console_;
  const catalogue::DeviceCatalogue& catalogue_;
};

}  // namespace kordex::mapping
