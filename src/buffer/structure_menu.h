// The "Modify buffer structure" window (main menu key 9): moves the buffer
// between the memory block and the disk buffer files on C: to F:. And what
// the opening of a disk buffer file shows, in this window and at start-up.
#pragma once

#include <functional>

#include "buffer/buffer_store.h"
#include "console/console.h"
#include "job/delays.h"
#include "job/setup_state.h"

namespace kordex::buffer {

// Opens the disk buffer file of `structure` through the store, showing its
// way: in the window (interactive) the file being made with its bar and
// " Ok !", or "--- File existed ---"; at start-up " Open ... file" and
// "Waiting ..." in the middle of the screen. A failure shows its line, waits
// a second and beeps three times. True when the file is ready.
bool open_disk_buffer_shown(BufferStore& store, console::Console& console, job::Delays& delays, int structure,
                            bool interactive);

class StructureMenu {
 public:
  // `derive` runs derive_job_parameters; `show_buffer_size` redraws the
  // main screen's buffer size lines.
  StructureMenu(job::SetupState& setup, BufferStore& store, console::Console& console, job::Delays& delays,
                std::function<void()> derive, std::function<void()> show_buffer_size)
      : setup_(setup),
        store_(store),
        console_(console),
        delays_(delays),
        derive_(std::move(derive)),
        show_buffer_size_(std::move(show_buffer_size)) {}

  void buffer_structure_menu();

 private:
  void show_line(int index, console::Look look);
  void highlight(int selection);
  void apply(int selection);

  job::SetupState& setup_;
  BufferStore& store_;
  console::Console& console_;
  job::Delays& delays_;
  std::function<void()> derive_;
  std::function<void()> show_buffer_size_;
};

}  // namespace kordex::buffer
