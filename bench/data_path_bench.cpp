// What the socket data path costs per device address of a programming run:
// the address latched, the latches loaded, one program pulse, the read-back
// of every socket, the latches reloaded and the extra pulses (with the chip
// enable around the address of a PAGE MODE part, and the program setup and
// program verify commands of the EEPROM class, as a run gives them), for
// 100 000 addresses, in virtual time, on two buses:
//
// - a bus that only counts its accesses and charges their bus time. It reads
//   FFh and the buffer holds FFh, so every socket reads back right and none
//   is rejected: the traffic of the loop does not depend on the data, only
//   the flags it sets do;
// - the simulated card, with a blank chip of a catalogue device of the
//   case's class and size class in each of the four sockets, behind a
//   decorator that counts the accesses. The buffer holds a pattern of the
//   chip address and the socket's data group, so the chips really program
//   (each at its first valid pulse) and every socket reads back right. The
//   pattern takes every byte value, the command bytes of the EEPROM class
//   among them. After each run the record of unsafe handling must be empty,
//   the chips must have taken a pulse for every address and socket, and a
//   few sampled cells must hold the pattern; otherwise the benchmark reports
//   an error instead of its figures.
//
// The pulse waits take no real time, so the real time measured is the
// program's own work per address, and on the simulated card the card's
// work as well; the real time per port access, the port accesses per
// address and the virtual microseconds (bus time and pulse widths) are
// printed beside it.
//
// As the references, one access alone on each bus: a write on the counting
// bus, and a read of a register through the counting decorator on the
// simulated card. "Beyond the bus" is the real time per address less that
// of its accesses at the reference's cost; on the simulated card it also
// holds what a write costs beyond a read there (the socket lines decoded
// and, where a control changes, the chips' own work).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "buffer/buffer_store.h"
#include "catalogue/catalogue.h"
#include "counted_bus.h"
#include "host/headless.h"
#include "hw/card.h"
#include "hw/data_path.h"
#include "sim/sim_card.h"

namespace {
using namespace kordex;

constexpr std::uint32_t addresses = 100000;

using host::NoDisplay;
using host::NoKeyboard;

// One run's job: the device's class and size class, the algorithm and the
// number of data groups of the mapping mode.
struct Case {
  const char* name;
  int device_class;
  int size_class;
  int algorithm;
  int data_groups;
};

constexpr std::array<Case, 6> cases = {{
    {"BYTE WIDE, INTL, Normal", catalogue::kByteWide, 0, catalogue::kIntl, 1},
    {"BYTE WIDE, QUICK, Split 4", catalogue::kByteWide, 1, catalogue::kQuick, 4},
    {"BYTE WIDE 8M, INTL, Split 2", catalogue::kByteWide, 3, catalogue::kIntl, 2},
    {"MASK PINOUT, INTL, Normal", catalogue::kMaskPinout, 0, catalogue::kIntl, 1},
    {"PAGE MODE, QUICK, Normal", catalogue::kPageMode, 1, catalogue::kQuick, 1},
    {"EEPROM, FLASH, Split 4", catalogue::kEeprom, 0, catalogue::kFlash, 4},
}};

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

// The counting bus, with FFh in the buffer.
struct CountingBackend {
  static constexpr std::size_t index = 0;
  static constexpr const char* name = "counting bus";
  CountingBackend(host::TickSource& ticks, const Case&) : bus(ticks) {}
  static std::uint8_t buffer_byte(std::uint32_t, std::size_t) { return 0xFF; }
  static void insert_blank_chips() {}
  static std::string check(const job::SetupState&) { return {}; }
  CountingBus bus;
};

// A catalogue device of the class and size class; size 0 when there is
// none.
catalogue::DeviceEntry catalogue_device(int device_class, int size_class) {
  const catalogue::DeviceCatalogue cat;
  for (int m = 0; m < cat.manufacturer_count(); ++m) {
    for (int d = 0; d < cat.device_count(m); ++d) {
      const catalogue::DeviceEntry& e = cat.device(m, d);
      if (e.device_class == device_class && e.size_class == size_class) return e;
    }
  }
  return {};
}

// The byte of data group `group` at a chip address: every value, command
// bytes of the EEPROM class included, and every bit 0 somewhere.
std::uint8_t pattern(std::uint32_t chip_address, std::size_t group) {
  return static_cast<std::uint8_t>((chip_address ^ (chip_address >> 8) * 7U ^ group * 0x5BU) & 0xFFU);
}

// The simulated card, a chip of the case's device in every socket, and the
// pattern in the buffer.
struct SimBackend {
  static constexpr std::size_t index = 1;
  static constexpr const char* name = "simulated card";
  SimBackend(host::TickSource& ticks, const Case& c)
      : device(catalogue_device(c.device_class, c.size_class)), card(ticks) {}

  // The chip masks its address with this, as the sizes are powers of two.
  [[nodiscard]] std::uint32_t chip_mask() const { return device.size - 1; }
  [[nodiscard]] std::uint8_t buffer_byte(std::uint32_t device_address, std::size_t group) const {
    return pattern(device_address & chip_mask(), group);
  }
  void insert_blank_chips() {
    for (int s = 0; s < sim::socket_count; ++s) card.insert(s, &device);
    card.clear_pulses();
  }
  // After a run, powered down: empty, or what went wrong.
  std::string check(const job::SetupState& setup) {
    if (device.size == 0) return "the catalogue has no device of this class and size class";
    card.check_at_exit();
    if (!card.violations().empty()) {
      return "unsafe handling (" + std::to_string(card.violations().size()) +
             " records), the first: " + sim::describe(card.violations().front());
    }
    constexpr std::uint64_t pulses_wanted = std::uint64_t{addresses} * std::uint64_t{sim::socket_count};
    if (card.pulse_count() < pulses_wanted) {
      return "the chips took " + std::to_string(card.pulse_count()) + " program pulses, fewer than one " +
             "for every address in every socket (" + std::to_string(pulses_wanted) + ")";
    }
    for (const std::uint32_t d : {0U, 1U, 0x5555U, addresses / 2 + 7, addresses - 1}) {
      const std::uint32_t a = d & chip_mask();
      for (int s = 0; s < sim::socket_count; ++s) {
        const std::uint8_t want = pattern(a, setup.socket_offset[static_cast<std::size_t>(s)]);
        const std::uint8_t got = card.chip(s)->contents()[a];
        if (got != want) {
          char line[96];
          (void)std::snprintf(line, sizeof line, "socket #%d holds %02Xh at %05Xh instead of %02Xh", s + 1,
                              got, static_cast<unsigned>(a), want);
          return line;
        }
      }
    }
    return {};
  }

  catalogue::DeviceEntry device;
  sim::SimCard card;
  bench::CountedBus bus{card};
};

// A card and its data path on a backend's bus, over a memory buffer that
// holds the backend's bytes.
template <class Backend>
struct Rig {
  host::TextScreen screen;
  NoDisplay display;
  NoKeyboard keyboard;
  host::VirtualTickSource ticks;
  host::Signals signals;
  host::DriveTable drives;
  host::ExitSeam exit_seam;
  Backend backend;
  std::ostringstream out;
  host::Host host{screen,    display,     keyboard, ticks,        signals, drives,
                  exit_seam, backend.bus, out,      std::nullopt, {}};
  job::SetupState setup;
  job::Delays delays{ticks};
  buffer::BufferStore store{setup, host};
  hw::Card card{setup, backend.bus, delays};
  hw::DataPath path{card, store, setup};

  explicit Rig(const Case& c) : backend(ticks, c) {
    store.allocate_memory_block();
    store.bind_cache_pages();
    store.set_buffer_end(setup.buffer_sizes[0] - 1);
    const auto groups = static_cast<std::uint32_t>(c.data_groups);
    for (std::uint32_t a = 0; a <= setup.buffer_end; ++a) {
      store.write_buffer_byte(a, backend.buffer_byte(a / groups, a % groups));
    }
    // About one delay unit a microsecond, as calibration gives on a fast
    // machine.
    delays.table = job::delay_table_for(54924);
    setup.device_class = static_cast<std::int16_t>(c.device_class);
    setup.size_class = static_cast<std::int16_t>(c.size_class);
    setup.algorithm = static_cast<std::int16_t>(c.algorithm);
    setup.data_groups = static_cast<std::uint8_t>(c.data_groups);
    setup.sockets_in_use = 4;
    for (std::size_t s = 0; s < 4; ++s) setup.socket_offset[s] = static_cast<std::uint32_t>(s % groups);
    card.reset_card();
    path.reset_masks();
  }

  void begin_programming() {
    card.power_up_for_writing();
    if (path.holds_chip_enable_while_programming()) card.chip_enable_on();
    path.reset_masks();
    path.run_state = {};
  }
  void end_programming() {
    card.chip_enable_off();
    card.power_down_after_writing();
  }
};

// One pass of a Program run's inner loop for each address, one try each;
// the sockets that read back wrong, over all addresses.
template <class Backend>
std::uint64_t run_addresses(Rig<Backend>& rig) {
  const std::uint32_t stride = rig.setup.data_groups;
  const bool page_mode = rig.setup.device_class == catalogue::kPageMode;
  const bool flash = rig.setup.device_class == catalogue::kEeprom;
  std::uint64_t rejected = 0;
  for (std::uint32_t d = 0; d < addresses; ++d) {
    const std::uint32_t b = d * stride;
    if (page_mode) rig.card.chip_enable_on();
    rig.path.latch_address(d);
    if (page_mode) rig.card.chip_enable_off();
    if (flash) rig.path.program_setup_command();
    rig.path.load_socket_data(b);
    rig.path.program_pulse();
    if (flash) rig.path.program_verify_command();
    rig.path.verify_sockets(b);
    for (const std::uint8_t mismatch : rig.path.run_state.socket_mismatch) rejected += mismatch;
    rig.path.load_socket_data(b);
    rig.path.overprogram(1);
  }
  return rejected;
}

struct Figures {
  bool measured = false;
  double ns = 0;
  double accesses = 0;
  double virtual_us = 0;
};
// By case, then by backend.
std::array<std::array<Figures, 2>, cases.size()>& figures() {
  static std::array<std::array<Figures, 2>, cases.size()> f;
  return f;
}

// The case of the benchmark's argument on the backend's bus.
template <class Backend>
void program_addresses(benchmark::State& state) {
  const auto case_index = static_cast<std::size_t>(state.range(0));
  const Case& c = cases[case_index];
  state.SetLabel(c.name);
  Rig<Backend> rig(c);
  std::chrono::steady_clock::duration spent{};
  std::uint64_t accesses = 0;
  std::uint64_t virtual_us = 0;
  std::uint64_t rejected = 0;
  std::string fault;
  for (auto _ : state) {
    state.PauseTiming();
    rig.backend.insert_blank_chips();
    rig.begin_programming();
    state.ResumeTiming();
    const std::uint64_t accesses_before = rig.backend.bus.accesses;
    const std::uint64_t us_before = rig.ticks.now_us();
    const auto begin = std::chrono::steady_clock::now();
    rejected += run_addresses(rig);
    spent += std::chrono::steady_clock::now() - begin;
    accesses += rig.backend.bus.accesses - accesses_before;
    virtual_us += rig.ticks.now_us() - us_before;
    state.PauseTiming();
    rig.end_programming();
    if (fault.empty()) fault = rig.backend.check(rig.setup);
    state.ResumeTiming();
  }
  if (rejected != 0) {
    fault = std::to_string(rejected) + " socket reads rejected" + (fault.empty() ? "" : "; " + fault);
  }
  if (!fault.empty()) {
    state.SkipWithError((std::string(Backend::name) + ", " + c.name + ": " + fault).c_str());
    return;
  }
  const double total = static_cast<double>(addresses) * static_cast<double>(state.iterations());
  Figures f;
  f.measured = true;
  f.ns = std::chrono::duration<double, std::nano>(spent).count() / total;
  f.accesses = static_cast<double>(accesses) / total;
  f.virtual_us = static_cast<double>(virtual_us) / total;
  state.counters["ns_per_address"] = f.ns;
  state.counters["ns_per_access"] = f.ns / f.accesses;
  state.counters["accesses_per_address"] = f.accesses;
  state.counters["virtual_us_per_address"] = f.virtual_us;
  state.SetItemsProcessed(static_cast<std::int64_t>(total));
  figures()[case_index][Backend::index] = f;
}

// By backend.
std::array<double, 2>& ns_per_lone_access() {
  static std::array<double, 2> ns{};
  return ns;
}

// The real time of `access` on `bus`, one call at a time, as the reference
// of a backend.
template <class Access>
void time_lone_access(benchmark::State& state, std::size_t backend, host::PortBus& bus, Access access) {
  // Through a pointer the compiler cannot see into, so that each access is
  // the virtual call the card makes.
  host::PortBus* target = &bus;
  benchmark::DoNotOptimize(target);
  constexpr std::uint64_t accesses_per_round = 130ULL * addresses;
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; n < accesses_per_round; ++n) access(*target, n);
    spent += std::chrono::steady_clock::now() - begin;
  }
  const double total = static_cast<double>(accesses_per_round) * static_cast<double>(state.iterations());
  ns_per_lone_access()[backend] = std::chrono::duration<double, std::nano>(spent).count() / total;
  state.counters["ns_per_access"] = ns_per_lone_access()[backend];
}

void bus_alone(benchmark::State& state) {
  Rig<CountingBackend> rig(cases[0]);
  const std::uint16_t port = rig.card.port().base;
  time_lone_access(
      state, CountingBackend::index, rig.backend.bus,
      [port](host::PortBus& bus, std::uint64_t n) { bus.out8(port, static_cast<std::uint8_t>(n)); });
}

void sim_card_alone(benchmark::State& state) {
  Rig<SimBackend> rig(cases[0]);
  rig.backend.insert_blank_chips();
  rig.card.select_register(0xE0);
  const std::uint16_t port = rig.card.port().data;
  time_lone_access(state, SimBackend::index, rig.backend.bus,
                   [port](host::PortBus& bus, std::uint64_t) { benchmark::DoNotOptimize(bus.in8(port)); });
}

constexpr int last_case = static_cast<int>(cases.size()) - 1;

BENCHMARK(bus_alone)->Name("BM_bus_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(sim_card_alone)->Name("BM_sim_card_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(program_addresses<CountingBackend>)
    ->Name("BM_program_addresses/counting_bus")
    ->DenseRange(0, last_case)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(program_addresses<SimBackend>)
    ->Name("BM_program_addresses/sim_card")
    ->DenseRange(0, last_case)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bool any = false;
  for (const auto& by_backend : figures()) {
    for (const Figures& f : by_backend) any = any || f.measured;
  }
  if (!any) return 0;
  const std::array<double, 2> lone = ns_per_lone_access();
  std::printf("\nper device address (one try; pulse waits excluded from the real time),\n");
  std::printf("with one access alone at %.2f ns on the %s and %.2f ns on the %s:\n", lone[0],
              CountingBackend::name, lone[1], SimBackend::name);
  std::printf("  %-28s %-15s %9s %10s %9s %11s %15s\n", "device, algorithm, mode", "bus", "real ns",
              "ns/access", "accesses", "virtual us", "beyond the bus");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (std::size_t b = 0; b < 2; ++b) {
      const Figures& f = figures()[i][b];
      if (!f.measured) continue;
      std::printf("  %-28s %-15s %9.1f %10.2f %9.1f %11.1f %12.1f ns\n", cases[i].name,
                  b == 0 ? CountingBackend::name : SimBackend::name, f.ns, f.ns / f.accesses, f.accesses,
                  f.virtual_us, f.ns - f.accesses * lone[b]);
    }
  }
  return 0;
}
