// One line of a text record, from its record mark (':' or 'S', position 0)
// to the line's end. Number fields are read with the program's hexadecimal
// readers, cut at the line's end, so nothing past it is ever looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "job/hex.h"

namespace kordex::files {

class RecordLine {
 public:
  explicit RecordLine(std::string_view text) : text_(text) {}

  [[nodiscard]] std::size_t size() const { return text_.size(); }
  [[nodiscard]] char at(std::size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }
  // Whether the `chars` characters from `pos` all lie before the line's end.
  [[nodiscard]] bool holds(std::size_t pos, std::size_t chars) const { return pos + chars <= text_.size(); }

  [[nodiscard]] std::uint16_t hex16(std::size_t pos, std::size_t digits) const {
    return job::parse_hex16(field(pos, digits));
  }
  [[nodiscard]] std::uint32_t hex32(std::size_t pos, std::size_t digits) const {
    return job::parse_hex32(field(pos, digits));
  }
  // The byte written as two characters at `pos`.
  [[nodiscard]] std::uint8_t byte(std::size_t pos) const { return static_cast<std::uint8_t>(hex16(pos, 2)); }

  // The low byte of the sum of the `count` bytes written from `pos` on, when
  // every one of their characters is a hexadecimal digit before the line's
  // end; -1 otherwise (such a record cannot carry a right checksum).
  [[nodiscard]] int byte_sum(std::size_t pos, std::size_t count) const {
    if (!holds(pos, 2 * count)) return -1;
    unsigned sum = 0;
    for (std::size_t i = pos; i < pos + 2 * count; i += 2) {
      const int high = job::hex_digit_value(text_[i]);
      const int low = job::hex_digit_value(text_[i + 1]);
      if (high < 0 || low < 0) return -1;
      sum += static_cast<unsigned>(high * 16 + low);
    }
    return static_cast<int>(sum & 0xFF);
  }

 private:
  [[nodiscard]] std::string_view field(std::size_t pos, std::size_t digits) const {
    return pos < text_.size() ? text_.substr(pos, digits) : std::string_view{};
  }

  std::string_view text_;
};

}  // namespace kordex::files
