// What the card's guardian costs kordex: its start (the pipe and the fork,
// the parent's side, as kordex's start-up pays it) and its clean end ("done"
// and the wait), against a bare fork of a child that exits at once and is
// waited for, in the same run. Prints the ratios to the reference at the end.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "host/guardian.h"
#include "ratios.h"

namespace {
using namespace kordex;
using clock_type = std::chrono::steady_clock;

void record(benchmark::State& state, const char* name, double total_ns) {
  bench::record_figure(state, name, "us", total_ns / 1000.0 / static_cast<double>(state.iterations()));
}

host::GuardianReset no_reset() {
  return [](std::uint16_t, pid_t) { return std::string("nothing"); };
}

void guardian_start(benchmark::State& state) {
  double ns = 0;
  for (auto _ : state) {
    std::string error;
    const auto begin = clock_type::now();
    std::optional<host::Guardian> guardian = host::Guardian::start(no_reset(), error);
    guardian->tell_base(0x2E0);
    ns += std::chrono::duration<double, std::nano>(clock_type::now() - begin).count();
    guardian->finish();
  }
  record(state, "start", ns);
}
BENCHMARK(guardian_start)->UseRealTime()->Iterations(200);

void guardian_finish(benchmark::State& state) {
  double ns = 0;
  for (auto _ : state) {
    std::string error;
    std::optional<host::Guardian> guardian = host::Guardian::start(no_reset(), error);
    guardian->tell_base(0x2E0);
    const auto begin = clock_type::now();
    guardian->finish();
    ns += std::chrono::duration<double, std::nano>(clock_type::now() - begin).count();
  }
  record(state, "finish", ns);
}
BENCHMARK(guardian_finish)->UseRealTime()->Iterations(200);

// The reference: a child that exits at once, forked and waited for.
void fork_and_reap(benchmark::State& state) {
  double ns = 0;
  for (auto _ : state) {
    const auto begin = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    ns += std::chrono::duration<double, std::nano>(clock_type::now() - begin).count();
  }
  record(state, "reference", ns);
}
BENCHMARK(fork_and_reap)->UseRealTime()->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(argc, argv, "The guardian against a fork, exit and wait", "us", "a run");
}
