// Figures per byte of a benchmark's runs, kept by name, and the table of
// their ratios to the run named "reference", printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace kordex::bench {

inline std::map<std::string, double>& ns_per_byte() {
  static std::map<std::string, double> figures;
  return figures;
}

// `ns` over every iteration of `bytes` bytes, as the run's counter and figure.
inline void record_per_byte(benchmark::State& state, const char* name, std::uint64_t bytes, double ns) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  const double per_byte = ns / (static_cast<double>(bytes) * static_cast<double>(state.iterations()));
  state.counters["ns_per_byte"] = per_byte;
  ns_per_byte()[name] = per_byte;
}

// The benchmarks of the command line, then the ratios.
inline int run_and_print_ratios(int argc, char** argv, const char* heading) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& f = ns_per_byte();
  if (f.count("reference") == 0) return 0;
  const double reference = f.at("reference");
  std::printf("\n%s (%.3f ns a byte):\n", heading, reference);
  for (const auto& [name, ns] : f) {
    if (name != "reference") std::printf("  %-10s %7.3f ns  %5.2fx\n", name.c_str(), ns, ns / reference);
  }
  return 0;
}

}  // namespace kordex::bench
