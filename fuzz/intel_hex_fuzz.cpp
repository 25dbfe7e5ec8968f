// Any input through the Intel HEX reader, into one 64 KB memory buffer made
// once. The first two bytes are the file start segment, the rest the file.
#include <cstddef>
#include <cstdint>

#include "files/intel_hex_loader.h"
#include "headless_store.h"

// libFuzzer's entry point.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kordex;
  static bench::HeadlessStore fuzz(64 * 1024);
  if (size < 2) return 0;
  const auto start_segment = static_cast<std::uint32_t>(data[0] | data[1] << 8);
  files::MemorySource file({data + 2, size - 2});
  const files::LoadOutcome outcome =
      files::load_intel_hex(fuzz.store, file, start_segment, fuzz.setup.buffer_end);
  if (outcome.end_address > fuzz.setup.buffer_end || outcome.read_error) __builtin_trap();
  return 0;
}
