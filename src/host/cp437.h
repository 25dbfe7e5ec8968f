// Code page 437, the character set of the PC text screen, and how its bytes
// are shown on a Unix terminal: as Unicode in a UTF-8 locale, otherwise
// through the terminal's line-drawing set and ASCII look-alikes.
#pragma once

#include <cstdint>
#include <optional>

namespace kordex::host {

// The Unicode character that shows the byte on screen. Every byte has a
// printable glyph, 01h-1Fh and 7Fh included; 00h and FFh (a no-break space)
// show as a blank, so no control character ever reaches the terminal.
[[nodiscard]] char32_t cp437_to_unicode(std::uint8_t byte);

// The byte for a typed character: the inverse of cp437_to_unicode, plus the
// characters that are commonly taken for a code page 437 glyph (Greek beta
// for the sharp s E1h, the micro sign for mu, ...). Nothing for a character
// the code page does not have. A blank is 20h.
[[nodiscard]] std::optional<std::uint8_t> unicode_to_cp437(char32_t character);

// How the byte is shown when the locale is not UTF-8. With line_drawing set,
// ch is the letter that names the glyph in the terminal's alternate character
// set (the letters of the terminfo "acsc" capability: 'q' a horizontal line,
// 'l' an upper left corner, 'a' a checker board, ...). Otherwise ch is a
// printable ASCII character.
struct NarrowGlyph {
  char ch = ' ';
  bool line_drawing = false;
  friend bool operator==(const NarrowGlyph&, const NarrowGlyph&) = default;
};
[[nodiscard]] NarrowGlyph cp437_to_narrow(std::uint8_t byte);

}  // namespace kordex::host
