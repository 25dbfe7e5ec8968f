/*
 * Runs the save window as a loop: ask for a name and a range, settle what happens to an existing
 * file, write, show the result and wait for a key. ask_save_range hands its answers back through
 * references, and its 1 ends the loop. A declined override, or any last key but CR or LF, starts
 * again from the name. Each way out passes the same closing steps, which turn the pass lamp off
 * and clear the window.
 */
#include "files/save_dialogue.h"

#include <array>
#include <cctype>

#include "files/binary_saver.h"
#include "job/hex.h"

namespace kordex::files {
namespace {

namespace palette = console::palette;

constexpr console::Area save_window = console::operation_window;
constexpr int text_column = 41;
constexpr int text_right = 78;
// The last column of the failure message: its 18 characters fill columns 41 to 58.
constexpr int result_right = 58;

constexpr std::int16_t mode_divide_2 = 3;
constexpr std::int16_t mode_divide_4 = 4;
constexpr std::int16_t mode_split_2a = 7;

constexpr int refusal_pause_ms = 200;

}  // namespace

std::uint32_t default_save_end(const job::SetupState& setup) {
  switch (setup.mapping_mode) {
    case mode_divide_2:
    case mode_split_2a:
      // Counted from 0, a zone end of 7FFF becomes 7FFF * 2 + 1 = FFFF here, and 7FFF * 4 + 3 =
      // 1FFFF in the mode below.
      return setup.zone_buffer_end * 2 + 1;
    case mode_divide_4:
      return setup.zone_buffer_end * 4 + 3;
    default:
      return setup.zone_buffer_end;
  }
}

void SaveDialogue::refuse(int row, const char* message) {
  console_.print_at(row, text_column, message, palette::window_text);
  console_.beep_three();
  // The caller's next round clears this row, so the message can be read only during the beeps and
  // this pause.
  delays_.delay_ms(refusal_pause_ms);
}

bool SaveDialogue::read_address(std::uint32_t& value) {
  std::array<char, 6> answer{};
  console_.read_line(answer);
  if (answer[0] == static_cast<char>(console::key_esc)) return false;
  if (answer[0] == '\0') {
    console_.con_printf("%06lX", static_cast<unsigned long>(value));
  } else {
    value = job::parse_hex32(answer.data());
  }
  return true;
}

int SaveDialogue::ask_save_range(std::string& name, std::uint32_t& start, std::uint32_t& end) {
  console_.clear_area(11, text_column, 22, text_right);
  console_.set_cursor(11, text_column);
  console_.con_printf("File name: ");
  std::array<char, save_name_chars + 1> typed{};
  console_.read_line(typed);
  if (typed[0] == static_cast<char>(console::key_esc) || typed[0] == '\0' || typed[0] == ' ') return 1;
  name = typed.data();

  for (;;) {
    console_.clear_area(12, text_column, 22, text_right);
    console_.set_cursor(12, text_column);
    // Set again in each round because read_address overwrites it: a refused answer must not become
    // the next default.
    start = setup_.zone_buffer_start;
    console_.con_printf("Start address[%06lX]: ", static_cast<unsigned long>(start));
    if (!read_address(start)) return 1;
    if (start <= setup_.buffer_end) break;
    refuse(13, "Out of range ?");
  }
  for (;;) {
    console_.clear_area(13, text_column, 22, text_right);
    console_.set_cursor(13, text_column);
    end = default_save_end(setup_);
    console_.con_printf("End address[%06lX]: ", static_cast<unsigned long>(end));
    if (!read_address(end)) return 1;
    if (end > setup_.buffer_end) {
      refuse(14, "Out of range ?");
    } else if (end < start) {
      refuse(14, "End addr. less then start addr. ?");
    } else {
      // start has passed its own check by now, so an accepted pair keeps start <= end <=
      // buffer_end; equal addresses pass.
      return 0;
    }
  }
}

bool SaveDialogue::agree_to_override() {
  console_.print_at(14, text_column, "Saving now... ", palette::window_text);
  console_.print_at(14, text_column, "FILE EXISTED! OVERRIDE(Y/N)?", palette::window_text);
  // The question is 28 characters long, so the answer is echoed right behind it, at column 69.
  console_.set_cursor(14, text_column + 28);
  for (;;) {
    const auto key = static_cast<std::uint8_t>(std::toupper(console_.get_key()));
    if (key != 'Y' && key != 'N') continue;
    console_.con_putc(key);
    return key == 'Y';
  }
}

void SaveDialogue::save_buffer_dialogue() {
  console_.open_window(save_window);
  console_.window_title(save_window, 45, 52, "  SAVE :");
  std::string name;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  for (;;) {
    if (ask_save_range(name, start, end) != 0) break;
    console_.print_at(14, text_column, "Saving now... ", palette::saving);
    // Without a path, both the existence test and the write are skipped and saved stays false,
    // which shows as a disk error.
    const auto path = save_file_path(drives_, name);
    if (path && save_target_exists(*path)) {
      if (!agree_to_override()) continue;
      // The saving message has only 14 characters and would leave the tail of the longer question
      // on the row.
      console_.clear_area(14, text_column, 14, text_right);
    }
    bool saved = false;
    if (path) {
      console_.print_at(14, text_column, "Saving now... ", palette::saving);
      // Brings the highlighted message to the screen before the write holds up the program.
      console_.flush_screen();
      saved = save_range_to_file(*path, store_, start, end);
      console_.print_at(14, text_column, "Saving now... ", palette::window_text);
    }
    if (saved) {
      console_.print_at(15, text_column, "Ok !", palette::window_text);
    } else {
      console_.fill_attribute(15, text_column, 15, result_right, palette::failure.colour);
      console_.print_at(15, text_column, "Disk write error !", palette::failure);
      console_.beep_three();
    }
    console_.print_at(20, text_column, "Press any key to continue", palette::window_text);
    console_.print_at(21, text_column, "Or press <CR> to back to main menu", palette::window_text);
    const std::uint8_t key = console_.get_key();
    // Takes the failure colour off row 15, so that another round does not inherit it.
    console_.fill_attribute(13, text_column, 15, result_right, palette::window);
    if (key == console::key_cr || key == console::key_lf) break;
  }
  card_.pass_lamp_off();
  console_.clear_area(save_window);
  console_.fill_attribute(save_window, palette::window_left);
}

}  // namespace kordex::files
