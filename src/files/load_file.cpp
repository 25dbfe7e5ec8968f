/*
 * Picks the reader by format letter; a binary load returns before the fill, so `fill` has no
 * effect on it.
 */
#include "files/load_file.h"

#include "files/binary_loader.h"
#include "files/intel_hex_loader.h"
#include "files/motorola_s_loader.h"

namespace kordex::files {

LoadOutcome load_data_file(buffer::BufferStore& buffer, ByteSource& file, char format, std::uint32_t offset,
                           UnusedFill fill, const job::SetupState& setup) {
  if (format == 'B') return load_binary(buffer, file, offset, setup.buffer_end);
  fill_unused_bytes(buffer, fill, FillLimits::of(setup));
  // Every letter but 'B' and 'I' is read as Motorola S.
  return format == 'I' ? load_intel_hex(buffer, file, offset, setup.buffer_end)
                       : load_motorola_s(buffer, file, offset, setup.buffer_end);
}

}  // namespace kordex::files
