#include "host/cp437.h"

#include <array>
#include <cstddef>

namespace kordex::host {
namespace {

// The glyph of every byte, as the PC's character generator draws it. 00h and
// FFh draw nothing; they are shown as a plain blank.
constexpr std::array<char32_t, 256> glyphs = {
    // 00h-1Fh: the graphic characters the PC shows for the control codes.
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',  //
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',  //
    // 20h-7Eh: ASCII; 7Fh: the house.
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',  //
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',   //
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',   //
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',  //
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',   //
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',   //
    // 80h-AFh: accented letters, currency, punctuation.
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',  //
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',  //
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',  //
    // B0h-DFh: shades, single and double frames, blocks.
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',  //
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',  //
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',  //
    // E0h-FFh: Greek and mathematics; FFh is the no-break space.
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',  //
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U' ',  //
};

// Characters that stand for a code page 437 byte without being its glyph:
// the no-break space itself, and the look-alikes keyboards and fonts
// commonly give for the Greek and mathematical row.
struct Alias {
  char32_t character;
  std::uint8_t byte;
};
constexpr std::array<Alias, 8> aliases = {{
    {U'\u00A0', 0xFF},  // no-break space
    {U'β', 0xE1},       // beta for the sharp s
    {U'∑', 0xE4},       // n-ary summation for capital sigma
    {U'μ', 0xE6},       // Greek mu for the micro sign
    {U'Ω', 0xEA},       // ohm sign
    {U'ϕ', 0xED},       // phi symbol
    {U'∅', 0xED},       // empty set
    {U'∈', 0xEE},       // element of
}};

// Without UTF-8: the ASCII look-alike of each byte outside 20h-7Eh, in rows
// of sixteen, and the alternate-character-set letter where the terminal's
// line drawing has a closer glyph (a blank: none). Double frames fall back to
// single ones, shades to the checker board, blocks to the solid block.
constexpr char low_ascii[] =
    " oo****.#o#o+dd*"
    "><|!PS_|^v><L-^v";
constexpr char low_acs[] =
    "    `  ~        "
    "+,      -.+,  -.";
constexpr char high_ascii[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpEsutOOOd8oen"
    "=+><()/~o..vn2# ";
constexpr char high_acs[] =
    "                "
    "            }   "
    "                "
    "aaaxuuukkuxkjjjk"
    "mvwtqnttmlvwtqnv"
    "vwwmmllnnjl00000"
    "   {            "
    " gzy    f~~   0 ";
static_assert(sizeof low_ascii == 33 && sizeof low_acs == 33);
static_assert(sizeof high_ascii == 129 && sizeof high_acs == 129);

}  // namespace

char32_t cp437_to_unicode(std::uint8_t byte) { return glyphs[byte]; }

std::optional<std::uint8_t> unicode_to_cp437(char32_t character) {
  if (character == U' ') return std::uint8_t{0x20};
  for (std::size_t byte = 0; byte < glyphs.size(); ++byte) {
    if (glyphs[byte] == character) return static_cast<std::uint8_t>(byte);
  }
  for (const Alias& alias : aliases) {
    if (alias.character == character) return alias.byte;
  }
  return std::nullopt;
}

NarrowGlyph cp437_to_narrow(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return {static_cast<char>(byte), false};
  if (byte == 0x7F) return {'^', false};
  const char* ascii = byte < 0x20 ? &low_ascii[byte] : &high_ascii[byte - 0x80];
  const char* acs = byte < 0x20 ? &low_acs[byte] : &high_acs[byte - 0x80];
  if (*acs != ' ') return {*acs, true};
  return {*ascii, false};
}

}  // namespace kordex::host
