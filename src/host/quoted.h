// Input as a message shows it: every byte outside printable ASCII (a control
// byte, DEL, any byte of 80h and up) written as \xNN, so that a corrupt file
// or a stray argument cannot send a raw control byte to the terminal. Every
// message that repeats something the user gave (a file name, an argument, a
// word of a file) passes it through one of these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kordex::host {

// `text` with every byte outside 20h to 7Eh as \xNN (two upper-case digits).
[[nodiscard]] inline std::string printable(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 0x0F];
    }
  }
  return shown;
}

// A word of input in double quotes, as printable() shows it; one longer than
// `longest` bytes is cut there and ends in "...", so a message stays a line.
[[nodiscard]] inline std::string quoted(std::string_view word, std::size_t longest = 64) {
  if (word.size() <= longest) return "\"" + printable(word) + "\"";
  return "\"" + printable(word.substr(0, longest)) + "...\"";
}

}  // namespace kordex::host
