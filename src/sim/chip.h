// A chip in a socket of the simulated card: its kind and size from the
// catalogue entry it stands for, its cells, and how it answers the pins the
// adaptor drives. UV and one-time-programmable EPROMs (BYTE WIDE and MASK
// PINOUT), PAGE MODE EPROMs, and flash of the EEPROM class with its command
// interface and its identifier codes.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "catalogue/catalogue.h"
#include "sim/adaptor.h"
#include "sim/chip_image.h"

namespace kordex::sim {

// Chip addresses first to last, both included.
struct AddressRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  [[nodiscard]] bool contains(std::uint32_t address) const { return address >= first && address <= last; }
  friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

// The faults of a socket's chip, by ranges of chip addresses. Where ranges
// overlap, the first one given counts.
struct SocketFaults {
  struct Pulses {
    AddressRange cells;
    int count = 1;  // the cells program at their count-th pulse that programs a bit
    friend bool operator==(const Pulses&, const Pulses&) = default;
  };
  struct Stuck {
    AddressRange cells;
    std::uint8_t bits = 0;  // a mask of the bits that stay 1 whatever the pulses
    friend bool operator==(const Stuck&, const Stuck&) = default;
  };
  std::vector<Pulses> pulses_needed;
  std::vector<Stuck> stuck_bits;
  // Flash cells an erase leaves as they are.
  std::vector<AddressRange> erase_resistant;

  [[nodiscard]] bool empty() const {
    return pulses_needed.empty() && stuck_bits.empty() && erase_resistant.empty();
  }
  // The pulses a cell needs (1 for a good one), its stuck bits, and whether
  // an erase leaves it.
  [[nodiscard]] int pulses_needed_at(std::uint32_t address) const;
  [[nodiscard]] std::uint8_t stuck_bits_at(std::uint32_t address) const;
  [[nodiscard]] bool resists_erase(std::uint32_t address) const;
  friend bool operator==(const SocketFaults&, const SocketFaults&) = default;
};

// Everything the chip sees at one moment, packed in one word so that the
// card tells a change with one comparison: the pins (adaptor.h) in bits 0 to
// 23, the supply and the programming voltage in bits 24 to 27, and the byte
// the card drives on the data pins in bits 32 to 39.
struct ChipInputs {
  static constexpr std::uint64_t powered = 1ULL << 24;
  // Programming voltage applied: the chip's switches on and its supply on.
  static constexpr std::uint64_t vpp = 1ULL << 25;
  // Some switch of the chip's programming voltage on (applied or not).
  static constexpr std::uint64_t vpp_switched = 1ULL << 26;
  // The programming voltage and the supply set to levels a chip programs
  // and erases at.
  static constexpr std::uint64_t program_levels = 1ULL << 27;
  static constexpr unsigned data_shift = 32;
  // The inputs whose change may make a chip act; a new address or data
  // byte alone never does.
  static constexpr std::uint64_t controls = pin::chip_enable | pin::output_enable | pin::program |
                                            pin::page_strobe | powered | vpp | vpp_switched | program_levels;

  // The socket's latch while the latches drive, FFh (a floating bus)
  // otherwise, and nothing asserted.
  std::uint64_t bits = std::uint64_t{0xFF} << data_shift;

  [[nodiscard]] bool has(std::uint64_t flags) const { return (bits & flags) == flags; }
  [[nodiscard]] std::uint32_t address() const { return static_cast<std::uint32_t>(bits) & pin::address; }
  [[nodiscard]] std::uint8_t data() const { return static_cast<std::uint8_t>(bits >> data_shift); }
  friend bool operator==(const ChipInputs&, const ChipInputs&) = default;
};

// A program pulse the chip took (the program line held active with every
// other condition of programming met), on the shared clock, with the byte on
// its data pins: the socket's latch.
struct PulseRecord {
  int socket = 0;
  std::uint32_t address = 0;
  std::uint64_t start_us = 0;
  std::uint64_t width_us = 0;
  std::uint8_t data = 0xFF;
};

// What a change of the chip's inputs gave: at most one of each. The pulse
// that ended is the chip's last_pulse().
struct ChipEvents {
  bool pulse_ended = false;
  bool pulse_unpowered = false;
};

// The identifier codes of a flash chip nobody has given its own (the bench
// gives every chip one): manufacturer code 80h, device code A0h, which no
// catalogue device has by default.
inline constexpr std::uint16_t anonymous_identifier = 0x80A0;

class Chip {
 public:
  // `erase_time_us`: the erase time a flash part needs, added over its
  // erase operations. The cells are `image`, which holds the device's size;
  // by default a blank chip in memory.
  Chip(const catalogue::DeviceEntry& device, std::uint64_t erase_time_us);
  Chip(const catalogue::DeviceEntry& device, std::uint64_t erase_time_us, ChipImage image);

  [[nodiscard]] const catalogue::DeviceEntry& device() const { return device_; }
  [[nodiscard]] int device_class() const { return device_.device_class; }
  [[nodiscard]] int size_class() const { return device_.size_class; }
  // The cells; a blank chip is all FFh.
  [[nodiscard]] std::span<std::uint8_t> contents() { return contents_; }
  [[nodiscard]] std::span<const std::uint8_t> contents() const { return contents_; }
  // Flash: the identifier codes the chip reads after the identifier command
  // (90h), the manufacturer code in the high byte and the device code in
  // the low one.
  [[nodiscard]] std::uint16_t identifier() const { return identifier_; }
  void set_identifier(std::uint16_t identifier) { identifier_ = identifier; }

  // Whether a chip does anything on a change of its inputs from `was` to
  // `now` besides beginning or ending a program pulse or write cycle: when
  // its supply changes, on a page strobe, and on the program line asserted
  // without a supply (and whatever changes, while it erases). A new address
  // or data byte, the output enable of a read, or a programming-voltage
  // switch between pulses changes nothing in it.
  [[nodiscard]] static bool acts_besides_cycle(ChipInputs was, ChipInputs now) {
    const std::uint64_t changed = now.bits ^ was.bits;
    return (changed & (ChipInputs::powered | pin::page_strobe)) != 0 ||
           (now.has(pin::program) && !now.has(ChipInputs::powered));
  }
  // A program pulse or write cycle: the supply and the programming voltage
  // at their programming levels, the chip enable and the program line on,
  // the outputs off.
  [[nodiscard]] static bool programming(ChipInputs in) {
    constexpr std::uint64_t conditions = ChipInputs::powered | ChipInputs::vpp | ChipInputs::program_levels |
                                         pin::chip_enable | pin::program | pin::output_enable;
    return (in.bits & conditions) == (conditions & ~std::uint64_t{pin::output_enable});
  }

  // The supply and the programming voltage on and at their programming
  // levels.
  [[nodiscard]] static bool supplied(ChipInputs in) {
    return in.has(ChipInputs::powered | ChipInputs::vpp | ChipInputs::program_levels);
  }

  // The inputs changed from `was` to `now` at `now_us`.
  ChipEvents apply(ChipInputs was, ChipInputs now, std::uint64_t now_us, const SocketFaults& faults);
  // The same when the change only begins a pulse or write cycle, at
  // `address_lines` with `data` on the data pins, or only ends one, which
  // had `data` on them, leaving the supply and the programming voltage at
  // their programming levels (`supplied`) or not. end_cycle gives whether
  // it was a pulse.
  void begin_cycle(std::uint32_t address_lines, std::uint8_t data, std::uint64_t now_us,
                   const SocketFaults& faults) {
    pulse_ = {0, cell_address(address_lines), now_us, 0, data};
    // An EPROM cell takes the pulse as it begins; a flash part acts on the
    // write cycle when it ends.
    if (device_.device_class != catalogue::kEeprom) program_cell(pulse_.address, data, faults);
  }
  bool end_cycle(std::uint8_t data, bool supplied, std::uint64_t now_us, const SocketFaults& faults) {
    bool pulse = device_.device_class != catalogue::kEeprom;
    // A write cycle cut short by the supply or the programming voltage
    // writes nothing.
    if (!pulse && supplied) {
      pulse_.data = data;
      pulse = flash_write(data, pulse_.address, now_us, faults);
    }
    if (pulse) pulse_.width_us = now_us - pulse_.start_us;
    return pulse;
  }
  // The pulse that ended last, its socket left 0.
  [[nodiscard]] const PulseRecord& last_pulse() const { return pulse_; }
  // The byte the chip drives on its data pins with inputs `in`, or -1 when
  // its outputs are off.
  [[nodiscard]] int output(ChipInputs in) const;

  // The chip address that address lines select (PAGE MODE parts: with the
  // page byte).
  [[nodiscard]] std::uint32_t cell_address(std::uint32_t address_lines) const;
  // Flash: whether an erase is running.
  [[nodiscard]] bool erasing() const { return erasing_; }

 private:
  enum class FlashMode : std::uint8_t { read, program_setup, erase_setup, erasing };

  // A pulse acts on the bits that are 1 in the cell and 0 in the latch; one
  // with none (FFh in the latch, or the byte already there) leaves the cell
  // as it is and does not count toward a faulty cell's pulses.
  void program_cell(std::uint32_t address, std::uint8_t data, const SocketFaults& faults) {
    if ((~data & contents_[address] & 0xFFU) != 0) program_bits(address, data, faults);
  }
  void program_bits(std::uint32_t address, std::uint8_t data, const SocketFaults& faults);
  bool flash_write(std::uint8_t data, std::uint32_t address, std::uint64_t now_us,
                   const SocketFaults& faults);
  void stop_erase(std::uint64_t now_us, const SocketFaults& faults);
  void lose_power(std::uint64_t now_us, const SocketFaults& faults);

  catalogue::DeviceEntry device_;
  std::uint32_t address_mask_ = 0;
  std::uint64_t erase_time_us_ = 0;
  ChipImage image_;
  std::span<std::uint8_t> contents_;
  // The pulses each faulty cell has had.
  std::map<std::uint32_t, int> pulses_given_;
  // The pulse under way, or the last one.
  PulseRecord pulse_;
  // PAGE MODE: A14 and up, from the last page strobe.
  std::uint32_t page_ = 0;
  // Flash.
  FlashMode flash_mode_ = FlashMode::read;
  std::uint8_t erase_setup_byte_ = 0;
  bool erasing_ = false;
  // After the identifier command, until a command that reads the array
  // (00h, or the reset FFh) or another mode: reads give the identifier
  // codes instead of the cells.
  bool identifier_mode_ = false;
  std::uint16_t identifier_ = anonymous_identifier;
  // A program write not yet followed by program verify, an erase not yet
  // followed by erase verify: until then the array reads inverted.
  bool program_unverified_ = false;
  bool erase_unverified_ = false;
  std::uint64_t erase_start_us_ = 0;
  std::uint64_t erase_done_us_ = 0;
};

}  // namespace kordex::sim
