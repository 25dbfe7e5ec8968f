// The Motorola S-record reader. S1, S2 and S3 carry data with 16-, 24- and
// 32-bit addresses; S7, S8 and S9 end the file; the others (S0 header, S5
// count, ...) are skipped. A data byte goes to record address + k - file
// start address, taken as a signed 32-bit value: below 0 it is dropped
// without a word, above buffer_end it is skipped and reported out of range.
#pragma once

#include <cstdint>

#include "buffer/buffer_store.h"
#include "files/byte_source.h"
#include "files/load_outcome.h"

namespace kordex::files {

LoadOutcome load_motorola_s(buffer::BufferStore& store, ByteSource& file, std::uint32_t file_start_address,
                            std::uint32_t buffer_end);

}  // namespace kordex::files
