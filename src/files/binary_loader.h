// The binary image reader: file offset n goes to buffer address load address
// + n, read in blocks of 512 bytes; whatever does not fit behind buffer_end
// is not read.
#pragma once

#include <cstdint>

#include "buffer/buffer_store.h"
#include "files/byte_source.h"
#include "files/load_outcome.h"

namespace kordex::files {

// A load address above buffer_end reads nothing (the dialogue refuses it
// before: "Out of range !").
LoadOutcome load_binary(buffer::BufferStore& store, ByteSource& file, std::uint32_t load_address,
                        std::uint32_t buffer_end);

// "BUFFER IS NOT ENOUGH !": the file is longer than the room from the load
// address through buffer_end.
bool buffer_not_enough(std::uint64_t file_size_bytes, std::uint32_t load_address, std::uint32_t buffer_end);

}  // namespace kordex::files
