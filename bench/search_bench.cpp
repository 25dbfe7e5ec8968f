// The editor's S and B searches over 1 MB of a 4 MB disk buffer, cold pages
// at the start of every pass, with a 4-byte pattern that occurs nowhere in
// the data (so the search, not the screen, is timed); and, as the reference,
// the same search over a plain array in the same run. Prints the ratios to
// the reference at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "editor/command_line.h"
#include "headless_store.h"
#include "job/delays.h"
#include "ratios.h"

namespace {
using namespace kordex;

constexpr std::uint32_t range_start = 0x100000;
constexpr std::uint32_t range_bytes = 0x100000;
const std::string text_pattern = "Qz#~";     // S 100000,1FFFFF,Qz#~
const std::string hex_pattern = "DEADBEEF";  // B 100000,1FFFFF,DEADBEEF

// Random data in which neither pattern occurs: where one would, its last
// byte is changed.
std::vector<std::uint8_t> make_data(std::size_t size) {
  std::mt19937 random(12345);
  std::vector<std::uint8_t> data(size);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const std::vector<std::uint8_t> text(text_pattern.begin(), text_pattern.end());
  const std::vector<std::uint8_t> bytes = editor::hex_pairs_to_bytes(hex_pattern, 4);
  for (const auto* p : {&text, &bytes}) {
    for (auto it = data.begin(); (it = std::search(it, data.end(), p->begin(), p->end())) != data.end();) {
      *(it + 3) ^= 0x55;
    }
  }
  return data;
}

void record(benchmark::State& state, const char* name, double ns) {
  bench::record_per_byte(state, name, range_bytes, ns);
}

// The plain-array twin of the buffer search: every position, the first byte,
// then the rest.
std::uint32_t array_search(const std::vector<std::uint8_t>& data, std::uint32_t start, std::uint32_t end,
                           const std::vector<std::uint8_t>& pattern) {
  std::uint32_t matches = 0;
  for (std::uint32_t p = start; p <= end; ++p) {
    if (data[p] != pattern[0]) continue;
    std::size_t i = 1;
    while (i < pattern.size() && p + i < data.size() && data[p + i] == pattern[i]) ++i;
    matches += i == pattern.size() ? 1 : 0;
  }
  return matches;
}

void BM_reference_array_search(benchmark::State& state) {
  const std::vector<std::uint8_t> data = make_data(4U << 20);
  const std::vector<std::uint8_t> pattern(text_pattern.begin(), text_pattern.end());
  double ns = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    std::uint32_t matches = array_search(data, range_start, range_start + range_bytes - 1, pattern);
    benchmark::DoNotOptimize(matches);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
  }
  record(state, "reference", ns);
}

// search_buffer over the disk buffer, as S or B calls it.
void buffer_search(benchmark::State& state, bool hex) {
  bench::HeadlessStore s;
  s.use_disk();
  const std::vector<std::uint8_t> data = make_data(s.setup.buffer_end + 1ULL);
  for (std::uint32_t a = 0; a < data.size(); ++a) s.store.write_buffer_byte(a, data[a]);
  s.store.clear_modified_flag();
  job::Delays delays(s.ticks);
  console::Console console(s.host, delays);
  editor::EditorParts parts{s.setup, s.store, console, s.host, delays};
  const std::vector<std::uint8_t> pattern =
      hex ? editor::hex_pairs_to_bytes(hex_pattern, hex_pattern.size() / 2)
          : std::vector<std::uint8_t>(text_pattern.begin(), text_pattern.end());
  double ns = 0;
  for (auto _ : state) {
    // Cold pages: the cache holds the file's last four.
    for (std::uint32_t page = 0; page < 4; ++page)
      (void)s.store.read_buffer_byte(s.setup.buffer_end - page * 4096);
    console.set_cursor(0, 0);
    const auto begin = std::chrono::steady_clock::now();
    editor::search_buffer(parts, range_start, range_start + range_bytes - 1, pattern);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
    // Nothing found, so nothing printed: the cursor has not moved.
    if (console.state.console_row != 0) std::abort();
  }
  record(state, hex ? "B (bytes)" : "S (text)", ns);
}

void BM_text_search_disk_1m(benchmark::State& state) { buffer_search(state, false); }
void BM_byte_search_disk_1m(benchmark::State& state) { buffer_search(state, true); }

BENCHMARK(BM_reference_array_search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_text_search_disk_1m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_byte_search_disk_1m)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kordex::bench::run_and_print_ratios(
      argc, argv, "per byte searched, as a ratio to the plain array; target within 4x");
}
