// The card's register protocol: register select at the base port, values at
// base + 2; the shadow copies of the registers that cannot be read back; the
// reset, the level and switch operations, the control lines, the power
// sequences and the variant probe. Every access to the card goes through
// here (and through the data path built on it).
#pragma once

#include <array>
#include <cstdint>

#include "host/port_bus.h"
#include "job/delays.h"
#include "job/setup_state.h"

namespace kordex::hw {

inline constexpr std::uint8_t first_register = 0xE0;
inline constexpr std::uint8_t last_register = 0xF7;

// The two ports, as the I/O base in the setup gives them.
struct ProgrammerPort {
  std::uint16_t base = 0x2E0;  // register select, write only
  std::uint16_t data = 0x2E2;  // the selected register's value
};

// One byte per register 0xE0 to 0xF7. The level registers 0xE5 to 0xE7 are
// kept only as reset_card left them (the level operations do not remember
// what they write).
struct ShadowRegisters {
  std::array<std::uint8_t, last_register - first_register + 1> value{};
  std::uint8_t& operator[](std::uint8_t reg) { return value[static_cast<std::size_t>(reg - first_register)]; }
  std::uint8_t operator[](std::uint8_t reg) const {
    return value[static_cast<std::size_t>(reg - first_register)];
  }
};

class Card {
 public:
  // Whether a write is followed by the bus settling pause. The data path's
  // writes are; the card operations on their own are not.
  enum class Pause : std::uint8_t { none, settle };

  Card(job::SetupState& setup, host::PortBus& bus, job::Delays& delays)
      : setup_(setup), bus_(bus), delays_(delays) {}

  ShadowRegisters shadow;
  int card_variant = 0;

  // The ports of the I/O base in the setup: a change of the base moves them
  // at once.
  [[nodiscard]] ProgrammerPort port() const { return {setup_.io_base.base(), setup_.io_base.data()}; }

  // Port primitives.
  void select_register(std::uint8_t number) { bus_.out8(setup_.io_base.base(), number); }
  void write_register(std::uint16_t value) {
    bus_.out8(setup_.io_base.data(), static_cast<std::uint8_t>(value & 0xFF));
  }
  [[nodiscard]] std::uint16_t read_register() { return bus_.in8(setup_.io_base.data()); }
  // Selects `reg` and writes its shadow copy.
  void write_shadow(std::uint8_t reg) {
    select_register(reg);
    write_register(shadow[reg]);
  }
  // The data path's form: the same write followed by the bus settling pause.
  void write_shadow_settled(std::uint8_t reg) {
    write_shadow(reg);
    bus_.settle();
  }

  void reset_card();
  void set_vpp_level(int code);
  void set_vcc_level(int code);
  void power_on();
  void power_off();
  void vpp_switch_on();
  void vpp_switch_off();
  void pulse_vpp_on(Pause pause = Pause::none);
  void pulse_vpp_off(Pause pause = Pause::none);
  void chip_enable_on(Pause pause = Pause::none);
  void chip_enable_off(Pause pause = Pause::none);
  void output_enable_on();
  void output_enable_off();
  void write_strobe_low(Pause pause = Pause::none);
  void write_strobe_high(Pause pause = Pause::none);
  void select_sockets(std::uint8_t value, Pause pause = Pause::none);
  void pass_lamp_on();
  void pass_lamp_off();
  void detect_card_variant();
  [[nodiscard]] static int pac_fault() { return 0; }
  [[nodiscard]] static int over_current() { return 0; }

  // The power sequences the device operations call.
  void power_up_for_writing();
  void power_down_after_writing();
  void power_up_for_reading();
  void power_down_after_reading();

  [[nodiscard]] host::PortBus& bus() { return bus_; }
  [[nodiscard]] job::Delays& delays() { return delays_; }
  [[nodiscard]] const job::SetupState& setup() const { return setup_; }

 private:
  // The bit update: `mask`'s bits of the shadow copy set (on) or cleared,
  // then the whole copy written.
  void update_bits(std::uint8_t reg, std::uint8_t mask, bool on, Pause pause = Pause::none) {
    if (on) {
      shadow[reg] = static_cast<std::uint8_t>(shadow[reg] | mask);
    } else {
      shadow[reg] = static_cast<std::uint8_t>(shadow[reg] & ~mask);
    }
    write_shadow(reg);
    if (pause == Pause::settle) bus_.settle();
  }
  // The switch of the programming voltage held only during pulses, for the
  // devices that have one: the register and bit, or 0 for none.
  struct PulseSwitch {
    std::uint8_t reg = 0;
    std::uint8_t mask = 0;
  };
  [[nodiscard]] PulseSwitch pulse_switch() const;

  job::SetupState& setup_;
  host::PortBus& bus_;
  job::Delays& delays_;
};

}  // namespace kordex::hw
