// The program's hexadecimal number readers, for every number the operator
// types and every number field of a HEX record. They read digits from the
// first character on ('0' to '9', 'A' to 'F', 'a' to 'f'), each shifting the
// value left by four bits, and stop at the end of the text, at the first
// character that is not a digit, or after 4 digits (16-bit) or 8 digits
// (32-bit). Blanks are not skipped; text that starts with anything but a
// digit reads as 0. There is no error.
#pragma once

#include <cstdint>
#include <string_view>

namespace kordex::job {

// The digit's value, or -1 for a character that is not a hexadecimal digit.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

namespace detail {
constexpr std::uint32_t parse_hex_digits(std::string_view text, std::size_t max_digits) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < text.size() && i < max_digits; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) break;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}
}  // namespace detail

constexpr std::uint16_t parse_hex16(std::string_view text) {
  return static_cast<std::uint16_t>(detail::parse_hex_digits(text, 4));
}

constexpr std::uint32_t parse_hex32(std::string_view text) { return detail::parse_hex_digits(text, 8); }

}  // namespace kordex::job
