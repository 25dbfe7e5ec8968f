// The program: every record of the run, owned by one object that main()
// builds (and every test builds afresh), and the run itself: start-up, the
// main menu loop, shutdown and the Ctrl-Break exit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/setup_state.h"
#include "buffer/buffer_store.h"
#include "buffer/structure_menu.h"
#include "catalogue/catalogue.h"
#include "catalogue/selection.h"
#include "console/console.h"
#include "host/host.h"
#include "hw/card.h"
#include "hw/data_path.h"
#include "hw/delays.h"
#include "hw/io_base_menu.h"
#include "mapping/mapping.h"
#include "mapping/target_zone.h"

namespace kordex::app {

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

  void read_settings_files();
  void derive_job_parameters();

  host::Host& host;
  std::vector<std::string> command_line;
  SetupState setup;
  hw::Delays delays;
  console::Console console;
  catalogue::DeviceCatalogue catalogue;
  buffer::BufferStore buffer;
  buffer::StructureMenu structure_menu;
  catalogue::Selection selection;
  mapping::TargetZone zone;
  mapping::ModeSelection modes;
  hw::Card card;
  hw::DataPath data_path;
  hw::IoBaseMenu io_base_menu;
  std::string browser_mask;  // the file browser's name pattern

 private:
  void return_to_start_directory();
  void write_settings_files();

};

}  // namespace kordex::app
