// The Mode Selection window of main menu key L and its three help pages.
#pragma once

#include <functional>

#include "console/console.h"
#include "job/setup_state.h"

namespace kordex::mapping {

class ModeSelection {
 public:
  // `derive` runs derive_job_parameters; `show_target_zone` redraws the
  // TARGET ZONE panel.
  ModeSelection(job::SetupState& setup, console::Console& console, std::function<void()> derive,
                std::function<void()> show_target_zone)
      : setup_(setup),
        console_(console),
        derive_(std::move(derive)),
        show_target_zone_(std::move(show_target_zone)) {}
  void mapping_mode_menu();
  void show_mapping_help();

 private:
  job::SetupState& setup_;
  console::Console& console_;
  std::function<void()> derive_;
  std::function<void()> show_target_zone_;
};

}  // namespace kordex::mapping
