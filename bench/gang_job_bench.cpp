// A whole gang job on the simulated card, as the operation cores run it,
// and the programming loop on real time against the pulses it gives.
//
// 1. Virtual time: the 27C080 (1 MB), Normal mode, four sockets, QUICK,
//    Program with its verify phase, on a disk buffer. Three jobs on fresh
//    chips; the real time of each, its median as a ratio to the target of
//    3 s, and for each phase the port accesses per device address and the
//    real nanoseconds per access.
// 2. Real time: the programming loop alone (the time the run's tick handler
//    is installed) over a 16 KB zone of the same part, as a ratio to the
//    widths of the pulses the simulated chip in socket 1 received (target
//    below 1.2, the lowest of three runs); the power sequences and the
//    verify phase timed apart.
//
// It prints its figures; it is no test, and checks only that each job
// programmed and verified every chip.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "buffer/buffer_store.h"
#include "catalogue/catalogue.h"
#include "console/console.h"
#include "counted_bus.h"
#include "headless_host.h"
#include "host/headless.h"
#include "hw/card.h"
#include "hw/data_path.h"
#include "job/delays.h"
#include "job/derivation.h"
#include "mapping/mapping.h"
#include "ops/operation_context.h"
#include "ops/program.h"
#include "ops/verify.h"
#include "sim/sim_card.h"

namespace {

using namespace kordex;
using Clock = std::chrono::steady_clock;

using bench::CountedBus;

constexpr int general = 0;
constexpr int c27c080 = 7;  // GENERAL 27C080, 1 MB, QUICK

std::uint8_t pattern(std::uint32_t a) {
  return static_cast<std::uint8_t>(a * 7 + (a >> 8) * 13 + (a >> 16) * 5 + 1);
}

// The program's parts for one job, on a tick source of its kind.
struct Job {
  explicit Job(std::unique_ptr<host::TickSource> clock)
      : ticks(std::move(clock)), sim(*ticks), counted(sim), delays(*ticks) {
    headless.use_scratch_drive();
    delays.calibrate_delays();
    buffer.bind_cache_pages();
    buffer.allocate_memory_block();
    setup.manufacturer_index = general;
    setup.device_index = c27c080;
    mapping::apply_mode(setup, 0);
    if (buffer.open_disk_buffer(1, true, [](const buffer::DiskBufferProgress&) {}).result ==
        buffer::DiskBufferOutcome::Result::failed) {
      std::fprintf(stderr, "gang_job_bench: no disk buffer in %s\n", headless.dir.c_str());
      std::exit(1);
    }
    setup.buffer_structure = 1;
    const catalogue::DeviceEntry& device = catalogue.device(general, c27c080);
    const job::JobParameters p = job::derive_job_parameters(job::derivation_inputs(setup, device));
    job::apply_job_parameters(setup, p);
    buffer.set_buffer_end(p.buffer_end);
    for (std::uint32_t a = 0; a < device.size; ++a) buffer.write_buffer_byte(a, pattern(a));
    for (int s = 0; s < sim::socket_count; ++s) sim.insert(s, &device);
    card.reset_card();
  }
  ~Job() {
    buffer.close_disk_buffer();
    buffer.delete_created_files();
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  std::unique_ptr<host::TickSource> ticks;
  sim::SimCard sim;
  CountedBus counted;
  bench::HeadlessHost headless{*ticks, counted, "kordex-gang-job"};
  host::Host& host = headless.host;
  job::SetupState setup;
  job::Delays delays;
  console::Console console{host, delays};
  catalogue::DeviceCatalogue catalogue;
  buffer::BufferStore buffer{setup, host};
  hw::Card card{setup, counted, delays};
  hw::DataPath data_path{card, buffer, setup};
  ops::OperationContext ctx{setup, catalogue, card, data_path, buffer, console, host, delays};
};

struct Phase {
  double seconds = 0;
  std::uint64_t accesses = 0;
};

// The programming loop's real time: from the tick handler being installed
// to its being restored, as an observer sees it.
class LoopTimer final : public ops::OperationObserver {
 public:
  void on_reject(int, std::uint32_t, std::uint8_t, std::uint8_t) override {}
  void on_progress(std::uint32_t) override {}
  bool should_stop() override { return false; }
  host::TickHandler address_display(const std::uint32_t&) override {
    started = Clock::now();
    return [] {};
  }
  Clock::time_point started{};
};

bool all_good(Job& job, const ops::ProgramRun& run) {
  if (!run.result.all_passed()) return false;
  ops::QuietObserver quiet;
  for (int s = 0; s < 4; ++s) {
    if (ops::verify_socket(job.ctx, s, quiet).result != 0) return false;
  }
  return true;
}

void whole_job_in_virtual_time() {
  std::vector<double> totals;
  Phase program, verify;
  for (int round = 0; round < 3; ++round) {
    Job job(std::make_unique<host::VirtualTickSource>());
    ops::QuietObserver quiet;
    const std::uint64_t before = job.counted.accesses;
    const auto t0 = Clock::now();
    const ops::ProgramRun run = ops::program_core(job.ctx, quiet);
    const auto t1 = Clock::now();
    const std::uint64_t programmed = job.counted.accesses;
    for (int s = 0; s < 4; ++s) {
      if (ops::verify_socket(job.ctx, s, quiet).result != 0) {
        std::fprintf(stderr, "gang_job_bench: socket %d did not verify\n", s + 1);
        std::exit(1);
      }
    }
    const auto t2 = Clock::now();
    if (!run.result.all_passed()) {
      std::fprintf(stderr, "gang_job_bench: the programming run failed\n");
      std::exit(1);
    }
    totals.push_back(std::chrono::duration<double>(t2 - t0).count());
    program = {std::chrono::duration<double>(t1 - t0).count(), programmed - before};
    verify = {std::chrono::duration<double>(t2 - t1).count(), job.counted.accesses - programmed};
  }
  std::sort(totals.begin(), totals.end());
  const double addresses = 1024.0 * 1024.0;
  std::printf("whole gang job, 27C080, Normal, QUICK, four sockets, disk buffer, virtual time\n");
  std::printf("  real time: median %.2f s (%.2f %.2f %.2f), %.2f of the 3 s target\n", totals[1], totals[0],
              totals[1], totals[2], totals[1] / 3.0);
  std::printf("  program: %.1f accesses per address, %.1f ns per access\n",
              static_cast<double>(program.accesses) / addresses,
              program.seconds * 1e9 / static_cast<double>(program.accesses));
  std::printf("  verify (4 sockets): %.1f accesses per address, %.1f ns per access\n",
              static_cast<double>(verify.accesses) / addresses,
              verify.seconds * 1e9 / static_cast<double>(verify.accesses));
}

void programming_loop_on_real_time() {
  double best = 1e9;
  double power_up = 0, loop = 0, power_down = 0, verified = 0, pulses = 0;
  for (int round = 0; round < 3; ++round) {
    Job job(std::make_unique<host::RealTickSource>());
    job.setup.zone_buffer_end = 16 * 1024 - 1;
    LoopTimer timer;
    // The power sequences apart: the same the run gives, timed alone.
    const auto p0 = Clock::now();
    job.card.power_up_for_writing();
    const auto p1 = Clock::now();
    job.card.power_down_after_writing();
    const auto p2 = Clock::now();
    job.sim.clear_pulses();
    const auto t0 = Clock::now();
    const ops::ProgramRun run = ops::program_core(job.ctx, timer);
    const auto t1 = Clock::now();
    if (!all_good(job, run)) {
      std::fprintf(stderr, "gang_job_bench: the real-time run failed\n");
      std::exit(1);
    }
    const auto t2 = Clock::now();
    // The loop ends where power-down begins: the run's time less the
    // sequences around it.
    const double up = std::chrono::duration<double>(p1 - p0).count();
    const double down = std::chrono::duration<double>(p2 - p1).count();
    const double in_loop = std::chrono::duration<double>(t1 - timer.started).count() - down;
    const double widths = static_cast<double>(job.sim.pulse_time_us(0)) * 1e-6;
    if (in_loop / widths < best) {
      best = in_loop / widths;
      power_up = up;
      power_down = down;
      loop = in_loop;
      pulses = widths;
      verified = std::chrono::duration<double>(t2 - t1).count();
    }
    (void)t0;
  }
  std::printf("programming loop, 16 KB of the 27C080, QUICK, real time (lowest of three)\n");
  std::printf("  loop %.3f s, pulse widths %.3f s: %.3f of the pulses (target below 1.2)\n", loop, pulses,
              best);
  std::printf("  power-up %.3f s, power-down %.3f s, verify phase %.3f s\n", power_up, power_down, verified);
}

}  // namespace

int main() {
  whole_job_in_virtual_time();
  programming_loop_on_real_time();
  return 0;
}
