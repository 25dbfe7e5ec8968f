// Main menu key 2: the LOAD dialogue. The operator names a file (typed, or
// chosen in the browser on the left), its format and an offset, and for the
// text formats what the bytes the file leaves out become; the file goes into
// the buffer, the load into the history, and the TARGET ZONE panel follows.
// After each load the next name can be given at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "buffer/buffer_store.h"
#include "console/console.h"
#include "files/file_browser.h"
#include "files/load_history.h"
#include "host/drives.h"
#include "job/setup_state.h"
#include "mapping/target_zone.h"

namespace kordex::files {

class LoadDialogue {
 public:
  LoadDialogue(job::SetupState& setup, buffer::BufferStore& buffer, console::Console& console,
               host::DriveTable& drives, mapping::TargetZone& zone, FileBrowser& browser,
               LoadHistory& history)
      : setup_(setup),
        buffer_(buffer),
        console_(console),
        drives_(drives),
        zone_(zone),
        browser_(browser),
        history_(history) {}

  void load_file_dialogue();
  [[nodiscard]] const LoadHistory& history() const { return history_; }

 private:
  // The name entry, starting with `first_key` when there is one; false when
  // the dialogue ends.
  bool enter_file_name(std::optional<std::uint8_t> first_key);
  void paint_load_window(bool focus);
  void paint_command_line();
  void show_name();
  // One load from the format question on; false when the dialogue ends.
  bool load_one();

  job::SetupState& setup_;
  buffer::BufferStore& buffer_;
  console::Console& console_;
  host::DriveTable& drives_;
  mapping::TargetZone& zone_;
  FileBrowser& browser_;
  LoadHistory& history_;
  std::string name_;
  // The host path of a name chosen in the browser, which is opened as it
  // stands (a host name may hold '\' or ':').
  std::optional<std::filesystem::path> chosen_path_;
};

}  // namespace kordex::files
