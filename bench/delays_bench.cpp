// How long the calibrated delays really last on this machine: calibrates on
// the real-time tick source as start-up does, then times many waits of each
// delay and reports the median and the spread as ratios to the nominal time.
// The program pulses are built from these waits; each is run on an idle
// machine and with every core busy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/tick_source.h"
#include "job/delays.h"

namespace {

using kordex::job::Delays;

struct Calibrated {
  kordex::host::RealTickSource ticks;
  Delays delays{ticks};
  Calibrated() { delays.calibrate_delays(); }
};

Calibrated& calibrated() {
  static Calibrated c;
  return c;
}

// Threads that keep every core of the machine busy while they live, as a
// loaded machine does to the waits.
class BusyCores {
 public:
  explicit BusyCores(bool on) {
    if (!on) return;
    for (unsigned i = 0; i < std::max(1U, std::thread::hardware_concurrency()); ++i) {
      threads_.emplace_back([this] {
        volatile std::uint64_t n = 0;
        while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// range(0): 1 to measure with every core busy.
template <void (Delays::*Wait)()>
void measure(benchmark::State& state, double nominal_us) {
  Delays& delays = calibrated().delays;
  const BusyCores busy(state.range(0) != 0);
  std::vector<double> lengths;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    (delays.*Wait)();
    const auto end = std::chrono::steady_clock::now();
    lengths.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(lengths.begin(), lengths.end());
  const auto at = [&](double q) {
    return lengths[static_cast<std::size_t>(q * static_cast<double>(lengths.size() - 1))];
  };
  state.counters["nominal_us"] = nominal_us;
  state.counters["median_ratio"] = at(0.5) / nominal_us;
  state.counters["p05_ratio"] = at(0.05) / nominal_us;
  state.counters["p95_ratio"] = at(0.95) / nominal_us;
  state.counters["max_ratio"] = lengths.back() / nominal_us;
  state.counters["units_per_ms"] = delays.table.delay_1ms;
}

void BM_delay_50us(benchmark::State& s) { measure<&Delays::delay_50us>(s, 50); }
void BM_delay_100us(benchmark::State& s) { measure<&Delays::delay_100us>(s, 100); }
void BM_delay_1ms(benchmark::State& s) { measure<&Delays::delay_1ms>(s, 1000); }
void BM_delay_10ms(benchmark::State& s) { measure<&Delays::delay_10ms>(s, 10000); }

BENCHMARK(BM_delay_50us)->Iterations(20000)->Unit(benchmark::kMicrosecond)->ArgName("busy")->Arg(0)->Arg(1);
BENCHMARK(BM_delay_100us)->Iterations(10000)->Unit(benchmark::kMicrosecond)->ArgName("busy")->Arg(0)->Arg(1);
BENCHMARK(BM_delay_1ms)->Iterations(2000)->Unit(benchmark::kMicrosecond)->ArgName("busy")->Arg(0)->Arg(1);
BENCHMARK(BM_delay_10ms)->Iterations(200)->Unit(benchmark::kMicrosecond)->ArgName("busy")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
