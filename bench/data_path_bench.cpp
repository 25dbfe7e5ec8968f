// What the socket data path costs per device address of a programming run:
// the address latched, the latches loaded, one program pulse, the read-back
// of every socket, the latches reloaded and the extra pulses, for 100 000
// addresses, on a bus that only counts its accesses and charges their bus
// time, in virtual time. The pulse waits take no real time there, so the
// real time measured is the program's own work per address; the port
// accesses per address and the virtual microseconds (bus time and pulse
// widths) are printed beside it.
//
// As the reference, the same bus alone: the real time of one access through
// it, so that what the data path adds to its accesses shows.
//
// The bus reads FFh and the buffer holds FFh, so every socket reads back
// right and none is rejected: the traffic of the loop does not depend on the
// data, only the flags it sets do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "buffer/buffer_store.h"
#include "catalogue/catalogue.h"
#include "headless_host.h"
#include "hw/card.h"
#include "hw/data_path.h"

namespace {
using namespace kordex;

constexpr std::uint32_t addresses = 100000;

using bench::NoDisplay;
using bench::NoKeyboard;

// Counts every access and pause, each charged its 1 us of bus time; reads
// give FFh.
class CountingBus final : public host::PortBus {
 public:
  explicit CountingBus(host::TickSource& ticks) : ticks_(ticks) {}
  void out8(std::uint16_t, std::uint8_t) override {
    ++accesses;
    ticks_.bus_access();
  }
  std::uint8_t in8(std::uint16_t) override {
    ++accesses;
    ticks_.bus_access();
    return 0xFF;
  }
  void settle() override {
    ++accesses;
    ticks_.bus_access();
  }
  std::uint64_t accesses = 0;

 private:
  host::TickSource& ticks_;
};

// A card and its data path over a memory buffer full of FFh.
struct Rig {
  host::TextScreen screen;
  NoDisplay display;
  NoKeyboard keyboard;
  host::VirtualTickSource ticks;
  host::Signals signals;
  host::DriveTable drives;
  host::ExitSeam exit_seam;
  CountingBus bus{ticks};
  std::ostringstream out;
  host::Host host{screen, display, keyboard, ticks, signals, drives, exit_seam, bus, out, std::nullopt, {}};
  app::SetupState setup;
  hw::Delays delays{ticks};
  console::Console console{host, delays};
  buffer::BufferStore store{setup, console, delays, host};
  hw::Card card{setup, bus, delays};
  hw::DataPath path{card, store, setup};

  Rig(int device_class, int size_class, int algorithm, int data_groups) {
    store.allocate_memory_block();
    store.bind_cache_pages();
    setup.buffer_end = setup.buffer_sizes[0] - 1;
    for (std::uint32_t a = 0; a <= setup.buffer_end; ++a) store.write_buffer_byte(a, 0xFF);
    // About one delay unit a microsecond, as calibration gives on a fast
    // machine.
    delays.table = hw::delay_table_for(54924);
    setup.device_class = static_cast<std::int16_t>(device_class);
    setup.size_class = static_cast<std::int16_t>(size_class);
    setup.algorithm = static_cast<std::int16_t>(algorithm);
    setup.data_groups = static_cast<std::uint8_t>(data_groups);
    setup.sockets_in_use = 4;
    for (std::size_t s = 0; s < 4; ++s) {
      setup.socket_offset[s] = data_groups == 1 ? 0 : static_cast<std::uint32_t>(s % data_groups);
    }
    card.reset_card();
    path.reset_masks();
  }
};

struct Figures {
  double ns = 0;
  double accesses = 0;
  double virtual_us = 0;
};
std::map<std::string, Figures>& figures() {
  static std::map<std::string, Figures> f;
  return f;
}

// One pass of a Program run's inner loop for each address, one try each.
void run_addresses(Rig& rig) {
  const std::uint32_t stride = rig.setup.data_groups;
  for (std::uint32_t d = 0; d < addresses; ++d) {
    const std::uint32_t b = d * stride;
    rig.path.latch_address(d);
    rig.path.load_socket_data(b);
    rig.path.program_pulse();
    rig.path.verify_sockets(b);
    rig.path.load_socket_data(b);
    rig.path.overprogram(1);
  }
}

void BM_program_addresses(benchmark::State& state, const char* name, int device_class, int size_class,
                          int algorithm, int data_groups) {
  Rig rig(device_class, size_class, algorithm, data_groups);
  std::chrono::steady_clock::duration spent{};
  std::uint64_t accesses = 0;
  std::uint64_t virtual_us = 0;
  for (auto _ : state) {
    const std::uint64_t accesses_before = rig.bus.accesses;
    const std::uint64_t us_before = rig.ticks.now_us();
    const auto begin = std::chrono::steady_clock::now();
    run_addresses(rig);
    spent += std::chrono::steady_clock::now() - begin;
    accesses += rig.bus.accesses - accesses_before;
    virtual_us += rig.ticks.now_us() - us_before;
  }
  const double total = static_cast<double>(addresses) * static_cast<double>(state.iterations());
  Figures f;
  f.ns = std::chrono::duration<double, std::nano>(spent).count() / total;
  f.accesses = static_cast<double>(accesses) / total;
  f.virtual_us = static_cast<double>(virtual_us) / total;
  state.counters["ns_per_address"] = f.ns;
  state.counters["accesses_per_address"] = f.accesses;
  state.counters["virtual_us_per_address"] = f.virtual_us;
  state.SetItemsProcessed(static_cast<std::int64_t>(total));
  figures()[name] = f;
}

double& ns_per_bus_access() {
  static double ns = 0;
  return ns;
}

void BM_bus_alone(benchmark::State& state) {
  Rig rig(catalogue::kByteWide, 0, catalogue::kIntl, 1);
  host::PortBus& bus = rig.bus;
  benchmark::DoNotOptimize(&bus);
  constexpr std::uint64_t accesses_per_round = 130ULL * addresses;
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; n < accesses_per_round; ++n) bus.out8(0x2E0, static_cast<std::uint8_t>(n));
    spent += std::chrono::steady_clock::now() - begin;
  }
  const double total = static_cast<double>(accesses_per_round) * static_cast<double>(state.iterations());
  ns_per_bus_access() = std::chrono::duration<double, std::nano>(spent).count() / total;
  state.counters["ns_per_access"] = ns_per_bus_access();
}

BENCHMARK(BM_bus_alone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_program_addresses, byte_wide_intl_normal, "BYTE WIDE, INTL, Normal",
                  catalogue::kByteWide, 0, catalogue::kIntl, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_program_addresses, byte_wide_quick_split4, "BYTE WIDE, QUICK, Split 4",
                  catalogue::kByteWide, 1, catalogue::kQuick, 4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_program_addresses, byte_wide_8m_intl_split2, "BYTE WIDE 8M, INTL, Split 2",
                  catalogue::kByteWide, 3, catalogue::kIntl, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_program_addresses, mask_pinout_intl_normal, "MASK PINOUT, INTL, Normal",
                  catalogue::kMaskPinout, 0, catalogue::kIntl, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_program_addresses, page_mode_quick_normal, "PAGE MODE, QUICK, Normal",
                  catalogue::kPageMode, 1, catalogue::kQuick, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_program_addresses, eeprom_flash_split4, "EEPROM, FLASH, Split 4", catalogue::kEeprom, 2,
                  catalogue::kFlash, 4)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (figures().empty()) return 0;
  const double bus_ns = ns_per_bus_access();
  std::printf("\nper device address (one try; pulse waits excluded from the real time),\n");
  std::printf("with the bus alone at %.2f ns an access:\n", bus_ns);
  std::printf("  %-28s %9s %9s %12s %16s\n", "device, algorithm, mode", "real ns", "accesses", "virtual us",
              "beyond the bus");
  for (const auto& [name, f] : figures()) {
    std::printf("  %-28s %9.1f %9.1f %12.1f %13.1f ns\n", name.c_str(), f.ns, f.accesses, f.virtual_us,
                f.ns - f.accesses * bus_ns);
  }
  return 0;
}
