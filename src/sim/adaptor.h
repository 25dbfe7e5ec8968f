// The adaptor between the card's socket-line registers and a 32-pin chip:
// which register bit reaches which pin depends on the chip's class and size
// class, as the adaptor is wired for it. Also the supply and programming
// voltage switches that feed a chip of each kind.
//
// This is the card's side of the wiring only: a chip of one class driven as
// if it were of another sees the lines the adaptor gives it, whatever the
// program meant by them.
#pragma once

#include <array>
#include <cstdint>

namespace kordex::sim {

// The values last written to the socket-line registers 0xE0, 0xE1, 0xE3 and
// 0xE4 (0xE2 is the socket select, handled by the card).
struct SocketLines {
  std::uint8_t e0 = 0xFF;
  std::uint8_t e1 = 0xFF;
  std::uint8_t e3 = 0xFF;
  std::uint8_t e4 = 0xFF;
  friend bool operator==(const SocketLines&, const SocketLines&) = default;
};

// The chip's inputs as the adaptor drives them; the controls are true when
// asserted (the lines are active low).
struct ChipPins {
  // The address lines the adaptor wires for the chip. PAGE MODE parts get
  // A0 to A13 here; their higher lines come from the page byte.
  std::uint32_t address = 0;
  bool chip_enable = false;
  bool output_enable = false;
  // The program line, or the write strobe of the EEPROM class.
  bool program = false;
  // PAGE MODE parts: the page strobe.
  bool page_strobe = false;
  friend bool operator==(const ChipPins&, const ChipPins&) = default;
};

[[nodiscard]] ChipPins decode_pins(int device_class, int size_class, const SocketLines& lines);

// The same pins packed in one word, the form the card gives its chips: the
// address lines A0 to A19 in bits 0 to 19, then the controls, 1 when
// asserted.
namespace pin {
inline constexpr std::uint32_t address = 0x000FFFFF;
inline constexpr std::uint32_t chip_enable = 1U << 20;
inline constexpr std::uint32_t output_enable = 1U << 21;
inline constexpr std::uint32_t program = 1U << 22;
inline constexpr std::uint32_t page_strobe = 1U << 23;
inline constexpr std::uint32_t all = address | chip_enable | output_enable | program | page_strobe;
}  // namespace pin

[[nodiscard]] std::uint32_t pack(const ChipPins& pins);

// decode_pins for one kind of chip as a table per socket-line register, so
// that the card decodes a register write with four lookups. Every pin the
// adaptor wires follows one register bit, its inverse or nothing, so the
// packed pins of any lines are the exclusive or of one entry per register,
// each entry what its value changes from all lines at 0. The one pin that
// needs two lines at once, the program line of PAGE MODE size class 1 parts
// (chip enable and page strobe), is formed after the lookups.
class PinDecoder {
 public:
  PinDecoder() = default;
  PinDecoder(int device_class, int size_class);

  // The bits of 0xE0, 0xE1, 0xE3 and 0xE4 that reach a control pin: a
  // write that changes none of them changes only address lines and data.
  [[nodiscard]] const SocketLines& control_lines() const { return control_lines_; }

  [[nodiscard]] std::uint32_t pins(const SocketLines& lines) const {
    std::uint32_t p = e0_[lines.e0] ^ e1_[lines.e1] ^ e3_[lines.e3] ^ e4_[lines.e4];
    if (strobed_program_ && (p & both_for_program) == both_for_program) p |= pin::program;
    return p;
  }

 private:
  static constexpr std::uint32_t both_for_program = pin::chip_enable | pin::page_strobe;
  using Table = std::array<std::uint32_t, 256>;
  Table e0_{};
  Table e1_{};
  Table e3_{};
  Table e4_{};
  bool strobed_program_ = false;
  SocketLines control_lines_{0, 0, 0, 0};
};

// Masks of the register bits that must all be 1 for a chip's supply (0xED
// and 0xEE) and for its programming voltage (0xE8 and 0xEB).
struct SwitchRule {
  std::uint8_t ed = 0;
  std::uint8_t ee = 0;
  std::uint8_t e8 = 0;
  std::uint8_t eb = 0;
};

[[nodiscard]] SwitchRule switch_rule(int device_class, int size_class);

// What the switches give a chip of one kind.
struct SocketPower {
  bool supply = false;
  // The programming voltage reaches the chip: its switches on while it is
  // powered.
  bool vpp = false;
  // Some programming-voltage switch of the chip's is on, powered or not.
  bool vpp_switched = false;
};

// The switch registers 0xE8, 0xEB, 0xED and 0xEE as they reach a chip of
// `rule`.
[[nodiscard]] inline SocketPower socket_power(const SwitchRule& rule, std::uint8_t e8, std::uint8_t eb,
                                              std::uint8_t ed, std::uint8_t ee) {
  const bool supply = (ed & rule.ed) == rule.ed && (ee & rule.ee) == rule.ee;
  const bool switches_on = (rule.e8 | rule.eb) != 0 && (e8 & rule.e8) == rule.e8 && (eb & rule.eb) == rule.eb;
  return {
      .supply = supply, .vpp = supply && switches_on, .vpp_switched = ((e8 & rule.e8) | (eb & rule.eb)) != 0};
}

}  // namespace kordex::sim
