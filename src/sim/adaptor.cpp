#include "sim/adaptor.h"

#include <array>

#include "catalogue/catalogue.h"

namespace kordex::sim {

namespace {

constexpr std::uint32_t bit(std::uint8_t value, unsigned n) { return (value >> n) & 1U; }

// 0xE1 carries A0 to A7 in reverse order: bit 7 is A0, bit 0 is A7.
constexpr std::array<std::uint8_t, 256> reversed_bytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1U) << (7 - b);
    table[v] = static_cast<std::uint8_t>(r);
  }
  return table;
}();

// Switch bits: the supply switches 0xED bits 1 and 2, 0xEE bits 3, 4 and 6;
// the steady programming-voltage switch 0xE8 bit 4 and the pulse switches
// 0xE8 bit 6 and 0xEB bit 3.
constexpr std::uint8_t ed_supply_a = 0x02;
constexpr std::uint8_t ed_supply_b = 0x04;
constexpr std::uint8_t ee_supply_page = 0x08;
constexpr std::uint8_t ee_supply_low = 0x10;
constexpr std::uint8_t ee_supply_common = 0x40;
constexpr std::uint8_t e8_vpp_steady = 0x10;
constexpr std::uint8_t e8_vpp_pulse = 0x40;
constexpr std::uint8_t eb_vpp_pulse = 0x08;

}  // namespace

ChipPins decode_pins(int device_class, int size_class, const SocketLines& l) {
  ChipPins p;
  // The lines every class shares: A0-A7 in 0xE1, A8 0xE3 bit 6, A9 bit 5,
  // A10 bit 2, A11 bit 4, A13 bit 7, A12 0xE0 bit 7.
  std::uint32_t a = reversed_bytes[l.e1];
  a |= bit(l.e3, 6) << 8 | bit(l.e3, 5) << 9 | bit(l.e3, 2) << 10 | bit(l.e3, 4) << 11 | bit(l.e0, 7) << 12 |
       bit(l.e3, 7) << 13;
  const bool e3_bit1_low = bit(l.e3, 1) == 0;
  switch (device_class) {
    case catalogue::kByteWide:
    case catalogue::kEeprom:
      // A14 0xE4 bit 0, A15 0xE0 bit 6, A16 0xE0 bit 5, A17 0xE4 bit 1; A18
      // in 0xE4 bit 2 from size class 2, A19 in 0xE0 bit 4 in size class 3.
      a |= bit(l.e4, 0) << 14 | bit(l.e0, 6) << 15 | bit(l.e0, 5) << 16 | bit(l.e4, 1) << 17;
      if (size_class >= 2) a |= bit(l.e4, 2) << 18;
      if (size_class == 3) a |= bit(l.e0, 4) << 19;
      p.output_enable = bit(l.e3, 3) == 0;
      if (device_class == catalogue::kEeprom || size_class <= 1) {
        // Chip enable 0xE3 bit 1; program line (write strobe) 0xE4 bit 2.
        p.chip_enable = e3_bit1_low;
        p.program = bit(l.e4, 2) == 0;
      } else if (size_class == 2) {
        // 4 Mbit parts: 0xE3 bit 1 is the program line, and the chip
        // enable is wired active, so they read with the output enable alone.
        p.chip_enable = true;
        p.program = e3_bit1_low;
      } else {
        // 0xE3 bit 1 is chip enable and program line at once.
        p.chip_enable = e3_bit1_low;
        p.program = e3_bit1_low;
      }
      break;
    case catalogue::kMaskPinout:
      // A14 0xE4 bit 0, A15 0xE0 bit 6, A16 0xE3 bit 3; output enable 0xE0
      // bit 5, chip enable 0xE3 bit 1, program line 0xE4 bit 2.
      a |= bit(l.e4, 0) << 14 | bit(l.e0, 6) << 15 | bit(l.e3, 3) << 16;
      p.output_enable = bit(l.e0, 5) == 0;
      p.chip_enable = e3_bit1_low;
      p.program = bit(l.e4, 2) == 0;
      break;
    case catalogue::kPageMode:
      // Chip enable and program line 0xE3 bit 1, output enable bit 3, page
      // strobe 0xE4 bit 0, which in size class 1 is also the program line.
      p.chip_enable = e3_bit1_low;
      p.output_enable = bit(l.e3, 3) == 0;
      p.page_strobe = bit(l.e4, 0) == 0;
      p.program = size_class == 1 ? e3_bit1_low && p.page_strobe : e3_bit1_low;
      break;
    default:
      break;
  }
  p.address = a;
  return p;
}

std::uint32_t pack(const ChipPins& p) {
  return (p.address & pin::address) | (p.chip_enable ? pin::chip_enable : 0U) |
         (p.output_enable ? pin::output_enable : 0U) | (p.program ? pin::program : 0U) |
         (p.page_strobe ? pin::page_strobe : 0U);
}

PinDecoder::PinDecoder(int device_class, int size_class)
    : strobed_program_(device_class == catalogue::kPageMode && size_class == 1) {
  // Each pin is a register bit, its inverse (the active-low controls) or a
  // constant: the pins of all lines at 0, and for each register what its
  // value changes from there. The program line formed of two lines is left
  // out of the tables.
  const std::uint32_t keep = strobed_program_ ? ~pin::program : ~0U;
  auto packed = [&](const SocketLines& lines) {
    return pack(decode_pins(device_class, size_class, lines)) & keep;
  };
  const SocketLines zero{0, 0, 0, 0};
  const std::uint32_t at_zero = packed(zero);
  for (unsigned v = 0; v < 256; ++v) {
    const auto value = static_cast<std::uint8_t>(v);
    e0_[v] = packed({value, 0, 0, 0});  // the pins at zero included once, here
    e1_[v] = packed({0, value, 0, 0}) ^ at_zero;
    e3_[v] = packed({0, 0, value, 0}) ^ at_zero;
    e4_[v] = packed({0, 0, 0, value}) ^ at_zero;
  }
  constexpr std::uint32_t controls = pin::all & ~pin::address;
  auto control_bits = [](const Table& table) {
    std::uint8_t bits = 0;
    for (unsigned b = 0; b < 8; ++b) {
      if (((table[1U << b] ^ table[0]) & controls) != 0) bits = static_cast<std::uint8_t>(bits | 1U << b);
    }
    return bits;
  };
  control_lines_ = {control_bits(e0_), control_bits(e1_), control_bits(e3_), control_bits(e4_)};
}

SwitchRule switch_rule(int device_class, int size_class) {
  SwitchRule r;
  switch (device_class) {
    case catalogue::kByteWide:
    case catalogue::kMaskPinout:
    case catalogue::kEeprom:
      r.ed = device_class == catalogue::kMaskPinout ? std::uint8_t{ed_supply_a | ed_supply_b} : ed_supply_a;
      r.ee = size_class == 3 ? ee_supply_common : std::uint8_t{ee_supply_low | ee_supply_common};
      // 8 Mbit parts take their programming voltage through the pulse switch
      // only; the others through the steady one.
      if (size_class == 3) {
        r.eb = eb_vpp_pulse;
      } else {
        r.e8 = e8_vpp_steady;
      }
      break;
    case catalogue::kPageMode:
      // The pulse switch feeds the chip from the steady one: both are on
      // while a PAGE MODE part programs.
      if (size_class == 0) {
        r.ed = ed_supply_b;
        r.e8 = e8_vpp_steady;
        r.eb = eb_vpp_pulse;
      } else if (size_class == 1) {
        r.ed = ed_supply_b;
        r.ee = ee_supply_page;
        r.e8 = std::uint8_t{e8_vpp_steady | e8_vpp_pulse};
      }
      r.ee = static_cast<std::uint8_t>(r.ee | ee_supply_common);
      break;
    default:
      break;
  }
  return r;
}

}  // namespace kordex::sim
