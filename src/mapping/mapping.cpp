#include "mapping/mapping.h"

namespace kordex::mapping {
namespace {

// clang-format off
// Per mode: the Mode Selection line, the buffer step per device address, the
// different data bytes per device address, and the sockets that Program and
// the all-sockets choice of Verify and Blank check handle.
constexpr std::array<ModeEntry, mode_count> kModes = {{
    {"  0. Normal mode",                1, 1, 4},
    {"  1. Split 2 mode",               2, 2, 2},
    {"  2. Split 4 mode",               4, 4, 4},
    {"  3. Divide 2 mode",              1, 2, 2},
    {"  4. Divide 4 mode",              1, 4, 4},
    {"  5. Even mode ",                 2, 1, 4},
    {"  6. Odd mode ",                  2, 1, 4},
    {"  7. HI-LO Bank Split 2 A mode",  2, 4, 4},
}};
// clang-format on

}  // namespace

const ModeEntry& mode_entry(int mode) {
  // The mode is only ever set from this table; anything else reads as Normal.
  if (mode < 0 || mode >= mode_count) return kModes[0];
  return kModes[static_cast<std::size_t>(mode)];
}

void derive_mapping_half(app::SetupState& setup) {
  // The device half has just set zone_buffer_end and device_end to S - 1.
  const std::uint32_t start = setup.zone_buffer_start;
  const std::uint32_t size = setup.device_end + 1;  // S
  auto& offset = setup.socket_offset;
  switch (setup.mapping_mode) {
    case 1:  // Split 2: even bytes to sockets 1 and 3, odd bytes to 2 and 4
      offset = {0, 1, 0, 1};
      setup.zone_buffer_end = 2 * setup.zone_buffer_end + 1;
      break;
    case 2:  // Split 4: byte k of each 32-bit word to socket k + 1
      offset = {0, 1, 2, 3};
      setup.zone_buffer_end = 4 * setup.zone_buffer_end + 3;
      break;
    case 3:  // Divide 2: the second S bytes to sockets 2 and 4
      offset = {0, start + size, 0, start + size};
      break;
    case 4:  // Divide 4: segment k of S bytes to socket k + 1
      offset = {0, start + size, start + 2 * size, start + 3 * size};
      break;
    case 5:  // Even
      offset = {0, 0, 0, 0};
      setup.zone_buffer_end = 2 * setup.zone_buffer_end + 1;
      break;
    case 6:  // Odd
      offset = {1, 1, 1, 1};
      setup.zone_buffer_end = 2 * setup.zone_buffer_end + 1;
      break;
    case 7:  // HI-LO Bank Split 2 A: the even/odd pairs of the two 2S banks
      offset = {0, 1, start + 2 * size, start + 2 * size + 1};
      setup.zone_buffer_end = 2 * setup.zone_buffer_end + 1;
      break;
    default:  // Normal: the same byte to all four
      offset = {0, 0, 0, 0};
      break;
  }
}

}  // namespace kordex::mapping
