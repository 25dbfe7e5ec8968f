// The program: every record of the run, owned by one object that main()
// builds (and every test builds afresh), and the run itself: start-up, the
// settings files, the main menu loop, shutdown and the Ctrl-Break exit. The
// menu functions are reached through the operation context and the windows,
// so that a new one is a line of the main menu's table, not a member here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "buffer/buffer_store.h"
#include "buffer/structure_menu.h"
#include "catalogue/catalogue.h"
#include "catalogue/selection.h"
#include "console/console.h"
#include "files/file_browser.h"
#include "files/load_dialogue.h"
#include "files/load_history.h"
#include "files/save_dialogue.h"
#include "host/host.h"
#include "hw/card.h"
#include "hw/data_path.h"
#include "hw/io_base_menu.h"
#include "job/delays.h"
#include "job/setup_state.h"
#include "mapping/mode_selection.h"
#include "mapping/target_zone.h"
#include "ops/operation_context.h"
#include "ops/operation_log.h"
#include "ops/program_parts.h"

namespace kordex::app {

// The windows the main menu opens, each made once over the program's parts.
struct MenuWindows {
  buffer::StructureMenu structure;
  catalogue::Selection selection;
  mapping::TargetZone zone;
  mapping::ModeSelection modes;
  hw::IoBaseMenu io_base;
  files::SaveDialogue save;
  files::FileBrowser browser;
  files::LoadDialogue load;
};

class Programmer {
 public:
  // `words` is the command line after the program name.
  Programmer(host::Host& host, std::vector<std::string> words);
  Programmer(const Programmer&) = delete;
  Programmer& operator=(const Programmer&) = delete;

  // Starts up and runs the main menu until the program ends through the exit
  // seam (host::ProgramExit).
  [[noreturn]] void run();

  // Start-up up to the main menu loop, and one pass of that loop.
  void start_up();
  void menu_pass();

  // The main menu screen and its prompt; returns the key to dispatch.
  void draw_main_menu();
  std::uint8_t read_menu_key();
  void dispatch(std::uint8_t key);

  [[noreturn]] void shutdown();
  [[noreturn]] void ctrl_break_exit();

  // The job parameters derived afresh and applied, and the bench told the
  // device selected.
  void derive_job_parameters();

  // The parts, for the menu functions and for tests.
  [[nodiscard]] ops::OperationContext& context() { return parts_.context; }
  [[nodiscard]] MenuWindows& windows() { return windows_; }
  [[nodiscard]] job::SetupState& setup() { return parts_.setup; }
  [[nodiscard]] const files::LoadHistory& load_history() const { return load_history_; }

 private:
  void read_settings_files();
  void write_settings_files();
  void return_to_start_directory();
  // The production record's first failure, told once at the end.
  void tell_record_failure();
  // Rows 22 and 23 of the main screen.
  void show_buffer_size();

  host::Host& host_;
  std::vector<std::string> command_line_;
  ops::ProgramParts parts_;
  std::string browser_mask_;  // the file browser's name pattern
  files::LoadHistory load_history_;
  MenuWindows windows_;
};

}  // namespace kordex::app
