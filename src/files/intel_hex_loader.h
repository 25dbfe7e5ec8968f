// The Intel HEX reader. Record types: 00 data, 01 end of file, 02 extended
// segment address, 04 extended linear address; the others are skipped. A
// data byte goes to
//   upper x 65536 + (segment - file start segment) x 16 + record address + k
// in 32-bit arithmetic with wrap-around, where an 04 record sets the upper
// 16 bits and clears the segment, and an 02 record sets the segment and
// clears the upper bits, so a file of either kind of addressing loads as the
// tools that write it mean it. A byte above buffer_end, which takes in every
// byte below the file start segment, is skipped and reported out of range.
#pragma once

#include <cstdint>

#include "buffer/buffer_store.h"
#include "files/byte_source.h"
#include "files/load_outcome.h"

namespace kordex::files {

LoadOutcome load_intel_hex(buffer::BufferStore& store, ByteSource& file, std::uint32_t file_start_segment,
                           std::uint32_t buffer_end);

}  // namespace kordex::files
