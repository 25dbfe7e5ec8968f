// The "Modify buffer structure" window (main menu key 9): moves the buffer
// between the memory block and the disk buffer files on C: to F:.
#pragma once

#include <functional>

#include "app/setup_state.h"
#include "buffer/buffer_store.h"
#include "console/console.h"

namespace kordex::buffer {

class StructureMenu {
 public:
  // `derive` runs derive_job_parameters.
  StructureMenu(app::SetupState& setup, BufferStore& store, console::Console& console,
                std::function<void()> derive)
      : setup_(setup), store_(store), console_(console), derive_(std::move(derive)) {}

  void buffer_structure_menu();

 private:
  void show_line(int index, std::uint8_t colour, std::uint8_t mono);
  void highlight(int selection);
  void apply(int selection);

  app::SetupState& setup_;
  BufferStore& store_;
  console::Console& console_;
  std::function<void()> derive_;
};

}  // namespace kordex::buffer
