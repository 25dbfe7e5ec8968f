// The file browser in the left half of the LOAD dialogue: the directories and
// files of one directory of one drive, directories first and each group by
// name, a highlight moved over them, directories entered, drives switched by
// their letters and the name mask changed with F1. Choosing a file hands its
// entry back to the dialogue. It moves the drive table's current drive and
// directory as the operator goes; the program's own directory never changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/drives.h"

namespace kordex::files {

struct DirectoryEntry {
  std::string name;  // as the host has it, whole
  bool directory = false;
  bool placeholder = false;  // "FILE NOT FOUND": nothing listed
  std::uint64_t size = 0;
  // The local modification date.
  unsigned day = 1;
  unsigned month = 1;
  unsigned years_since_1980 = 0;
};

// The DOS way of matching a name against a mask, without regard to case: the
// name part and the extension (after the last '.') apart, '*' taking the rest
// of its part and '?' one character or none at the part's end. So "*.*"
// matches every name, "Makefile" too.
bool mask_matches(std::string_view mask, std::string_view name);

// A mask the F1 prompt takes: not empty, a name part of at most 8
// characters before the first period (9 without one) and at most 3 after.
bool mask_acceptable(std::string_view mask);

// The 30 characters of an entry line: the name in 12 columns (a longer one
// cut to 11 and '~'), "  <DIR>  " or the size in 7 (at most 9999999), two
// blanks and the date "MM-DD-Y" with the year as years since 1900.
std::string entry_line(const DirectoryEntry& entry);

class FileBrowser {
 public:
  static constexpr std::size_t max_entries = 1200;
  static constexpr int first_row = 3;
  static constexpr int last_row = 20;

  FileBrowser(console::Console& console, host::DriveTable& drives, std::string& file_mask)
      : console_(console), drives_(drives), file_mask_(file_mask) {}

  // At the start of the LOAD dialogue: the current drive is browsed and the
  // selection goes back to the top.
  void start();
  // Rebuilds the list of the browsed drive's current directory and paints the
  // browser, with double frames when `focus` is 1. -1 (nothing changed) when
  // that directory cannot be read.
  int read_directory_listing(int focus);
  // Runs the browser: the index of the chosen file entry, -1 for Esc, -2 for
  // Tab.
  int browse_files();
  void edit_file_mask();
  void paint_directory_entry(std::size_t index, int row, console::Look look);

  // "C:\" or "C:\WORK\SUB\".
  [[nodiscard]] const std::string& browse_directory() const { return browse_directory_; }
  [[nodiscard]] const std::vector<DirectoryEntry>& entries() const { return entries_; }
  [[nodiscard]] std::size_t selection() const { return selection_; }
  [[nodiscard]] int selected_row() const { return row_; }
  [[nodiscard]] char browse_drive() const { return browse_drive_; }

 private:
  void paint_frames(int focus);
  void paint_drive_panel();
  void paint_search_path();
  void list_directory(const std::filesystem::path& dir, bool in_root);
  void move_to(std::size_t index, int row);
  void page_down();
  void page_up();
  void scroll_up(int lines);
  void scroll_down(int lines);
  void change_drive(char letter);
  [[nodiscard]] std::size_t top_index() const {
    return selection_ - static_cast<std::size_t>(row_ - first_row);
  }

  console::Console& console_;
  host::DriveTable& drives_;
  std::string& file_mask_;
  std::vector<DirectoryEntry> entries_;
  std::string browse_directory_;
  char browse_drive_ = 'C';
  char last_good_drive_ = 'C';
  std::size_t selection_ = 0;
  int row_ = first_row;
};

}  // namespace kordex::files
