// The 27C080 (1 MB) auto job on four simulated sockets in virtual time, in
// one run: through kordex run (the job set up from its options, the file
// loaded, the steps, the lines) and through the cores as key A calls them
// on parts made by hand; the real time of each (median of three, fresh
// chips every time) and the ratio of kordex run to the cores (target: no
// slower, a ratio of about 1). Then the production record's real time per
// operation, an append of one operation with its four sockets as kordex
// run makes it (median of 20, synchronous=FULL, on the file system of the
// temporary directory), against the job's time (target: under 1 % and
// under 20 ms).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "buffer/buffer_store.h"
#include "catalogue/catalogue.h"
#include "files/data_file.h"
#include "files/load_file.h"
#include "headless_host.h"
#include "host/headless.h"
#include "hw/card.h"
#include "job/derivation.h"
#include "mapping/mapping.h"
#include "ops/program.h"
#include "ops/program_parts.h"
#include "ops/verify.h"
#include "record/production_record.h"
#include "run/run_command.h"
#include "sim/sim_card.h"

namespace {

using namespace kordex;
using Clock = std::chrono::steady_clock;

constexpr int general = 0;
constexpr int c27c080 = 7;

// A host of its own: the simulated card, virtual time, C: in a scratch
// directory holding the file.
struct Bench {
  host::VirtualTickSource ticks;
  sim::SimCard sim{ticks};
  bench::HeadlessHost headless{ticks, sim, "kordex-run-bench"};
  host::Host& host = headless.host;
  const std::filesystem::path& dir = headless.dir;
  catalogue::DeviceCatalogue catalogue;

  Bench() {
    headless.use_scratch_drive();
    std::ofstream file(dir / "image.bin", std::ios::binary);
    for (std::uint32_t a = 0; a < (1U << 20); ++a) file.put(static_cast<char>(a * 7 + (a >> 8) * 13 + 1));
    for (int s = 0; s < sim::socket_count; ++s) sim.insert(s, &catalogue.device(general, c27c080));
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;
};

double through_kordex_run() {
  Bench b;
  b.host.record_path = b.dir / "record.sqlite";  // kordex run records its job
  run::RunRequest request;
  request.job.device = "GENERAL:27C080";
  request.job.file = b.dir / "image.bin";
  request.job.steps = {{run::StepKind::auto_run, ""}};
  std::ostringstream out;
  std::ostringstream err;
  const auto began = Clock::now();
  const int status = run::run_gang_job(b.host, request, {out, err, false});
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  if (status != 0) {
    std::fprintf(stderr, "run_job_bench: kordex run ended %d: %s%s", status, out.str().c_str(),
                 err.str().c_str());
    std::exit(1);
  }
  return seconds;
}

double through_the_cores() {
  Bench b;
  const auto began = Clock::now();
  // The program's parts over the bench's host; no record is opened.
  ops::ProgramParts parts(b.host);
  job::SetupState& setup = parts.setup;
  buffer::BufferStore& buffer = parts.buffer;
  hw::Card& card = parts.card;
  ops::OperationContext& ctx = parts.context;
  buffer.bind_cache_pages();
  buffer.allocate_memory_block();
  setup.manufacturer_index = general;
  setup.device_index = c27c080;
  mapping::apply_mode(setup, 0);
  if (buffer.open_disk_buffer(1, false, [](const buffer::DiskBufferProgress&) {}).result ==
      buffer::DiskBufferOutcome::Result::failed) {
    std::exit(1);
  }
  setup.buffer_structure = 1;
  const catalogue::DeviceEntry& device = parts.catalogue.device(general, c27c080);
  const job::JobParameters p = job::derive_job_parameters(job::derivation_inputs(setup, device));
  job::apply_job_parameters(setup, p);
  buffer.set_buffer_end(p.buffer_end);
  std::optional<files::DataFile> file = files::open_data_file(b.dir / "image.bin");
  (void)files::load_data_file(buffer, *file, 'B', 0, files::UnusedFill::zeros, setup);
  parts.delays.calibrate_delays();
  card.reset_card();
  card.detect_card_variant();
  // As key A: a blank check of every socket, the programming run, a
  // verification of every socket.
  ops::QuietObserver quiet;
  bool passed = true;
  for (int s = 0; s < setup.sockets_in_use; ++s)
    passed = passed && ops::blank_check_socket(ctx, s, quiet).result == 0;
  const ops::ProgramRun run = ops::program_core(ctx, quiet);
  passed = passed && run.result.all_passed();
  for (int s = 0; s < setup.sockets_in_use; ++s)
    passed = passed && ops::verify_socket(ctx, s, quiet).result == 0;
  card.reset_card();
  buffer.close_disk_buffer();
  buffer.delete_created_files();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  if (!passed) {
    std::fprintf(stderr, "run_job_bench: the cores' job did not pass\n");
    std::exit(1);
  }
  return seconds;
}

// One append of an operation as a job of kordex run records it.
std::vector<double> record_appends(int count) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kordex-record-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string error;
  std::optional<record::ProductionRecord> log = record::ProductionRecord::open(dir / "record.sqlite", error);
  if (!log) {
    std::fprintf(stderr, "run_job_bench: %s\n", error.c_str());
    std::exit(1);
  }
  record::OperationEntry entry;
  entry.operation = "auto";
  entry.source = "run";
  entry.lot = "L-2026-12";
  entry.operator_name = "line 3";
  entry.device = "GENERAL:27C080";
  entry.algorithm = "QUICK";
  entry.mode = "normal";
  entry.zone = "000000-0FFFFF@000000";
  entry.file_name = "image.bin";
  entry.file_sha256 = std::string(64, 'a');
  for (auto& socket : entry.sockets) {
    socket.in_use = true;
    socket.share_sha256 = std::string(64, 'b');
    socket.pulses = record::PulseCounts{1 << 20, 0, 0, 0};
  }
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const auto began = Clock::now();
    if (!log->append(entry, error)) {
      std::fprintf(stderr, "run_job_bench: %s\n", error.c_str());
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
  }
  log.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::vector<double> run_times;
  std::vector<double> core_times;
  for (int i = 0; i < 3; ++i) {
    core_times.push_back(through_the_cores());
    run_times.push_back(through_kordex_run());
  }
  const double run_s = median(run_times);
  const double core_s = median(core_times);
  std::printf("27C080 auto job, four simulated sockets, virtual time, median of 3:\n");
  std::printf("  the cores as key A calls them  %7.3f s\n", core_s);
  std::printf("  kordex run                     %7.3f s   %5.2fx the cores (target: no slower, about 1)\n",
              run_s, run_s / core_s);
  const double append_ms = median(record_appends(20));
  std::printf("the production record, one operation appended, median of 20:\n");
  std::printf("  %7.3f ms   %6.3f %% of the job through kordex run (target: under 1 %% and under 20 ms)\n",
              append_ms, 100.0 * append_ms / (run_s * 1000.0));
  return 0;
}
