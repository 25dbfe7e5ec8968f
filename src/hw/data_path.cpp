#include "hw/data_path.h"

namespace kordex::hw {

namespace {

// 0xE1 carries A0 to A7 in reverse order: A0 in bit 7, A7 in bit 0.
constexpr std::array<std::uint8_t, 256> reversed_bytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (unsigned bit = 0; bit < 8; ++bit) r |= ((v >> bit) & 1U) << (7 - bit);
    table[v] = static_cast<std::uint8_t>(r);
  }
  return table;
}();

// Address line n of `address` as 0 or 1.
constexpr std::uint32_t line(std::uint32_t address, unsigned n) { return (address >> n) & 1U; }

// The lines every class carries in 0xE3: A8 bit 6, A9 bit 5, A10 bit 2,
// A11 bit 4, A13 bit 7.
constexpr std::uint32_t e3_address_bits(std::uint32_t a) {
  return line(a, 8) << 6 | line(a, 9) << 5 | line(a, 10) << 2 | line(a, 11) << 4 | line(a, 13) << 7;
}

// The control bits of the socket lines (the chip enable, output enable and
// program lines are active low).
constexpr std::uint8_t e0_output_enable_class1 = 0x20;  // 0xE0 bit 5
constexpr std::uint8_t e3_chip_enable = 0x02;           // 0xE3 bit 1
constexpr std::uint8_t e3_output_enable = 0x08;         // 0xE3 bit 3
constexpr std::uint8_t e4_page_strobe = 0x01;           // 0xE4 bit 0
constexpr std::uint8_t e4_program_line = 0x04;          // 0xE4 bit 2
constexpr std::uint8_t e4_a18 = 0x04;                   // 0xE4 bit 2, size class 2 to 4
constexpr std::uint8_t e0_a19 = 0x10;                   // 0xE0 bit 4, size class 3

// 0xE2 while the latches drive the sockets with every latch closed, and
// with every latch open (the page byte of PAGE MODE parts goes to all).
constexpr std::uint8_t sockets_drive = 0x04;
constexpr std::uint8_t sockets_all_open = 0xF4;
// 0xE2 for reading socket s back: every latch enable 1, drive off, socket
// coded 3 - s.
constexpr std::uint8_t sockets_read_socket1 = 0xF3;

// An erased cell reads 1; a latch of FFh programs nothing.
constexpr std::uint8_t erased = 0xFF;

// The extra pulses after a byte read back right: four for every pulse it
// needed, unless the algorithm gives one of its own.
constexpr int overprogram_factor = 4;

}  // namespace

void DataPath::latch_address(std::uint32_t address) {
  ShadowRegisters& s = card_.shadow;
  const std::uint32_t e3_lines = e3_address_bits(address);
  const std::uint8_t e1 = reversed_bytes[address & 0xFF];
  switch (setup_.device_class) {
    case catalogue::kByteWide:
    case catalogue::kEeprom: {
      // A12 bit 7, A15 bit 6, A16 bit 5 of 0xE0; A14 bit 0 and A17 bit 1 of
      // 0xE4; A18 and A19 only where the size class has them. The masks keep
      // the data nibbles and the control bits: 0xE0 bits 0-4, 0xE3 bits 0,
      // 1 and 3, 0xE4 bits 2-7.
      std::uint32_t e0 =
          (s[0xE0] & 0x1FU) | line(address, 12) << 7 | line(address, 15) << 6 | line(address, 16) << 5;
      std::uint32_t e4 = (s[0xE4] & 0xFCU) | line(address, 17) << 1 | line(address, 14);
      if (setup_.size_class >= 2) e4 = (e4 & ~std::uint32_t{e4_a18}) | line(address, 18) << 2;
      if (setup_.size_class == 3) e0 = (e0 & ~std::uint32_t{e0_a19}) | line(address, 19) << 4;
      s[0xE0] = static_cast<std::uint8_t>(e0);
      s[0xE1] = e1;
      s[0xE3] = static_cast<std::uint8_t>((s[0xE3] & 0x0BU) | e3_lines);
      s[0xE4] = static_cast<std::uint8_t>(e4);
      write(0xE0);
      write(0xE1);
      write(0xE3);
      write(0xE4);
      break;
    }
    case catalogue::kMaskPinout:
      // A12 and A15 in 0xE0, A16 in 0xE3 bit 3, A14 in 0xE4 bit 0; no lines
      // above A16. 0xE0 bit 5 is the output enable, 0xE3 bit 1 the chip
      // enable, 0xE4 bit 2 the program line.
      s[0xE0] =
          static_cast<std::uint8_t>((s[0xE0] & 0x3FU) | line(address, 12) << 7 | line(address, 15) << 6);
      s[0xE1] = e1;
      s[0xE3] = static_cast<std::uint8_t>((s[0xE3] & 0x03U) | e3_lines | line(address, 16) << 3);
      s[0xE4] = static_cast<std::uint8_t>((s[0xE4] & 0xFEU) | line(address, 14));
      write(0xE0);
      write(0xE1);
      write(0xE3);
      write(0xE4);
      break;
    case catalogue::kPageMode:
      // A14 to A16 reach the device as a page byte through the data pins:
      // on the data lines, into every latch and driven, then the address
      // lines, then the page strobe. 0xE0 keeps bits 4-6, 0xE3 its chip
      // enable and output enable (bits 1, 3) and clears bit 0.
      s[0xE0] =
          static_cast<std::uint8_t>((s[0xE0] & 0x70U) | line(address, 12) << 7 | ((address >> 14) & 0x07U));
      s[0xE1] = e1;
      s[0xE3] = static_cast<std::uint8_t>((s[0xE3] & 0x0AU) | e3_lines);
      s[0xE4] = static_cast<std::uint8_t>(s[0xE4] & 0x0FU);
      write(0xE0);
      write(0xE4);
      select(sockets_all_open);
      select(sockets_drive);
      write(0xE1);
      write(0xE3);
      select(sockets_drive);
      clear_bits(0xE4, e4_page_strobe);
      set_bits(0xE4, e4_page_strobe);
      break;
    default:
      break;
  }
}

void DataPath::write_data_latch(std::uint8_t byte) {
  ShadowRegisters& s = card_.shadow;
  s[0xE0] = static_cast<std::uint8_t>((s[0xE0] & 0xF0U) | (byte & 0x0FU));
  s[0xE4] = static_cast<std::uint8_t>((s[0xE4] & 0x0FU) | (byte & 0xF0U));
  write(0xE0);
  write(0xE4);
}

void DataPath::load_socket_data(std::uint32_t buffer_address) {
  const std::array<std::uint8_t, 8>& masks = socket_select_masks.working;
  const std::size_t groups = setup_.data_groups;
  select(masks[0]);
  for (std::size_t k = 0; k < groups; ++k) {
    write_data_latch(buffer_.read_buffer_byte(buffer_address + setup_.socket_offset[k]));
    select(masks[groups + k]);
  }
}

void DataPath::prepare_read(int socket) {
  select(static_cast<std::uint8_t>(sockets_read_socket1 - socket));
  if (setup_.device_class == catalogue::kPageMode) {
    ShadowRegisters& s = card_.shadow;
    s[0xE0] = static_cast<std::uint8_t>(s[0xE0] | 0x0FU);
    s[0xE4] = static_cast<std::uint8_t>(s[0xE4] | 0xF0U);
    write(0xE0);
    write(0xE4);
  }
}

std::uint8_t DataPath::read_data_pins() {
  card_.select_register(0xE0);
  const std::uint16_t low = card_.read_register() & 0x0FU;
  card_.select_register(0xE4);
  const std::uint16_t high = card_.read_register() & 0xF0U;
  return static_cast<std::uint8_t>(high | low);
}

std::uint8_t DataPath::read_socket_data(int socket) {
  prepare_read(socket);
  return read_data_pins();
}

std::uint8_t DataPath::read_socket_data_oe(int socket) {
  prepare_read(socket);
  std::uint8_t value = 0;
  switch (setup_.device_class) {
    case catalogue::kByteWide:
    case catalogue::kEeprom: {
      // From size class 3 the chip enable is also the program line, taken
      // low with the output enable.
      const bool with_chip_enable = setup_.size_class >= 3;
      if (with_chip_enable) clear_bits(0xE3, e3_chip_enable);
      clear_bits(0xE3, e3_output_enable);
      value = read_data_pins();
      if (with_chip_enable) set_bits(0xE3, e3_chip_enable);
      set_bits(0xE3, e3_output_enable);
      break;
    }
    case catalogue::kMaskPinout:
      clear_bits(0xE0, e0_output_enable_class1);
      value = read_data_pins();
      set_bits(0xE0, e0_output_enable_class1);
      break;
    case catalogue::kPageMode:
      clear_bits(0xE3, e3_chip_enable | e3_output_enable);
      value = read_data_pins();
      set_bits(0xE3, e3_chip_enable | e3_output_enable);
      break;
    default:
      value = read_data_pins();
      break;
  }
  return value;
}

void DataPath::fill_latches_ff() {
  select(socket_select_masks.working[0]);
  write_data_latch(erased);
  select(sockets_drive);
}

void DataPath::verify_sockets(std::uint32_t buffer_address) {
  fill_latches_ff();
  const std::size_t in_use = static_cast<std::size_t>(setup_.sockets_in_use);
  for (std::size_t s = 0; s < in_use; ++s) {
    if (run_state.socket_active[s] == 0) continue;
    const std::uint8_t got = read_socket_data_oe(static_cast<int>(s));
    const std::uint8_t want = buffer_.read_buffer_byte(buffer_address + setup_.socket_offset[s]);
    run_state.last_read[s] = got;
    run_state.socket_mismatch[s] = got != want ? 1 : 0;
  }
}

void DataPath::program_pulse_start() {
  switch (setup_.device_class) {
    case catalogue::kByteWide:
      if (setup_.size_class >= 2) {
        clear_bits(0xE3, e3_chip_enable);
      } else {
        clear_bits(0xE4, e4_program_line);
      }
      break;
    case catalogue::kMaskPinout:
    case catalogue::kEeprom:
      clear_bits(0xE4, e4_program_line);
      break;
    case catalogue::kPageMode:
      clear_bits(0xE3, e3_chip_enable);
      if (setup_.size_class == 1) clear_bits(0xE4, e4_page_strobe);
      break;
    default:
      break;
  }
}

void DataPath::program_pulse_end() {
  switch (setup_.device_class) {
    case catalogue::kByteWide:
      if (setup_.size_class >= 2) {
        set_bits(0xE3, e3_chip_enable);
      } else {
        set_bits(0xE4, e4_program_line);
      }
      break;
    case catalogue::kMaskPinout:
    case catalogue::kEeprom:
      set_bits(0xE4, e4_program_line);
      break;
    case catalogue::kPageMode:
      if (setup_.size_class == 1) set_bits(0xE4, e4_page_strobe);
      set_bits(0xE3, e3_chip_enable);
      break;
    default:
      break;
  }
}

void DataPath::wait(PulseWidth width) {
  job::Delays& delays = card_.delays();
  switch (width) {
    case PulseWidth::none:
      job::Delays::delay_none();
      break;
    case PulseWidth::us50:
      delays.delay_50us();
      break;
    case PulseWidth::us100:
      delays.delay_100us();
      break;
    case PulseWidth::us200:
      delays.delay_200us();
      break;
    case PulseWidth::us500:
      delays.delay_500us();
      break;
    case PulseWidth::ms1:
      delays.delay_1ms();
      break;
  }
}

void DataPath::pulse(PulseWidth width) {
  card_.pulse_vpp_on(Card::Pause::settle);
  program_pulse_start();
  wait(width);
  program_pulse_end();
  card_.pulse_vpp_off(Card::Pause::settle);
}

void DataPath::program_pulse() { pulse(pulse_width_table[static_cast<std::size_t>(setup_.algorithm)]); }

bool DataPath::holds_chip_enable_while_programming() const {
  return (setup_.device_class == catalogue::kByteWide && setup_.size_class <= 1) ||
         setup_.device_class == catalogue::kMaskPinout || setup_.device_class == catalogue::kEeprom;
}

void DataPath::overprogram(int tries) {
  // The EEPROM class gets no extra pulse with any algorithm: its program
  // verify has confirmed the byte, and a write cycle without a program setup
  // before it is a command to the chip. A data byte of 40h would leave it in
  // program setup, and the next address's setup command would then be
  // programmed as that cell's data.
  if (setup_.device_class == catalogue::kEeprom) return;
  switch (setup_.algorithm) {
    case catalogue::kQuick:
    case catalogue::kFlash:
    case catalogue::kAlgorithmUnused:
    case catalogue::kWsi2:
    case catalogue::kQuick2:
      program_pulse();
      break;
    case catalogue::kWsi1:
      // One pulse of 1 ms, twice its own width.
      pulse(PulseWidth::ms1);
      break;
    default:
      for (int n = 0; n < overprogram_factor * tries; ++n) program_pulse();
      break;
  }
}

void DataPath::write_command(std::uint8_t byte) {
  // Every socket still taking part takes the byte at once, and the chips
  // see one write strobe: they share it, so a strobe per data group would
  // give each chip the command two or four times.
  const std::array<std::uint8_t, 8>& masks = socket_select_masks.working;
  select(masks[0]);
  write_data_latch(byte);
  select(masks[2U * setup_.data_groups - 1U]);
  card_.write_strobe_low(Card::Pause::settle);
  card_.write_strobe_high(Card::Pause::settle);
}

void DataPath::program_setup_command() {
  write_command(program_setup_byte);
  job::Delays::delay_none();
}

void DataPath::program_verify_command() {
  write_command(program_verify_byte);
  job::Delays::delay_none();
}

void DataPath::erase_command(bool second_phase) {
  card_.chip_enable_on(Card::Pause::settle);
  write_command(second_phase ? erase_second_phase_byte : erase_byte);
  card_.chip_enable_off(Card::Pause::settle);
}

void DataPath::erase_verify_command() {
  card_.chip_enable_on(Card::Pause::settle);
  write_command(erase_verify_byte);
  card_.chip_enable_off(Card::Pause::settle);
}

void DataPath::erase_verify_sockets() {
  fill_latches_ff();
  const std::size_t in_use = static_cast<std::size_t>(setup_.sockets_in_use);
  for (std::size_t s = 0; s < in_use; ++s) {
    if (run_state.socket_active[s] == 0) continue;
    card_.chip_enable_on(Card::Pause::settle);
    const std::uint8_t got = read_socket_data_oe(static_cast<int>(s));
    card_.chip_enable_off(Card::Pause::settle);
    run_state.last_read[s] = got;
    run_state.socket_mismatch[s] = got != erased ? 1 : 0;
  }
}

std::array<FlashId, 4> DataPath::read_flash_ids() {
  // The chip enable is active low.
  const bool chip_enable_was_on = (card_.shadow[0xE3] & e3_chip_enable) == 0;
  if (!chip_enable_was_on) card_.chip_enable_on(Card::Pause::settle);
  latch_address(0);
  write_command(identifier_byte);
  std::array<FlashId, 4> ids{};
  for (std::size_t s = 0; s < ids.size(); ++s) ids[s].manufacturer = read_socket_data_oe(static_cast<int>(s));
  latch_address(1);
  for (std::size_t s = 0; s < ids.size(); ++s) ids[s].device = read_socket_data_oe(static_cast<int>(s));
  write_command(read_array_byte);
  if (!chip_enable_was_on) card_.chip_enable_off(Card::Pause::settle);
  return ids;
}

void DataPath::mask_out_socket(int socket) {
  std::array<std::uint8_t, 8>& masks = socket_select_masks.working;
  const std::uint8_t keep = socket_bit_masks[static_cast<std::size_t>(socket)];
  // Every open latch, this socket's too, takes FFh; then this one closes on
  // it and is never opened again in this run.
  select(masks[0]);
  write_data_latch(erased);
  masks[0] = static_cast<std::uint8_t>(masks[0] & keep);
  select(masks[0]);
  const std::size_t groups = setup_.data_groups;
  for (std::size_t k = groups; k < 2 * groups; ++k) masks[k] = static_cast<std::uint8_t>(masks[k] & keep);
  run_state.socket_active[static_cast<std::size_t>(socket)] = 0;
}

void DataPath::refill_masked_out_latches() {
  // The latch enables, 0xE2 bits 4 to 7, of the sockets the working mask
  // no longer opens.
  const auto out =
      static_cast<std::uint8_t>(SocketSelectMasks::pattern[0] & ~socket_select_masks.working[0] & 0xF0U);
  if (out == 0) return;
  select(static_cast<std::uint8_t>(sockets_drive | out));
  write_data_latch(erased);
  select(sockets_drive);
}

}  // namespace kordex::hw
