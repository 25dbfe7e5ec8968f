#include "hw/card.h"

#include <array>

#include "catalogue/catalogue.h"

namespace kordex::hw {

namespace {

// Bits of the switch and control registers.
constexpr std::uint8_t bit1 = 0x02;
constexpr std::uint8_t bit2 = 0x04;
constexpr std::uint8_t bit3 = 0x08;
constexpr std::uint8_t bit4 = 0x10;
constexpr std::uint8_t bit5 = 0x20;
constexpr std::uint8_t bit6 = 0x40;

// The level registers take the DAC code with an offset: Vpp code + 6 in 0xE5,
// Vcc code + 15 in 0xE7.
constexpr int vpp_level_offset = 6;
constexpr int vcc_level_offset = 15;
// The Vcc DAC code of 5.0 V, the supply of every reading operation.
constexpr int read_vcc_code = 125;
// The power sequences' settling time of the supplies, and the probe's.
constexpr int power_settle_ms = 200;
constexpr int variant_probe_ms = 100;
// The probe: 0xE7 and 0xF6 set to these, then 0xE1's bits 1, 5 and 7 tell
// the variant.
constexpr std::uint8_t probe_e7 = 0x91;
constexpr std::uint8_t probe_f6 = 0x0F;
constexpr std::uint16_t variant_bits = 0xA2;
// The registers reset_card writes last, in the card's order.
constexpr std::array<std::uint8_t, 5> reset_last = {0xE5, 0xE6, 0xE7, 0xEF, 0xF7};

}  // namespace

void Card::reset_card() {
  for (std::uint8_t reg = 0xE0; reg <= 0xE4; ++reg) shadow[reg] = 0xFF;
  for (std::uint8_t reg = 0xE5; reg <= last_register; ++reg) shadow[reg] = 0;
  // The card's order: the three banks interleaved, then the supply pair with
  // its partners, then the levels, 0xEF and the lamp.
  for (std::uint8_t k = 0; k <= 4; ++k) {
    write_shadow(static_cast<std::uint8_t>(0xE0 + k));
    write_shadow(static_cast<std::uint8_t>(0xE8 + k));
    write_shadow(static_cast<std::uint8_t>(0xF0 + k));
  }
  for (std::uint8_t k = 0; k <= 1; ++k) {
    write_shadow(static_cast<std::uint8_t>(0xED + k));
    write_shadow(static_cast<std::uint8_t>(0xF5 + k));
  }
  for (const std::uint8_t reg : reset_last) write_shadow(reg);
}

// The level registers are not kept in the shadow copies.
void Card::set_vpp_level(int code) {
  select_register(0xE5);
  write_register(static_cast<std::uint16_t>(code + vpp_level_offset));
}

void Card::set_vcc_level(int code) {
  select_register(0xE7);
  write_register(static_cast<std::uint16_t>(code + vcc_level_offset));
}

void Card::power_on() {
  const int size_class = setup_.size_class;
  switch (setup_.device_class) {
    case catalogue::kByteWide:
    case catalogue::kMaskPinout:
    case catalogue::kEeprom:
      shadow[0xEF] = 0;
      write_shadow(0xEF);
      // MASK PINOUT parts take both supply switches of 0xED.
      update_bits(0xED, setup_.device_class == catalogue::kMaskPinout ? std::uint8_t{bit1 | bit2} : bit1,
                  true);
      if (size_class != 3) update_bits(0xEE, bit4, true);
      update_bits(0xEE, bit6, true);
      break;
    case catalogue::kPageMode:
      shadow[0xEF] = 0;
      write_shadow(0xEF);
      if (size_class == 0 || size_class == 1) update_bits(0xED, bit2, true);
      if (size_class == 1) update_bits(0xEE, bit3, true);
      update_bits(0xEE, bit6, true);
      break;
    default:
      break;
  }
}

void Card::power_off() {
  shadow[0xED] = 0;
  write_shadow(0xED);
  shadow[0xEE] = 0;
  write_shadow(0xEE);
}

void Card::vpp_switch_on() {
  if (setup_.size_class != 3) update_bits(0xE8, bit4, true);
}

void Card::vpp_switch_off() {
  if (setup_.size_class != 3) update_bits(0xE8, bit4, false);
}

Card::PulseSwitch Card::pulse_switch() const {
  switch (setup_.device_class) {
    case catalogue::kByteWide:
    case catalogue::kMaskPinout:
    case catalogue::kEeprom:
      if (setup_.size_class == 3) return {0xEB, bit3};
      break;
    case catalogue::kPageMode:
      if (setup_.size_class == 0) return {0xEB, bit3};
      if (setup_.size_class == 1) return {0xE8, bit6};
      break;
    default:
      break;
  }
  return {};
}

void Card::pulse_vpp_on(Pause pause) {
  const PulseSwitch s = pulse_switch();
  if (s.reg != 0) update_bits(s.reg, s.mask, true, pause);
}

void Card::pulse_vpp_off(Pause pause) {
  const PulseSwitch s = pulse_switch();
  if (s.reg != 0) update_bits(s.reg, s.mask, false, pause);
}

// The chip enable and the output enable are active low.
void Card::chip_enable_on(Pause pause) { update_bits(0xE3, bit1, false, pause); }
void Card::chip_enable_off(Pause pause) { update_bits(0xE3, bit1, true, pause); }

void Card::output_enable_on() {
  switch (setup_.device_class) {
    case catalogue::kByteWide:
    case catalogue::kPageMode:
    case catalogue::kEeprom:
      update_bits(0xE3, bit3, false);
      break;
    case catalogue::kMaskPinout:
      update_bits(0xE0, bit5, false);
      break;
    default:
      break;
  }
}

void Card::output_enable_off() {
  switch (setup_.device_class) {
    case catalogue::kByteWide:
    case catalogue::kPageMode:
    case catalogue::kEeprom:
      update_bits(0xE3, bit3, true);
      break;
    case catalogue::kMaskPinout:
      update_bits(0xE0, bit5, true);
      break;
    default:
      break;
  }
}

void Card::write_strobe_low(Pause pause) { update_bits(0xE4, bit2, false, pause); }
void Card::write_strobe_high(Pause pause) { update_bits(0xE4, bit2, true, pause); }

void Card::select_sockets(std::uint8_t value, Pause pause) {
  shadow[0xE2] = value;
  write_shadow(0xE2);
  if (pause == Pause::settle) bus_.settle();
}

void Card::pass_lamp_on() { update_bits(0xF7, bit3, true); }
void Card::pass_lamp_off() { update_bits(0xF7, bit3, false); }

void Card::detect_card_variant() {
  select_register(0xE7);
  write_register(probe_e7);
  select_register(0xF6);
  write_register(probe_f6);
  delays_.delay_ms(variant_probe_ms);
  select_register(0xE1);
  card_variant = (read_register() & variant_bits) != 0 ? 1 : 0;
  reset_card();
}

void Card::power_up_for_writing() {
  set_vcc_level(catalogue::vcc_dac_code(setup_.vcc_index));
  set_vpp_level(catalogue::vpp_dac_code(setup_.vpp_index));
  power_on();
  delays_.delay_ms(power_settle_ms);
  vpp_switch_on();
  delays_.delay_ms(power_settle_ms);
}

void Card::power_down_after_writing() {
  vpp_switch_off();
  delays_.delay_ms(power_settle_ms);
  power_off();
  delays_.delay_ms(power_settle_ms);
  set_vpp_level(0);
  set_vcc_level(0);
  reset_card();
}

void Card::power_up_for_reading() {
  set_vcc_level(read_vcc_code);
  power_on();
  delays_.delay_ms(power_settle_ms);
  chip_enable_on();
  // PAGE MODE devices take their output enable with each read.
  if (setup_.device_class != catalogue::kPageMode) output_enable_on();
}

void Card::power_down_after_reading() {
  output_enable_off();
  chip_enable_off();
  delays_.delay_ms(power_settle_ms);
  power_off();
  set_vcc_level(0);
  reset_card();
}

}  // namespace kordex::hw
