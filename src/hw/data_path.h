// The socket data path: a device address on the lines all four sockets
// share, each socket's byte into its own data latch, one socket's byte read
// back, the program pulses of each algorithm and the extra pulses after a
// byte has read back right, the command writes of the EEPROM class and the
// identity read of its chips, and a failed socket taken out of the latch
// sequence.
//
// This is the inner loop of every run (up to 50 tries an address, up to a
// million addresses), so it is straight-line register writes through the
// card's shadow copies; each write is followed by the bus settling pause.
// The routines assume the combinations the job parameters allow (a PAGE MODE
// device has size class 0 or 1; data_groups is 1, 2 or 4).
#pragma once

#include <array>
#include <cstdint>

#include "buffer/buffer_store.h"
#include "catalogue/catalogue.h"
#include "hw/card.h"
#include "job/setup_state.h"

namespace kordex::hw {

// The values written to the socket select register 0xE2 while the latches
// are loaded. Index 0 opens the latches of every socket still taking part;
// index data_groups + k is written after the k-th data byte, so that with
// one group every socket gets byte 0, with two sockets 1 and 3 get byte 0 and
// sockets 2 and 4 byte 1, and with four socket k + 1 gets byte k.
struct SocketSelectMasks {
  static constexpr std::array<std::uint8_t, 8> pattern = {0xF4, 0x04, 0xA4, 0x04, 0xE4, 0xC4, 0x84, 0x04};
  // Narrowed by mask_out_socket for the rest of a Program or Erase run.
  std::array<std::uint8_t, 8> working = pattern;
};

// Per socket: clears its latch enable, 0xE2 bit 4 + socket.
inline constexpr std::array<std::uint8_t, 4> socket_bit_masks = {0xEF, 0xDF, 0xBF, 0x7F};

// Which sockets take part in the current run, and which read back other than
// expected last time (inactive sockets are not read, and keep their flag).
struct SocketRunState {
  std::array<std::uint8_t, 4> socket_active{1, 1, 1, 1};
  std::array<std::uint8_t, 4> socket_mismatch{};
  // The byte each socket read back at its last check, for the reports.
  std::array<std::uint8_t, 4> last_read{};
};

// The delay entry that forms one program pulse.
enum class PulseWidth : std::uint8_t { none, us50, us100, us200, us500, ms1 };
using PulseWidthTable = std::array<PulseWidth, catalogue::kAlgorithmCount>;
// By AlgorithmId.
inline constexpr PulseWidthTable pulse_width_table = {
    PulseWidth::ms1,    // 0 (none)
    PulseWidth::ms1,    // 1 INTL
    PulseWidth::us100,  // 2 QUICK
    PulseWidth::ms1,    // 3 INTR
    PulseWidth::us100,  // 4 FLASH
    PulseWidth::ms1,    // 5 (unused)
    PulseWidth::us500,  // 6 WSI1
    PulseWidth::us500,  // 7 NSCMOS
    PulseWidth::ms1,    // 8 WSI2
    PulseWidth::us200,  // 9 HITACHI
    PulseWidth::us500,  // 10 FUJITSU
    PulseWidth::us50,   // 11 QUICK1
    PulseWidth::us50,   // 12 QUICK2
    PulseWidth::none,   // 13 QUICK3
    PulseWidth::none,   // 14 QUICK4
};

// The command bytes of the EEPROM class (5 V flash parts).
inline constexpr std::uint8_t program_setup_byte = 0x40;
inline constexpr std::uint8_t program_verify_byte = 0xC0;
inline constexpr std::uint8_t erase_byte = 0x20;
inline constexpr std::uint8_t erase_second_phase_byte = 0x30;
inline constexpr std::uint8_t erase_verify_byte = 0xA0;
inline constexpr std::uint8_t identifier_byte = 0x90;
inline constexpr std::uint8_t read_array_byte = 0x00;

// A flash chip's two identifier codes, as the identity read gives them: the
// manufacturer code (device address 0) and the device code (address 1).
struct FlashId {
  std::uint8_t manufacturer = 0xFF;
  std::uint8_t device = 0xFF;
  // Both in one word, the manufacturer code high.
  [[nodiscard]] std::uint16_t code() const { return static_cast<std::uint16_t>(manufacturer << 8U | device); }
  friend bool operator==(const FlashId&, const FlashId&) = default;
};

class DataPath {
 public:
  DataPath(Card& card, buffer::BufferStore& buffer, job::SetupState& setup)
      : card_(card), buffer_(buffer), setup_(setup) {}

  SocketSelectMasks socket_select_masks;
  SocketRunState run_state;

  // Whether a programming run holds the chip enable on from its power-up to
  // its end: BYTE WIDE size classes 0 and 1, MASK PINOUT and the EEPROM
  // class. For the others the chip-enable bit is the program line, or is
  // given per address.
  [[nodiscard]] bool holds_chip_enable_while_programming() const;

  // The working masks from the constant pattern: the start of every Program
  // and Erase run.
  void reset_masks() { socket_select_masks.working = SocketSelectMasks::pattern; }

  // The device address on the socket lines of the current device class.
  void latch_address(std::uint32_t address);
  // The byte on the data lines D0 to D7 (0xE0 bits 0-3, 0xE4 bits 4-7).
  void write_data_latch(std::uint8_t byte);
  // Each socket's latch loaded with its byte of the step at buffer_address,
  // and driving it.
  void load_socket_data(std::uint32_t buffer_address);
  // Socket 0 to 3's data pins; the caller holds the output enable.
  [[nodiscard]] std::uint8_t read_socket_data(int socket);
  // The same, with the output enable taken low around the read.
  [[nodiscard]] std::uint8_t read_socket_data_oe(int socket);
  // socket_mismatch of each active socket in use: its byte against the
  // buffer's at buffer_address + its offset.
  void verify_sockets(std::uint32_t buffer_address);

  // The program line to its active level, and back.
  void program_pulse_start();
  void program_pulse_end();
  // One pulse of the current algorithm's width.
  void program_pulse();
  // The extra pulses after a byte read back right on try `tries` (1 to 50);
  // the caller has reloaded the latches. None for the EEPROM class.
  void overprogram(int tries);

  // A command byte to every socket still taking part, with one write strobe.
  void write_command(std::uint8_t byte);
  void program_setup_command();
  void program_verify_command();
  void erase_command(bool second_phase);
  void erase_verify_command();
  // socket_mismatch of each active socket in use: erased (FFh) or not.
  void erase_verify_sockets();

  // The identity read of the EEPROM class, with the sockets powered for
  // writing: the identifier command (90h) to every socket still taking
  // part, device addresses 0 and 1 read back from each of the four sockets,
  // and the read command (00h) that returns the chips to their arrays. The
  // chip enable is left as it was found. An empty socket reads FFh FFh (a
  // floating bus); with the programming voltage off the chips take no
  // command, and the bytes are their cells at 0 and 1.
  [[nodiscard]] std::array<FlashId, 4> read_flash_ids();

  // Socket 0 to 3 out of the latch sequence for the rest of the run: its
  // latch keeps FFh, and it is not read back any more.
  void mask_out_socket(int socket);
  // The latches of the sockets taken out of this run opened alone, given
  // FFh and closed again: for PAGE MODE parts, whose page byte goes into
  // every latch. Nothing when no socket has been taken out.
  void refill_masked_out_latches();

 private:
  void write(std::uint8_t reg) { card_.write_shadow_settled(reg); }
  void select(std::uint8_t value) { card_.select_sockets(value, Card::Pause::settle); }
  void set_bits(std::uint8_t reg, std::uint8_t mask) {
    card_.shadow[reg] = static_cast<std::uint8_t>(card_.shadow[reg] | mask);
    write(reg);
  }
  void clear_bits(std::uint8_t reg, std::uint8_t mask) {
    card_.shadow[reg] = static_cast<std::uint8_t>(card_.shadow[reg] & ~mask);
    write(reg);
  }
  // Every open latch takes FFh, and the latches close.
  void fill_latches_ff();
  // The pulse sequence with a given width.
  void pulse(PulseWidth width);
  void wait(PulseWidth width);
  // 0xE2 for reading socket s back, and the data lines of PAGE MODE parts
  // released.
  void prepare_read(int socket);
  // D0-D3 from 0xE0 and D4-D7 from 0xE4.
  std::uint8_t read_data_pins();

  Card& card_;
  buffer::BufferStore& buffer_;
  job::SetupState& setup_;
};

}  // namespace kordex::hw
