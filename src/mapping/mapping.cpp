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

void apply_mode(job::SetupState& setup, int mode) {
  const ModeEntry& entry = mode_entry(mode);
  setup.mapping_mode = static_cast<std::int16_t>(mode);
  setup.buffer_stride = entry.buffer_stride;
  setup.data_groups = entry.data_groups;
  setup.sockets_in_use = entry.sockets_in_use;
}

std::uint32_t zone_address_limit(int mode, std::uint32_t device_size) {
  switch (mode) {
    case 1:
    case 5:
    case 6:
    case 7:
      return 2 * device_size - 1;
    case 2:
      return 4 * device_size - 1;
    default:
      return device_size - 1;
  }
}

}  // namespace kordex::mapping
