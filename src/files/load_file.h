// Loading an open data file into the buffer, as the LOAD dialogue and a job
// without the screen both do: a binary image at its load address, or an
// Intel HEX or Motorola S file over the unused bytes filled first.
#pragma once

#include <cstdint>

#include "buffer/buffer_store.h"
#include "files/data_file.h"
#include "files/fill.h"
#include "files/load_outcome.h"
#include "job/setup_state.h"

namespace kordex::files {

// 'B' binary (offset: the load address), 'I' Intel HEX (offset: the file
// start segment), 'M' Motorola S (offset: the file start address).
LoadOutcome load_data_file(buffer::BufferStore& buffer, ByteSource& file, char format, std::uint32_t offset,
                           UnusedFill fill, const job::SetupState& setup);

}  // namespace kordex::files
