// Any text as a recipe: refused with one line, or read as a job that is
// locked to its file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/recipe.h"

// libFuzzer's entry point.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kordex;
  std::string error;
  const std::optional<run::Recipe> recipe =
      run::parse_recipe({reinterpret_cast<const char*>(data), size}, "fuzz/job.toml", error);
  if (recipe) {
    // Locked to a file by a digest of 64 digits, and no error said.
    if (!recipe->job.file || recipe->sha256.size() != 64 || !error.empty()) __builtin_trap();
  } else if (error.empty() || error.find('\n') != std::string::npos) {
    __builtin_trap();  // a refusal is one line
  }
  return 0;
}
