// The fill of the bytes a text file does not cover, done before its first
// line is read: 00h or FFh from buffer address 0 through the last byte that
// any socket takes in the target zone, and never beyond buffer_end, or the
// buffer left as it is.
#pragma once

#include <cstdint>

#include "buffer/buffer_store.h"
#include "job/setup_state.h"

namespace kordex::files {

// The operator's answer to "<1>00,<2>FF,<3>Don't care".
enum class UnusedFill : std::int16_t { zeros = 1, ones = 2, dont_care = 3 };

// What the fill reaches.
struct FillLimits {
  std::uint32_t buffer_end = 0;
  std::uint32_t zone_buffer_end = 0;
  std::int16_t mapping_mode = 0;

  static FillLimits of(const job::SetupState& setup) {
    return {setup.buffer_end, setup.zone_buffer_end, setup.mapping_mode};
  }
};

// The last buffer address that a socket takes in the zone, which is also the
// end the save dialogue offers: zone_buffer_end, but in Divide 2 and HI-LO
// Bank Split 2 A the second socket group's bytes run to 2 x zone_buffer_end
// + 1, and in Divide 4 the fourth segment's to 4 x zone_buffer_end + 3. In
// 64 bits, so that a high zone end cannot wrap to a low one.
std::uint64_t zone_image_end(std::int16_t mapping_mode, std::uint32_t zone_buffer_end);

void fill_unused_bytes(buffer::BufferStore& store, UnusedFill choice, const FillLimits& limits);

}  // namespace kordex::files
