/*
 * Lists one directory of one drive, paints it and runs the key loop that moves a highlight over
 * it. A listing fills entries_ and puts selection_ (an index into the list) and row_ (its screen
 * row) back at the top; the two must move together, because the entry on the first row is worked
 * out from them. The movers repaint the old line plain, and the key loop paints the new highlight
 * on its next turn. start() only resets the state, so read_directory_listing() has to succeed once
 * before browse_files() may index the list.
 */
#include "files/file_browser.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace kordex::files {
namespace fs = std::filesystem;
namespace palette = console::palette;

namespace {

constexpr int entry_column = 8;
constexpr int entry_right = 37;  // the entry line is 30 columns wide
constexpr int path_width = 29;
constexpr std::uint8_t key_tab = 0x09;
constexpr std::uint8_t scan_up = 0x48;
constexpr std::uint8_t scan_down = 0x50;
constexpr std::uint8_t scan_page_up = 0x49;
constexpr std::uint8_t scan_page_down = 0x51;
constexpr std::uint8_t scan_f1 = 0x3B;
constexpr const char* browser_keys = "Command:Tab PgUp PgDn Up Down Esc Enter Drive-letter F1:Files";

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// One part of a name against one part of a mask.
bool part_matches(std::string_view mask, std::string_view name) {
  std::size_t i = 0;
  for (char m : mask) {
    // Whatever follows '*' in this part of the mask is not looked at: "A*B" matches as "A*" does.
    if (m == '*') return true;
    // '?' uses up a character only if one is left, so "A?" matches "A" and "AB", but not "ABC".
    if (m == '?') {
      if (i < name.size()) ++i;
      continue;
    }
    if (i >= name.size() || upper(m) != upper(name[i])) return false;
    ++i;
  }
  return i == name.size();
}

std::pair<std::string_view, std::string_view> split_at(std::string_view text, std::size_t dot) {
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

bool before_by_name(const DirectoryEntry& a, const DirectoryEntry& b) {
  const auto key = [](const std::string& s) {
    std::string k(s);
    std::transform(k.begin(), k.end(), k.begin(), upper);
    return k;
  };
  // Names are compared in upper case first; the plain comparison then settles names that differ in
  // case alone, so "A" comes before "a" and the order does not depend on how the directory was
  // read.
  const std::string ka = key(a.name);
  const std::string kb = key(b.name);
  return ka != kb ? ka < kb : a.name < b.name;
}

// The entry for a name in `dir`, from stat (following links); empty for what
// is neither a directory nor a regular file.
std::optional<DirectoryEntry> entry_of(const fs::path& dir, const std::string& name) {
  struct stat st {};
  if (::stat((dir / name).c_str(), &st) != 0) return std::nullopt;
  DirectoryEntry entry;
  entry.name = name;
  if (S_ISDIR(st.st_mode)) {
    entry.directory = true;
  } else if (S_ISREG(st.st_mode)) {
    entry.size = static_cast<std::uint64_t>(st.st_size);
  } else {
    return std::nullopt;
  }
  std::tm local{};
  const std::time_t when = st.st_mtime;
  if (::localtime_r(&when, &local) != nullptr) {
    entry.day = static_cast<unsigned>(local.tm_mday);
    entry.month = static_cast<unsigned>(local.tm_mon + 1);
    // tm_year counts from 1900, so 2024 gives 124 and is kept as 44; a date before 1980 is held at
    // 0 and shows as year 80.
    entry.years_since_1980 = local.tm_year >= 80 ? static_cast<unsigned>(local.tm_year - 80) : 0;
  }
  return entry;
}

}  // namespace

// The mask is split at its first period and the name at its last: "A.TAR.GZ" becomes "A.TAR" and
// "GZ". A mask without a period has an empty extension, so "*" matches "Makefile" but not "A.BIN".
bool mask_matches(std::string_view mask, std::string_view name) {
  const auto [mask_name, mask_ext] = split_at(mask, mask.find('.'));
  const auto [name_part, name_ext] = split_at(name, name.rfind('.'));
  return part_matches(mask_name, name_part) && part_matches(mask_ext, name_ext);
}

bool mask_acceptable(std::string_view mask) {
  if (mask.empty() || mask.size() > 12) return false;
  const std::size_t dot = mask.find('.');
  if (dot == std::string_view::npos) return mask.size() <= 9;
  return dot <= 8 && mask.size() - dot - 1 <= 3;
}

std::string entry_line(const DirectoryEntry& entry) {
  if (entry.placeholder) {
    std::string text = "FILE NOT FOUND";
    text.resize(entry_right - entry_column + 1, ' ');
    return text;
  }
  std::string name = entry.name;
  // Cut for display only; the entry keeps its whole name, which is what change_directory() needs
  // later.
  if (name.size() > 12) name = name.substr(0, 11) + "~";
  std::array<char, 64> line{};
  if (entry.directory) {
    std::snprintf(line.data(), line.size(), "%-12s  <DIR>  %02u-%02u-%u", name.c_str(), entry.month,
                  entry.day, entry.years_since_1980 + 80);
  } else {
    const unsigned long size = static_cast<unsigned long>(std::min<std::uint64_t>(entry.size, 9999999));
    std::snprintf(line.data(), line.size(), "%-12s%7lu  %02u-%02u-%u", name.c_str(), size, entry.month,
                  entry.day, entry.years_since_1980 + 80);
  }
  std::string text(line.data());
  // Padding to the full 30 columns matters when a line is painted over another: a two-digit year
  // fills only 29 of them, and a leftover character would stay at the end.
  text.resize(entry_right - entry_column + 1, ' ');
  return text;
}

void FileBrowser::start() {
  browse_drive_ = drives_.current_drive();
  last_good_drive_ = browse_drive_;
  selection_ = 0;
  row_ = first_row;
}

int FileBrowser::read_directory_listing(int focus) {
  console_.clear_area(first_row, entry_column, last_row, entry_right);
  const auto dir = drives_.resolve(browse_drive_, drives_.current_directory(browse_drive_));
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) return -1;
  const std::string& dos_dir = drives_.current_directory(browse_drive_);
  // Ends in a backslash in every case so that the mask can be appended: the root is one already,
  // while "\WORK" on C becomes "C:\WORK\".
  browse_directory_ = std::string(1, browse_drive_) + ":" + dos_dir + (dos_dir == "\\" ? "" : "\\");

  console_.clear_area(2, 0, 22, 39);
  console_.fill_attribute(0, 0, 22, 39, palette::window);
  paint_frames(focus);
  paint_drive_panel();
  paint_search_path();
  // Must come before the painting loop and the reset of selection_, which refer to the new list;
  // at most 18 entries fit in the window.
  list_directory(*dir, dos_dir == "\\");
  selection_ = 0;
  row_ = first_row;
  for (std::size_t i = 0; i < entries_.size() && i < last_row - first_row + 1; ++i) {
    paint_directory_entry(i, first_row + static_cast<int>(i), palette::browser_entry);
  }
  return 0;
}

void FileBrowser::list_directory(const fs::path& dir, bool in_root) {
  entries_.clear();
  std::vector<DirectoryEntry> directories;
  std::vector<DirectoryEntry> files;
  std::error_code ec;
  // An error while iterating ends the loop and keeps the entries gathered so far, so an unreadable
  // directory simply gives none.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('.')) continue;
    auto entry = entry_of(dir, name);
    if (!entry) continue;
    // Directories are kept whatever the mask says, so the operator can still enter them while
    // looking for one kind of file.
    if (entry->directory) {
      directories.push_back(std::move(*entry));
    } else if (mask_matches(file_mask_, name)) {
      files.push_back(std::move(*entry));
    }
  }
  std::sort(directories.begin(), directories.end(), before_by_name);
  std::sort(files.begin(), files.end(), before_by_name);
  // Without ".." a subdirectory could never be left: the dots are listed
  // whether or not the directory can be read (without their dates when they
  // cannot be looked at either).
  if (!in_root) {
    for (const char* name : {".", ".."}) {
      std::optional<DirectoryEntry> entry = entry_of(dir, name);
      entries_.push_back(entry ? std::move(*entry) : DirectoryEntry{name, true});
    }
  }
  for (auto* group : {&directories, &files}) {
    for (auto& entry : *group) {
      // The limit covers the dots and directories as well, and files are added last, so they are
      // the first to be left out. The break leaves one group; the next group then stops at once.
      if (entries_.size() >= max_entries) break;
      entries_.push_back(std::move(entry));
    }
  }
  // Reached only in a root, as elsewhere the dots are present. The placeholder keeps the list from
  // being empty, so that index 0 is valid after each listing.
  if (entries_.empty()) {
    DirectoryEntry none;
    none.placeholder = true;
    entries_.push_back(none);
  }
}

void FileBrowser::paint_frames(int focus) {
  if (focus == 1) {
    console_.draw_double_box(0, 0, 22, 39);
  } else {
    console_.draw_box(0, 0, 22, 39);
  }
  // Characters only: the bands inside keep their colours.
  console_.draw_joined_box(2, 0, 16, 6, focus);
}

void FileBrowser::paint_drive_panel() {
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    const char text[] = {letter, ':', '\0'};
    // Two columns of 13 letters: 'P' has i = 15 and lands on row 3 + 2 = 5, column 4.
    const int row = first_row + i % 13;
    const int column = i < 13 ? 1 : 4;
    console_.print_at(row, column, text,
                      letter == browse_drive_ ? palette::browser_drive_shown : palette::browser_drive);
  }
}

void FileBrowser::paint_search_path() {
  std::string path = browse_directory_ + file_mask_;
  if (path.size() > path_width) {
    // Too long a path keeps its tail, where the mask is, and starts at a backslash if there is
    // one: of 40 characters the first 11 go, then the rest of a directory name cut in two.
    const std::size_t from = path.size() - path_width;
    const std::size_t slash = path.find('\\', from);
    path = path.substr(slash == std::string::npos ? from : slash);
  }
  path.resize(path_width, ' ');
  console_.fill_attribute(1, entry_column, 1, entry_column + path_width - 1, palette::browser_path_band);
  console_.print_at(1, entry_column, path.c_str(), palette::browser_path);
}

void FileBrowser::paint_directory_entry(std::size_t index, int row, console::Look look) {
  if (index >= entries_.size()) return;
  console_.print_at(row, entry_column, entry_line(entries_[index]).c_str(), look);
}

void FileBrowser::move_to(std::size_t index, int row) {
  paint_directory_entry(selection_, row_, palette::browser_entry);
  selection_ = index;
  row_ = row;
}

void FileBrowser::scroll_up(int lines) {
  for (int i = 0; i < lines; ++i) {
    console_.scroll_up_line(first_row, entry_column, last_row, entry_right);
    // row_ stays, so raising selection_ moves top_index() on by one; only then does top_index() +
    // 17 name the entry that has come in at the bottom.
    ++selection_;
    paint_directory_entry(top_index() + (last_row - first_row), last_row, palette::browser_entry);
  }
}

void FileBrowser::scroll_down(int lines) {
  for (int i = 0; i < lines; ++i) {
    console_.scroll_down_line(first_row, entry_column, last_row, entry_right);
    --selection_;
    paint_directory_entry(top_index(), first_row, palette::browser_entry);
  }
}

void FileBrowser::page_down() {
  const std::size_t count = entries_.size();
  if (selection_ + 1 >= count) return;
  const std::size_t rem = count - 1 - selection_;
  paint_directory_entry(selection_, row_, palette::browser_entry);
  // Below row 12 nine rows down still fit (row 11 goes to 20), and a list under 18 entries never
  // scrolls. With fewer than nine entries left the highlight goes to the last one.
  if (row_ < 12 || count < 18) {
    if (row_ < 12 && rem >= 9) {
      selection_ += 9;
      row_ += 9;
    } else {
      selection_ = count - 1;
      row_ += static_cast<int>(rem);
    }
    return;
  }
  // Entries hidden under the bottom row. Of 40 entries, with selection 30 on row 15, rem is 9 and
  // below is 4: the window scrolls by 4 and the highlight goes to entry 39 on row 20. With 9 or
  // more hidden, the highlight keeps its row.
  const std::size_t below = rem + static_cast<std::size_t>(row_) - last_row;
  if (below >= 9) {
    scroll_up(9);
  } else {
    scroll_up(static_cast<int>(below));
    selection_ = count - 1;
    row_ = last_row;
  }
}

void FileBrowser::page_up() {
  if (row_ == first_row && selection_ == 0) return;
  paint_directory_entry(selection_, row_, palette::browser_entry);
  // The mirror of page_down(): from row 12 on, nine rows up stay inside the window, and selection_
  // is at least row_ - 3, so it cannot drop below 0.
  if (row_ >= 12) {
    selection_ -= 9;
    row_ -= 9;
    return;
  }
  const std::size_t top = top_index();
  if (top == 0) {
    selection_ = 0;
    row_ = first_row;
  } else if (top >= 9) {
    scroll_down(9);
  } else {
    // Fewer than nine entries are hidden above: scroll just those in, then select the first.
    scroll_down(static_cast<int>(top));
    selection_ = 0;
    row_ = first_row;
  }
}

void FileBrowser::change_drive(char letter) {
  browse_drive_ = letter;
  console_.set_cursor(13, 0);
  console_.show_cursor();
  const auto dir = drives_.resolve(letter, drives_.current_directory(letter));
  std::error_code ec;
  // select_drive() comes last, so the table's current drive is switched only once the directory is
  // known to exist. On failure the last good drive is listed again.
  if (!dir || !fs::is_directory(*dir, ec) || !drives_.select_drive(letter)) browse_drive_ = last_good_drive_;
  last_good_drive_ = browse_drive_;
  selection_ = 0;
  row_ = first_row;
  console_.print_at(first_row, entry_column, "Reading diskette now ...     ", palette::browser_entry);
  if (read_directory_listing(1) != 0) {
    // The fallback drive went away too: keep what was listed.
    paint_frames(1);
  }
  console_.hide_cursor();
}

int FileBrowser::browse_files() {
  paint_frames(1);
  console_.print_at(23, 0, browser_keys, palette::command_keys);
  console_.hide_cursor();
  for (;;) {
    // Painted on each turn, also after a key that changed nothing, so the movers need not draw the
    // highlight themselves.
    paint_directory_entry(selection_, row_, palette::browser_highlight);
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    console_.read_key_scan(ch, scan);
    ch = static_cast<std::uint8_t>(std::toupper(ch));
    // 0 or E0h announces an extended key, told apart by its scan code; these never reach the
    // letter tests below.
    if (ch == 0 || ch == 0xE0) {
      if (scan == scan_up && selection_ > 0) {
        if (row_ == first_row) {
          // Before the scroll, while selection_ and row_ still name the highlighted line;
          // afterwards row_ holds another entry.
          paint_directory_entry(selection_, row_, palette::browser_entry);
          scroll_down(1);
        } else {
          move_to(selection_ - 1, row_ - 1);
        }
      } else if (scan == scan_down && selection_ + 1 < entries_.size()) {
        if (row_ == last_row) {
          paint_directory_entry(selection_, row_, palette::browser_entry);
          scroll_up(1);
        } else {
          move_to(selection_ + 1, row_ + 1);
        }
      } else if (scan == scan_page_down) {
        page_down();
      } else if (scan == scan_page_up) {
        page_up();
      } else if (scan == scan_f1) {
        edit_file_mask();
      }
      continue;
    }
    if (ch == console::key_cr) {
      // This reference dies when read_directory_listing() clears the list, so nothing may use it
      // after that call.
      const DirectoryEntry& entry = entries_[selection_];
      if (entry.placeholder) continue;
      if (entry.directory) {
        // A directory that cannot be entered leaves the one shown, with a
        // beep.
        if (!drives_.change_directory(entry.name)) {
          console_.dos_bell();
          continue;
        }
        (void)read_directory_listing(1);
        continue;
      }
      // Enter on a file and Tab hand the focus back with single frames and a plain line; Esc
      // returns with the screen as it is.
      paint_frames(0);
      paint_directory_entry(selection_, row_, palette::browser_entry);
      return static_cast<int>(selection_);
    }
    if (ch == key_tab) {
      paint_frames(0);
      paint_directory_entry(selection_, row_, palette::browser_entry);
      return -2;
    }
    if (ch == console::key_esc) return -1;
    if (ch >= 'A' && ch <= 'Z') change_drive(static_cast<char>(ch));
  }
}

void FileBrowser::edit_file_mask() {
  console_.fill_attribute(21, 1, 21, 38, palette::browser_mask_band);
  console_.set_cursor(21, 1);
  console_.con_printf("Files(%s):", file_mask_.c_str());
  console_.show_cursor();
  std::array<char, 13> answer{};
  console_.read_line(answer);
  const std::string_view text(answer.data());
  // An empty answer, Esc or a mask out of bounds keeps the old one. file_mask_ refers to the
  // caller's string, so a new mask outlives the browser.
  if (!text.empty() && text[0] != static_cast<char>(console::key_esc) && mask_acceptable(text)) {
    file_mask_ = std::string(text);
    console_.clear_area(21, 1, 21, 38);
    (void)read_directory_listing(1);
  }
  // Runs for a refused answer too, removing the prompt and giving the row its window colours back.
  console_.clear_area(21, 1, 21, 38);
  console_.fill_attribute(21, 1, 21, 38, palette::window);
  console_.hide_cursor();
}

}  // namespace kordex::files
