// The parts a device operation works with, over the host rig with the
// simulated card: the store and screen parts, the
// card, the data path and the operation context, started as start-up starts
// them. For the tests of the operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "hw/card.h"
#include "hw/data_path.h"
#include "mapping/mapping.h"
#include "ops/operation_context.h"
#include "sim/sim_card.h"
#include "support/screen_parts.h"
#include "support/sim_rig.h"

namespace kordex::test {

struct OpsRig : SimRig {
  // The simulated card is behind the recorder before the first access.
  // `recorded`: the card's accesses go through the port recorder (a test of
  // a short run's register trace); else to the simulated card directly.
  explicit OpsRig(sim::SimSettings settings = {}, bool recorded = false)
      : sim(use_sim_card(settings)), recorded_(recorded) {}

  // Start-up's steps for these parts, and the card reset and probed.
  void start() {
    parts.start();
    card.reset_card();
    card.detect_card_variant();
  }
  // Catalogue device (m, d) in `mode`, with the job parameters derived and a
  // blank chip of it in every socket (none where `empty` says so).
  const catalogue::DeviceEntry& select(int m, int d, int mode = 0, std::vector<int> empty = {}) {
    parts.setup.manufacturer_index = static_cast<std::int16_t>(m);
    parts.setup.device_index = static_cast<std::int16_t>(d);
    mapping::apply_mode(parts.setup, mode);
    parts.derive_job_parameters();
    const catalogue::DeviceEntry& entry = parts.catalogue.device(m, d);
    for (int s = 0; s < sim::socket_count; ++s) {
      bool none = false;
      for (int e : empty) none = none || e == s;
      sim.insert(s, none ? nullptr : &entry);
    }
    return entry;
  }
  // A disk buffer of `megabytes` MB on C: in use, for zones beyond the
  // memory block.
  void use_disk_buffer(std::uint32_t megabytes) {
    drives.free_space = [megabytes](const std::filesystem::path&) -> std::uint64_t {
      return std::uint64_t{megabytes} << 20;
    };
    const auto outcome = parts.buffer.open_disk_buffer(1, true, [](const buffer::DiskBufferProgress&) {});
    ASSERT_EQ(outcome.result, buffer::DiskBufferOutcome::Result::made);
    parts.setup.buffer_structure = 1;
    parts.derive_job_parameters();
  }
  [[nodiscard]] std::span<const std::uint8_t> cells(int socket) { return sim.chip(socket)->contents(); }
  // The record of unsafe handling, after the program's way out.
  void expect_safe() {
    sim.check_at_exit();
    for (const sim::Violation& v : sim.violations()) ADD_FAILURE() << sim::describe(v);
  }

  sim::SimCard& sim;

 private:
  bool recorded_;

 public:
  ScreenParts parts{*this};
  // On the simulated card directly: a whole-device run is too many accesses
  // to record, and the chips are the oracle.
  hw::Card card{parts.setup, recorded_ ? static_cast<host::PortBus&>(bus) : sim, parts.delays};
  hw::DataPath data_path{card, parts.buffer, parts.setup};
  ops::OperationContext ctx{parts.setup,  parts.catalogue, card, data_path,
                            parts.buffer, parts.console,   host, parts.delays};
};

}  // namespace kordex::test
