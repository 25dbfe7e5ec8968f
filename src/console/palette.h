// The program's looks, one name for each use: the attribute a rectangle is
// painted with, and for a message its colour attribute with the attribute it
// takes on a monochrome screen (painted only when attributes are painted at
// all: not with "/BW" or a monochrome adapter). Two uses that happen to share
// a colour keep their own names, since their monochrome partners differ.
// And the places on the screen that the windows share.
#pragma once

#include <cstdint>

namespace kordex::console {

struct Look {
  std::uint8_t colour = 0x07;
  std::uint8_t mono = 0x07;
};

// Rows and columns, inclusive.
struct Area {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
};

// The whole text screen.
inline constexpr Area whole_screen{0, 0, 24, 79};
// Every menu and operation window of the right half: keys 5, 9, S, L, Z.
inline constexpr Area operation_window{10, 40, 23, 79};
// The manufacturer and type lists of keys M and T, across the screen.
inline constexpr Area selection_window{10, 0, 23, 79};

namespace palette {

// The main screen: grey behind everything, the banner, the menu, the prompt
// line; plain grey on black at start-up and at the end.
inline constexpr std::uint8_t screen = 0x7F;
inline constexpr std::uint8_t banner = 0x7E;
inline constexpr std::uint8_t menu = 0x3F;
inline constexpr std::uint8_t prompt_line = 0x1F;
inline constexpr std::uint8_t plain = 0x07;

// A window: white on cyan, its title band white on blue; what a window
// leaves behind when it is left at once.
inline constexpr std::uint8_t window = 0x3F;
inline constexpr Look window_text{0x3F, 0x07};
inline constexpr std::uint8_t title_band = 0x1F;
inline constexpr Look title{0x1F, 0x07};
inline constexpr std::uint8_t window_left = 0x7F;

// The chosen line of a list, and a refusal or failure line: white on red.
inline constexpr Look chosen_line{0x4F, 0x70};
inline constexpr Look failure{0x4F, 0x70};

// The Mode Selection window's "[F1]: HELP", and its help pages' title.
inline constexpr Look help_key{0x3E, 0x0F};
inline constexpr Look help_text{0x3F, 0x07};
inline constexpr Look help_title{0x1F, 0x70};

// Making a disk buffer file: start-up's blinking "Waiting ...", and the
// structure window's bar with its "% completed".
inline constexpr Look waiting{0xAF, 0xF0};
// The SAVE window's blinking "Saving now... " while a file is written.
inline constexpr Look saving{0xAF, 0xF0};
inline constexpr Look bar_text{0x3F, 0x07};
inline constexpr Look bar{0x1F, 0x70};
inline constexpr Look bar_shade{0x3F, 0x70};

// The TARGET ZONE panel: its text, the mode name when it is not Normal, and
// the blinking "WAIT..." while the sums are made.
inline constexpr std::uint8_t panel = 0x1F;
inline constexpr Look panel_text{0x1F, 0x07};
inline constexpr Look panel_mode{0x3F, 0xF0};
inline constexpr Look panel_wait{0x9F, 0x87};

// The LOAD dialogue: the command line across the bottom rows with its keys,
// the LOAD window's title, its refusals and the warnings after a load.
inline constexpr std::uint8_t command_line = 0x7F;
inline constexpr Look command_keys{0x1F, 0x0F};
inline constexpr Look load_title{0x1F, 0x07};
inline constexpr Look load_refusal{0x4F, 0x07};
inline constexpr Look load_not_enough{0x4F, 0x70};
inline constexpr Look load_warning{0x4F, 0x07};
inline constexpr std::uint8_t load_warning_band = 0x4F;

// The file browser: its entries and the highlighted one, the drive letters
// and the browsed one, the search path line and the mask prompt's band.
inline constexpr Look browser_entry{0x3F, 0x07};
inline constexpr Look browser_highlight{0x1F, 0x70};
inline constexpr Look browser_drive{0x3F, 0x07};
inline constexpr Look browser_drive_shown{0x1F, 0x70};
inline constexpr std::uint8_t browser_path_band = 0x1F;
inline constexpr Look browser_path{0x1F, 0x70};
inline constexpr std::uint8_t browser_mask_band = 0x1F;
inline constexpr Look browser_mask_prompt{0x1F, 0x70};

// The loaded-file history, across the screen.
inline constexpr std::uint8_t history = 0x3F;

// The buffer editor and the listings, across the screen: the page, the
// command prompt's row, and the full-screen editor's key line.
inline constexpr std::uint8_t listing = 0x3F;
inline constexpr std::uint8_t editor_prompt_row = 0x3F;
inline constexpr Look editor_keys{0x1F, 0x07};

}  // namespace palette
}  // namespace kordex::console
