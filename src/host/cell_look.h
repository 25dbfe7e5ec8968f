// How a PC attribute byte looks on a terminal: the colours and video
// attributes the renderer asks curses for.
#pragma once

#include <cstdint>

namespace kordex::host {

enum class TerminalColours {
  none,     // monochrome: the attribute is read as the monochrome adapter reads it
  eight,    // 8 colours: bright foregrounds are drawn bold
  sixteen,  // 16 colours or more: bright foregrounds are colours 8-15
};

struct CellLook {
  // Colour numbers as curses and ANSI number them (0 black, 1 red, 2 green,
  // 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, 8-15 their bright forms);
  // -1 without colours.
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
  bool hidden = false;  // nothing shows but the background: draw a blank
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The attribute byte: foreground in bits 0-3 (bit 3 bright), background in
// bits 4-6, bit 7 blink.
[[nodiscard]] CellLook look_of(std::uint8_t attribute, TerminalColours colours);

}  // namespace kordex::host
