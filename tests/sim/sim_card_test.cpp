// The simulated card driven by the program's own card layer and data path:
// bytes programmed and read back on chips of every kind the catalogue has, a
// chip driven as another class, the programming voltage off or below its
// level, a socket taken out, the flash commands and erase, the flash
// identifier codes and the driver's identity read, the PAGE MODE page byte,
// the start key, the variant probe, the faults, the pulse record with each
// socket's latch, and the record of unsafe handling.
#include "sim/sim_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hw/start_key.h"
#include "mapping/mapping.h"
#include "sim/bench_setup.h"
#include "sim/card_on_sim.h"

namespace kordex::sim {
namespace {

using catalogue::DeviceEntry;

struct Device {
  int manufacturer = 0;
  int device = 0;
  const char* what = "";
};

// One device of each (class, size class) the catalogue holds.
const std::vector<Device> one_of_each = {
    {0, 0, "27010/C010: BYTE WIDE, size class 0"}, {0, 5, "27C020: BYTE WIDE, size class 1"},
    {0, 6, "27C040: BYTE WIDE, size class 2"},     {0, 7, "27C080: BYTE WIDE, size class 3"},
    {4, 2, "MBM27C4001: BYTE WIDE, size class 4"}, {0, 3, "27301: MASK PINOUT, size class 0"},
    {0, 8, "27513/C513: PAGE MODE, size class 0"}, {0, 9, "27011/C011: PAGE MODE, size class 1"},
    {1, 7, "28F010: EEPROM, size class 0"},
};

TEST(SimCard, TableHasEveryClassAndSizeClassOfTheCatalogue) {
  catalogue::DeviceCatalogue cat;
  std::set<std::pair<int, int>> in_catalogue;
  for (int m = 0; m < cat.manufacturer_count(); ++m) {
    for (int d = 0; d < cat.device_count(m); ++d) {
      in_catalogue.insert({cat.device(m, d).device_class, cat.device(m, d).size_class});
    }
  }
  std::set<std::pair<int, int>> in_table;
  for (const Device& dev : one_of_each) {
    const DeviceEntry& e = cat.device(dev.manufacturer, dev.device);
    in_table.insert({e.device_class, e.size_class});
  }
  EXPECT_EQ(in_table, in_catalogue);
}

TEST(SimCard, ProgramsAndReadsBackEveryClassAndSizeClass) {
  for (const Device& dev : one_of_each) {
    SCOPED_TRACE(dev.what);
    test::HostRig rig;
    CardOnSim b(rig);
    const DeviceEntry& e = b.select(dev.manufacturer, dev.device);
    const std::uint32_t top = e.size - 1;
    // Every address line at 1, alternate lines, the others, and each line
    // alone: a line sent out on another line's pin shows in the cells.
    std::vector<std::uint32_t> addresses = {top, 0xAAAAAU & top, 0x55555U & top};
    for (std::uint32_t a = 1; a < e.size; a <<= 1) addresses.push_back(a);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const std::uint32_t address = addresses[i];
      // A byte of its own for each address and socket, never FFh.
      std::array<std::uint8_t, 4> bytes{};
      for (std::size_t s = 0; s < bytes.size(); ++s)
        bytes[s] = static_cast<std::uint8_t>(0x3D * (i * 4 + s) + 1);
      b.buffer_bytes(bytes);
      EXPECT_EQ(b.program(address), 1) << std::hex << address;
      EXPECT_EQ(b.read(address), bytes) << std::hex << address;
      for (int s = 0; s < socket_count; ++s) {
        EXPECT_EQ(b.sim.chip(s)->contents()[address], bytes[static_cast<std::size_t>(s)])
            << std::hex << address;
      }
    }
    // Nothing but those cells changed.
    std::sort(addresses.begin(), addresses.end());
    for (int s = 0; s < socket_count; ++s) EXPECT_EQ(b.programmed_cells(s), addresses) << "socket " << s;
    EXPECT_GT(b.sim.pulse_count(), 0U);
    b.expect_safe();
  }
}

TEST(SimCard, RecordsEachPulseWidthOnTheSharedClock) {
  // QUICK: the 100 us entry; QUICK4: no wait, only the bus time of the
  // writes around it.
  struct Case {
    Device device;
    std::uint64_t min_us;
    std::uint64_t max_us;
  };
  const std::vector<Case> cases = {
      {{0, 0, "27010/C010, QUICK"}, 99, 110},
      {{6, 3, "27C010A, QUICK3"}, 1, 5},
      {{1, 7, "28F010, QUICK4"}, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device.what);
    test::HostRig rig;
    CardOnSim b(rig);
    b.select(c.device.manufacturer, c.device.device);
    b.buffer_bytes({0x00, 0x11, 0x22, 0x33});
    b.begin_programming();
    b.path.latch_address(0x1234);
    b.sim.clear_pulses();
    b.path.load_socket_data(step_buffer_address);
    if (b.setup.device_class == catalogue::kEeprom) b.path.program_setup_command();
    if (b.setup.device_class == catalogue::kEeprom) b.path.load_socket_data(step_buffer_address);
    b.path.program_pulse();
    b.end_programming();
    // One pulse, seen by each of the four chips.
    ASSERT_EQ(b.sim.pulses().size(), 4U);
    for (const PulseRecord& pulse : b.sim.pulses()) {
      EXPECT_EQ(pulse.address, 0x1234U);
      EXPECT_GE(pulse.width_us, c.min_us);
      EXPECT_LE(pulse.width_us, c.max_us);
    }
    b.expect_safe();
  }
}

TEST(SimCard, ChipOfAnotherClassReadsBackWrong) {
  // MASK PINOUT driving on BYTE WIDE chips: A16 goes out on the pin that is
  // their output enable, and the output enable on their A16.
  for (const std::uint32_t address : {0x02345U, 0x12345U}) {
    SCOPED_TRACE(address);
    test::HostRig rig;
    CardOnSim b(rig);
    const DeviceEntry& byte_wide = b.select(0, 0);  // 27010/C010 in the sockets
    b.select(0, 3, false);                          // the program set for 27301
    const std::array<std::uint8_t, 4> bytes = {0x12, 0x34, 0x56, 0x78};
    b.buffer_bytes(bytes);
    EXPECT_EQ(b.program(address), 0);
    EXPECT_NE(b.read(address), bytes);
    b.expect_safe();
    // Read as what they are, the chips hold the bytes at most at the
    // address the pins gave them.
    b.select(0, 0, false);
    EXPECT_EQ(b.sim.chip(0)->device().name, byte_wide.name);
    for (int s = 0; s < socket_count; ++s) EXPECT_LE(b.programmed_cells(s).size(), 1U);
  }
}

TEST(SimCard, PulseWithTheProgrammingVoltageOffProgramsNothing) {
  for (const Device& dev : {Device{0, 0, "27010/C010"}, Device{1, 7, "28F010"}}) {
    SCOPED_TRACE(dev.what);
    test::HostRig rig;
    CardOnSim b(rig);
    b.select(dev.manufacturer, dev.device);
    b.buffer_bytes({0x00, 0x00, 0x00, 0x00});
    b.begin_programming();
    b.card.vpp_switch_off();
    EXPECT_EQ(b.program_step(0x100), 0);
    b.end_programming();
    for (int s = 0; s < socket_count; ++s) EXPECT_TRUE(b.programmed_cells(s).empty());
    EXPECT_EQ(b.sim.pulse_count(), 0U);
    b.expect_safe();
  }
}

// The level registers take the codes with an offset: the programming
// voltage's code + 6 in 0xE5, the supply's code + 15 in 0xE7.
void set_levels(CardOnSim& b, int vpp_code, int vcc_code) {
  b.card.select_register(0xE5);
  b.card.write_register(static_cast<std::uint16_t>(vpp_code + 6));
  b.card.select_register(0xE7);
  b.card.write_register(static_cast<std::uint16_t>(vcc_code + 15));
}

TEST(SimCard, ProgramsAndErasesOnlyFromTwelveVoltsAndFiveVolts) {
  struct Case {
    const char* what;
    int vpp_code;
    int vcc_code;
    bool works;
  };
  const std::vector<Case> cases = {
      {"12 V and 5.0 V", 0x78, 0x7D, true},
      {"12.75 V and 6.25 V", 0x82, 0x9C, true},
      {"the programming voltage a step below 12 V", 0x77, 0x7D, false},
      {"the supply a step below 5.0 V", 0x78, 0x7C, false},
      {"both levels at 0", 0, 0, false},
  };
  constexpr std::uint32_t address = 0x0100;
  constexpr std::uint32_t erased_cell = 0x0200;
  for (const Device& dev : {Device{0, 0, "27010/C010"}, Device{1, 7, "28F010"}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(dev.what) + ", " + c.what);
      test::HostRig rig;
      CardOnSim b(rig);
      b.select(dev.manufacturer, dev.device);
      b.buffer_bytes({0x00, 0x5A, 0xA5, 0x0F});
      b.begin_programming();
      set_levels(b, c.vpp_code, c.vcc_code);
      EXPECT_EQ(b.program_step(address) > 0, c.works);
      b.end_programming();
      for (int s = 0; s < socket_count; ++s) {
        EXPECT_EQ(b.programmed_cells(s),
                  c.works ? std::vector<std::uint32_t>{address} : std::vector<std::uint32_t>{})
            << "socket " << s;
      }
      if (b.setup.device_class != catalogue::kEeprom) continue;
      // The erase: its commands, the erase pulse, erase verify.
      for (int s = 0; s < socket_count; ++s) b.sim.chip(s)->contents()[erased_cell] = 0x00;
      b.card.power_up_for_writing();
      set_levels(b, c.vpp_code, c.vcc_code);
      b.path.reset_masks();
      b.path.erase_command(false);
      b.path.erase_command(false);
      b.delays.delay_10ms();
      b.path.erase_verify_command();
      b.card.power_down_after_writing();
      for (int s = 0; s < socket_count; ++s)
        EXPECT_EQ(b.sim.chip(s)->contents()[erased_cell], c.works ? 0xFF : 0x00) << "socket " << s;
      b.expect_safe();
    }
  }
}

TEST(SimCard, MaskedOutSocketKeepsItsCells) {
  test::HostRig rig;
  CardOnSim b(rig);
  b.select(0, 0);
  b.sim.chip(1)->contents()[0x0800] = 0xA5;
  b.buffer_bytes({0x00, 0x00, 0x00, 0x00});
  b.begin_programming();
  b.path.mask_out_socket(1);
  EXPECT_EQ(b.program_step(0x0800), 1);
  b.end_programming();
  EXPECT_EQ(b.read(0x0800), (std::array<std::uint8_t, 4>{0x00, 0xA5, 0x00, 0x00}));
  EXPECT_EQ(b.programmed_cells(1), std::vector<std::uint32_t>{0x0800});
  b.expect_safe();
}

TEST(SimCard, FlashKeepsTheNextByteWhateverTheAlgorithm) {
  // A byte of 40h, the program setup command, then another byte: with every
  // algorithm the second cell gets its own byte, not the setup command.
  for (const int algorithm : {catalogue::kQuick4, catalogue::kFlash, catalogue::kQuick, catalogue::kQuick2,
                              catalogue::kWsi1, catalogue::kIntl}) {
    SCOPED_TRACE(catalogue::algorithm_name(algorithm));
    test::HostRig rig;
    CardOnSim b(rig);
    b.p.catalogue.set_algorithm(1, 7, static_cast<std::int16_t>(algorithm));  // 28F010
    b.select(1, 7);
    ASSERT_EQ(b.setup.algorithm, algorithm);
    b.begin_programming();
    b.buffer_bytes({0x40, 0x40, 0x40, 0x40});
    EXPECT_GT(b.program_step(0x0500), 0);
    b.buffer_bytes({0x12, 0x34, 0x56, 0x78});
    EXPECT_GT(b.program_step(0x0501), 0);
    b.end_programming();
    EXPECT_EQ(b.read(0x0500), (std::array<std::uint8_t, 4>{0x40, 0x40, 0x40, 0x40}));
    EXPECT_EQ(b.read(0x0501), (std::array<std::uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
    b.expect_safe();
  }
}

TEST(SimCard, FrontPanelShowsTheSuppliesAndThePassLamp) {
  test::HostRig rig;
  CardOnSim b(rig);
  b.select(0, 0);
  b.sim.insert(1, nullptr);
  EXPECT_EQ(b.sim.front_panel(), "sim card 2E0  supply: off  VPP: off  pass lamp: off  F12: start key");
  b.card.power_up_for_reading();
  b.card.pass_lamp_on();
  EXPECT_EQ(b.sim.front_panel(), "sim card 2E0  supply: 1 3 4  VPP: off  pass lamp: ON  F12: start key");
  b.card.power_down_after_reading();
  // The longest it gets, every socket with both on, fits the 80 columns.
  b.sim.insert(1, &b.p.catalogue.device(0, 0));
  b.card.power_up_for_writing();
  b.card.vpp_switch_on();
  b.card.pass_lamp_on();
  const std::string all = "sim card 2E0  supply: 1 2 3 4  VPP: 1 2 3 4  pass lamp: ON  F12: start key";
  EXPECT_EQ(b.sim.front_panel(), all);
  EXPECT_LE(all.size(), 80U);
  b.card.vpp_switch_off();
  b.card.power_down_after_writing();
  b.card.pass_lamp_off();
  b.expect_safe();
}

TEST(SimCard, FlashEraseAndEraseVerify) {
  struct Case {
    const char* what;
    bool wait;       // the erase pulse's 10 ms before erase verify
    bool resistant;  // socket 3 has a cell the erase leaves
    std::array<std::uint8_t, 4> failed;
  };
  const std::vector<Case> cases = {
      {"erase pulse of 10 ms", true, false, {0, 0, 0, 0}},
      {"erase stopped at once by erase verify", false, false, {1, 1, 1, 1}},
      {"a cell that does not erase", true, true, {0, 0, 1, 0}},
  };
  const std::vector<std::uint32_t> cells = {0x00000, 0x0ABCD, 0x1FFFF};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HostRig rig;
    CardOnSim b(rig);
    b.select(1, 7);  // 28F010
    for (int s = 0; s < socket_count; ++s) {
      for (const std::uint32_t a : cells) b.sim.chip(s)->contents()[a] = 0x00;
    }
    if (c.resistant) b.sim.faults(2).erase_resistant.push_back({0x0ABCD, 0x0ABCD});
    EXPECT_EQ(b.erase(cells, c.wait), c.failed);
    for (int s = 0; s < socket_count; ++s) {
      const bool failed = c.failed[static_cast<std::size_t>(s)] != 0;
      const std::size_t left = !failed ? 0 : c.resistant ? 1 : cells.size();
      EXPECT_EQ(b.programmed_cells(s).size(), left) << "socket " << s;
    }
    b.expect_safe();
  }
}

TEST(SimCard, FlashReadsInvertedUntilItsVerifyCommand) {
  // After a program write the byte reads right only once program verify
  // (C0h) has followed it, and after an erase only once erase verify (A0h)
  // has: before, each bit reads inverted, whatever the cell holds.
  struct Case {
    const char* what;
    bool erase;
    std::optional<std::uint8_t> command;
    bool right;
  };
  const std::vector<Case> cases = {
      {"program write, no command", false, std::nullopt, false},
      {"program write, program verify", false, 0xC0, true},
      {"program write, erase verify", false, 0xA0, false},
      {"program write, another byte", false, 0xC1, false},
      {"erase, no command", true, std::nullopt, false},
      {"erase, erase verify", true, 0xA0, true},
      {"erase, program verify", true, 0xC0, false},
  };
  constexpr std::uint32_t address = 0x0123;
  const std::array<std::uint8_t, 4> bytes = {0x12, 0x34, 0x56, 0x78};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HostRig rig;
    CardOnSim b(rig);
    b.select(1, 7);  // 28F010
    std::array<std::uint8_t, 4> cells = bytes;
    if (c.erase) {
      cells = {0xFF, 0xFF, 0xFF, 0xFF};
      for (int s = 0; s < socket_count; ++s) b.sim.chip(s)->contents()[address] = 0x00;
      b.card.power_up_for_writing();
      b.path.reset_masks();
      b.path.erase_command(false);
      b.path.erase_command(false);
      b.delays.delay_10ms();
    } else {
      b.buffer_bytes(bytes);
      b.begin_programming();
      b.path.latch_address(address);
      b.path.program_setup_command();
      b.path.load_socket_data(step_buffer_address);
      b.path.program_pulse();
    }
    b.card.chip_enable_on();
    b.path.latch_address(address);
    if (c.command) b.path.write_command(*c.command);
    for (int s = 0; s < socket_count; ++s) {
      const std::uint8_t cell = cells[static_cast<std::size_t>(s)];
      // An erase that no write has ended is still running.
      if (!c.erase || c.command) {
        EXPECT_EQ(b.sim.chip(s)->contents()[address], cell) << "socket " << s;
      }
      EXPECT_EQ(b.path.read_socket_data_oe(s), c.right ? cell : static_cast<std::uint8_t>(~cell))
          << "socket " << s;
    }
    b.end_programming();
    // Power-up leaves the chips reading their cells.
    EXPECT_EQ(b.read(address), cells);
    b.expect_safe();
  }
}

TEST(SimCard, EraseTakesTheErasePulseTimeAndNeedsTheProgrammingVoltage) {
  test::HostRig rig;
  CardOnSim b(rig);
  b.select(1, 7);
  b.sim.chip(0)->contents()[0x10] = 0x00;
  // Without the programming voltage the commands do nothing.
  b.card.power_up_for_writing();
  b.card.vpp_switch_off();
  b.path.reset_masks();
  b.path.erase_command(false);
  b.path.erase_command(false);
  EXPECT_FALSE(b.sim.chip(0)->erasing());
  b.card.power_down_after_writing();
  // With it, short erases add up until the chip has had its erase time.
  b.card.power_up_for_writing();
  for (int pulse = 0; pulse < 8; ++pulse) {
    b.path.erase_command(false);
    b.path.erase_command(false);
    EXPECT_TRUE(b.sim.chip(0)->erasing());
    b.delays.delay_1ms();
    b.path.erase_verify_command();
    EXPECT_EQ(b.sim.chip(0)->contents()[0x10], 0x00) << pulse;
  }
  b.path.erase_command(false);
  b.path.erase_command(false);
  b.delays.delay_1ms();
  b.path.erase_verify_command();
  EXPECT_EQ(b.sim.chip(0)->contents()[0x10], 0xFF);
  b.card.power_down_after_writing();
  b.expect_safe();
}

TEST(SimCard, FlashGivesItsIdentifierCodesOnlyWithTheProgrammingVoltageOn) {
  // After 90h, device address 0 reads the manufacturer code and address 1
  // the device code, until 00h, the reset FFh or a power-down returns the
  // chip to its cells. With the programming voltage off the chip takes no
  // command, and its cells read.
  struct Case {
    const char* what;
    bool vpp;
    std::optional<std::uint8_t> back;  // the command after the codes; none: the power-down
  };
  const std::vector<Case> cases = {
      {"90h, then 00h", true, 0x00},
      {"90h, then the reset FFh", true, 0xFF},
      {"90h, then the power-down", true, std::nullopt},
      {"90h with the programming voltage off", false, 0x00},
  };
  const std::array<std::uint16_t, 4> ids = {0x1234, 0x5678, 0x9ABC, 0xDE01};
  const std::array<std::uint8_t, 4> manufacturer = {0x12, 0x56, 0x9A, 0xDE};
  const std::array<std::uint8_t, 4> device = {0x34, 0x78, 0xBC, 0x01};
  const std::array<std::uint8_t, 4> cells_at_0 = {0x0A, 0x0B, 0x0C, 0x0D};
  const std::array<std::uint8_t, 4> cells_at_1 = {0x1A, 0x1B, 0x1C, 0x1D};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HostRig rig;
    CardOnSim b(rig);
    b.select(1, 7);  // 28F010
    for (int s = 0; s < socket_count; ++s) {
      const auto i = static_cast<std::size_t>(s);
      b.sim.chip(s)->set_identifier(ids[i]);
      b.sim.chip(s)->contents()[0] = cells_at_0[i];
      b.sim.chip(s)->contents()[1] = cells_at_1[i];
    }
    const auto read_at = [&b](std::uint32_t address) {
      b.path.latch_address(address);
      std::array<std::uint8_t, 4> got{};
      for (int s = 0; s < socket_count; ++s) got[static_cast<std::size_t>(s)] = b.path.read_socket_data_oe(s);
      return got;
    };
    b.begin_programming();
    if (!c.vpp) b.card.vpp_switch_off();
    b.path.latch_address(0);
    b.path.write_command(0x90);
    EXPECT_EQ(read_at(0), c.vpp ? manufacturer : cells_at_0);
    EXPECT_EQ(read_at(1), c.vpp ? device : cells_at_1);
    if (c.back) {
      b.path.write_command(*c.back);
      EXPECT_EQ(read_at(0), cells_at_0);
      EXPECT_EQ(read_at(1), cells_at_1);
    }
    b.end_programming();
    EXPECT_EQ(b.read(0), cells_at_0);
    EXPECT_EQ(b.read(1), cells_at_1);
    for (int s = 0; s < socket_count; ++s)
      EXPECT_EQ(b.programmed_cells(s), (std::vector<std::uint32_t>{0, 1}));
    b.expect_safe();
  }
}

TEST(SimCard, TheDriversIdentityReadGivesEachSocketsCodes) {
  test::HostRig rig;
  CardOnSim b(rig);
  b.select(1, 7);  // the program set for 28F010; other flash devices in the sockets
  const std::array<const char*, 4> devices = {"HITACHI:28F101", nullptr, "HITACHI:29C101B", "INTEL:28F010"};
  const std::array<std::uint16_t, 4> ids = {0x1234, 0, 0x9A01, 0x5678};
  for (int s = 0; s < socket_count; ++s) {
    const auto i = static_cast<std::size_t>(s);
    if (devices[i] == nullptr) {
      b.sim.insert(s, nullptr);
      continue;
    }
    const auto ref = find_device(b.p.catalogue, devices[i]);
    ASSERT_TRUE(ref) << devices[i];
    b.sim.insert(s, &b.p.catalogue.device(ref->manufacturer, ref->type));
    b.sim.chip(s)->set_identifier(ids[i]);
    b.sim.chip(s)->contents()[0] = static_cast<std::uint8_t>(0x40 + s);
    b.sim.chip(s)->contents()[1] = static_cast<std::uint8_t>(0x50 + s);
  }
  const auto codes = [&b] {
    std::array<std::uint16_t, 4> got{};
    const std::array<hw::FlashId, 4> read = b.path.read_flash_ids();
    for (std::size_t s = 0; s < got.size(); ++s) got[s] = read[s].code();
    return got;
  };
  b.card.power_up_for_writing();
  b.path.reset_masks();
  // The empty socket reads a floating bus.
  EXPECT_EQ(codes(), (std::array<std::uint16_t, 4>{0x1234, 0xFFFF, 0x9A01, 0x5678}));
  // The chips read their cells again afterwards.
  b.card.chip_enable_on();
  b.path.latch_address(1);
  EXPECT_EQ(b.path.read_socket_data_oe(0), 0x50);
  EXPECT_EQ(b.path.read_socket_data_oe(3), 0x53);
  b.card.chip_enable_off();
  // Without the programming voltage there are no codes: the cells at 0 and
  // 1 come back.
  b.card.vpp_switch_off();
  EXPECT_EQ(codes(), (std::array<std::uint16_t, 4>{0x4050, 0xFFFF, 0x4252, 0x4353}));
  b.card.power_down_after_writing();
  b.expect_safe();
}

TEST(SimCard, StartKey) {
  struct Case {
    const char* what;
    int variant;
    bool press;
    bool held;
    int answer;
  };
  const std::vector<Case> cases = {
      {"variant 0, pressed", 0, true, false, hw::start_key_answer},
      {"variant 0, not pressed", 0, false, false, 0},
      {"variant 0, held", 0, false, true, 0},
      {"variant 1, pressed", 1, true, false, hw::start_key_answer},
      {"variant 1, not pressed", 1, false, false, 0},
      {"variant 1, held", 1, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HostRig rig;
    CardOnSim b(rig, {.variant = c.variant});
    b.card.detect_card_variant();
    ASSERT_EQ(b.card.card_variant, c.variant);
    b.card.pass_lamp_on();
    if (c.press) b.sim.press_start_key();
    b.sim.start_key_held = c.held;
    EXPECT_EQ(hw::poll_start_key(b.card), c.answer);
    EXPECT_EQ(b.sim.pass_lamp(), c.answer == 0);
    // A press is reported once.
    b.sim.start_key_held = false;
    EXPECT_EQ(hw::poll_start_key(b.card), 0);
    b.expect_safe();
  }
}

TEST(SimCard, VariantProbeAndEmptySlot) {
  struct Case {
    const char* what;
    SimSettings settings;
    std::uint16_t program_base;
    int variant;
  };
  const std::vector<Case> cases = {
      {"variant 0 at 0x2E0", {}, 0x2E0, 0},
      {"variant 1 at 0x2E0", {.variant = 1}, 0x2E0, 1},
      {"variant 0 jumpered at 0x300", {.base = 0x300}, 0x300, 0},
      // An empty slot reads FFh, which has the variant bits set.
      {"the program at 0x2F0, the card at 0x2E0", {}, 0x2F0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HostRig rig;
    CardOnSim b(rig, c.settings);
    b.setup.io_base = job::IoBase::at(c.program_base);
    b.card.reset_card();
    b.card.detect_card_variant();
    EXPECT_EQ(b.card.card_variant, c.variant);
    b.expect_safe();
  }
}

TEST(SimCard, EmptySlotReadsAllOnesAndIgnoresWrites) {
  test::HostRig rig;
  CardOnSim b(rig);
  b.select(0, 0);
  b.setup.io_base = job::IoBase::at(0x2F0);
  b.buffer_bytes({0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(b.program(0x100), 0);
  EXPECT_EQ(b.read(0x100), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
  for (const std::uint16_t port : std::array<std::uint16_t, 5>{0x2F0, 0x2F2, 0x2E1, 0x2E3, 0x80})
    EXPECT_EQ(b.sim.in8(port), 0xFF) << port;
  for (int s = 0; s < socket_count; ++s) EXPECT_TRUE(b.programmed_cells(s).empty());
  EXPECT_EQ(b.sim.register_value(0xE0), 0xFF);
  b.expect_safe();
}

TEST(SimCard, FaultsChangeWhatTheRoutinesRead) {
  static constexpr std::uint32_t address = 0x4321;
  const std::array<std::uint8_t, 4> bytes = {0x12, 0x34, 0x56, 0x78};
  struct Case {
    const char* what;
    std::function<void(SimCard&)> fault;
    int tries;
    std::array<std::uint8_t, 4> read;
  };
  const std::vector<Case> cases = {
      {"no chip in socket 3", [](SimCard& sim) { sim.insert(2, nullptr); }, 0, {0x12, 0x34, 0xFF, 0x78}},
      {"a cell of socket 1 needing 3 pulses",
       [](SimCard& sim) {
         sim.faults(0).pulses_needed.push_back({{address, address}, 3});
       },
       3, bytes},
      {"bit 0 of socket 2 never programs",
       [](SimCard& sim) {
         sim.faults(1).stuck_bits.push_back({{address, address}, 0x01});
       },
       0,
       {0x12, 0x35, 0x56, 0x78}},
      {"socket 4 not blank",
       [](SimCard& sim) { sim.chip(3)->contents()[address] = 0x0F; },
       0,
       {0x12, 0x34, 0x56, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HostRig rig;
    CardOnSim b(rig);
    b.select(0, 0);
    c.fault(b.sim);
    // A blank check sees the fault of contents before anything is written.
    const bool preset = b.sim.chip(3) != nullptr && b.sim.chip(3)->contents()[address] != 0xFF;
    EXPECT_EQ(b.read(address)[3], preset ? 0x0F : 0xFF);
    b.buffer_bytes(bytes);
    EXPECT_EQ(b.program(address), c.tries);
    EXPECT_EQ(b.read(address), c.read);
    b.expect_safe();
  }
}

TEST(SimCard, PageModeTakesItsPageOnlyWithTheChipEnableOn) {
  for (const Device& dev : {Device{0, 8, "27513/C513"}, Device{0, 9, "27011/C011"}}) {
    for (const bool chip_enable : {true, false}) {
      SCOPED_TRACE(std::string(dev.what) + (chip_enable ? ", chip enable on" : ", chip enable off"));
      test::HostRig rig;
      CardOnSim b(rig);
      const DeviceEntry& e = b.select(dev.manufacturer, dev.device);
      // A page other than 0, which the chips have after power-up.
      const std::uint32_t address = 0x14321U & (e.size - 1);
      ASSERT_GT(address, 0x3FFFU);
      const std::array<std::uint8_t, 4> bytes = {0x11, 0x22, 0x33, 0x44};
      b.buffer_bytes(bytes);
      b.begin_programming();
      if (chip_enable) b.card.chip_enable_on();
      b.path.latch_address(address);
      if (chip_enable) b.card.chip_enable_off();
      b.path.load_socket_data(step_buffer_address);
      b.path.program_pulse();
      b.end_programming();
      const std::uint32_t cell = chip_enable ? address : address & 0x3FFFU;
      for (int s = 0; s < socket_count; ++s) {
        EXPECT_EQ(b.programmed_cells(s), std::vector<std::uint32_t>{cell}) << "socket " << s;
        EXPECT_EQ(b.sim.chip(s)->contents()[cell], bytes[static_cast<std::size_t>(s)]) << "socket " << s;
      }
      b.expect_safe();
    }
  }
}

TEST(SimCard, FaultyCellCountsOnlyPulsesThatProgramOneOfItsBits) {
  // Socket 1's cell holds 0Fh and programs at its third pulse. A latch of
  // FFh, or one whose 0s fall only on bits already 0 (0Fh), programs
  // nothing and does not count; each pulse with a 0 where the cell has a 1
  // (07h) does. The record keeps every socket's latch byte.
  constexpr std::uint32_t address = 0x0800;
  const std::vector<std::array<std::uint8_t, 4>> latches = {
      {0xFF, 0xFF, 0xFF, 0xFF}, {0x0F, 0xF0, 0xFE, 0x7F}, {0x07, 0xE0, 0xFC, 0x3F},
      {0x07, 0xC0, 0xF8, 0x1F}, {0x07, 0x80, 0xF0, 0x0F},
  };
  const std::vector<std::uint8_t> socket1 = {0x0F, 0x0F, 0x0F, 0x0F, 0x07};
  test::HostRig rig;
  CardOnSim b(rig);
  b.select(0, 0);
  b.sim.chip(0)->contents()[address] = 0x0F;
  b.sim.faults(0).pulses_needed.push_back({{address, address}, 3});
  b.begin_programming();
  b.path.latch_address(address);
  std::array<std::uint8_t, 4> others = {0xFF, 0xFF, 0xFF, 0xFF};
  for (std::size_t n = 0; n < latches.size(); ++n) {
    b.buffer_bytes(latches[n]);
    b.path.load_socket_data(step_buffer_address);
    b.path.program_pulse();
    EXPECT_EQ(b.sim.chip(0)->contents()[address], socket1[n]) << "pulse " << n + 1;
    // The good cells program at every pulse.
    for (std::size_t s = 1; s < 4; ++s) {
      others[s] = static_cast<std::uint8_t>(others[s] & latches[n][s]);
      EXPECT_EQ(b.sim.chip(static_cast<int>(s))->contents()[address], others[s]) << "pulse " << n + 1;
    }
  }
  b.end_programming();
  ASSERT_EQ(b.sim.pulses().size(), latches.size() * 4);
  for (std::size_t i = 0; i < b.sim.pulses().size(); ++i) {
    const PulseRecord& p = b.sim.pulses()[i];
    EXPECT_EQ(p.address, address);
    EXPECT_EQ(p.data, latches[i / 4][static_cast<std::size_t>(p.socket)]) << "pulse " << i / 4 + 1;
  }
  b.expect_safe();
}

TEST(SimCard, ExtraPulsesCarryEachSocketsByte) {
  // INTL, socket 2's cell programming at its third pulse: three tries, then
  // 4 x 3 extra pulses, each with every socket's own byte in its latch.
  constexpr std::uint32_t address = 0x2345;
  const std::array<std::uint8_t, 4> bytes = {0x12, 0x34, 0x56, 0x78};
  test::HostRig rig;
  CardOnSim b(rig);
  b.p.catalogue.set_algorithm(0, 0, catalogue::kIntl);  // 27010/C010
  b.select(0, 0);
  ASSERT_EQ(b.setup.algorithm, catalogue::kIntl);
  b.sim.faults(1).pulses_needed.push_back({{address, address}, 3});
  b.buffer_bytes(bytes);
  EXPECT_EQ(b.program(address), 3);
  std::array<int, 4> pulses{};
  for (const PulseRecord& p : b.sim.pulses()) {
    const auto s = static_cast<std::size_t>(p.socket);
    ++pulses[s];
    EXPECT_EQ(p.address, address);
    EXPECT_EQ(p.data, bytes[s]) << "socket " << s;
  }
  EXPECT_EQ(pulses, (std::array<int, 4>{15, 15, 15, 15}));
  b.expect_safe();
}

TEST(SimCard, RecordsUnsafeHandling) {
  // MASK PINOUT chips take both supply switches of 0xED; set for BYTE WIDE,
  // the program powers them with one, then switches the programming
  // voltage on and pulses them.
  test::HostRig rig;
  CardOnSim b(rig);
  b.select(0, 3);         // 27301 in the sockets
  b.select(0, 0, false);  // the program set for 27010/C010
  b.buffer_bytes({0x00, 0x00, 0x00, 0x00});
  b.begin_programming();
  EXPECT_FALSE(b.sim.powered(0));
  b.program_step(0x100);
  // Left powered and with the programming voltage on at exit.
  b.sim.check_at_exit();
  std::set<std::pair<Violation::Kind, int>> seen;
  for (const Violation& v : b.sim.violations()) seen.insert({v.kind, v.socket});
  std::set<std::pair<Violation::Kind, int>> expected = {
      {Violation::Kind::supply_on_at_exit, -1},
      {Violation::Kind::vpp_on_at_exit, -1},
  };
  for (int s = 0; s < socket_count; ++s) {
    expected.insert({Violation::Kind::vpp_without_supply, s});
    expected.insert({Violation::Kind::pulse_unpowered, s});
  }
  EXPECT_EQ(seen, expected);
  for (int s = 0; s < socket_count; ++s) EXPECT_TRUE(b.programmed_cells(s).empty());
  EXPECT_EQ(describe(b.sim.violations().front()),
            "simulated card: socket #1: programming voltage applied while the supply is off (at " +
                std::to_string(b.sim.violations().front().at_us) + " us)");
}

}  // namespace
}  // namespace kordex::sim
