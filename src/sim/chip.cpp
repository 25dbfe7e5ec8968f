#include "sim/chip.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kordex::sim {

namespace {

// An erased cell, and what the data pins of a chip that drives nothing
// read.
constexpr std::uint8_t erased = 0xFF;

// PAGE MODE parts: A0 to A13 from the address lines, the page byte's bits
// 0 to 2 as A14 to A16.
constexpr unsigned page_shift = 14;
constexpr std::uint32_t in_page_mask = 0x3FFF;
constexpr std::uint32_t page_byte_mask = 0x07;

// The command bytes of the EEPROM class: program setup, the two erase
// setup bytes (each written twice to start the erase), the verify commands
// after a program write and after an erase, the identifier command, and the
// two that return the chip to reading its array (read, and the reset).
constexpr std::uint8_t program_setup_command = 0x40;
constexpr std::uint8_t erase_command = 0x20;
constexpr std::uint8_t erase_second_phase_command = 0x30;
constexpr std::uint8_t program_verify_command = 0xC0;
constexpr std::uint8_t erase_verify_command = 0xA0;
constexpr std::uint8_t identifier_command = 0x90;
constexpr std::uint8_t read_command = 0x00;
constexpr std::uint8_t reset_command = 0xFF;

}  // namespace

int SocketFaults::pulses_needed_at(std::uint32_t address) const {
  for (const Pulses& p : pulses_needed) {
    if (p.cells.contains(address)) return p.count;
  }
  return 1;
}

std::uint8_t SocketFaults::stuck_bits_at(std::uint32_t address) const {
  for (const Stuck& s : stuck_bits) {
    if (s.cells.contains(address)) return s.bits;
  }
  return 0;
}

bool SocketFaults::resists_erase(std::uint32_t address) const {
  for (const AddressRange& r : erase_resistant) {
    if (r.contains(address)) return true;
  }
  return false;
}

Chip::Chip(const catalogue::DeviceEntry& device, std::uint64_t erase_time_us)
    : Chip(device, erase_time_us, ChipImage(device.size)) {}

Chip::Chip(const catalogue::DeviceEntry& device, std::uint64_t erase_time_us, ChipImage image)
    : device_(device),
      address_mask_(device.size == 0 ? 0 : device.size - 1),
      erase_time_us_(erase_time_us),
      image_(std::move(image)),
      contents_(image_.cells()) {
  // An image of another size would let an address fall outside it.
  if (contents_.size() != device.size) {
    image_ = ChipImage(device.size);
    contents_ = image_.cells();
  }
}

std::uint32_t Chip::cell_address(std::uint32_t address_lines) const {
  if (device_.device_class == catalogue::kPageMode)
    return (page_ | (address_lines & in_page_mask)) & address_mask_;
  return address_lines & address_mask_;
}

int Chip::output(ChipInputs in) const {
  if (contents_.empty() || !in.has(ChipInputs::powered | pin::chip_enable | pin::output_enable)) return -1;
  // A flash part reads its array only after the verify command that follows
  // a program write or an erase: before it, the byte comes out inverted, so
  // a right byte never reads right and an erased byte never reads FFh; while
  // the erase still runs, every byte reads as an erased one inverted.
  if (erasing_) return static_cast<std::uint8_t>(~erased);
  // In identifier mode only A0 counts: 0 gives the manufacturer code, 1
  // the device code.
  if (identifier_mode_) {
    return (in.address() & 1U) == 0 ? static_cast<std::uint8_t>(identifier_ >> 8)
                                    : static_cast<std::uint8_t>(identifier_);
  }
  const std::uint8_t cell = contents_[cell_address(in.address())];
  if (program_unverified_ || erase_unverified_) return static_cast<std::uint8_t>(~cell);
  return cell;
}

ChipEvents Chip::apply(ChipInputs was, ChipInputs now, std::uint64_t now_us, const SocketFaults& faults) {
  ChipEvents events;
  if (contents_.empty()) return events;
  if (was.has(ChipInputs::powered) && !now.has(ChipInputs::powered)) lose_power(now_us, faults);
  if (!was.has(pin::program) && now.has(pin::program) && !now.has(ChipInputs::powered))
    events.pulse_unpowered = true;
  // An erase runs only on the programming voltage at its level.
  if (erasing_ && !now.has(ChipInputs::vpp | ChipInputs::program_levels)) {
    stop_erase(now_us, faults);
    flash_mode_ = FlashMode::read;
  }

  const bool cycle_was = programming(was);
  const bool cycle_now = programming(now);
  if (!cycle_was && cycle_now) begin_cycle(now.address(), now.data(), now_us, faults);
  if (cycle_was && !cycle_now) events.pulse_ended = end_cycle(was.data(), supplied(now), now_us, faults);

  // The page byte is taken at the end of a page strobe given with the chip
  // enable on, unless the strobe was a program pulse (size class 1,
  // programming voltage on).
  if (device_.device_class == catalogue::kPageMode && was.has(pin::page_strobe | pin::chip_enable) &&
      !now.has(pin::page_strobe) && now.has(ChipInputs::powered) && !was.has(ChipInputs::vpp)) {
    page_ = (was.data() & page_byte_mask) << page_shift;
  }
  return events;
}

void Chip::program_bits(std::uint32_t address, std::uint8_t data, const SocketFaults& faults) {
  if (!faults.pulses_needed.empty()) {
    const int needed = faults.pulses_needed_at(address);
    if (needed > 1 && ++pulses_given_[address] < needed) return;
  }
  const std::uint8_t stuck = faults.stuck_bits.empty() ? 0 : faults.stuck_bits_at(address);
  // A cell goes from 1 to 0, never back.
  contents_[address] = static_cast<std::uint8_t>(contents_[address] & (data | stuck));
}

bool Chip::flash_write(std::uint8_t data, std::uint32_t address, std::uint64_t now_us,
                       const SocketFaults& faults) {
  // Any write ends a running erase.
  if (flash_mode_ == FlashMode::erasing) {
    stop_erase(now_us, faults);
    flash_mode_ = FlashMode::read;
  }
  if (flash_mode_ == FlashMode::program_setup) {
    program_cell(address, data, faults);
    program_unverified_ = true;
    flash_mode_ = FlashMode::read;
    return true;
  }
  if (flash_mode_ == FlashMode::erase_setup) {
    flash_mode_ = FlashMode::read;
    if (data == erase_setup_byte_) {
      erasing_ = true;
      erase_unverified_ = true;
      erase_start_us_ = now_us;
      flash_mode_ = FlashMode::erasing;
      return false;
    }
  }
  switch (data) {
    case identifier_command:
      identifier_mode_ = true;
      break;
    case read_command:
    case reset_command:
      identifier_mode_ = false;
      break;
    case program_setup_command:
      identifier_mode_ = false;
      flash_mode_ = FlashMode::program_setup;
      break;
    case erase_command:
    case erase_second_phase_command:
      identifier_mode_ = false;
      flash_mode_ = FlashMode::erase_setup;
      erase_setup_byte_ = data;
      break;
    case program_verify_command:
      identifier_mode_ = false;
      program_unverified_ = false;
      break;
    case erase_verify_command:
      identifier_mode_ = false;
      erase_unverified_ = false;
      break;
    default:
      // Every other byte leaves the chip as it is.
      break;
  }
  return false;
}

void Chip::stop_erase(std::uint64_t now_us, const SocketFaults& faults) {
  if (!erasing_) return;
  erasing_ = false;
  erase_done_us_ += now_us - erase_start_us_;
  if (erase_done_us_ < erase_time_us_) return;
  erase_done_us_ = 0;
  // Every cell erased but those of the ranges that resist: the cells of
  // each range kept aside, the whole array erased at once, and the kept
  // cells put back (a cell of two overlapping ranges keeps the same value).
  const std::size_t size = contents_.size();
  std::vector<std::uint8_t> kept;
  for (const AddressRange& r : faults.erase_resistant) {
    if (r.first >= size || r.last < r.first) continue;
    const std::size_t last = std::min<std::size_t>(r.last, size - 1);
    kept.insert(kept.end(), contents_.begin() + r.first, contents_.begin() + last + 1);
  }
  std::fill(contents_.begin(), contents_.end(), erased);
  std::size_t at = 0;
  for (const AddressRange& r : faults.erase_resistant) {
    if (r.first >= size || r.last < r.first) continue;
    const std::size_t n = std::min<std::size_t>(r.last, size - 1) - r.first + 1;
    std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(at), n, contents_.begin() + r.first);
    at += n;
  }
}

void Chip::lose_power(std::uint64_t now_us, const SocketFaults& faults) {
  stop_erase(now_us, faults);
  flash_mode_ = FlashMode::read;
  identifier_mode_ = false;
  program_unverified_ = false;
  erase_unverified_ = false;
  page_ = 0;
}

}  // namespace kordex::sim
