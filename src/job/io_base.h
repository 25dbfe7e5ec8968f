// The I/O base the card is jumpered to: one of 0x200, 0x210 ... 0x2F0, kept
// as its index in that table (what the settings files store). The card's two
// ports follow from it: register select at the base, values at base + 2.
#pragma once

#include <cstdint>

namespace kordex::job {

inline constexpr int io_base_count = 16;

constexpr std::int16_t io_base_address(int index) { return static_cast<std::int16_t>(0x200 + 0x10 * index); }

struct IoBase {
  std::int16_t index = 14;  // 0x2E0

  // The entry whose address is `base` (one of the table's).
  static constexpr IoBase at(std::uint16_t base) {
    return {static_cast<std::int16_t>((base - 0x200) / 0x10)};
  }

  [[nodiscard]] constexpr std::uint16_t base() const {
    return static_cast<std::uint16_t>(io_base_address(index));
  }
  [[nodiscard]] constexpr std::uint16_t data() const { return static_cast<std::uint16_t>(base() + 2); }
  friend constexpr bool operator==(const IoBase&, const IoBase&) = default;
};

}  // namespace kordex::job
