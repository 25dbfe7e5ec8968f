// The I/O base addresses the card can be jumpered to: 0x200, 0x210 ... 0x2F0.
#pragma once

#include <cstdint>

namespace kordex::hw {

inline constexpr int io_base_count = 16;

constexpr std::int16_t io_base_address(int index) { return static_cast<std::int16_t>(0x200 + 0x10 * index); }

}  // namespace kordex::hw
