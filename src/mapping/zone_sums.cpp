#include "mapping/zone_sums.h"

#include <algorithm>
#include <array>

namespace kordex::mapping {
namespace {

// clang-format off
// Each socket's range in the panel and in the sums is the zone moved up by
// this many device sizes.
constexpr std::array<std::array<std::uint32_t, 4>, 8> kRangeShift = {{
    {0, 0, 0, 0},  // Normal
    {0, 0, 0, 0},  // Split 2
    {0, 0, 0, 0},  // Split 4
    {0, 1, 0, 1},  // Divide 2
    {0, 1, 2, 3},  // Divide 4
    {0, 0, 0, 0},  // Even
    {0, 0, 0, 0},  // Odd
    {0, 0, 2, 2},  // HI-LO Bank Split 2 A
}};
// clang-format on

std::size_t mode_index(std::int16_t mode) {
  return mode >= 0 && mode < 8 ? static_cast<std::size_t>(mode) : 0;
}

}  // namespace

SocketRange socket_range(const job::SetupState& setup, int socket) {
  const std::uint32_t size = setup.device_end + 1;  // S
  const std::uint32_t shift =
      kRangeShift[mode_index(setup.mapping_mode)][static_cast<std::size_t>(socket)] * size;
  return {setup.zone_buffer_start + shift, setup.zone_buffer_end + shift};
}

int sockets_shown(std::int16_t mode) { return mode == 1 || mode == 3 ? 2 : 4; }

void update_zone_sums(job::SetupState& setup, buffer::BufferStore& buffer) {
  if (setup.zone_sums_stale != 0) {
    // Sockets whose ranges coincide share one walk of it.
    std::array<std::uint32_t, 4> by_shift{};
    std::array<bool, 4> summed{};
    const auto& shifts = kRangeShift[mode_index(setup.mapping_mode)];
    for (int socket = 0; socket < 4; ++socket) {
      const auto s = static_cast<std::size_t>(socket);
      const std::uint32_t shift = shifts[s];
      if (!summed[shift]) {
        const SocketRange range = socket_range(setup, socket);
        const std::uint32_t last = std::min(range.last, setup.buffer_end);
        std::uint32_t sum = 0;
        // Counted so that a range ending at the top of the address space
        // cannot wrap around.
        if (range.first <= last) {
          for (std::uint32_t address = range.first;; ++address) {
            sum += buffer.read_buffer_byte(address);
            if (address == last) break;
          }
        }
        by_shift[shift] = sum;
        summed[shift] = true;
      }
      setup.zone_sums[s] = by_shift[shift];
    }
  }
  buffer.clear_modified_flag();
  setup.zone_sums_stale = 0;
}

}  // namespace kordex::mapping
