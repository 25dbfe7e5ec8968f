// The Mode Selection window of main menu key L and its three help pages.
#include "mapping/mode_selection.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>

#include "mapping/mapping.h"

namespace kordex::mapping {
namespace {

namespace palette = console::palette;

constexpr console::Area kWindow = console::operation_window;
// Mode m is drawn at row 12 + m, so the eight modes fill rows 12 to 19, above the back line at 21
// and the prompt at 22. Another table entry would take row 20, the last free one.
constexpr int kFirstModeRow = 12;
constexpr int kPromptRow = 22;
// F1 is recognised by its scan code, not by a character.
constexpr std::uint8_t kScanF1 = 0x3B;

constexpr const char* kTitle = " Mode Selection";
constexpr const char* kHelpKey = "  [F1]: HELP";
constexpr const char* kBack = "  <CR> to back to main menu.";
constexpr const char* kPrompt = " Select which mode ?";

// The help pages: the whole screen in a double frame, text at column 2, each
// line written blank-padded to 75 characters.
constexpr int kHelpColumn = 2;
// From column 2, 75 characters reach column 76, which keeps the padding clear of the frame's right
// edge at column 79.
constexpr std::size_t kHelpWidth = 75;
// Row 23 is the last row inside the frame, and lies below the rows 1 to 22 that are wiped between
// pages.
constexpr int kFooterRow = 23;
constexpr int kFooterColumn = 10;
// Rows and columns of the screen, cells of two bytes each.
constexpr std::size_t kScreenBytes = std::size_t{25} * 80 * 2;

constexpr const char* kHelpTitle = " < HELP > ";
constexpr const char* kFooterMore = " Press <CR> or <ESC> to main manu . 'M'=More";
constexpr const char* kFooterLast = " Press <CR> or <ESC> to main manu";

// One line of a help page at its absolute screen row. Skipped row numbers become blank lines. Text
// must stay within rows 1 to 22, because nothing outside them is cleared when the page turns.
struct HelpLine {
  int row;
  const char* text;
};

// clang-format off
constexpr std::array<HelpLine, 17> kPage1 = {{
    {2,  "0. Normal Mode:"},
    {3,  "   Programs the same data to EPROMs on the 4 sockets."},
    {5,  "1. Split 2 Mode:"},
    {6,  "   Splits the 16 bits buffer contents into two portions, each of 8 bits."},
    {7,  "   Contents in Even addresses will be programmed to sockets 1."},
    {8,  "   Contents in Odd  addressed will be programmed to sockets 2."},
    {10, "2. Split 4 Mode:"},
    {11, "   Splits the 32 bits buffer contents into four portions, each of 8 bits."},
    {12, "   Contents of byte 0 will be programmed to socket 1."},
    {13, "   Contents of byte 1 will be programmed to socket 2."},
    {14, "   Contents of byte 2 will be programmed to socket 3."},
    {15, "   Contents of byte 3 will be programmed to socket 4."},
    {17, "3. Device 2 Mode:"},
    {18, "   Devides the 16 bits buffer contents into two contiguous segments"},
    {19, "   as defined."},
    {20, "   Contents of segment 1 will be programmed to soekcts 1."},
    {21, "   contents of segment 2 will be programmed to sockets 2."},
}};

constexpr std::array<HelpLine, 9> kPage2 = {{
    {2,  "4. Device 4 Mode:"},
    {3,  "   Devides the buffer contents into four contiguous segments as defined,"},
    {7,  "5. Even Mode:"},
    {8,  "   Programs contents in the even addresses to all the four sockets."},
    {10, "6. Odd Mode:"},
    {11, "   Programs contents in the odd addresses to all the four sockets."},
    {13, "7. Hi-Lo Bank Split 2 A Mode:"},
    {14, "   Split the buffer contents into two contiguous segments and then split"},
    {15, "   each segment into odd and even addresses."},
}};

constexpr std::array<HelpLine, 5> kPage3 = {{
    {2,  "Portions and segments ranges mentioned above are according to the size of"},
    {3,  "the EPROMs selected.  If size of the selected EPROM is greater then the"},
    {4,  "current buffer size, use function '9' MODIFY BUFFER STRUCTURE adjuct a"},
    {5,  "sufficient buffer size for operation."},
    {21, "                        -------- END ---------"},
}};
// clang-format on

bool leaves(std::uint8_t key) {
  return key == console::key_cr || key == console::key_lf || key == console::key_esc;
}

// Each line is laid over a blank field of fixed width: "0. Normal Mode:" has 15 characters, so 60
// blanks follow it.
void write_help_lines(console::Console& console, std::span<const HelpLine> lines) {
  for (const HelpLine& line : lines) {
    std::array<char, kHelpWidth + 1> padded{};
    padded.fill(' ');
    padded[kHelpWidth] = '\0';
    // Copies the text without its terminator, which would otherwise cut off the padding. The cap
    // at 75 truncates a longer line and protects the terminator set above.
    std::memcpy(padded.data(), line.text, std::min(std::strlen(line.text), kHelpWidth));
    console.print_at(line.row, kHelpColumn, padded.data(), palette::help_text);
  }
}

// Pages 1 and 2 wait for M (next page) or a key that leaves; the rest is
// ignored. get_key drops extended keys whole.
bool next_page_wanted(console::Console& console) {
  for (;;) {
    const std::uint8_t key = console.get_key();
    if (leaves(key)) return false;
    if (key == 'M' || key == 'm') return true;
  }
}

}  // namespace

// Runs one round per key: draw the window, read a key, apply a mode if a digit was typed, then
// derive and redraw the zone panel. The window stays open after a choice, so several modes can be
// tried in turn until CR, LF or ESC leaves.
void ModeSelection::mapping_mode_menu() {
  for (;;) {
    console_.open_window(kWindow);
    console_.print_at(kWindow.top, 45, kTitle, palette::title);
    for (int mode = 0; mode < mode_count; ++mode) {
      console_.set_cursor(kFirstModeRow + mode, 41);
      console_.con_write(mode_entry(mode).menu_line);
    }
    console_.print_at(kFirstModeRow, 60, kHelpKey, palette::help_key);
    console_.set_cursor(21, 41);
    console_.con_write(kBack);
    console_.clear_area(kPromptRow, 41, kPromptRow, 60);
    console_.set_cursor(kPromptRow, 41);
    console_.con_write(kPrompt);

    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    console_.read_key_scan(ch, scan);
    // Help does not end the round: after it returns, the key still goes through the tests and the
    // derivation below.
    if (scan == kScanF1) show_mapping_help();
    // Tested before the derivation, so the leaving key itself does not reset the zone. The buffer
    // is marked changed even if no mode was picked.
    if (leaves(ch)) {
      setup_.mark_buffer_changed();
      return;
    }
    console_.con_putc(ch);
    // The digit is the table index: '5' gives 5, Even mode, with a stride of 2 and four sockets.
    // The upper bound is written out here and must follow mode_count if the table grows.
    if (ch >= '0' && ch <= '7') {
      apply_mode(setup_, ch - '0');
    }
    // Every key, valid or not, resets the zone to the mode's defaults.
    derive_();
    // Must come after the derivation, since the panel prints the zone and device end from the
    // setup.
    show_target_zone_();
  }
}

// Shows up to three pages over the whole screen and then puts the old contents back. Every exit
// needs its own restore, as the menu underneath is not redrawn here.
void ModeSelection::show_mapping_help() {
  std::array<std::uint8_t, kScreenBytes> saved{};
  // Saves 25 rows of 80 two-byte cells, 4000 bytes in all. The arguments here pair rows, then
  // columns, with 25 and 80 as limits, while clear_area takes two corners ending at 24 and 79.
  console_.save_screen_area(0, 25, 0, 80, saved);
  console_.clear_area(0, 0, 24, 79);
  console_.hide_cursor();
  console_.fill_attribute(console::whole_screen, palette::help_text.colour);
  console_.draw_double_box(0, 0, 24, 79);
  console_.print_at(0, 35, kHelpTitle, palette::help_title);

  write_help_lines(console_, kPage1);
  console_.print_at(kFooterRow, kFooterColumn, kFooterMore, palette::help_text);
  if (!next_page_wanted(console_)) {
    console_.restore_screen_area(0, 25, 0, 80, saved);
    return;
  }

  // Wipes only the inside of the frame down to row 22, so the border, title and footer stay.
  // Without it, lines of the longer first page would show between those of the second.
  console_.clear_area(1, 1, 22, 78);
  write_help_lines(console_, kPage2);
  console_.print_at(kFooterRow, kFooterColumn, kFooterMore, palette::help_text);
  if (!next_page_wanted(console_)) {
    console_.restore_screen_area(0, 25, 0, 80, saved);
    return;
  }

  console_.clear_area(1, 1, 22, 78);
  write_help_lines(console_, kPage3);
  // The shorter last footer would leave " . 'M'=More" of the earlier pages
  // standing, though no page follows.
  console_.clear_area(kFooterRow, 1, kFooterRow, 78);
  console_.print_at(kFooterRow, kFooterColumn, kFooterLast, palette::help_text);
  // No page follows, so whichever key is returned closes the help, M included.
  console_.get_key();
  console_.show_cursor();
  console_.restore_screen_area(0, 25, 0, 80, saved);
}

}  // namespace kordex::mapping
