// Figures of a benchmark's runs (per byte, or per run of a whole step),
// kept by name, and the table of their ratios to the run named "reference",
// printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace kordex::bench {

inline std::map<std::string, double>& figures() {
  static std::map<std::string, double> kept;
  return kept;
}

// `ns` over every iteration of `bytes` bytes, as the run's counter and figure.
inline void record_per_byte(benchmark::State& state, const char* name, std::uint64_t bytes, double ns) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  const double per_byte = ns / (static_cast<double>(bytes) * static_cast<double>(state.iterations()));
  state.counters["ns_per_byte"] = per_byte;
  figures()[name] = per_byte;
}

// `figure` as the run's counter `unit` and as its figure.
inline void record_figure(benchmark::State& state, const char* name, const char* unit, double figure) {
  state.counters[unit] = figure;
  figures()[name] = figure;
}

// The benchmarks of the command line, then the ratios of the figures, in
// `unit` ("ns" a byte, "us" a run).
inline int run_and_print_ratios(int argc, char** argv, const char* heading, const char* unit = "ns",
                                const char* per = "a byte") {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& f = figures();
  if (f.count("reference") == 0) return 0;
  const double reference = f.at("reference");
  std::printf("\n%s (%.3f %s %s):\n", heading, reference, unit, per);
  for (const auto& [name, figure] : f) {
    if (name != "reference") {
      std::printf("  %-10s %7.3f %s  %5.2fx\n", name.c_str(), figure, unit, figure / reference);
    }
  }
  return 0;
}

}  // namespace kordex::bench
