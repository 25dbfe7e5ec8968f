// Code page 437 on a Unix terminal: every byte has a printable glyph, typed
// characters find their byte again, and without UTF-8 the frames still draw.
#include "host/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

namespace kordex::host {
namespace {

// Spot checks from each region of the page: the glyphs shown for control codes, ASCII, accented
// letters, shades, single and double frames, and the two ends, which are both blank.
TEST(Cp437, ShowsEachKindOfByteAsItsGlyph) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  const std::vector<Case> cases = {
      {0x00, U' '}, {0x01, U'☺'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'}, {0x7F, U'⌂'}, {0x80, U'Ç'},
      {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0xC4, U'─'}, {0xB3, U'│'}, {0xDA, U'┌'}, {0xBF, U'┐'},
      {0xC0, U'└'}, {0xD9, U'┘'}, {0xC3, U'├'}, {0xCD, U'═'}, {0xBA, U'║'}, {0xC9, U'╔'}, {0xBB, U'╗'},
      {0xC8, U'╚'}, {0xBC, U'╝'}, {0xCC, U'╠'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xFF, U' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph) << "byte " << int{c.byte};
  }
}

// A control character reaching the terminal would be obeyed instead of drawn, and a glyph of zero
// or two columns would shift the rest of its row.
TEST(Cp437, NeverSendsAControlCharacterAndEveryGlyphIsOneColumn) {
  // Copied into a string because a later setlocale call may overwrite the storage the returned
  // pointer refers to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // wcwidth depends on the locale. Where C.UTF-8 is not installed the call returns null and leaves
  // the locale as it was, so only the width check is dropped.
  const bool utf8 = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(byte));
    // Rules out 00h to 1Fh, DEL, and the second control range 80h to 9Fh.
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "byte " << byte;
    if (utf8) {
      EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << "byte " << byte;
    }
  }
  (void)std::setlocale(LC_ALL, saved.c_str());
}

// Passes only if no two bytes other than the three blanks share a glyph, since the way back can
// return just one byte for it.
TEST(Cp437, TypedGlyphFindsItsByteAgain) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    // 00h and FFh show as the blank of 20h.
    const std::uint8_t expected = (b == 0x00 || b == 0xFF) ? 0x20 : b;
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(b)), expected) << "byte " << byte;
  }
}

// Characters that are not the page's own glyph may still be accepted: β gives E1h, the byte that
// shows as ß. A no-break space gives FFh, though FFh itself shows as an ordinary blank. Control
// characters are refused, so U+0085 does not become byte 85h, and NUL gives no value rather than
// byte 0.
TEST(Cp437, TakesCommonLookAlikesAndRefusesWhatItLacks) {
  struct Case {
    char32_t typed;
    std::optional<std::uint8_t> byte;
  };
  const std::vector<Case> cases = {
      {U'\u00A0', 0xFF},     {U'β', 0xE1},         {U'μ', 0xE6},          {U'Ω', 0xEA},
      {U'é', 0x82},          {U'€', std::nullopt}, {U'あ', std::nullopt}, {U'\u0085', std::nullopt},
      {U'\0', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode_to_cp437(c.typed), c.byte) << "U+" << std::hex << static_cast<unsigned>(c.typed);
  }
}

// When the flag is true, the character is a letter to be drawn in the terminal's alternate
// character set, not text: 'q' is a horizontal line. That set has single lines only, so C9h and
// DAh, the double and single top left corners, both become 'l'.
TEST(Cp437, WithoutUtf8FramesUseLineDrawingClosestInShape) {
  struct Case {
    std::uint8_t byte;
    NarrowGlyph shown;
  };
  const std::vector<Case> cases = {
      // Single frames, then the double ones falling back to single lines.
      {0xC4, {'q', true}},
      {0xB3, {'x', true}},
      {0xDA, {'l', true}},
      {0xBF, {'k', true}},
      {0xC0, {'m', true}},
      {0xD9, {'j', true}},
      {0xC3, {'t', true}},
      {0xB4, {'u', true}},
      {0xC2, {'w', true}},
      {0xC1, {'v', true}},
      {0xC5, {'n', true}},
      {0xCD, {'q', true}},
      {0xBA, {'x', true}},
      {0xC9, {'l', true}},
      {0xBB, {'k', true}},
      {0xC8, {'m', true}},
      {0xBC, {'j', true}},
      {0xCC, {'t', true}},
      {0xB9, {'u', true}},
      {0xCE, {'n', true}},
      // Shades and blocks, symbols the line-drawing set has.
      {0xB0, {'a', true}},
      {0xB2, {'a', true}},
      {0xDB, {'0', true}},
      {0xF8, {'f', true}},
      {0xF1, {'g', true}},
      {0x1A, {'+', true}},
      // ASCII look-alikes; the blanks stay blank.
      {0x82, {'e', false}},
      {0x9A, {'U', false}},
      {0xE1, {'B', false}},
      {0x01, {'o', false}},
      {0x7F, {'^', false}},
      {0x00, {' ', false}},
      {0xFF, {' ', false}},
      {0x41, {'A', false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_narrow(c.byte), c.shown) << "byte " << int{c.byte};
  }
}

// Sweeps all 256 bytes for what the table above only samples.
TEST(Cp437, WithoutUtf8EveryByteIsPrintableAsciiOrALineDrawingLetter) {
  // The letters curses knows in a terminal's alternate character set.
  const std::string line_drawing_letters = "+,-.0`afghijklmnopqrstuvwxyz{|}~";
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    const NarrowGlyph shown = cp437_to_narrow(b);
    EXPECT_TRUE(shown.ch >= 0x20 && shown.ch < 0x7F) << "byte " << byte;
    if (shown.line_drawing) {
      EXPECT_NE(line_drawing_letters.find(shown.ch), std::string::npos) << "byte " << byte;
    }
    // Every frame, shade and block glyph has a line-drawing stand-in.
    const char32_t glyph = cp437_to_unicode(b);
    // Box drawing (U+2500 to U+257F) and block elements (U+2580 to U+259F) adjoin, so one range
    // covers both.
    if (glyph >= U'\u2500' && glyph <= U'\u259F') {
      EXPECT_TRUE(shown.line_drawing) << "byte " << byte;
    }
    // Text must pass through with the flag off: byte 71h is the letter q, while C4h gives the same
    // 'q' with the flag on. 7Fh is left out because it shows as a look-alike, '^'.
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(shown, (NarrowGlyph{static_cast<char>(b), false}));
    }
  }
}

}  // namespace
}  // namespace kordex::host
