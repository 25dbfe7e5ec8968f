// Terminal input to BIOS key events: characters with their US-layout scan
// codes, cursor and function keys as extended keys, the keypad as with Num
// Lock on, a resize as no key.
#include "host/key_decode.h"

#include <gtest/gtest.h>

#include <vector>

#define NCURSES_NOMACROS
#include <ncurses.h>

namespace kordex::host {
namespace {

// Runs tables of terminal input through decode_key and compares each result with the one written
// in the row. A row pairs a raw value and its is_key_code flag with an expected DecodedInput,
// built by the small helpers below. Each test hands its table to expect_cases, which checks the
// resize flag, then whether there is a key, then its character and scan code. The tests share no
// changing state, so their order doesn't matter.
struct Case {
  const char* name;
  wint_t value;
  // Tells whether value is an ncurses KEY_ code or a character; the two ranges overlap, so the
  // number alone can't decide.
  bool is_key_code;
  DecodedInput expected;
};

DecodedInput key(std::uint8_t ch, std::uint8_t scan_code) { return {KeyEvent{ch, scan_code}, false}; }
// A zero character marks an extended key, so only the scan code tells these keys apart: Up is
// {0x00, 0x48}.
DecodedInput extended(std::uint8_t scan_code) { return key(0x00, scan_code); }
const DecodedInput nothing{};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const DecodedInput got = decode_key(c.value, c.is_key_code);
    EXPECT_EQ(got.resize, c.expected.resize) << c.name;
    // Has to stop here on a mismatch: with a key in got but none expected, the lines below would
    // dereference an empty optional. The remaining rows of the table are then skipped.
    ASSERT_EQ(got.key.has_value(), c.expected.key.has_value()) << c.name;
    if (got.key) {
      // Widened to int so that a failure prints numbers, not raw characters.
      EXPECT_EQ(int{got.key->ch}, int{c.expected.key->ch}) << c.name;
      EXPECT_EQ(int{got.key->scan}, int{c.expected.key->scan}) << c.name;
    }
  }
}

TEST(KeyDecode, CharactersCarryTheirKeysScanCodePlainOrShifted) {
  expect_cases({
      {"a", 'a', false, key('a', 0x1E)},     {"A", 'A', false, key('A', 0x1E)},
      {"q", 'q', false, key('q', 0x10)},     {"p", 'p', false, key('p', 0x19)},
      {"l", 'l', false, key('l', 0x26)},     {"z", 'z', false, key('z', 0x2C)},
      {"M", 'M', false, key('M', 0x32)},     {"1", '1', false, key('1', 0x02)},
      {"!", '!', false, key('!', 0x02)},     {"@", '@', false, key('@', 0x03)},
      {"0", '0', false, key('0', 0x0B)},     {")", ')', false, key(')', 0x0B)},
      {"-", '-', false, key('-', 0x0C)},     {"_", '_', false, key('_', 0x0C)},
      {"=", '=', false, key('=', 0x0D)},     {"+", '+', false, key('+', 0x0D)},
      {"[", '[', false, key('[', 0x1A)},     {"{", '{', false, key('{', 0x1A)},
      {"]", ']', false, key(']', 0x1B)},     {"}", '}', false, key('}', 0x1B)},
      {";", ';', false, key(';', 0x27)},     {":", ':', false, key(':', 0x27)},
      {"'", '\'', false, key('\'', 0x28)},   {"\"", '"', false, key('"', 0x28)},
      {"`", '`', false, key('`', 0x29)},     {"~", '~', false, key('~', 0x29)},
      {"\\", '\\', false, key('\\', 0x2B)},  {"|", '|', false, key('|', 0x2B)},
      {",", ',', false, key(',', 0x33)},     {"<", '<', false, key('<', 0x33)},
      {".", '.', false, key('.', 0x34)},     {">", '>', false, key('>', 0x34)},
      {"/", '/', false, key('/', 0x35)},     {"?", '?', false, key('?', 0x35)},
      {"space", ' ', false, key(' ', 0x39)},
  });
}

// Ctrl with a letter keeps that letter's scan code: Ctrl+C is 0x03 with 0x2E, the C key. Some
// codes belong to a key of their own instead: 0x08 is Backspace, not Ctrl+H, and 0x0D is Return,
// while 0x0A stays Ctrl+J.
TEST(KeyDecode, ControlKeysGiveTheirCodes) {
  expect_cases({
      {"Return", 0x0D, false, key(0x0D, 0x1C)},
      {"KEY_ENTER", KEY_ENTER, true, key(0x0D, 0x1C)},
      {"Ctrl+J", 0x0A, false, key(0x0A, 0x24)},
      {"Esc", 0x1B, false, key(0x1B, 0x01)},
      {"Tab", 0x09, false, key(0x09, 0x0F)},
      {"Backspace as DEL", 0x7F, false, key(0x08, 0x0E)},
      {"Backspace as ^H", 0x08, false, key(0x08, 0x0E)},
      {"KEY_BACKSPACE", KEY_BACKSPACE, true, key(0x08, 0x0E)},
      {"Ctrl+A", 0x01, false, key(0x01, 0x1E)},
      {"Ctrl+C", 0x03, false, key(0x03, 0x2E)},
      {"Ctrl+X", 0x18, false, key(0x18, 0x2D)},
      {"Ctrl+Z", 0x1A, false, key(0x1A, 0x2C)},
      {"Ctrl+]", 0x1D, false, key(0x1D, 0x1B)},
  });
}

TEST(KeyDecode, CursorAndFunctionKeysAreExtended) {
  std::vector<Case> cases = {
      {"Up", KEY_UP, true, extended(0x48)},          {"Down", KEY_DOWN, true, extended(0x50)},
      {"Left", KEY_LEFT, true, extended(0x4B)},      {"Right", KEY_RIGHT, true, extended(0x4D)},
      {"PgUp", KEY_PPAGE, true, extended(0x49)},     {"PgDn", KEY_NPAGE, true, extended(0x51)},
      {"Home", KEY_HOME, true, extended(0x47)},      {"End", KEY_END, true, extended(0x4F)},
      {"Ins", KEY_IC, true, extended(0x52)},         {"Del", KEY_DC, true, extended(0x53)},
      {"F11", KEY_F(11), true, extended(0x85)},      {"F12", KEY_F(12), true, extended(0x86)},
      {"Shift+Tab", KEY_BTAB, true, extended(0x0F)},
  };
  // Case keeps only the pointer, so the names must outlive the loop; text built inside it would be
  // gone when expect_cases prints it.
  static const char* const names[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
  for (int n = 1; n <= 10; ++n) {
    // F1 to F10 run from 0x3B to 0x44: n = 10 gives 0x3B + 9 = 0x44. F11 and F12 don't continue
    // the run (0x85, 0x86), hence their own rows above.
    cases.push_back({names[n - 1], static_cast<wint_t>(KEY_F(n)), true,
                     extended(static_cast<std::uint8_t>(0x3B + n - 1))});
  }
  expect_cases(cases);
}

// The scan codes match the cursor keys', and only the character differs: KEY_A1 gives '7' with
// 0x47, where Home gives 0x00 with 0x47.
TEST(KeyDecode, TheKeypadsCornersAndCentreAreDigitsAsWithNumLockOn) {
  expect_cases({
      {"KEY_A1", KEY_A1, true, key('7', 0x47)},
      {"KEY_A3", KEY_A3, true, key('9', 0x49)},
      {"KEY_B2", KEY_B2, true, key('5', 0x4C)},
      {"KEY_C1", KEY_C1, true, key('1', 0x4F)},
      {"KEY_C3", KEY_C3, true, key('3', 0x51)},
  });
}

TEST(KeyDecode, ResizeIsNoKeyAndUnknownInputIsDropped) {
  expect_cases({
      {"resize", KEY_RESIZE, true, DecodedInput{std::nullopt, true}},
      {"mouse", KEY_MOUSE, true, nothing},
      {"F13", KEY_F(13), true, nothing},
      // The same number as a character is not the key code.
      {"U+0103 is not Up", KEY_UP, false, nothing},
      {"C1 control", 0x85, false, nothing},
  });
}

// These carry scan code 0. A character without a byte, such as the euro sign, is dropped rather
// than replaced.
TEST(KeyDecode, NonAsciiCharactersBecomeTheirCodePageByte) {
  expect_cases({
      {"e acute", U'é', false, key(0x82, 0x00)},
      {"vertical frame", U'│', false, key(0xB3, 0x00)},
      {"no-break space", 0xA0, false, key(0xFF, 0x00)},
      {"beta as sharp s", U'β', false, key(0xE1, 0x00)},
      {"euro sign", U'€', false, nothing},
      {"CJK", U'漢', false, nothing},
  });
}

}  // namespace
}  // namespace kordex::host
