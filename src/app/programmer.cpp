#include "app/programmer.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "catalogue/device_names.h"
#include "job/io_base.h"
#include "job/settings_files.h"

namespace kordex::app {
namespace fs = std::filesystem;

Programmer::Programmer(host::Host& h, std::vector<std::string> words)
    : host_(h),
      command_line_(std::move(words)),
      delays_(h.ticks),
      console_(h, delays_),
      buffer_(setup_, h),
      card_(setup_, h.bus, delays_),
      data_path_(card_, buffer_, setup_),
      context_{setup_, catalogue_, card_, data_path_, buffer_, console_, h, delays_, &log_},
      windows_{
          buffer::StructureMenu(
              setup_, buffer_, console_, delays_, [this] { derive_job_parameters(); },
              [this] { show_buffer_size(); }),
          catalogue::Selection(
              setup_, catalogue_, console_, [this] { derive_job_parameters(); },
              [this] { windows_.zone.refresh_zone_sums(); }),
          mapping::TargetZone(setup_, buffer_, console_, catalogue_),
          mapping::ModeSelection(
              setup_, console_, [this] { derive_job_parameters(); },
              [this] { windows_.zone.show_target_zone(); }),
          hw::IoBaseMenu(setup_, card_, console_, h.card_locks, h.guardian),
          files::SaveDialogue(setup_, buffer_, card_, console_, h.drives, delays_),
          files::FileBrowser(console_, h.drives, browser_mask_),
          files::LoadDialogue(setup_, buffer_, console_, h.drives, windows_.zone, windows_.browser,
                              load_history_),
      } {
  delays_.on_long_wait = [this] { host_.display.flush(false); };
}

void Programmer::run() {
  start_up();
  for (;;) menu_pass();
}

void Programmer::start_up() {
  // The vectors as found, and the Ctrl-Break handler in place.
  setup_.saved_break_vector = host_.break_vector;
  setup_.saved_tick_vector = host_.ticks.tick_handler();
  host_.break_vector = [this] { ctrl_break_exit(); };
  // The file browser's pattern and the cache's page buffers.
  browser_mask_ = "*.*";
  buffer_.bind_cache_pages();
  // "/BW", in any case, anywhere on the command line.
  for (auto word = command_line_.rbegin(); word != command_line_.rend(); ++word) {
    if (word->size() == 3 && (*word)[0] == '/' &&
        std::toupper(static_cast<unsigned char>((*word)[1])) == 'B' &&
        std::toupper(static_cast<unsigned char>((*word)[2])) == 'W') {
      setup_.monochrome_requested = 1;
    }
  }
  buffer_.allocate_memory_block();
  // The settings files; the card's ports follow from the I/O base they set.
  read_settings_files();
  // The real card at that base is this program's alone, before any of its
  // ports is touched (main() has most often taken it already).
  if (host_.card_locks != nullptr) {
    host::LockRefusal refusal;
    if (!host_.card_locks->hold(setup_.io_base.base(), refusal)) {
      host_.exit.defer_error_line("kordex: " + refusal.line);
      host_.exit.exit(refusal.held ? host::card_in_use_status : 1);
    }
  }
  // The guardian resets the card at this base, should the program die.
  if (host_.guardian != nullptr) host_.guardian->tell_base(setup_.io_base.base());
  delays_.calibrate_delays();
  // Where the program was started: the drive and directory it goes back to.
  const char drive = host_.drives.current_drive();
  setup_.start_drive = std::string{drive, ':'};
  setup_.start_directory = host_.drives.current_directory(drive);
  if (setup_.start_directory.empty() || setup_.start_directory[0] != '\\') {
    setup_.start_directory.insert(0, "\\");
  }
  card_.reset_card();
  card_.detect_card_variant();
  // The production record: a record that cannot be opened is told at the
  // end; the operations go on without it.
  log_.open(host_.record_path);
  // The display; ends the program when it cannot be used.
  console_.check_video_adapter(setup_.monochrome_requested);
  console_.clear_area(console::whole_screen);
  // A disk buffer the settings name is made anew; the memory block when it
  // cannot be.
  if (setup_.buffer_structure != 0 &&
      !buffer::open_disk_buffer_shown(buffer_, console_, delays_, setup_.buffer_structure, false)) {
    setup_.buffer_structure = 0;
  }
  console_.fill_attribute(console::whole_screen, console::palette::plain);
  derive_job_parameters();
}

void Programmer::read_settings_files() {
  const char drive = host_.drives.current_drive();
  const job::SettingsValues values = job::read_settings_values(
      host_.drives, drive, host_.drives.current_directory(drive), [this] { host_.safe_point(); });
  catalogue::apply_saved_selection(values, catalogue_, setup_);
  const auto& v = values.gangset;
  if (v[4] && *v[4] <= 4) setup_.buffer_structure = static_cast<std::int16_t>(*v[4]);
}

void Programmer::derive_job_parameters() {
  const catalogue::DeviceEntry& device = catalogue_.device(setup_.manufacturer_index, setup_.device_index);
  const job::JobParameters derived = job::derive_job_parameters(job::derivation_inputs(setup_, device));
  job::apply_job_parameters(setup_, derived);
  buffer_.set_buffer_end(derived.buffer_end);
  if (host_.bench != nullptr) {
    host_.bench->device_selected(catalogue_.manufacturer_name(setup_.manufacturer_index), device.name);
  }
}

void Programmer::return_to_start_directory() {
  host_.drives.select_drive(setup_.start_drive[0]);
  host_.drives.change_directory(setup_.start_directory);
}

void Programmer::write_settings_files() {
  const char drive = host_.drives.current_drive();
  const std::string& dir = host_.drives.current_directory(drive);
  const auto gangset = host_.drives.resolve(drive, dir, job::gangset_file_name);
  std::string why = "the drive is not mapped";
  std::optional<job::SettingsFile> file =
      gangset ? job::open_settings_file(*gangset, true, true, why) : std::optional<job::SettingsFile>{};
  if (!file) {
    host_.exit.defer_error_line(std::string("kordex: ") + job::gangset_file_name + " not written in " +
                                (gangset ? gangset->parent_path().string() : dir) + ": " + why);
    host_.exit.exit(0);  // and "access.dat" is not written either
  }
  const std::int16_t values[5] = {setup_.io_base.index, setup_.manufacturer_index, setup_.device_index,
                                  setup_.algorithm, setup_.buffer_structure};
  const bool written = file->write_all(job::gangset_text(values));
  const int saved_errno = errno;
  if (!file->close_file() || !written) {
    host_.exit.defer_error_line(std::string("kordex: ") + job::gangset_file_name +
                                " not written completely in " + gangset->parent_path().string() + ": " +
                                std::strerror(written ? errno : saved_errno));
  }
  // "access.dat" is updated only when it exists, over its first bytes.
  const auto access = host_.drives.resolve(drive, dir, job::access_file_name);
  std::error_code ec;
  if (access && std::filesystem::exists(*access, ec)) {
    char value[8];
    (void)std::snprintf(value, sizeof value, "%hX", static_cast<unsigned short>(setup_.io_base.index));
    std::optional<job::SettingsFile> af = job::open_settings_file(*access, false, false, why);
    bool put = false;
    if (af) {
      put = af->write_all(value);
      if (!af->close_file() || !put) why = std::strerror(errno);
    }
    if (!put) {
      host_.exit.defer_error_line(std::string("kordex: ") + job::access_file_name + " not updated in " +
                                  access->parent_path().string() + ": " + why);
    }
  }
}

void Programmer::shutdown() {
  host_.exit.begin();
  host_.break_vector = setup_.saved_break_vector;
  buffer_.close_disk_buffer();
  card_.reset_card();
  return_to_start_directory();
  console_.fill_attribute(console::whole_screen, console::palette::plain);
  console_.clear_area(console::whole_screen);
  buffer_.delete_created_files();
  write_settings_files();
  tell_record_failure();
  host_.exit.exit(0);
}

void Programmer::ctrl_break_exit() {
  host_.exit.begin();
  host_.break_vector = setup_.saved_break_vector;
  host_.ticks.set_tick_handler(setup_.saved_tick_vector);
  card_.reset_card();
  return_to_start_directory();
  buffer_.delete_created_files();
  console_.fill_attribute(console::whole_screen, console::palette::plain);
  console_.clear_area(console::whole_screen);
  console_.show_cursor();
  tell_record_failure();
  host_.exit.exit(0);
}

void Programmer::tell_record_failure() {
  if (!log_.failure().empty()) {
    host_.exit.defer_error_line("kordex: the production record was not written: " + log_.failure());
  }
}

}  // namespace kordex::app
