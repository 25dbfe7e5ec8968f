/*
 * Runs rounds of naming a file and loading it. The name entry leaves the name in name_ and, for a
 * file picked in the browser, its host path in chosen_path_; the load step then asks for format,
 * offset and fill, opens the file, loads it and reports the result in the window. Either step ends
 * the dialogue by returning false. The key that closes one round's report is handed to the next
 * round as its first key.
 */
#include "files/load_dialogue.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "files/binary_loader.h"
#include "files/data_file.h"
#include "files/fill.h"
#include "files/load_file.h"
#include "job/hex.h"

namespace kordex::files {
namespace palette = console::palette;

namespace {

constexpr int text_column = 41;
constexpr int name_column = 52;
constexpr std::size_t name_field = 25;
constexpr std::uint8_t key_tab = 0x09;
constexpr std::uint8_t key_del = 0x7F;

struct OffsetPrompt {
  const char* text;
  std::size_t digits;
};

// The digit count limits the answer as well as matching the zeros shown: five digits reach FFFFFh
// for a binary load address, four hold a 16-bit segment, and six reach FFFFFFh.
OffsetPrompt offset_prompt(char format) {
  switch (format) {
    case 'B':
      return {"Load address [00000]: ", 5};
    case 'I':
      return {"File start seg.[0000] : ", 4};
    default:
      return {"File start addr.[000000] : ", 6};
  }
}

}  // namespace

void LoadDialogue::paint_command_line() {
  console_.clear_area(23, 0, 24, 79);
  console_.fill_attribute(23, 0, 24, 79, palette::command_line);
  console_.print_at(23, 0, "Command:Tab Esc Enter", palette::command_keys);
}

void LoadDialogue::paint_load_window(bool focus) {
  if (focus) {
    console_.draw_double_box(12, 40, 22, 79);
  } else {
    console_.draw_box(12, 40, 22, 79);
  }
  console_.print_at(12, 43, "  LOAD : ", palette::load_title);
}

// Only the display is cut; name_ stays whole for opening the file and for the history. A
// 30-character name fills columns 52 to 76 and gets its '~' in column 77, inside the area cleared
// here.
void LoadDialogue::show_name() {
  console_.clear_area(13, name_column, 13, 78);
  std::string shown = name_.substr(0, name_field);
  if (name_.size() > name_field) shown += '~';
  console_.print_at(13, name_column, shown.c_str(), palette::window_text);
}

void LoadDialogue::load_file_dialogue() {
  buffer_.clear_modified_flag();
  console_.clear_area(0, 0, 1, 39);
  paint_command_line();
  browser_.start();
  // A current directory that cannot be read ends the dialogue before its window is painted.
  if (browser_.read_directory_listing(0) != 0) return;
  std::optional<std::uint8_t> first_key;
  for (;;) {
    console_.clear_area(12, 40, 22, 79);
    console_.fill_attribute(12, 40, 22, 79, palette::window);
    paint_load_window(true);
    console_.print_at(13, text_column, "File name: ", palette::window_text);
    name_.clear();
    // A path left from the round before would take precedence over the name typed in this one.
    chosen_path_.reset();
    if (!enter_file_name(first_key)) return;
    if (!load_one()) return;
    console_.hide_cursor();
    // This key opens the next name entry. A letter becomes the first character of the new name,
    // while CR meets an empty name there and so leads back to the main menu.
    first_key = console_.get_key();
  }
}

// Edits name_ one key at a time, with the cursor column derived from its length. Returns true with
// a name that is not empty, either typed and closed with CR or taken from the browser; Esc here or
// in the browser, or CR on an empty name, returns false.
bool LoadDialogue::enter_file_name(std::optional<std::uint8_t> first_key) {
  console_.show_cursor();
  for (;;) {
    console_.set_cursor(13, name_column + static_cast<int>(name_.size()));
    const std::uint8_t key = first_key ? *first_key : console_.get_key();
    // Used once; from here on the keys come from the console.
    first_key.reset();
    if (key == console::key_esc) return false;
    if (key == console::key_cr) {
      if (name_.empty()) return false;
      show_name();
      return true;
    }
    if (key == key_tab) {
      paint_load_window(false);
      const int chosen = browser_.browse_files();
      paint_load_window(true);
      paint_command_line();
      if (chosen == -1) return false;
      // Tab in the browser comes back to the name field with the characters typed so far still in
      // name_.
      if (chosen == -2) {
        console_.show_cursor();
        continue;
      }
      const DirectoryEntry& entry = browser_.entries()[static_cast<std::size_t>(chosen)];
      // Opened as the host names it, in the directory the browser shows.
      name_ = entry.name;
      // The browser moves the drive table's current directory as it goes, so this is the directory
      // the entry was listed from. Without a host directory the path stays empty, and the name is
      // resolved later like a typed one.
      if (const auto dir = drives_.current_host_directory()) chosen_path_ = *dir / entry.name;
      show_name();
      return true;
    }
    if (key == console::key_bs) {
      if (!name_.empty()) {
        name_.pop_back();
        // After the pop the length is the position of the removed character: "ABC" becomes "AB",
        // and column 54 is blanked.
        console_.print_at(13, name_column + static_cast<int>(name_.size()), " ", palette::window_text);
      }
      continue;
    }
    // Has to come before the control character test below, which would answer a zero with the
    // bell.
    if (key == 0) continue;  // what is left of a cursor or function key
    if (key < 0x20 || key == key_del) {
      console_.dos_bell();
      continue;
    }
    // A 26th typed character is ignored without a bell. A name from the browser does not pass
    // through here and may be longer.
    if (name_.size() < name_field) {
      const char text[] = {static_cast<char>(key), '\0'};
      console_.print_at(13, name_column + static_cast<int>(name_.size()), text, palette::window_text);
      name_.push_back(static_cast<char>(key));
    }
  }
}

// Returns true after a load and also when the file cannot be opened, so that another name can be
// given. Esc at the format or offset question, or a binary load address beyond the buffer, returns
// false and closes the dialogue.
bool LoadDialogue::load_one() {
  console_.print_at(14, text_column, "<B>in,<I>ntel HEX,<M>otorola S HEX : ", palette::window_text);
  char format = 0;
  while (format == 0) {
    console_.set_cursor(14, 78);
    const auto key = static_cast<std::uint8_t>(std::toupper(console_.get_key()));
    if (key == console::key_esc) return false;
    if (key == 'B' || key == 'I' || key == 'M') {
      format = static_cast<char>(key);
      const char text[] = {format, '\0'};
      console_.print_at(14, 78, text, palette::window_text);
    } else {
      console_.dos_bell();
    }
  }

  const OffsetPrompt prompt = offset_prompt(format);
  console_.print_at(15, text_column, prompt.text, palette::window_text);
  console_.set_cursor(15, text_column + static_cast<int>(std::char_traits<char>::length(prompt.text)));
  std::array<char, 8> answer{};
  // One more than the digits, for the terminating NUL; the longest answer, six digits, takes 7 of
  // the 8 characters.
  console_.read_line(std::span<char>(answer.data(), prompt.digits + 1));
  if (answer[0] == static_cast<char>(console::key_esc)) return false;
  if (answer[0] == '\0') console_.con_printf("0");
  const std::uint32_t offset = job::parse_hex32(answer.data());

  // Only a binary offset is a buffer address. For the text formats it is subtracted from the
  // file's addresses, so it may well lie above buffer_end.
  if (format == 'B' && offset > setup_.buffer_end) {
    console_.print_at(16, text_column, "Out of range !", palette::load_refusal);
    console_.beep_three();
    return false;
  }

  UnusedFill fill = UnusedFill::zeros;
  if (format != 'B') {
    console_.print_at(16, text_column, "Unused bytes will be  ", palette::window_text);
    console_.print_at(17, text_column, "   <1>00,<2>FF,<3>Don't care : ", palette::window_text);
    for (bool chosen = false; !chosen;) {
      console_.set_cursor(17, 72);
      std::uint8_t key = console_.get_key();
      if (key == console::key_cr) key = '1';
      if (key >= '1' && key <= '3') {
        const char text[] = {static_cast<char>(key), '\0'};
        console_.print_at(17, 72, text, palette::window_text);
        // The digits match the enum values: '2' - '0' is 2, the fill with FFh.
        fill = static_cast<UnusedFill>(key - '0');
        chosen = true;
      } else {
        console_.dos_bell();
      }
    }
    // The progress and result messages below reuse these two rows.
    console_.clear_area(16, text_column, 17, 78);
  }

  console_.print_at(16, text_column, "Loading... ", palette::window_text);
  console_.flush_screen();
  // Warnings start on row 19. One leaves row at 20 and the prompt still fits there; two leave it
  // at 21, and the prompt is dropped so that it does not overwrite the second.
  bool prompt_row_free = true;
  // A chosen path is used as it is; only a typed name goes through the drive table.
  const auto path = chosen_path_ ? chosen_path_ : drives_.typed_path(name_);
  std::optional<DataFile> file = path ? open_data_file(*path) : std::nullopt;
  if (!file) {
    console_.print_at(17, text_column, "FILE NOT FOUND !", palette::load_refusal);
    console_.beep_three();
  } else {
    const LoadOutcome outcome = load_data_file(buffer_, *file, format, offset, fill, setup_);
    const std::uint32_t start = format == 'B' ? offset : 0;
    // Recorded after a read error too, since the bytes read before it are in the buffer.
    history_.record({name_, start, outcome.end_address});
    // Taken before the file is released on the next line, because the buffer size check below
    // still needs it.
    const std::uint64_t size_bytes = file->size_bytes();
    file.reset();

    char line[40];
    std::snprintf(line, sizeof line, "%sEND ADDR. :  %lX", outcome.read_error ? "       " : "Ok !   ",
                  static_cast<unsigned long>(outcome.end_address));
    console_.print_at(17, text_column, line, palette::window_text);
    if (outcome.read_error) {
      console_.print_at(18, text_column, "Disk read error !", palette::load_warning);
      console_.beep_three();
    } else {
      if (format == 'B' && buffer_not_enough(size_bytes, offset, setup_.buffer_end)) {
        console_.print_at(18, text_column, "BUFFER IS NOT ENOUGH !", palette::load_not_enough);
      }
      if (format != 'B' && (outcome.out_of_range || outcome.bad_checksum)) {
        console_.print_at(18, text_column, "Warnning :", palette::window_text);
        console_.fill_attribute(18, text_column, 18, 50, palette::load_warning_band);
        int row = 19;
        if (outcome.out_of_range) {
          console_.print_at(row, 42, "Some HEX codes are out of range !", palette::window_text);
          console_.fill_attribute(row, 42, row, 74, palette::load_warning_band);
          ++row;
        }
        if (outcome.bad_checksum) {
          console_.print_at(row, 42, "Some records have bad checksums !", palette::window_text);
          console_.fill_attribute(row, 42, row, 74, palette::load_warning_band);
          ++row;
        }
        // Both warnings take row 20 too; the way back stays on row 21.
        prompt_row_free = row <= 20;
      }
      console_.dos_bell();
    }
    // The sums follow the new contents; the panel is drawn again with the
    // main menu, since the LOAD window covers it.
    zone_.refresh_zone_sums();
  }
  if (prompt_row_free) console_.print_at(20, text_column, "Press any key to continue", palette::window_text);
  console_.print_at(21, text_column, "Or press <CR> to back to main menu", palette::window_text);
  return true;
}

}  // namespace kordex::files
