// The program's card layer and data path driving a simulated card, with the
// steps of the device operations that use them: a programming run's address,
// a reading operation's bytes, the flash erase, and the record of unsafe
// handling checked at the end.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "hw/card.h"
#include "hw/data_path.h"
#include "job/delays.h"
#include "mapping/mapping.h"
#include "sim/sim_card.h"
#include "support/parts.h"

namespace kordex::sim {

using catalogue::DeviceEntry;

// Where the bytes of a step sit in the buffer (Split 4: socket k takes the
// byte at + k).
constexpr std::uint32_t step_buffer_address = 0x100;
constexpr int max_tries = 50;

// The program's card and data path on a simulated card, each with its own
// clock, and the steps of the device operations that use them.
struct CardOnSim {
  explicit CardOnSim(test::HostRig& rig, SimSettings settings = {})
      : p(rig), setup(p.setup), store(p.buffer), sim(ticks, settings) {
    start();
  }
  // The same over a card state that outlives the card (a state file's).
  CardOnSim(test::HostRig& rig, SimSettings settings, CardState& shared)
      : p(rig), setup(p.setup), store(p.buffer), sim(ticks, settings, shared) {
    start();
  }
  CardOnSim(const CardOnSim&) = delete;
  CardOnSim& operator=(const CardOnSim&) = delete;
  ~CardOnSim() = default;

  void start() {
    store.allocate_memory_block();
    store.bind_cache_pages();
    store.set_buffer_end(setup.buffer_sizes[0] - 1);
    delays.calibrate_delays();
    card.reset_card();
  }

  // Selects catalogue device (m, d) the program's way, with the Split 4
  // mapping, and puts a blank chip of it in every socket.
  const DeviceEntry& select(int m, int d, bool insert = true) {
    setup.manufacturer_index = static_cast<std::int16_t>(m);
    setup.device_index = static_cast<std::int16_t>(d);
    mapping::apply_mode(setup, 2);  // Split 4
    p.derive_job_parameters();
    const DeviceEntry& entry = p.catalogue.device(m, d);
    if (insert) {
      for (int s = 0; s < socket_count; ++s) sim.insert(s, &entry);
    }
    return entry;
  }
  void buffer_bytes(const std::array<std::uint8_t, 4>& bytes) {
    for (std::size_t k = 0; k < 4; ++k)
      store.write_buffer_byte(step_buffer_address + setup.socket_offset[k], bytes[k]);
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
  // One address of a programming run: the tries that made every active
  // socket read back right, or 0 after 50.
  int program_step(std::uint32_t address) {
    const bool page_mode = setup.device_class == catalogue::kPageMode;
    const bool flash = setup.device_class == catalogue::kEeprom;
    if (page_mode) card.chip_enable_on();
    path.latch_address(address);
    if (page_mode) card.chip_enable_off();
    for (int t = 1; t <= max_tries; ++t) {
      if (flash) path.program_setup_command();
      path.load_socket_data(step_buffer_address);
      path.program_pulse();
      if (flash) path.program_verify_command();
      path.verify_sockets(step_buffer_address);
      if (path.run_state.socket_mismatch == std::array<std::uint8_t, 4>{}) {
        path.load_socket_data(step_buffer_address);
        path.overprogram(t);
        return t;
      }
    }
    return 0;
  }
  int program(std::uint32_t address) {
    begin_programming();
    const int tries = program_step(address);
    end_programming();
    return tries;
  }
  // A reading operation's byte of each socket at `address`.
  std::array<std::uint8_t, 4> read(std::uint32_t address) {
    const bool page_mode = setup.device_class == catalogue::kPageMode;
    card.power_up_for_reading();
    path.latch_address(address);
    if (page_mode) card.output_enable_on();
    std::array<std::uint8_t, 4> got{};
    for (int s = 0; s < socket_count; ++s) got[static_cast<std::size_t>(s)] = path.read_socket_data(s);
    if (page_mode) card.output_enable_off();
    card.power_down_after_reading();
    return got;
  }
  // The erase of the EEPROM class: the erase command twice, the erase
  // pulse's wait, then erase verify at each address; the sockets whose byte
  // is not FFh at some address.
  std::array<std::uint8_t, 4> erase(const std::vector<std::uint32_t>& addresses, bool wait = true) {
    card.power_up_for_writing();
    path.reset_masks();
    path.run_state = {};
    path.erase_command(false);
    path.erase_command(false);
    if (wait) delays.delay_10ms();
    std::array<std::uint8_t, 4> failed{};
    for (const std::uint32_t d : addresses) {
      path.latch_address(d);
      path.erase_verify_command();
      path.erase_verify_sockets();
      for (std::size_t s = 0; s < 4; ++s) failed[s] |= path.run_state.socket_mismatch[s];
    }
    card.power_down_after_writing();
    return failed;
  }

  // Cells of socket s that are not blank.
  [[nodiscard]] std::vector<std::uint32_t> programmed_cells(int s) {
    std::vector<std::uint32_t> cells;
    const std::span<const std::uint8_t> c = sim.chip(s)->contents();
    for (std::size_t a = 0; a < c.size(); ++a) {
      if (c[a] != 0xFF) cells.push_back(static_cast<std::uint32_t>(a));
    }
    return cells;
  }

  // Every way the program could end here leaves the record empty.
  void expect_safe() {
    sim.check_at_exit();
    for (const Violation& v : sim.violations()) ADD_FAILURE() << describe(v);
  }

  test::StoreParts p;
  job::SetupState& setup;
  buffer::BufferStore& store;
  host::VirtualTickSource ticks;
  SimCard sim;
  job::Delays delays{ticks};
  hw::Card card{setup, sim, delays};
  hw::DataPath path{card, store, setup};
};

}  // namespace kordex::sim
