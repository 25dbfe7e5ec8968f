// The adaptor between the card's socket-line registers and a 32-pin chip:
// which register bit reaches which pin depends on the chip's class and size
// class, as the adaptor is wired for it. Also the supply and programming
// voltage switches that feed a chip of each kind.
//
// This is the card's side of the wiring only: a chip of one class driven as
// if it were of another sees the lines the adaptor gives it, whatever the
// program meant by them.
#pragma once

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

// Masks of the register bits that must all be 1 for a chip's supply (0xED
// and 0xEE) and for its programming voltage (0xE8 and 0xEB).
struct SwitchRule {
  std::uint8_t ed = 0;
  std::uint8_t ee = 0;
  std::uint8_t e8 = 0;
  std::uint8_t eb = 0;
};

[[nodiscard]] SwitchRule switch_rule(int device_class, int size_class);

}  // namespace kordex::sim
