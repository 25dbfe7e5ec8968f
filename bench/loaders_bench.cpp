// What a whole load costs, from opening the file to closing it, against the
// wall time of srec_cat turning the same file into a binary image, started
// from here: a 448 KB-data Intel HEX file in 32-byte records with linear
// (04) addressing and its S2 twin, into the 512 KB memory buffer with the
// buffer left as it is for unused bytes; and, as information, 1 MB of each
// into a disk buffer. Prints the ratios to srec_cat at the end; below 1 is
// faster than srec_cat. Each loaded image is checked once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "files/intel_hex_loader.h"
#include "files/motorola_s_loader.h"
#include "headless_store.h"

namespace {
namespace fs = std::filesystem;
using namespace kordex;

// Loader runs and converter runs share one set of generated inputs and meet only through a table
// of mean times keyed by name. Each benchmark first has its input made or found, then times whole
// iterations with its own steady clock and stores the mean under its name. main runs the
// benchmarks first and then pairs the stored names into ratios, so the names given at recording
// and the names listed in main must match exactly. The input directory lives until static objects
// are destroyed at exit.
constexpr std::uint32_t kib = 1024;

// The input files, written once by srec_cat from a random image.
struct Inputs {
  // The process id keeps two benchmark processes running at once out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("kordex-loaders-bench-" + std::to_string(getpid()));
  std::map<std::uint32_t, std::vector<std::uint8_t>> images;  // by size

  Inputs() { fs::create_directories(dir); }
  ~Inputs() {
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  [[nodiscard]] fs::path file(bool intel, std::uint32_t bytes) const {
    // The size is named in whole KB: 458752 bytes of Intel data gives "intel-448k.txt". Sizes that
    // differ by less than 1 KB could share a name.
    return dir / ((intel ? "intel-" : "s2-") + std::to_string(bytes / kib) + "k.txt");
  }
  // Makes the image of `bytes` and both its files; false when srec_cat
  // could not write them.
  bool make(std::uint32_t bytes) {
    // The library may call a benchmark function several times while it settles the iteration
    // count, and two benchmarks share each size, so a finished image is reused.
    if (images.count(bytes) != 0) return true;
    std::vector<std::uint8_t> image(bytes);
    // Seeding with the size gives the same image for that size in every process, so runs are
    // comparable.
    std::mt19937 random(bytes);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    const fs::path bin = dir / ("image-" + std::to_string(bytes / kib) + "k.bin");
    // The stream is a temporary, destroyed at the end of this statement, so the image is flushed
    // and closed before srec_cat opens it.
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    const std::string in = "'" + bin.string() + "' -binary -o '";
    const std::string intel = "srec_cat " + in + file(true, bytes).string() + "' -intel -obs=32";
    // Three address bytes make the data records S2, which reach 16 MB and so cover both sizes used
    // here.
    const std::string s2 =
        "srec_cat " + in + file(false, bytes).string() + "' -motorola -address-length=3 -obs=32";
    if (std::system(intel.c_str()) != 0 || std::system(s2.c_str()) != 0) return false;
    // Stored only after both conversions succeed, so an entry means both files exist; after a
    // failure the next call tries again.
    images[bytes] = std::move(image);
    return true;
  }
};

Inputs& inputs() {
  static Inputs shared;
  return shared;
}

std::map<std::string, double>& ms_per_run() {
  static std::map<std::string, double> figures;
  return figures;
}

double ms_since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

void record(benchmark::State& state, const std::string& name, double total_ms) {
  const double per_run = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_run"] = per_run;
  // A later call under the same name overwrites the earlier figure, so the short trial calls give
  // way to the last one.
  ms_per_run()[name] = per_run;
}

// One load, open to close.
files::LoadOutcome load(buffer::BufferStore& store, const fs::path& path, bool intel, std::uint32_t end) {
  // The file object is local, so it is closed on return and a caller's timing covers the closing
  // too.
  auto file = files::open_data_file(path);
  if (!file) std::abort();
  return intel ? files::load_intel_hex(store, *file, 0, end) : files::load_motorola_s(store, *file, 0, end);
}

void run_loader(benchmark::State& state, bool intel, std::uint32_t bytes, bool disk) {
  if (!inputs().make(bytes)) {
    state.SkipWithError("srec_cat could not write the input (tools/deps installs it)");
    return;
  }
  bench::HeadlessStore b;
  // This must come before buffer_end is read below, because moving to the disk buffer sets a new
  // end.
  if (disk) b.use_disk();
  const fs::path path = inputs().file(intel, bytes);
  const auto& image = inputs().images.at(bytes);
  // This checked load is outside the timing. It proves the result once, so the timed loads need no
  // comparison.
  const files::LoadOutcome first = load(b.store, path, intel, b.setup.buffer_end);
  // Addresses start at 0, so the last one is the size less one: 458752 bytes must end at 458751
  // (6FFFF hex).
  bool same =
      first.end_address == bytes - 1 && !first.out_of_range && !first.bad_checksum && !first.read_error;
  // The loop stops at the first differing byte, and reads nothing if the outcome was already
  // wrong.
  for (std::uint32_t a = 0; same && a < bytes; ++a) same = b.store.read_buffer_byte(a) == image[a];
  if (!same) {
    state.SkipWithError("the loaded image differs from the one srec_cat was given");
    return;
  }
  double total_ms = 0;
  for ([[maybe_unused]] auto iteration : state) {
    const auto begin = std::chrono::steady_clock::now();
    // Keeps the outcome in use so the compiler cannot drop the work as unused.
    benchmark::DoNotOptimize(load(b.store, path, intel, b.setup.buffer_end));
    total_ms += ms_since(begin);
  }
  record(state, std::string(intel ? "intel " : "s2 ") + (disk ? "1M disk" : "448K memory"), total_ms);
}

// srec_cat IN -format -o OUT -binary, waited for, its warnings about the
// missing start address record sent away.
void run_srec_cat(benchmark::State& state, bool intel, std::uint32_t bytes, const char* name) {
  if (!inputs().make(bytes)) {
    state.SkipWithError("srec_cat could not write the input (tools/deps installs it)");
    return;
  }
  const std::string in = inputs().file(intel, bytes).string();
  const std::string out = (inputs().dir / "out.bin").string();
  std::vector<std::string> words = {"srec_cat", in, intel ? "-intel" : "-motorola", "-o", out, "-binary"};
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // These pointers refer to the strings in words, which must not be changed or resized from here
  // until the last spawn.
  for (auto& w : words) argv.push_back(w.data());
  // posix_spawnp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Descriptor 2 is standard error; standard output is still inherited.
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  double total_ms = 0;
  for ([[maybe_unused]] auto iteration : state) {
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    // The wait is inside the timed span, so process start, conversion and exit all count.
    // WEXITSTATUS has meaning only once WIFEXITED holds, hence the order of the tests.
    if (posix_spawnp(&pid, "srec_cat", &quiet, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("srec_cat failed");
      break;
    }
    total_ms += ms_since(begin);
  }
  posix_spawn_file_actions_destroy(&quiet);
  record(state, name, total_ms);
}

// 458752 bytes, which fits the 512 KB memory buffer; the 1 MB size does not, so it goes to disk.
constexpr std::uint32_t memory_bytes = 448 * kib;
constexpr std::uint32_t disk_bytes = 1024 * kib;

void intel_448k_memory(benchmark::State& s) { run_loader(s, true, memory_bytes, false); }
void srec_cat_intel_448k(benchmark::State& s) { run_srec_cat(s, true, memory_bytes, "srec_cat intel 448K"); }
void s2_448k_memory(benchmark::State& s) { run_loader(s, false, memory_bytes, false); }
void srec_cat_s2_448k(benchmark::State& s) { run_srec_cat(s, false, memory_bytes, "srec_cat s2 448K"); }
void intel_1m_disk(benchmark::State& s) { run_loader(s, true, disk_bytes, true); }
void srec_cat_intel_1m(benchmark::State& s) { run_srec_cat(s, true, disk_bytes, "srec_cat intel 1M"); }
void s2_1m_disk(benchmark::State& s) { run_loader(s, false, disk_bytes, true); }
void srec_cat_s2_1m(benchmark::State& s) { run_srec_cat(s, false, disk_bytes, "srec_cat s2 1M"); }

// Real time decides the iteration count. A child's processor time is not charged to this process
// while it waits, so the srec_cat runs would otherwise look almost free and be repeated far too
// often.
BENCHMARK(intel_448k_memory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(srec_cat_intel_448k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(s2_448k_memory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(srec_cat_s2_448k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(intel_1m_disk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(srec_cat_intel_1m)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(s2_1m_disk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(srec_cat_s2_1m)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& f = ms_per_run();
  std::printf("\nwhole load, as a ratio to srec_cat on the same file:\n");
  const struct {
    const char* load;
    const char* reference;
  } pairs[] = {{"intel 448K memory", "srec_cat intel 448K"},
               {"s2 448K memory", "srec_cat s2 448K"},
               {"intel 1M disk", "srec_cat intel 1M"},
               {"s2 1M disk", "srec_cat s2 1M"}};
  for (const auto& p : pairs) {
    // A command-line filter or a skipped benchmark can leave either figure absent; that row is
    // left out, since at() would throw.
    if (f.count(p.load) == 0 || f.count(p.reference) == 0) continue;
    // A 5 ms load against a 20 ms conversion prints 0.250x.
    std::printf("  %-18s %8.2f ms  srec_cat %8.2f ms  %5.3fx\n", p.load, f.at(p.load), f.at(p.reference),
                f.at(p.load) / f.at(p.reference));
  }
  return 0;
}
