#include "host/cell_look.h"

#include <array>

namespace kordex::host {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the ANSI numbers; brown is ANSI's dark yellow.
constexpr std::array<int, 8> ansi_of_pc = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

CellLook look_of(std::uint8_t attribute, TerminalColours colours) {
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  const bool bright = (attribute & 0x08) != 0;
  CellLook look;
  look.blink = (attribute & 0x80) != 0;
  if (colours == TerminalColours::none) {
    // The monochrome adapter knows four looks: black on black shows nothing,
    // black on grey is reverse video, blue on black is underlined, anything
    // else is normal. Bit 3 is intensity.
    if (foreground == 0 && background == 0) return CellLook{.hidden = true};
    look.bold = bright;
    look.reverse = foreground == 0 && background == 7;
    look.underline = foreground == 1 && background == 0;
    return look;
  }
  look.foreground = ansi_of_pc[foreground];
  look.background = ansi_of_pc[background];
  if (bright && colours == TerminalColours::sixteen) {
    look.foreground += 8;
  } else {
    look.bold = bright;
  }
  return look;
}

}  // namespace kordex::host
