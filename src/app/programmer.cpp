#include "app/programmer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "catalogue/device_names.h"
#include "host/file_write.h"
#include "job/io_base.h"
#include "job/settings_files.h"

namespace kordex::app {
namespace fs = std::filesystem;

// The callbacks capture this and look at windows_ only when called, so they may name a window
// built later, as the selection's does with the zone. The load dialogue is handed the zone and the
// browser themselves; both stand before it in MenuWindows and so are already built. browser_mask_
// and load_history_ must likewise stay declared ahead of windows_. Copying is ruled out because
// the callbacks would still point at the first object.
Programmer::Programmer(host::Host& h, std::vector<std::string> words)
    : host_(h),
      command_line_(std::move(words)),
      parts_(h),
      windows_{
          buffer::StructureMenu(
              parts_.setup, parts_.buffer, parts_.console, parts_.delays, [this] { derive_job_parameters(); },
              [this] { show_buffer_size(); }),
          catalogue::Selection(
              parts_.setup, parts_.catalogue, parts_.console, [this] { derive_job_parameters(); },
              [this] { windows_.zone.refresh_zone_sums(); }),
          mapping::TargetZone(parts_.setup, parts_.buffer, parts_.console, parts_.catalogue),
          mapping::ModeSelection(
              parts_.setup, parts_.console, [this] { derive_job_parameters(); },
              [this] { windows_.zone.show_target_zone(); }),
          hw::IoBaseMenu(parts_.setup, parts_.card, parts_.console, h.card_locks, h.guardian),
          files::SaveDialogue(parts_.setup, parts_.buffer, parts_.card, parts_.console, h.drives,
                              parts_.delays),
          files::FileBrowser(parts_.console, h.drives, browser_mask_),
          files::LoadDialogue(parts_.setup, parts_.buffer, parts_.console, h.drives, windows_.zone,
                              windows_.browser, load_history_),
      } {
  // Puts pending output on the display during a long wait, when no menu code is running to do it.
  parts_.delays.on_long_wait = [this] { host_.display.flush(false); };
}

void Programmer::run() {
  start_up();
  for (;;) menu_pass();
}

void Programmer::start_up() {
  // The vectors as found, and the Ctrl-Break handler in place.
  parts_.setup.saved_break_vector = host_.break_vector;
  parts_.setup.saved_tick_vector = host_.ticks.tick_handler();
  host_.break_vector = [this] { ctrl_break_exit(); };
  // The file browser's pattern and the cache's page buffers.
  browser_mask_ = "*.*";
  parts_.buffer.bind_cache_pages();
  // "/BW", in any case, anywhere on the command line.
  for (auto word = command_line_.rbegin(); word != command_line_.rend(); ++word) {
    // The size is tested first, so the three characters can be indexed. "/bw" matches; "/BWX" does
    // not.
    if (word->size() == 3 && (*word)[0] == '/' &&
        std::toupper(static_cast<unsigned char>((*word)[1])) == 'B' &&
        std::toupper(static_cast<unsigned char>((*word)[2])) == 'W') {
      parts_.setup.monochrome_requested = 1;
    }
  }
  parts_.buffer.allocate_memory_block();
  // The settings files; the card's ports follow from the I/O base they set.
  read_settings_files();
  // The real card at that base is this program's alone, before any of its
  // ports is touched (main() has most often taken it already).
  if (host_.card_locks != nullptr) {
    host::LockRefusal refusal;
    if (!host_.card_locks->hold(parts_.setup.io_base.base(), refusal)) {
      // The line is deferred to the exit, and the status tells a card held elsewhere from a lock
      // that failed for another reason.
      host_.exit.defer_error_line("kordex: " + refusal.line);
      host_.exit.exit(refusal.held ? host::card_in_use_status : 1);
    }
  }
  // The guardian resets the card at this base, should the program die.
  if (host_.guardian != nullptr) host_.guardian->tell_base(parts_.setup.io_base.base());
  parts_.delays.calibrate_delays();
  // Where the program was started: the drive and directory it goes back to.
  const char drive = host_.drives.current_drive();
  parts_.setup.start_drive = std::string{drive, ':'};
  parts_.setup.start_directory = host_.drives.current_directory(drive);
  // The stored path must start at the root, since it is used after the current directory may have
  // changed: "WORK" becomes "\WORK", and an empty path becomes "\".
  if (parts_.setup.start_directory.empty() || parts_.setup.start_directory[0] != '\\') {
    parts_.setup.start_directory.insert(0, "\\");
  }
  parts_.card.reset_card();
  parts_.card.detect_card_variant();
  // The production record: a record that cannot be opened is told at the
  // end; the operations go on without it.
  parts_.log.open(host_.record_path);
  // The display; ends the program when it cannot be used.
  parts_.console.check_video_adapter(parts_.setup.monochrome_requested);
  parts_.console.clear_area(console::whole_screen);
  // A disk buffer the settings name is made anew; the memory block when it
  // cannot be.
  if (parts_.setup.buffer_structure != 0 &&
      !buffer::open_disk_buffer_shown(parts_.buffer, parts_.console, parts_.delays,
                                      parts_.setup.buffer_structure, false)) {
    parts_.setup.buffer_structure = 0;
  }
  parts_.console.fill_attribute(console::whole_screen, console::palette::plain);
  // Comes last because it works from the setup record: the selection and the buffer structure,
  // including a fall back to 0 just above, must be settled by now.
  derive_job_parameters();
}

void Programmer::read_settings_files() {
  const char drive = host_.drives.current_drive();
  const job::SettingsValues values = job::read_settings_values(
      host_.drives, drive, host_.drives.current_directory(drive), [this] { host_.safe_point(); });
  catalogue::apply_saved_selection(values, parts_.catalogue, parts_.setup);
  const auto& v = values.gangset;
  // A value that is absent or above 4 leaves the structure as it was; 0 is the memory block and 1
  // to 4 are the disk files.
  if (v[4] && *v[4] <= 4) parts_.setup.buffer_structure = static_cast<std::int16_t>(*v[4]);
}

// Has to run again after any change to what the derivation reads, which is why the structure,
// selection and mode windows get it as a callback. The results are applied to the setup record
// before the buffer and the bench are told.
void Programmer::derive_job_parameters() {
  const catalogue::DeviceEntry& device =
      parts_.catalogue.device(parts_.setup.manufacturer_index, parts_.setup.device_index);
  const job::JobParameters derived = job::derive_job_parameters(job::derivation_inputs(parts_.setup, device));
  job::apply_job_parameters(parts_.setup, derived);
  // Goes through the store rather than straight into the setup record, so that the open window
  // onto the old range is closed as well.
  parts_.buffer.set_buffer_end(derived.buffer_end);
  if (host_.bench != nullptr) {
    host_.bench->device_selected(parts_.catalogue.manufacturer_name(parts_.setup.manufacturer_index),
                                 device.name);
  }
}

// The drive is selected first, because the saved directory carries no drive letter.
void Programmer::return_to_start_directory() {
  host_.drives.select_drive(parts_.setup.start_drive[0]);
  host_.drives.change_directory(parts_.setup.start_directory);
}

namespace {

// A settings file written whole: a link at its name (an operator's shared
// copy, read through it) is replaced, never written through.
bool replace_text_file(const std::filesystem::path& path, std::string_view text, std::string& why) {
  return host::replace_whole_file(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                  why);
}

}  // namespace

void Programmer::write_settings_files() {
  const char drive = host_.drives.current_drive();
  const std::string& dir = host_.drives.current_directory(drive);
  const auto gangset = host_.drives.resolve(drive, dir, job::gangset_file_name);
  const std::int16_t values[5] = {parts_.setup.io_base.index, parts_.setup.manufacturer_index,
                                  parts_.setup.device_index, parts_.setup.algorithm,
                                  parts_.setup.buffer_structure};
  std::string why = "the drive is not mapped";
  if (!gangset || !replace_text_file(*gangset, job::gangset_text(values), why)) {
    host_.exit.defer_error_line(std::string("kordex: ") + job::gangset_file_name + " not written in " +
                                (gangset ? gangset->parent_path().string() : dir) + ": " + why);
    host_.exit.exit(0);  // and "access.dat" is not written either
  }
  // "access.dat" is updated only when it exists, over its first bytes (the
  // rest of the file stays).
  const auto access = host_.drives.resolve(drive, dir, job::access_file_name);
  std::error_code ec;
  if (access && std::filesystem::exists(*access, ec)) {
    char value[8];
    (void)std::snprintf(value, sizeof value, "%hX", static_cast<unsigned short>(parts_.setup.io_base.index));
    std::optional<std::string> text = job::read_settings_text(*access, why);
    bool put = false;
    if (text) {
      text->replace(0, std::min(text->size(), std::strlen(value)), value);
      put = replace_text_file(*access, *text, why);
    }
    if (!put) {
      host_.exit.defer_error_line(std::string("kordex: ") + job::access_file_name + " not updated in " +
                                  access->parent_path().string() + ": " + why);
    }
  }
}

// The order matters. The disk buffer is closed before the files made for it are deleted, and the
// start directory is current again before the settings files are written there.
void Programmer::shutdown() {
  host_.exit.begin();
  host_.break_vector = parts_.setup.saved_break_vector;
  parts_.buffer.close_disk_buffer();
  parts_.card.reset_card();
  return_to_start_directory();
  parts_.console.fill_attribute(console::whole_screen, console::palette::plain);
  parts_.console.clear_area(console::whole_screen);
  parts_.buffer.delete_created_files();
  write_settings_files();
  tell_record_failure();
  host_.exit.exit(0);
}

// A shorter way out than shutdown(): the settings files are not written, so choices made in this
// run are not kept. The saved tick handler is put back here, whichever one is installed when the
// key is pressed.
void Programmer::ctrl_break_exit() {
  host_.exit.begin();
  host_.break_vector = parts_.setup.saved_break_vector;
  host_.ticks.set_tick_handler(parts_.setup.saved_tick_vector);
  parts_.card.reset_card();
  return_to_start_directory();
  parts_.buffer.delete_created_files();
  parts_.console.fill_attribute(console::whole_screen, console::palette::plain);
  parts_.console.clear_area(console::whole_screen);
  parts_.console.show_cursor();
  tell_record_failure();
  host_.exit.exit(0);
}

// An empty failure text means there is nothing to tell.
void Programmer::tell_record_failure() {
  if (!parts_.log.failure().empty()) {
    host_.exit.defer_error_line("kordex: the production record was not written: " + parts_.log.failure());
  }
}

}  // namespace kordex::app
