/*
 * Copies a source's bytes into the buffer store and reports the last address, the run filled and
 * any read error. The size check is separate: the load does not call it, but stops at the buffer's
 * end.
 */
#include "files/binary_loader.h"

#include <array>

namespace kordex::files {
namespace {

constexpr std::uint64_t block_bytes = 512;

}  // namespace

LoadOutcome load_binary(buffer::BufferStore& store, ByteSource& file, std::uint32_t load_address,
                        std::uint32_t buffer_end) {
  LoadOutcome outcome;
  // 64 bits, so that the room behind a buffer_end of FFFFFFFFh is no wrap.
  const std::uint64_t stop = std::uint64_t{buffer_end} + 1;
  std::uint64_t current = load_address;
  std::array<std::uint8_t, block_bytes> block{};
  std::uint64_t length = block_bytes;
  Chunk chunk{block_bytes, false};
  // A short block ends the loop, whether cut for room or by the end of the input: from 100h with
  // buffer_end 3FFh, 512 bytes are read, then 256.
  while (current < stop && length == block_bytes && chunk.bytes == block_bytes) {
    length = current + block_bytes <= stop ? block_bytes : stop - current;
    chunk = file.read({block.data(), static_cast<std::size_t>(length)});
    for (std::size_t i = 0; i < chunk.bytes; ++i) {
      store.write_buffer_byte(static_cast<std::uint32_t>(current + i), block[i]);
    }
    current += chunk.bytes;
    if (chunk.failed) {
      outcome.read_error = true;
      break;
    }
  }
  outcome.end_address = static_cast<std::uint32_t>(current - 1);
  // With nothing read, current - 1 lies below load_address and there is no run to add.
  if (current > load_address)
    outcome.loaded.add(AddressRun{load_address, static_cast<std::uint32_t>(current - 1)});
  return outcome;
}

bool buffer_not_enough(std::uint64_t file_size_bytes, std::uint32_t load_address, std::uint32_t buffer_end) {
  // Tested first, as the unsigned subtraction below would wrap.
  if (load_address > buffer_end) return file_size_bytes != 0;
  return file_size_bytes > std::uint64_t{buffer_end} - load_address + 1;
}

}  // namespace kordex::files
