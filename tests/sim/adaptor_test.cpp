// The adaptor's wiring, driven through the card's two ports alone: for one
// device of every class and size class, which register bit reaches each
// address line, chip enable, output enable and program line of the chips,
// and which switches give them their supply and programming voltage. The
// table is the card's socket-line table and register map; the chips show
// what reached them by the cell they read out and the pulse they take.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/tick_source.h"
#include "sim/sim_card.h"

namespace kordex::sim {
namespace {

constexpr std::uint16_t base = 0x2E0;
constexpr std::array<std::uint8_t, 4> socket_line_registers = {0xE0, 0xE1, 0xE3, 0xE4};

// A socket-line bit: register 0xE0, 0xE1, 0xE3 or 0xE4 and bit 0 to 7.
struct Line {
  std::uint8_t reg = 0;
  unsigned bit = 0;
  friend bool operator<(const Line& a, const Line& b) {
    return std::pair(a.reg, a.bit) < std::pair(b.reg, b.bit);
  }
};

// 0xE1 carries A0 to A7 in reverse order; A8 to A13 sit in the same bits
// for every class.
std::vector<Line> low_lines() {
  std::vector<Line> lines;
  for (unsigned n = 0; n < 8; ++n) lines.push_back({0xE1, 7 - n});
  for (const Line& l :
       {Line{0xE3, 6}, Line{0xE3, 5}, Line{0xE3, 2}, Line{0xE3, 4}, Line{0xE0, 7}, Line{0xE3, 7}})
    lines.push_back(l);
  return lines;
}

std::vector<Line> with(std::vector<Line> lines, const std::vector<Line>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// A14, A15 and A16 of BYTE WIDE and EEPROM parts, and A17.
const std::vector<Line> byte_wide_to_a16 = {{0xE4, 0}, {0xE0, 6}, {0xE0, 5}};
const std::vector<Line> byte_wide_to_a17 = with(byte_wide_to_a16, {{0xE4, 1}});

struct Wiring {
  const char* what;
  int manufacturer;
  int device;
  // A0 upward, as far as the part has direct address lines.
  std::vector<Line> address;
  // A14 upward that come from the page byte on D0 to D2 (PAGE MODE).
  unsigned page_lines;
  std::optional<Line> chip_enable;  // none: always enabled
  Line output_enable;
  // All low together make a program pulse.
  std::vector<Line> program;
  std::optional<Line> page_strobe;
  // The switches that supply the chip (0xED, 0xEE) and apply its
  // programming voltage (0xE8, 0xEB).
  std::uint8_t ed;
  std::uint8_t ee;
  std::uint8_t e8;
  std::uint8_t eb;

  // Parts whose chip enable is also their program line.
  [[nodiscard]] bool enabled_by_pulse() const {
    return chip_enable && std::set<Line>(program.begin(), program.end()).contains(*chip_enable);
  }
};

const Line e3_bit1{0xE3, 1};
const Line e3_bit3{0xE3, 3};
const Line e4_bit0{0xE4, 0};
const Line e4_bit2{0xE4, 2};

const std::vector<Wiring> wirings = {
    {"27010/C010: BYTE WIDE, size class 0",
     0,
     0,
     with(low_lines(), byte_wide_to_a16),
     0,
     e3_bit1,
     e3_bit3,
     {e4_bit2},
     std::nullopt,
     0x02,
     0x50,
     0x10,
     0x00},
    {"27C020: BYTE WIDE, size class 1",
     0,
     5,
     with(low_lines(), byte_wide_to_a17),
     0,
     e3_bit1,
     e3_bit3,
     {e4_bit2},
     std::nullopt,
     0x02,
     0x50,
     0x10,
     0x00},
    {"27C040: BYTE WIDE, size class 2",
     0,
     6,
     with(low_lines(), with(byte_wide_to_a17, {{0xE4, 2}})),
     0,
     std::nullopt,
     e3_bit3,
     {e3_bit1},
     std::nullopt,
     0x02,
     0x50,
     0x10,
     0x00},
    {"27C080: BYTE WIDE, size class 3",
     0,
     7,
     with(low_lines(), with(byte_wide_to_a17, {{0xE4, 2}, {0xE0, 4}})),
     0,
     e3_bit1,
     e3_bit3,
     {e3_bit1},
     std::nullopt,
     0x02,
     0x40,
     0x00,
     0x08},
    {"MBM27C4001: BYTE WIDE, size class 4",
     4,
     2,
     with(low_lines(), with(byte_wide_to_a17, {{0xE4, 2}})),
     0,
     e3_bit1,
     e3_bit3,
     {e3_bit1},
     std::nullopt,
     0x02,
     0x50,
     0x10,
     0x00},
    {"27301: MASK PINOUT, size class 0",
     0,
     3,
     with(low_lines(), {{0xE4, 0}, {0xE0, 6}, {0xE3, 3}}),
     0,
     e3_bit1,
     {0xE0, 5},
     {e4_bit2},
     std::nullopt,
     0x06,
     0x50,
     0x10,
     0x00},
    {"27513/C513: PAGE MODE, size class 0",
     0,
     8,
     low_lines(),
     2,
     e3_bit1,
     e3_bit3,
     {e3_bit1},
     e4_bit0,
     0x04,
     0x40,
     0x10,
     0x08},
    {"27011/C011: PAGE MODE, size class 1",
     0,
     9,
     low_lines(),
     3,
     e3_bit1,
     e3_bit3,
     {e3_bit1, e4_bit0},
     e4_bit0,
     0x04,
     0x48,
     0x50,
     0x00},
    {"28F010: EEPROM, size class 0",
     1,
     7,
     with(low_lines(), byte_wide_to_a16),
     0,
     e3_bit1,
     e3_bit3,
     {e4_bit2},
     std::nullopt,
     0x02,
     0x50,
     0x10,
     0x00},
};

// The card's ports, and the socket lines as last written.
class Card {
 public:
  explicit Card(SimCard& sim) : sim_(sim) {}

  void write(std::uint8_t reg, std::uint8_t value) {
    sim_.out8(base, reg);
    sim_.out8(base + 2, value);
    if (reg >= 0xE0 && reg <= 0xE4) lines_[reg - 0xE0U] = value;
  }
  std::uint8_t read(std::uint8_t reg) {
    sim_.out8(base, reg);
    return sim_.in8(base + 2);
  }
  // One line to 1 or 0, written at once.
  void set(const Line& line, bool high) {
    std::uint8_t value = lines_[line.reg - 0xE0U];
    value = static_cast<std::uint8_t>(high ? value | 1U << line.bit : value & ~(1U << line.bit));
    write(line.reg, value);
  }
  // Every socket line from `lines` (0xE0, 0xE1, 0xE3, 0xE4).
  void set_all(const std::array<std::uint8_t, 5>& lines) {
    for (const std::uint8_t reg : socket_line_registers) write(reg, lines[reg - 0xE0U]);
  }
  // The byte on socket s's data pins, the latches not driving.
  std::uint8_t data_pins(int s) {
    write(0xE2, static_cast<std::uint8_t>(0xF3 - s));
    return static_cast<std::uint8_t>((read(0xE0) & 0x0F) | (read(0xE4) & 0xF0));
  }
  // `bytes[s]` into socket s's latch (its enable, 0xE2 bit 4 + s), then the
  // latches drive.
  void load_latches(const std::array<std::uint8_t, 4>& bytes) {
    for (int s = 0; s < socket_count; ++s) {
      write(0xE2, static_cast<std::uint8_t>(0x10U << s | 0x04U));
      put_data(bytes[static_cast<std::size_t>(s)]);
    }
    write(0xE2, 0x04);
  }
  // D0-D3 in 0xE0 bits 0-3, D4-D7 in 0xE4 bits 4-7.
  void put_data(std::uint8_t byte) {
    write(0xE0, static_cast<std::uint8_t>((lines_[0] & 0xF0) | (byte & 0x0F)));
    write(0xE4, static_cast<std::uint8_t>((lines_[4] & 0x0F) | (byte & 0xF0)));
  }
  [[nodiscard]] const std::array<std::uint8_t, 5>& lines() const { return lines_; }

 private:
  SimCard& sim_;
  std::array<std::uint8_t, 5> lines_{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

std::array<std::uint8_t, 5> with_line(std::array<std::uint8_t, 5> lines, const Line& line, bool high) {
  std::uint8_t& value = lines[line.reg - 0xE0U];
  value = static_cast<std::uint8_t>(high ? value | 1U << line.bit : value & ~(1U << line.bit));
  return lines;
}

// Every listed address line 0, the controls as given (true: asserted, low),
// every other bit 1.
std::array<std::uint8_t, 5> lines_for(const Wiring& w, bool enabled, bool outputs, bool programming) {
  std::array<std::uint8_t, 5> lines{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const Line& a : w.address) lines = with_line(lines, a, false);
  for (const Line& p : w.program) lines = with_line(lines, p, !programming);
  if (w.chip_enable) lines = with_line(lines, *w.chip_enable, !enabled);
  return with_line(lines, w.output_enable, !outputs);
}

// A distinct byte for each socket and address line (lines.size() for the
// cell at address 0).
std::uint8_t marker(int s, std::size_t line) {
  return static_cast<std::uint8_t>(static_cast<std::size_t>(s) * 0x20 + line + 1);
}

TEST(Adaptor, EachAddressLineAndControlReachesItsPin) {
  catalogue::DeviceCatalogue cat;
  for (const Wiring& w : wirings) {
    SCOPED_TRACE(w.what);
    host::VirtualTickSource ticks;
    SimCard sim(ticks);
    const catalogue::DeviceEntry& device = cat.device(w.manufacturer, w.device);
    const std::size_t lines = w.address.size() + w.page_lines;
    ASSERT_EQ(1U << lines, device.size);
    for (int s = 0; s < socket_count; ++s) {
      sim.insert(s, &device);
      std::span<std::uint8_t> cells = sim.chip(s)->contents();
      for (std::size_t n = 0; n < lines; ++n) cells[std::size_t{1} << n] = marker(s, n);
      cells[0] = marker(s, lines);
    }
    Card card(sim);
    card.write(0xED, w.ed);
    card.write(0xEE, w.ee);
    const std::array<std::uint8_t, 5> reading = lines_for(w, true, true, false);
    card.set_all(reading);
    for (int s = 0; s < socket_count; ++s) EXPECT_EQ(card.data_pins(s), marker(s, lines)) << "socket " << s;

    // One line at 1: the cell of that address.
    for (std::size_t n = 0; n < w.address.size(); ++n) {
      card.set_all(with_line(reading, w.address[n], true));
      for (int s = 0; s < socket_count; ++s)
        EXPECT_EQ(card.data_pins(s), marker(s, n)) << "A" << n << ", socket " << s;
    }
    // A14 upward from the page byte, which every latch drives while the
    // page strobe goes low and high again.
    auto latch_page = [&](std::uint8_t page) {
      card.set_all(reading);
      card.write(0xE2, 0xF4);
      card.put_data(page);
      card.write(0xE2, 0x04);
      card.set(*w.page_strobe, false);
      card.set(*w.page_strobe, true);
    };
    for (unsigned p = 0; p < w.page_lines; ++p) {
      latch_page(static_cast<std::uint8_t>(1U << p));
      card.set_all(reading);
      const std::size_t n = w.address.size() + p;
      for (int s = 0; s < socket_count; ++s)
        EXPECT_EQ(card.data_pins(s), marker(s, n)) << "A" << n << ", socket " << s;
    }
    if (w.page_lines > 0) latch_page(0x00);
    // Every other bit leaves the chips as they were: the data lines do not
    // reach the pins while the latches do not drive, and the bits no line
    // uses reach nothing.
    std::set<Line> used(w.address.begin(), w.address.end());
    used.insert(w.program.begin(), w.program.end());
    used.insert(w.output_enable);
    if (w.chip_enable) used.insert(*w.chip_enable);
    if (w.page_strobe) used.insert(*w.page_strobe);
    for (const std::uint8_t reg : socket_line_registers) {
      for (unsigned bit = 0; bit < 8; ++bit) {
        const Line l{reg, bit};
        if (used.contains(l)) continue;
        card.set_all(with_line(reading, l, false));
        EXPECT_EQ(card.data_pins(0), marker(0, lines)) << std::hex << int{reg} << " bit " << bit;
      }
    }
    // The chip enable (where the part has one) and the output enable.
    if (w.chip_enable) {
      card.set_all(lines_for(w, false, true, false));
      EXPECT_EQ(card.data_pins(1), 0xFF) << "chip enable off";
    }
    card.set_all(lines_for(w, true, false, false));
    EXPECT_EQ(card.data_pins(1), 0xFF) << "output enable off";
    EXPECT_TRUE(sim.violations().empty());
  }
}

TEST(Adaptor, ProgramLinesGiveOnePulseWithEachSocketsLatch) {
  catalogue::DeviceCatalogue cat;
  const std::array<std::uint8_t, 4> bytes = {0x12, 0x34, 0x56, 0x78};
  for (const Wiring& w : wirings) {
    SCOPED_TRACE(w.what);
    host::VirtualTickSource ticks;
    SimCard sim(ticks);
    const catalogue::DeviceEntry& device = cat.device(w.manufacturer, w.device);
    for (int s = 0; s < socket_count; ++s) sim.insert(s, &device);
    Card card(sim);
    // The levels of 12 V and 5.0 V (codes 78h and 7Dh, offsets 6 and 15),
    // the lines at address 0 with the outputs off, then the switches.
    card.write(0xE5, 0x78 + 6);
    card.write(0xE7, 0x7D + 15);
    card.set_all(lines_for(w, !w.enabled_by_pulse(), false, false));
    card.write(0xED, w.ed);
    card.write(0xEE, w.ee);
    card.write(0xE8, w.e8);
    card.write(0xEB, w.eb);
    for (int s = 0; s < socket_count; ++s) {
      EXPECT_TRUE(sim.powered(s));
      EXPECT_TRUE(sim.vpp_applied(s));
    }
    // Where a pulse takes two lines, one alone is none.
    if (w.program.size() > 1) {
      card.load_latches(bytes);
      for (const Line& p : w.program) {
        card.set(p, false);
        card.set(p, true);
      }
      EXPECT_EQ(sim.pulse_count(), 0U);
    }
    auto pulse = [&](const std::array<std::uint8_t, 4>& latches) {
      card.load_latches(latches);
      for (const Line& p : w.program) card.set(p, false);
      for (auto p = w.program.rbegin(); p != w.program.rend(); ++p) card.set(*p, true);
    };
    // A flash part takes the program setup command with the first write.
    if (device.device_class == catalogue::kEeprom) pulse({0x40, 0x40, 0x40, 0x40});
    pulse(bytes);
    ASSERT_EQ(sim.pulses().size(), 4U);
    for (const PulseRecord& p : sim.pulses()) {
      const auto s = static_cast<std::size_t>(p.socket);
      EXPECT_EQ(p.address, 0U);
      EXPECT_EQ(p.data, bytes[s]);
      EXPECT_EQ(sim.chip(p.socket)->contents()[0], bytes[s]);
    }
    card.write(0xE8, 0);
    card.write(0xEB, 0);
    card.write(0xED, 0);
    card.write(0xEE, 0);
    sim.check_at_exit();
    EXPECT_TRUE(sim.violations().empty());
  }
}

TEST(Adaptor, EachSwitchOfAChipIsNeeded) {
  catalogue::DeviceCatalogue cat;
  for (const Wiring& w : wirings) {
    SCOPED_TRACE(w.what);
    host::VirtualTickSource ticks;
    SimCard sim(ticks);
    sim.insert(0, &cat.device(w.manufacturer, w.device));
    Card card(sim);
    auto apply = [&](std::uint8_t ed, std::uint8_t ee, std::uint8_t e8, std::uint8_t eb) {
      card.write(0xED, ed);
      card.write(0xEE, ee);
      card.write(0xE8, e8);
      card.write(0xEB, eb);
      return std::pair{sim.powered(0), sim.vpp_applied(0)};
    };
    EXPECT_EQ(apply(w.ed, w.ee, w.e8, w.eb), std::pair(true, true));
    // Every other switch on as well changes nothing.
    EXPECT_EQ(apply(0xFF, 0xFF, 0xFF, 0xFF), std::pair(true, true));
    for (unsigned bit = 0; bit < 8; ++bit) {
      const auto off = static_cast<std::uint8_t>(~(1U << bit));
      SCOPED_TRACE("bit " + std::to_string(bit) + " off");
      if ((w.ed >> bit & 1U) != 0) {
        EXPECT_EQ(apply(w.ed & off, w.ee, w.e8, w.eb), std::pair(false, false));
      }
      if ((w.ee >> bit & 1U) != 0) {
        EXPECT_EQ(apply(w.ed, w.ee & off, w.e8, w.eb), std::pair(false, false));
      }
      if ((w.e8 >> bit & 1U) != 0) {
        EXPECT_EQ(apply(w.ed, w.ee, w.e8 & off, w.eb), std::pair(true, false));
      }
      if ((w.eb >> bit & 1U) != 0) {
        EXPECT_EQ(apply(w.ed, w.ee, w.e8, w.eb & off), std::pair(true, false));
      }
    }
    apply(0, 0, 0, 0);
  }
}

}  // namespace
}  // namespace kordex::sim
