// Any text as gangset.dat and as access.dat: every value slot is there, and
// a value read fits 32 bits whatever the digits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "job/settings_files.h"

// libFuzzer's entry point.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kordex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const int lines : {5, 1}) {
    const auto values = job::scan_hex_lines(text, lines);
    if (values.size() != static_cast<std::size_t>(lines)) __builtin_trap();
    // Once a line is not read, no later one is.
    bool ended = false;
    for (const auto& value : values) {
      if (ended && value) __builtin_trap();
      ended = ended || !value;
    }
  }
  return 0;
}
