// The socket data path: where each class carries the address lines, how the
// latches are loaded and read back, the pulses and their widths, the extra
// pulses, the command writes with their single strobe, taking a socket out,
// and the settling pause after every write.
#include "hw/data_path.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "hw/card_fixture.h"
#include "support/parts.h"

namespace kordex::hw {
namespace {

using namespace fixture;

// Delay units of one pulse of each width with the rig's delay table.
constexpr std::uint64_t u1ms = 997;
constexpr std::uint64_t u500us = 498;
constexpr std::uint64_t u200us = 198;
constexpr std::uint64_t u100us = 99;
constexpr std::uint64_t u50us = 48;

struct DataPathTest : ::testing::Test {
  test::HostRig rig;
  test::StoreParts p{rig};
  job::SetupState& setup = p.setup;
  buffer::BufferStore& store = p.buffer;
  CardRig card_rig{setup};
  Card& card = card_rig.card;
  DataPath path{card, store, setup};

  void SetUp() override {
    store.allocate_memory_block();
    store.bind_cache_pages();
    store.set_buffer_end(setup.buffer_sizes[0] - 1);
    from_reset();
  }
  void from_reset() {
    card.reset_card();
    card_rig.clear();
  }
  void device(int device_class, int size_class, int algorithm = catalogue::kIntl) {
    setup.device_class = static_cast<std::int16_t>(device_class);
    setup.size_class = static_cast<std::int16_t>(size_class);
    setup.algorithm = static_cast<std::int16_t>(algorithm);
  }
  void sockets(int data_groups, std::array<std::uint32_t, 4> offsets, int in_use = 4) {
    setup.data_groups = static_cast<std::uint8_t>(data_groups);
    setup.socket_offset = offsets;
    setup.sockets_in_use = static_cast<std::int16_t>(in_use);
  }
  std::vector<Step> steps() const { return card_rig.steps(); }
};

TEST_F(DataPathTest, LatchAddressSequences) {
  struct Case {
    const char* what;
    int device_class;
    std::uint8_t data;  // on the data lines before
    std::uint32_t address;
    std::vector<Step> want;
  };
  const std::vector<Case> cases = {
      // A16 set, A12 and A15 clear; 45h reversed; A8, A9, A13 set; A14 and
      // A17 clear; the control bits keep their 1s.
      {"class 0", 0, 0xFF, 0x12345, {w(0xE0, 0x3F), w(0xE1, 0xA2), w(0xE3, 0xEB), w(0xE4, 0xFC)}},
      // The data nibbles of 0xE0 and 0xE4 stay as they were.
      {"class 0 over data 5Ah",
       0,
       0x5A,
       0x12345,
       {w(0xE0, 0x3A), w(0xE1, 0xA2), w(0xE3, 0xEB), w(0xE4, 0x5C)}},
      // The page byte 05h on the data lines into every latch, the address,
      // then the page strobe.
      {"class 2",
       2,
       0xFF,
       0x14000,
       {w(0xE0, 0x75), w(0xE4, 0x0F), w(0xE2, 0xF4), w(0xE2, 0x04), w(0xE1, 0x00), w(0xE3, 0x0A),
        w(0xE2, 0x04), w(0xE4, 0x0E), w(0xE4, 0x0F)}},
  };
  for (const Case& c : cases) {
    device(c.device_class, 0);
    from_reset();
    path.write_data_latch(c.data);
    card_rig.clear();
    path.latch_address(c.address);
    EXPECT_EQ(steps(), c.want) << c.what;
  }
}

// Where an address line lands: a register's bit, or nowhere (reg 0).
struct Line {
  std::uint8_t reg = 0;
  int bit = 0;
};
constexpr Line nowhere{};
constexpr int address_lines = 20;  // A0 to A19, the most a 32-pin socket has
using LineMap = std::array<Line, address_lines>;

// A0 to A7 in 0xE1, reversed.
constexpr LineMap with_low_byte(LineMap map) {
  for (int n = 0; n < 8; ++n) map[static_cast<std::size_t>(n)] = {0xE1, 7 - n};
  return map;
}

std::vector<Step> with_bit(std::vector<Step> steps, Line line) {
  for (Step& s : steps) {
    if (line.reg != 0 && s.what == Step::What::write && s.reg == line.reg) {
      s.value = static_cast<std::uint8_t>(s.value | (1U << line.bit));
    }
  }
  return steps;
}

struct LineCase {
  int size_class;
  std::vector<Step> at_zero;  // latch_address(0) from the reset state
  LineMap lines;
};

// Each line alone, then every line, then none again: each carried line sets
// its own bit and nothing else, a line the class or size class does not carry
// changes nothing, and the next latch clears what the last one set.
void check_lines(DataPathTest& t, int device_class, const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    const std::string what =
        "class " + std::to_string(device_class) + " size class " + std::to_string(c.size_class);
    t.device(device_class, c.size_class);
    t.from_reset();
    t.path.latch_address(0);
    EXPECT_EQ(t.steps(), c.at_zero) << what;
    std::vector<Step> all = c.at_zero;
    for (int n = 0; n < address_lines; ++n) {
      const Line line = c.lines[static_cast<std::size_t>(n)];
      t.card_rig.clear();
      t.path.latch_address(1U << n);
      EXPECT_EQ(t.steps(), with_bit(c.at_zero, line)) << what << ", A" << n;
      all = with_bit(all, line);
    }
    t.card_rig.clear();
    t.path.latch_address((1U << address_lines) - 1);
    EXPECT_EQ(t.steps(), all) << what << ", every line";
    t.card_rig.clear();
    t.path.latch_address(0);
    EXPECT_EQ(t.steps(), c.at_zero) << what << ", none again";
  }
}

// BYTE WIDE and EEPROM parts share one mapping.
LineMap byte_wide_lines(bool a18, bool a19) {
  return with_low_byte({{
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {0xE3, 6},                      // A8
      {0xE3, 5},                      // A9
      {0xE3, 2},                      // A10
      {0xE3, 4},                      // A11
      {0xE0, 7},                      // A12
      {0xE3, 7},                      // A13
      {0xE4, 0},                      // A14
      {0xE0, 6},                      // A15
      {0xE0, 5},                      // A16
      {0xE4, 1},                      // A17
      a18 ? Line{0xE4, 2} : nowhere,  // A18
      a19 ? Line{0xE0, 4} : nowhere,  // A19
  }});
}

std::vector<LineCase> byte_wide_cases() {
  // Below size class 2, 0xE4 bit 2 is the program line and keeps its 1;
  // 0xE0 bit 4 keeps its 1 except in size class 3.
  const std::vector<Step> small = {w(0xE0, 0x1F), w(0xE1, 0), w(0xE3, 0x0B), w(0xE4, 0xFC)};
  const std::vector<Step> a18 = {w(0xE0, 0x1F), w(0xE1, 0), w(0xE3, 0x0B), w(0xE4, 0xF8)};
  const std::vector<Step> a19 = {w(0xE0, 0x0F), w(0xE1, 0), w(0xE3, 0x0B), w(0xE4, 0xF8)};
  return {
      {0, small, byte_wide_lines(false, false)}, {1, small, byte_wide_lines(false, false)},
      {2, a18, byte_wide_lines(true, false)},    {3, a19, byte_wide_lines(true, true)},
      {4, a18, byte_wide_lines(true, false)},
  };
}

TEST_F(DataPathTest, ByteWideAddressLines) { check_lines(*this, catalogue::kByteWide, byte_wide_cases()); }

TEST_F(DataPathTest, EepromAddressLines) { check_lines(*this, catalogue::kEeprom, byte_wide_cases()); }

TEST_F(DataPathTest, MaskPinoutAddressLines) {
  const LineMap lines = with_low_byte({{
      {},        {},      {}, {}, {}, {}, {}, {}, {0xE3, 6},  // A8
      {0xE3, 5},                                              // A9
      {0xE3, 2},                                              // A10
      {0xE3, 4},                                              // A11
      {0xE0, 7},                                              // A12
      {0xE3, 7},                                              // A13
      {0xE4, 0},                                              // A14
      {0xE0, 6},                                              // A15
      {0xE3, 3},                                              // A16
      nowhere,                                                // A17 to A19: not presented
      nowhere,   nowhere,
  }});
  // 0xE0 bit 5 is the output enable and keeps its 1, as do 0xE3 bits 0
  // and 1 and 0xE4 bits 1 and 2.
  const std::vector<Step> at_zero = {w(0xE0, 0x3F), w(0xE1, 0), w(0xE3, 0x03), w(0xE4, 0xFE)};
  check_lines(*this, catalogue::kMaskPinout, {{0, at_zero, lines}, {3, at_zero, lines}});
}

TEST_F(DataPathTest, PageModeAddressLines) {
  const LineMap lines = with_low_byte({{
      {},        {},        {}, {}, {}, {}, {}, {}, {0xE3, 6},  // A8
      {0xE3, 5},                                                // A9
      {0xE3, 2},                                                // A10
      {0xE3, 4},                                                // A11
      {0xE0, 7},                                                // A12
      {0xE3, 7},                                                // A13
      {0xE0, 0},                                                // A14 to A16: the page byte on D0 to D2
      {0xE0, 1}, {0xE0, 2},
      nowhere,  // A17 to A19: not presented
      nowhere,   nowhere,
  }});
  const std::vector<Step> at_zero = {w(0xE0, 0x70), w(0xE4, 0x0F), w(0xE2, 0xF4), w(0xE2, 0x04), w(0xE1, 0),
                                     w(0xE3, 0x0A), w(0xE2, 0x04), w(0xE4, 0x0E), w(0xE4, 0x0F)};
  check_lines(*this, catalogue::kPageMode, {{0, at_zero, lines}, {1, at_zero, lines}});
}

TEST_F(DataPathTest, LoadSocketDataByDataGroups) {
  struct Case {
    int data_groups;
    std::array<std::uint32_t, 4> offsets;
    std::vector<Step> want;
  };
  const std::vector<Case> cases = {
      {1, {0, 0, 0, 0}, {w(0xE2, 0xF4), w(0xE0, 0xF2), w(0xE4, 0x1F), w(0xE2, 0x04)}},
      // Split 2: sockets 1 and 3 take byte 0, 2 and 4 byte 1.
      {2,
       {0, 1, 0, 1},
       {w(0xE2, 0xF4), w(0xE0, 0xF2), w(0xE4, 0x1F), w(0xE2, 0xA4), w(0xE0, 0xF4), w(0xE4, 0x3F),
        w(0xE2, 0x04)}},
      // Divide 4: each socket its own segment.
      {4,
       {0, 0x100, 0x200, 0x300},
       {w(0xE2, 0xF4), w(0xE0, 0xF2), w(0xE4, 0x1F), w(0xE2, 0xE4), w(0xE0, 0xF4), w(0xE4, 0x3F),
        w(0xE2, 0xC4), w(0xE0, 0xF6), w(0xE4, 0x5F), w(0xE2, 0x84), w(0xE0, 0xF8), w(0xE4, 0x7F),
        w(0xE2, 0x04)}},
  };
  store.write_buffer_byte(0x1000, 0x12);
  store.write_buffer_byte(0x1001, 0x34);
  store.write_buffer_byte(0x1100, 0x34);
  store.write_buffer_byte(0x1200, 0x56);
  store.write_buffer_byte(0x1300, 0x78);
  for (const Case& c : cases) {
    device(0, 0);
    sockets(c.data_groups, c.offsets);
    from_reset();
    path.load_socket_data(0x1000);
    EXPECT_EQ(steps(), c.want) << c.data_groups << " groups";
  }
}

TEST_F(DataPathTest, MaskOutSocket) {
  using Masks = std::array<std::uint8_t, 8>;
  struct Case {
    int data_groups;
    std::vector<int> rejected;
    Masks want;
    std::array<std::uint8_t, 4> active;
    std::vector<std::uint8_t> load_selects;  // 0xE2 values of the next load
  };
  const std::vector<Case> cases = {
      // Socket 2's latch enable (bit 5) gone from index 0 and indexes 4 to 7.
      {4,
       {1},
       {0xD4, 0x04, 0xA4, 0x04, 0xC4, 0xC4, 0x84, 0x04},
       {1, 0, 1, 1},
       {0xD4, 0xC4, 0xC4, 0x84, 0x04}},
      {2, {0, 3}, {0x64, 0x04, 0x24, 0x04, 0xE4, 0xC4, 0x84, 0x04}, {0, 1, 1, 0}, {0x64, 0x24, 0x04}},
      {1, {2}, {0xB4, 0x04, 0xA4, 0x04, 0xE4, 0xC4, 0x84, 0x04}, {1, 1, 0, 1}, {0xB4, 0x04}},
  };
  for (const Case& c : cases) {
    device(0, 0);
    sockets(c.data_groups, {0, 1, 2, 3});
    path.reset_masks();
    path.run_state = {};
    from_reset();
    path.write_data_latch(0x00);
    card_rig.clear();
    path.mask_out_socket(c.rejected.front());
    // Every open latch takes FFh, then the rejected one closes on it.
    const auto first_mask =
        static_cast<std::uint8_t>(0xF4 & socket_bit_masks[static_cast<std::size_t>(c.rejected.front())]);
    EXPECT_EQ(steps(), (std::vector<Step>{w(0xE2, 0xF4), w(0xE0, 0xFF), w(0xE4, 0xFF), w(0xE2, first_mask)}));
    for (std::size_t k = 1; k < c.rejected.size(); ++k) path.mask_out_socket(c.rejected[k]);
    EXPECT_EQ(path.socket_select_masks.working, c.want) << c.data_groups << " groups";
    EXPECT_EQ(path.run_state.socket_active, c.active) << c.data_groups << " groups";

    card_rig.clear();
    path.load_socket_data(0);
    std::vector<std::uint8_t> selects;
    for (const Write& wr : card_rig.writes()) {
      if (wr.reg == 0xE2) selects.push_back(wr.value);
    }
    EXPECT_EQ(selects, c.load_selects) << c.data_groups << " groups";
  }
  path.reset_masks();
  EXPECT_EQ(path.socket_select_masks.working, SocketSelectMasks::pattern);
}

TEST_F(DataPathTest, ReadSocketData) {
  // D0 to D3 from the read of 0xE0, D4 to D7 from that of 0xE4.
  card_rig.recorder.script_reads(data_port, {0xA5, 0x3C});
  EXPECT_EQ(path.read_socket_data(3), 0x35);
  const std::vector<Access> want = {
      {Kind::out, base_port, 0xE2}, {Kind::out, data_port, 0xF0}, {Kind::settle, 0, 0},
      {Kind::out, base_port, 0xE0}, {Kind::in, data_port, 0xA5},  {Kind::out, base_port, 0xE4},
      {Kind::in, data_port, 0x3C},
  };
  EXPECT_EQ(card_rig.recorder.accesses(), want);

  struct Case {
    int device_class;
    int socket;
    std::vector<Step> want;
  };
  const std::vector<Case> cases = {
      {0, 0, {w(0xE2, 0xF3), r(0xE0, 0xFF), r(0xE4, 0xFF)}},
      {3, 1, {w(0xE2, 0xF2), r(0xE0, 0xFF), r(0xE4, 0xFF)}},
      // PAGE MODE parts get their data lines released to 1s first.
      {2, 2, {w(0xE2, 0xF1), w(0xE0, 0xFF), w(0xE4, 0xFF), r(0xE0, 0xFF), r(0xE4, 0xFF)}},
  };
  for (const Case& c : cases) {
    device(c.device_class, 0);
    from_reset();
    path.write_data_latch(0x00);
    card_rig.clear();
    (void)path.read_socket_data(c.socket);
    EXPECT_EQ(steps(), c.want) << "class " << c.device_class;
  }
}

TEST_F(DataPathTest, ReadSocketDataWithOutputEnable) {
  struct Case {
    int device_class;
    int size_class;
    std::vector<Step> want;
  };
  const Step e0 = r(0xE0, 0x0C);
  const Step e4 = r(0xE4, 0xA0);
  const std::vector<Case> cases = {
      {0, 0, {w(0xE2, 0xF1), w(0xE3, 0xF7), e0, e4, w(0xE3, 0xFF)}},
      // The program line of size class 2 stays where the caller holds it.
      {0, 2, {w(0xE2, 0xF1), w(0xE3, 0xF7), e0, e4, w(0xE3, 0xFF)}},
      {0, 3, {w(0xE2, 0xF1), w(0xE3, 0xFD), w(0xE3, 0xF5), e0, e4, w(0xE3, 0xF7), w(0xE3, 0xFF)}},
      {3, 4, {w(0xE2, 0xF1), w(0xE3, 0xFD), w(0xE3, 0xF5), e0, e4, w(0xE3, 0xF7), w(0xE3, 0xFF)}},
      {3, 1, {w(0xE2, 0xF1), w(0xE3, 0xF7), e0, e4, w(0xE3, 0xFF)}},
      {1, 0, {w(0xE2, 0xF1), w(0xE0, 0xDF), e0, e4, w(0xE0, 0xFF)}},
      {2, 1, {w(0xE2, 0xF1), w(0xE0, 0xFF), w(0xE4, 0xFF), w(0xE3, 0xF5), e0, e4, w(0xE3, 0xFF)}},
  };
  for (const Case& c : cases) {
    device(c.device_class, c.size_class);
    from_reset();
    card_rig.recorder.script_reads(data_port, {0x0C, 0xA0});
    EXPECT_EQ(path.read_socket_data_oe(2), 0xAC);
    EXPECT_EQ(steps(), c.want) << "class " << c.device_class << " size class " << c.size_class;
  }
}

TEST_F(DataPathTest, VerifySockets) {
  struct Case {
    const char* what;
    int in_use;
    int rejected;  // -1: none
    std::vector<std::uint8_t> reads;
    std::vector<std::uint8_t> selects;  // 0xE2, in order
    std::array<std::uint8_t, 4> mismatch;
  };
  // Split 4 at 2000h: the sockets expect 11h, 22h, 33h, 44h. The flags start
  // at 1 so that a socket not read keeps its flag.
  const std::vector<Case> cases = {
      {"all four, socket 2 wrong",
       4,
       -1,
       {0x01, 0x10, 0x03, 0x20, 0x03, 0x30, 0x04, 0x40},
       {0xF4, 0x04, 0xF3, 0xF2, 0xF1, 0xF0},
       {0, 1, 0, 0}},
      {"socket 3 rejected",
       4,
       2,
       {0x01, 0x10, 0x02, 0x20, 0x05, 0x40},
       {0xB4, 0x04, 0xF3, 0xF2, 0xF0},
       {0, 0, 1, 1}},
      {"two in use", 2, -1, {0x01, 0x10, 0x02, 0x20}, {0xF4, 0x04, 0xF3, 0xF2}, {0, 0, 1, 1}},
  };
  const std::array<std::uint8_t, 4> bytes = {0x11, 0x22, 0x33, 0x44};
  for (std::uint32_t s = 0; s < 4; ++s) store.write_buffer_byte(0x2000 + s, bytes[s]);
  for (const Case& c : cases) {
    device(0, 0);
    sockets(4, {0, 1, 2, 3}, c.in_use);
    path.reset_masks();
    path.run_state = {};
    if (c.rejected >= 0) path.mask_out_socket(c.rejected);
    path.run_state.socket_mismatch = {1, 1, 1, 1};
    from_reset();
    card_rig.recorder.script_reads(data_port, c.reads);
    path.verify_sockets(0x2000);
    EXPECT_EQ(path.run_state.socket_mismatch, c.mismatch) << c.what;
    std::vector<std::uint8_t> selects;
    for (const Write& wr : card_rig.writes()) {
      if (wr.reg == 0xE2) selects.push_back(wr.value);
    }
    EXPECT_EQ(selects, c.selects) << c.what;
    // Every latch still taking part holds FFh before the reads.
    const std::vector<Write> writes = card_rig.writes();
    ASSERT_GE(writes.size(), 4U);
    EXPECT_EQ(std::vector<Write>(writes.begin() + 1, writes.begin() + 3),
              (std::vector<Write>{{0xE0, 0xFF}, {0xE4, 0xFF}}))
        << c.what;
  }
}

TEST_F(DataPathTest, ProgramPulseByClass) {
  struct Case {
    int device_class;
    int size_class;
    std::vector<Step> want;
  };
  const std::vector<Case> cases = {
      {0, 0, {w(0xE4, 0xFB), waited(u1ms), w(0xE4, 0xFF)}},
      {0, 1, {w(0xE4, 0xFB), waited(u1ms), w(0xE4, 0xFF)}},
      {0, 2, {w(0xE3, 0xFD), waited(u1ms), w(0xE3, 0xFF)}},
      // Size class 3 switches the programming voltage for each pulse.
      {0, 3, {w(0xEB, 0x08), w(0xE3, 0xFD), waited(u1ms), w(0xE3, 0xFF), w(0xEB, 0x00)}},
      {0, 4, {w(0xE3, 0xFD), waited(u1ms), w(0xE3, 0xFF)}},
      {1, 0, {w(0xE4, 0xFB), waited(u1ms), w(0xE4, 0xFF)}},
      {1, 3, {w(0xEB, 0x08), w(0xE4, 0xFB), waited(u1ms), w(0xE4, 0xFF), w(0xEB, 0x00)}},
      {2, 0, {w(0xEB, 0x08), w(0xE3, 0xFD), waited(u1ms), w(0xE3, 0xFF), w(0xEB, 0x00)}},
      {2,
       1,
       {w(0xE8, 0x40), w(0xE3, 0xFD), w(0xE4, 0xFE), waited(u1ms), w(0xE4, 0xFF), w(0xE3, 0xFF),
        w(0xE8, 0x00)}},
      {3, 0, {w(0xE4, 0xFB), waited(u1ms), w(0xE4, 0xFF)}},
      {3, 2, {w(0xE4, 0xFB), waited(u1ms), w(0xE4, 0xFF)}},
  };
  for (const Case& c : cases) {
    device(c.device_class, c.size_class, catalogue::kIntl);
    from_reset();
    path.program_pulse();
    EXPECT_EQ(steps(), c.want) << "class " << c.device_class << " size class " << c.size_class;
  }
}

TEST_F(DataPathTest, PulseWidthOfEachAlgorithm) {
  // The pulse width table in delay units; QUICK3 and QUICK4 wait not at all.
  const std::array<std::vector<std::uint64_t>, catalogue::kAlgorithmCount> want = {{
      {u1ms},    // 0
      {u1ms},    // INTL
      {u100us},  // QUICK
      {u1ms},    // INTR
      {u100us},  // FLASH
      {u1ms},    // 5
      {u500us},  // WSI1
      {u500us},  // NSCMOS
      {u1ms},    // WSI2
      {u200us},  // HITACHI
      {u500us},  // FUJITSU
      {u50us},   // QUICK1
      {u50us},   // QUICK2
      {},        // QUICK3
      {},        // QUICK4
  }};
  for (int a = 0; a < catalogue::kAlgorithmCount; ++a) {
    device(0, 0, a);
    from_reset();
    path.program_pulse();
    EXPECT_EQ(card_rig.waits(), want[static_cast<std::size_t>(a)]) << catalogue::algorithm_name(a);
    EXPECT_EQ(card_rig.writes(), (std::vector<Write>{{0xE4, 0xFB}, {0xE4, 0xFF}}))
        << catalogue::algorithm_name(a);
  }
}

TEST_F(DataPathTest, Overprogram) {
  struct Case {
    int algorithm;
    int device_class;
    int tries;
    int pulses;
    std::uint64_t width;  // delay units of each
  };
  const std::vector<Case> cases = {
      {catalogue::kIntl, 0, 3, 12, u1ms},
      {catalogue::kIntl, 0, 1, 4, u1ms},
      {catalogue::kIntl, 0, 50, 200, u1ms},
      {catalogue::kIntl, 3, 3, 0, 0},
      {catalogue::kQuick, 0, 3, 1, u100us},
      {catalogue::kFlash, 0, 3, 1, u100us},
      // No write cycle of the EEPROM class without a program setup.
      {catalogue::kFlash, 3, 3, 0, 0},
      {catalogue::kAlgorithmUnused, 0, 9, 1, u1ms},
      {catalogue::kWsi2, 1, 9, 1, u1ms},
      {catalogue::kQuick2, 0, 9, 1, u50us},
      {catalogue::kQuick2, 3, 9, 0, 0},
      // WSI1 gives one pulse of 1 ms, twice its own.
      {catalogue::kWsi1, 0, 3, 1, u1ms},
      {catalogue::kWsi1, 3, 3, 0, 0},
      {catalogue::kHitachi, 0, 2, 8, u200us},
      {catalogue::kQuick4, 3, 3, 0, 0},
      {catalogue::kQuick4, 0, 3, 12, 0},
  };
  for (const Case& c : cases) {
    device(c.device_class, 0, c.algorithm);
    from_reset();
    path.overprogram(c.tries);
    // Each pulse takes the program line (0xE4 bit 2) low and back.
    int lows = 0;
    for (const Write& wr : card_rig.writes()) lows += wr.reg == 0xE4 && (wr.value & 0x04) == 0 ? 1 : 0;
    const std::string what = std::string(catalogue::algorithm_name(c.algorithm)) + " class " +
                             std::to_string(c.device_class) + " tries " + std::to_string(c.tries);
    EXPECT_EQ(lows, c.pulses) << what;
    EXPECT_EQ(card_rig.writes().size(), 2U * static_cast<std::size_t>(c.pulses)) << what;
    const std::vector<std::uint64_t> widths(c.width == 0 ? 0U : static_cast<std::size_t>(c.pulses), c.width);
    EXPECT_EQ(card_rig.waits(), widths) << what;
  }
}

TEST_F(DataPathTest, WriteCommandGivesOneStrobe) {
  struct Case {
    const char* what;
    int data_groups;
    int rejected;  // -1: none
    std::uint8_t byte;
    std::vector<Step> want;
  };
  const std::vector<Case> cases = {
      {"one group",
       1,
       -1,
       0x40,
       {w(0xE2, 0xF4), w(0xE0, 0xF0), w(0xE4, 0x4F), w(0xE2, 0x04), w(0xE4, 0x4B), w(0xE4, 0x4F)}},
      // The chips share the strobe: one, however many groups.
      {"two groups",
       2,
       -1,
       0x40,
       {w(0xE2, 0xF4), w(0xE0, 0xF0), w(0xE4, 0x4F), w(0xE2, 0x04), w(0xE4, 0x4B), w(0xE4, 0x4F)}},
      {"four groups",
       4,
       -1,
       0xC0,
       {w(0xE2, 0xF4), w(0xE0, 0xF0), w(0xE4, 0xCF), w(0xE2, 0x04), w(0xE4, 0xCB), w(0xE4, 0xCF)}},
      {"four groups, socket 2 rejected",
       4,
       1,
       0x20,
       {w(0xE2, 0xD4), w(0xE0, 0xF0), w(0xE4, 0x2F), w(0xE2, 0x04), w(0xE4, 0x2B), w(0xE4, 0x2F)}},
  };
  for (const Case& c : cases) {
    device(catalogue::kEeprom, 0, catalogue::kFlash);
    sockets(c.data_groups, {0, 1, 2, 3});
    path.reset_masks();
    if (c.rejected >= 0) path.mask_out_socket(c.rejected);
    from_reset();
    path.write_command(c.byte);
    EXPECT_EQ(steps(), c.want) << c.what;
  }
}

TEST_F(DataPathTest, Commands) {
  const auto command = [](std::uint8_t byte) {
    return std::vector<Step>{w(0xE2, 0xF4),
                             w(0xE0, static_cast<std::uint8_t>(0xF0 | (byte & 0x0F))),
                             w(0xE4, static_cast<std::uint8_t>(byte | 0x0F)),
                             w(0xE2, 0x04),
                             w(0xE4, static_cast<std::uint8_t>(byte | 0x0B)),
                             w(0xE4, static_cast<std::uint8_t>(byte | 0x0F))};
  };
  const auto with_chip_enable = [&](std::uint8_t byte) {
    return joined({{w(0xE3, 0xFD)}, command(byte), {w(0xE3, 0xFF)}});
  };
  struct Case {
    const char* what;
    void (*run)(DataPath&);
    std::vector<Step> want;
  };
  const std::vector<Case> cases = {
      {"program setup", [](DataPath& d) { d.program_setup_command(); }, command(0x40)},
      {"program verify", [](DataPath& d) { d.program_verify_command(); }, command(0xC0)},
      {"erase", [](DataPath& d) { d.erase_command(false); }, with_chip_enable(0x20)},
      {"erase, second phase", [](DataPath& d) { d.erase_command(true); }, with_chip_enable(0x30)},
      {"erase verify", [](DataPath& d) { d.erase_verify_command(); }, with_chip_enable(0xA0)},
  };
  for (const Case& c : cases) {
    device(catalogue::kEeprom, 0, catalogue::kFlash);
    sockets(1, {0, 0, 0, 0});
    from_reset();
    c.run(path);
    EXPECT_EQ(steps(), c.want) << c.what;
  }
}

TEST_F(DataPathTest, EraseVerifySockets) {
  device(catalogue::kEeprom, 0, catalogue::kFlash);
  sockets(2, {0, 1, 0, 1}, 2);
  path.reset_masks();
  path.run_state.socket_mismatch = {1, 0, 1, 1};
  card_rig.recorder.script_reads(data_port, {0xFF, 0xFF, 0xFF, 0x7F});
  path.erase_verify_sockets();
  EXPECT_EQ(path.run_state.socket_mismatch, (std::array<std::uint8_t, 4>{0, 1, 1, 1}));
  const auto socket_read = [](std::uint8_t select, std::uint8_t high) {
    return std::vector<Step>{w(0xE3, 0xFD), w(0xE2, select), w(0xE3, 0xF5), r(0xE0, 0xFF),
                             r(0xE4, high), w(0xE3, 0xFD),   w(0xE3, 0xFF)};
  };
  const std::vector<Step> want = joined({{w(0xE2, 0xF4), w(0xE0, 0xFF), w(0xE4, 0xFF), w(0xE2, 0x04)},
                                         socket_read(0xF3, 0xFF),
                                         socket_read(0xF2, 0x7F)});
  EXPECT_EQ(steps(), want);
}

TEST_F(DataPathTest, EveryWriteIsFollowedBySettling) {
  store.write_buffer_byte(0x40, 0x5A);
  const std::vector<std::pair<int, int>> devices = {{0, 0}, {0, 2}, {0, 3}, {1, 0},
                                                    {2, 0}, {2, 1}, {3, 0}, {3, 3}};
  for (const auto& [device_class, size_class] : devices) {
    device(device_class, size_class, catalogue::kIntl);
    sockets(4, {0, 1, 2, 3});
    path.reset_masks();
    path.run_state = {};
    from_reset();
    // One address of a Program run, then an Erase's steps and a rejection.
    path.latch_address(0xFEDCB);
    path.load_socket_data(0x40);
    path.program_pulse();
    path.verify_sockets(0x40);
    path.load_socket_data(0x40);
    path.overprogram(1);
    (void)path.read_socket_data(1);
    path.program_setup_command();
    path.program_verify_command();
    path.erase_command(true);
    path.erase_verify_command();
    path.erase_verify_sockets();
    (void)path.read_flash_ids();
    path.mask_out_socket(3);
    EXPECT_TRUE(card_rig.every_write_settled()) << "class " << device_class << " size class " << size_class;
    EXPECT_GT(card_rig.settles(), 100) << "class " << device_class << " size class " << size_class;
  }
}

}  // namespace
}  // namespace kordex::hw
