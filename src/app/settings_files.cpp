/*
 * Turns the settings files' text into numbers and back. scan_hex_lines() parses text that a caller
 * already holds, such as that from read_small_file(), and gangset_text() produces lines in the
 * form the scanner reads.
 */
#include "app/settings_files.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace kordex::app {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::vector<std::optional<std::uint32_t>> scan_hex_lines(std::string_view text, int max_lines) {
  std::vector<std::optional<std::uint32_t>> values(static_cast<std::size_t>(max_lines));
  std::size_t i = 0;
  for (int line = 0; line < max_lines; ++line) {
    if (i >= text.size()) break;  // end of file before this line: it and the rest are skipped
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && hex_digit(text[i + 2]) >= 0) {
      i += 2;
    }
    if (i >= text.size() || hex_digit(text[i]) < 0) break;  // no number: nothing later is read either
    std::uint32_t value = 0;
    // Stops growing at 0x1000000, so a long run of digits cannot wrap round into a valid value.
    // 12345678 reaches 0x123456 after six digits; the seventh makes it 0x1000000, and it stays
    // there.
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i) {
      value = value > 0xFFFFF ? 0x1000000 : (value << 4) | static_cast<std::uint32_t>(hex_digit(text[i]));
    }
    // A negative number takes the same out-of-range mark: "-1" gives 0x1000000, while "-0" is
    // plain 0.
    values[static_cast<std::size_t>(line)] = negative && value != 0 ? 0x1000000 : value;
    while (i < text.size() && is_space(text[i])) ++i;  // the "\n" of the format
  }
  return values;
}

// The cast keeps a negative value to four digits: -1 is written as FFFF.
std::string gangset_text(const std::int16_t (&values)[5]) {
  std::string text;
  char line[16];
  for (std::int16_t v : values) {
    (void)std::snprintf(line, sizeof line, "%hX\r\n", static_cast<unsigned short>(v));
    text += line;
  }
  return text;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The settings files are a few bytes; anything past 4 KB cannot matter.
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount() gives the bytes really read, also when the file ends before the 4096 asked for.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace kordex::app
