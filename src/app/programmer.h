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
#include "catalogue/catalogue.h"
#include "console/console.h"
#include "host/host.h"
#include "hw/delays.h"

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
  std::string browser_mask;  // the file browser's name pattern

 private:
  void allocate_memory_buffer();
  void return_to_start_directory();
  void delete_created_disk_files();
  void write_settings_files();

  // Steps of the other subsystems, in the places where the run calls them.
  void bind_cache_pages();
  void set_programmer_port();
  void reset_card();
  void detect_card_variant();
  int open_disk_buffer(int structure, int reopen);
  void close_disk_buffer();
  void show_buffer_size();
  void show_device_status();
  void show_target_zone();
};

}  // namespace kordex::app
