// What the buffer accessors cost per byte: summing the 512 KB memory buffer,
// summing a 4 MB disk buffer sequentially from cold pages, writing it
// sequentially, and, as the reference, summing a plain array with the same
// range check, one byte an iteration and not vectorised. Prints the ratios
// to the reference at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "buffer/buffer_store.h"
#include "host/headless.h"
#include "ratios.h"

namespace {
namespace fs = std::filesystem;
using namespace kordex;

using host::NoDisplay;
using host::NoKeyboard;

// A buffer store on its own host, with C: in a scratch directory.
struct Bench {
  fs::path dir = fs::temp_directory_path() / ("kordex-bench-" + std::to_string(getpid()));
  host::TextScreen screen;
  NoDisplay display;
  NoKeyboard keyboard;
  host::VirtualTickSource ticks;
  host::Signals signals;
  host::DriveTable drives;
  host::ExitSeam exit_seam;
  host::EmptySlotBus bus{ticks};
  std::ostringstream out;
  host::Host host{screen, display, keyboard, ticks, signals, drives, exit_seam, bus, out, std::nullopt, {}};
  job::SetupState setup;
  buffer::BufferStore store{setup, host};

  Bench() {
    fs::create_directories(dir);
    drives = host::DriveTable::standard(dir);
    drives.free_space = [](const fs::path&) -> std::uint64_t { return 8ULL << 20; };
    store.allocate_memory_block();
    store.bind_cache_pages();
    store.set_buffer_end(setup.buffer_sizes[0] - 1);
  }
  ~Bench() {
    store.close_disk_buffer();
    fs::remove_all(dir);
  }
  void use_disk() {
    if (store.open_disk_buffer(1, true, [](const buffer::DiskBufferProgress&) {}).result ==
        buffer::DiskBufferOutcome::Result::failed) {
      std::abort();
    }
    setup.buffer_structure = 1;
    store.set_buffer_end(setup.buffer_sizes[1] - 1);
  }
  // Pages not in the cache: the frames hold the file's last pages.
  void make_pages_cold() {
    for (std::uint32_t page = 0; page < 4; ++page)
      (void)store.read_buffer_byte(setup.buffer_end - page * 4096);
    store.clear_modified_flag();
  }
};

// Keeps the loop from being vectorised or folded, without forcing every
// other value out to memory as a full compiler barrier would.
inline void opaque(std::uint32_t& value) { asm volatile("" : "+r"(value)); }

// The timed part of one iteration.
class Stopwatch {
 public:
  void start() { begin_ = std::chrono::steady_clock::now(); }
  void stop() { total_ += std::chrono::steady_clock::now() - begin_; }
  [[nodiscard]] double ns() const { return std::chrono::duration<double, std::nano>(total_).count(); }

 private:
  std::chrono::steady_clock::time_point begin_{};
  std::chrono::steady_clock::duration total_{};
};

void record(benchmark::State& state, const char* name, std::uint64_t bytes, const Stopwatch& watch) {
  bench::record_per_byte(state, name, bytes, watch.ns());
}

void BM_reference_array_sum(benchmark::State& state) {
  std::vector<std::uint8_t> data(4u << 20, 1);
  const std::uint32_t end = static_cast<std::uint32_t>(data.size()) - 1;
  Stopwatch watch;
  for (auto _ : state) {
    watch.start();
    std::uint32_t sum = 0;
    for (std::uint32_t a = 0; a <= end; ++a) {
      sum += a <= end ? data[a] : 0;
      opaque(sum);
    }
    watch.stop();
    benchmark::DoNotOptimize(sum);
  }
  record(state, "reference", data.size(), watch);
}

// Sums the whole buffer through read_buffer_byte: the memory block, or a
// disk buffer whose pages are cold at the start of every pass.
void sum_buffer(benchmark::State& state, bool disk) {
  Bench b;
  if (disk) b.use_disk();
  const std::uint32_t end = b.setup.buffer_end;
  Stopwatch watch;
  for (auto _ : state) {
    if (disk) b.make_pages_cold();
    watch.start();
    std::uint32_t sum = 0;
    for (std::uint32_t a = 0; a <= end; ++a) {
      sum += b.store.read_buffer_byte(a);
      opaque(sum);
    }
    watch.stop();
    benchmark::DoNotOptimize(sum);
  }
  record(state, disk ? "disk read" : "memory", end + 1ULL, watch);
}

void BM_memory_sum_512k(benchmark::State& state) { sum_buffer(state, false); }
void BM_disk_sum_4m_cold(benchmark::State& state) { sum_buffer(state, true); }

void BM_disk_write_4m(benchmark::State& state) {
  Bench b;
  b.use_disk();
  const std::uint32_t end = b.setup.buffer_end;
  Stopwatch watch;
  for (auto _ : state) {
    b.make_pages_cold();
    watch.start();
    for (std::uint32_t a = 0; a <= end; ++a) b.store.write_buffer_byte(a, static_cast<std::uint8_t>(a));
    b.store.clear_modified_flag();
    watch.stop();
  }
  record(state, "disk write", b.setup.buffer_end + 1ULL, watch);
}

BENCHMARK(BM_reference_array_sum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memory_sum_512k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_disk_sum_4m_cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_disk_write_4m)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kordex::bench::run_and_print_ratios(argc, argv, "per byte, as a ratio to the plain array");
}
