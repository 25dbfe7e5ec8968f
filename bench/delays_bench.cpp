// How long the calibrated delays really last on this machine: calibrates on
// the real-time tick source as start-up does, then times many waits of each
// delay and reports the median and the spread as ratios to the nominal time.
// The program pulses are built from these waits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

template <void (Delays::*Wait)()>
void measure(benchmark::State& state, double nominal_us) {
  Delays& delays = calibrated().delays;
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

BENCHMARK(BM_delay_50us)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_delay_100us)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_delay_1ms)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_delay_10ms)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
