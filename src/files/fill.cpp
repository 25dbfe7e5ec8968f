/*
 * Finds the last buffer address that the target zone takes and writes one value from 0 through it,
 * stopping at the buffer's end if that comes first.
 */
#include "files/fill.h"

#include <algorithm>

namespace kordex::files {

std::uint64_t zone_image_end(std::int16_t mapping_mode, std::uint32_t zone_buffer_end) {
  // Widened before it is multiplied: for a zone end of 7FFFh, mode 3 gives FFFFh and mode 4 gives
  // 1FFFFh.
  const std::uint64_t end = zone_buffer_end;
  switch (mapping_mode) {
    case 3:  // Divide 2
    case 7:  // HI-LO Bank Split 2 A
      return 2 * end + 1;
    case 4:  // Divide 4
      return 4 * end + 3;
    default:
      return end;
  }
}

void fill_unused_bytes(buffer::BufferStore& store, UnusedFill choice, const FillLimits& limits) {
  if (choice != UnusedFill::zeros && choice != UnusedFill::ones) return;
  const std::uint8_t value = choice == UnusedFill::zeros ? 0x00 : 0xFF;
  const std::uint64_t last =
      std::min<std::uint64_t>(zone_image_end(limits.mapping_mode, limits.zone_buffer_end), limits.buffer_end);
  // The bound is inclusive, so a 32-bit counter could never pass a last address of FFFFFFFFh.
  for (std::uint64_t address = 0; address <= last; ++address) {
    store.write_buffer_byte(static_cast<std::uint32_t>(address), value);
  }
}

}  // namespace kordex::files
