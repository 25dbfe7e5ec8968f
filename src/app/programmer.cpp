#include "app/programmer.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/settings_files.h"
#include "hw/io_base.h"

namespace kordex::app {
namespace fs = std::filesystem;

Programmer::Programmer(host::Host& h, std::vector<std::string> words)
    : host(h),
      command_line(std::move(words)),
      delays(h.ticks),
      console(h, delays),
      buffer(setup, console, delays, h),
      structure_menu(setup, buffer, console, [this] { derive_job_parameters(); }),
      selection(
          setup, catalogue, console, [this] { derive_job_parameters(); },
          [this] { zone.refresh_zone_sums(); }),
      zone(setup, buffer, console, catalogue),
      modes(
          setup, console, [this] { derive_job_parameters(); }, [this] { zone.show_target_zone(); }),
      card(setup, h.bus, delays),
      data_path(card, buffer, setup),
      io_base_menu(setup, card, console) {
  delays.on_long_wait = [this] { host.display.flush(false); };
}

void Programmer::run() {
  start_up();
  for (;;) menu_pass();
}

void Programmer::start_up() {
  // 1. Keep the vectors found at start-up and install the Ctrl-Break handler.
  setup.saved_break_vector = host.break_vector;
  setup.saved_tick_vector = host.ticks.tick_handler();
  host.break_vector = [this] { ctrl_break_exit(); };
  // 2. The file browser's pattern and the cache's page buffers.
  browser_mask = "*.*";
  buffer.bind_cache_pages();
  // 3. "/BW", in any case, anywhere on the command line.
  for (auto word = command_line.rbegin(); word != command_line.rend(); ++word) {
    if (word->size() == 3 && (*word)[0] == '/' &&
        std::toupper(static_cast<unsigned char>((*word)[1])) == 'B' &&
        std::toupper(static_cast<unsigned char>((*word)[2])) == 'W') {
      setup.monochrome_requested = 1;
    }
  }
  // 4. The memory buffer.
  buffer.allocate_memory_block();
  // 5. The settings files.
  read_settings_files();
  // 6. The I/O base, the delay calibration, the card's ports.
  setup.io_base = hw::io_base_address(setup.io_base_index);
  delays.calibrate_delays();
  card.set_port(static_cast<std::uint16_t>(setup.io_base));
  // 7. Where the program was started.
  const char drive = host.drives.current_drive();
  setup.start_drive = std::string{drive, ':'};
  setup.start_directory = host.drives.current_directory(drive);
  if (setup.start_directory.empty() || setup.start_directory[0] != '\\') {
    setup.start_directory.insert(0, "\\");
  }
  // 8. The card.
  card.reset_card();
  card.detect_card_variant();
  // 9. The display (ends the program when it cannot be used).
  console.check_video_adapter(setup.monochrome_requested);
  // 10.
  console.clear_area(0, 0, 24, 79);
  // 11. A disk buffer named by the settings.
  if (setup.buffer_structure != 0 && buffer.open_disk_buffer(setup.buffer_structure, 0) != 0) {
    setup.buffer_structure = 0;
  }
  // 12., 13.
  console.fill_attribute(0, 0, 24, 79, 0x07);
  derive_job_parameters();
}

void Programmer::read_settings_files() {
  const char drive = host.drives.current_drive();
  const std::string& dir = host.drives.current_directory(drive);
  if (const auto path = host.drives.resolve(drive, dir, gangset_file_name)) {
    host.safe_point();
    if (const auto text = read_small_file(*path)) {
      const auto v = scan_hex_lines(*text, 5);
      if (v[0] && *v[0] <= 15) setup.io_base_index = static_cast<std::int16_t>(*v[0]);
      if (v[1] && *v[1] < static_cast<std::uint32_t>(catalogue.manufacturer_count())) {
        setup.manufacturer_index = static_cast<std::int16_t>(*v[1]);
      }
      if (v[2] && *v[2] < static_cast<std::uint32_t>(catalogue.device_count(setup.manufacturer_index))) {
        setup.device_index = static_cast<std::int16_t>(*v[2]);
      }
      // The algorithm goes into the selected catalogue entry; the derivation
      // takes it from there.
      if (v[3] && *v[3] <= 11) {
        catalogue.set_algorithm(setup.manufacturer_index, setup.device_index,
                                static_cast<std::int16_t>(*v[3]));
      }
      if (v[4] && *v[4] <= 4) setup.buffer_structure = static_cast<std::int16_t>(*v[4]);
    }
  }
  if (const auto path = host.drives.resolve(drive, dir, access_file_name)) {
    host.safe_point();
    if (const auto text = read_small_file(*path)) {
      const auto v = scan_hex_lines(*text, 1);
      if (v[0] && *v[0] <= 15) setup.io_base_index = static_cast<std::int16_t>(*v[0]);
    }
  }
}

void Programmer::derive_job_parameters() {
  selection.derive_device_half();
  if (host.bench != nullptr) {
    host.bench->device_selected(catalogue.manufacturer_name(setup.manufacturer_index),
                                catalogue.device(setup.manufacturer_index, setup.device_index).name);
  }
  mapping::derive_mapping_half(setup);
  buffer.derive_buffer_end();
}

void Programmer::return_to_start_directory() {
  host.drives.select_drive(setup.start_drive[0]);
  host.drives.change_directory(setup.start_directory);
}

void Programmer::write_settings_files() {
  const char drive = host.drives.current_drive();
  const std::string& dir = host.drives.current_directory(drive);
  const auto gangset = host.drives.resolve(drive, dir, gangset_file_name);
  std::FILE* file = gangset ? std::fopen(gangset->c_str(), "wb") : nullptr;
  if (file == nullptr) {
    host.exit.defer_error_line(std::string("kordex: ") + gangset_file_name + " not written in " +
                               (gangset ? gangset->parent_path().string() : dir) + ": " +
                               std::strerror(errno));
    host.exit.exit(0);  // and "access.dat" is not written either
  }
  const std::int16_t values[5] = {setup.io_base_index, setup.manufacturer_index, setup.device_index,
                                  setup.algorithm, setup.buffer_structure};
  const std::string text = gangset_text(values);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int saved_errno = errno;
  if (std::fclose(file) != 0 || !written) {
    host.exit.defer_error_line(std::string("kordex: ") + gangset_file_name + " not written completely in " +
                               gangset->parent_path().string() + ": " +
                               std::strerror(written ? errno : saved_errno));
  }
  // "access.dat" is updated only when it exists, over its first bytes.
  if (const auto access = host.drives.resolve(drive, dir, access_file_name)) {
    if (std::FILE* af = std::fopen(access->c_str(), "r+b")) {
      const bool put = std::fprintf(af, "%hX", static_cast<unsigned short>(setup.io_base_index)) > 0;
      if (std::fclose(af) != 0 || !put) {
        host.exit.defer_error_line(std::string("kordex: ") + access_file_name + " not updated in " +
                                   access->parent_path().string() + ": " + std::strerror(errno));
      }
    }
  }
}

void Programmer::shutdown() {
  host.exit.begin();
  host.break_vector = setup.saved_break_vector;
  buffer.close_disk_buffer();
  card.reset_card();
  return_to_start_directory();
  console.fill_attribute(0, 0, 24, 79, 0x07);
  console.clear_area(0, 0, 24, 79);
  buffer.delete_created_files();
  write_settings_files();
  host.exit.exit(0);
}

void Programmer::ctrl_break_exit() {
  host.exit.begin();
  host.break_vector = setup.saved_break_vector;
  host.ticks.set_tick_handler(setup.saved_tick_vector);
  card.reset_card();
  return_to_start_directory();
  buffer.delete_created_files();
  console.fill_attribute(0, 0, 24, 79, 0x07);
  console.clear_area(0, 0, 24, 79);
  console.show_cursor();
  host.exit.exit(0);
}

}  // namespace kordex::app
