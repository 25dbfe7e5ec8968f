// A chip in a socket of the simulated card: its kind and size from the
// catalogue entry it stands for, its cells, and how it answers the pins the
// adaptor drives. UV and one-time-programmable EPROMs (BYTE WIDE and MASK
// PINOUT), PAGE MODE EPROMs, and flash of the EEPROM class with its command
// interface.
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
    int count = 1;  // the cells program at their count-th valid pulse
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

// Everything the chip sees at one moment.
struct ChipInputs {
  ChipPins pins;
  bool powered = false;
  // Programming voltage applied: the chip's switches on and its supply on.
  bool vpp = false;
  // Some switch of the chip's programming voltage on (applied or not).
  bool vpp_switched = false;
  // What the card drives on the data pins: the socket's latch while the
  // latches drive, FFh (a floating bus) otherwise.
  std::uint8_t data = 0xFF;
  friend bool operator==(const ChipInputs&, const ChipInputs&) = default;
};

// A program pulse the chip took (the program line held active with every
// other condition of programming met), on the shared clock.
struct PulseRecord {
  int socket = 0;
  std::uint32_t address = 0;
  std::uint64_t start_us = 0;
  std::uint64_t width_us = 0;
};

// What a change of the chip's inputs gave: at most one of each.
struct ChipEvents {
  bool pulse_ended = false;
  PulseRecord pulse;
  bool pulse_unpowered = false;
};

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
  // The image file the cells are in, if any.
  [[nodiscard]] const std::optional<FileIdentity>& image_file() const { return image_.file(); }

  // The inputs changed from the last ones to `now` at `now_us`.
  ChipEvents apply(const ChipInputs& now, std::uint64_t now_us, const SocketFaults& faults);
  // The byte the chip drives on its data pins, or -1 when its outputs are
  // off.
  [[nodiscard]] int output() const;

  // The chip address the pins select (PAGE MODE parts: with the page byte).
  [[nodiscard]] std::uint32_t cell_address(const ChipPins& pins) const;
  // Flash: the erase time so far that has not yet erased the chip, and
  // whether an erase is running.
  [[nodiscard]] std::uint64_t erase_done_us() const { return erase_done_us_; }
  [[nodiscard]] bool erasing() const { return erasing_; }

 private:
  enum class FlashMode : std::uint8_t { read, program_setup, erase_setup, erasing };

  void program_cell(std::uint32_t address, std::uint8_t data, const SocketFaults& faults);
  bool flash_write(std::uint8_t data, std::uint32_t address, std::uint64_t now_us,
                   const SocketFaults& faults);
  void stop_erase(std::uint64_t now_us, const SocketFaults& faults);
  void lose_power(std::uint64_t now_us, const SocketFaults& faults);
  [[nodiscard]] bool programming(const ChipInputs& in) const;

  catalogue::DeviceEntry device_;
  std::uint32_t address_mask_ = 0;
  std::uint64_t erase_time_us_ = 0;
  ChipImage image_;
  std::span<std::uint8_t> contents_;
  ChipInputs last_;
  // The pulses each faulty cell has had.
  std::map<std::uint32_t, int> pulses_given_;
  std::uint64_t pulse_start_us_ = 0;
  std::uint32_t pulse_address_ = 0;
  // PAGE MODE: A14 and up, from the last page strobe.
  std::uint32_t page_ = 0;
  // Flash.
  FlashMode flash_mode_ = FlashMode::read;
  std::uint8_t erase_setup_byte_ = 0;
  bool erasing_ = false;
  std::uint64_t erase_start_us_ = 0;
  std::uint64_t erase_done_us_ = 0;
};

}  // namespace kordex::sim
