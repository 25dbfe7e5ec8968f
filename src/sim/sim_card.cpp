#include "sim/sim_card.h"

#include <bit>
#include <cstdio>
#include <utility>

namespace kordex::sim {

namespace {

// Registers and bits of the card, seen from its side.
constexpr std::uint8_t reg_first = 0xE0;
constexpr std::uint8_t reg_last = 0xF7;
constexpr std::uint8_t reg_select = 0xE2;
// 0xE2: latch enables of sockets 1 to 4 in bits 4 to 7, the latches drive
// the data pins while bit 2 is 1, the socket read back coded 3 - index in
// bits 0 and 1.
constexpr unsigned latch_enable_shift = 4;
constexpr std::uint8_t select_drive = 0x04;
constexpr std::uint8_t select_read_back = 0x03;
// 0xE4 bit 7 is the start key of a variant-1 card while the sockets are
// unpowered; 0xE7 bit 0 that of a variant-0 card.
constexpr std::uint8_t key_bit_variant1 = 0x80;
constexpr std::uint8_t key_bit_variant0 = 0x01;
// 0xE1's variant bits (1, 5 and 7) as each variant reads them, the other
// bits pulled up.
constexpr std::uint8_t variant_bits = 0xA2;
constexpr std::uint8_t variant0_e1 = 0xFF & ~variant_bits;
constexpr std::uint8_t variant1_e1 = 0xFF;
// What an undriven line, or a port nobody answers, reads.
constexpr std::uint8_t floating = 0xFF;
// The level registers hold the codes with an offset: 0xE5 the programming
// voltage's code + 6, 0xE7 the supply's code + 15. A chip programs and
// erases from a programming voltage of 12 V (code 78h) and a supply of
// 5.0 V (code 7Dh) up.
constexpr int vpp_level_offset = 6;
constexpr int vcc_level_offset = 15;
constexpr int lowest_programming_vpp = 0x78;
constexpr int lowest_programming_vcc = 0x7D;

}  // namespace

SimCard::SimCard(host::TickSource& ticks, SimSettings settings)
    : ticks_(ticks),
      settings_(settings),
      own_state_(std::make_unique<CardState>()),
      state_(own_state_.get()) {
  start();
}

SimCard::SimCard(host::TickSource& ticks, SimSettings settings, CardState& shared)
    : ticks_(ticks), settings_(settings), state_(&shared) {
  start();
}

void SimCard::start() {
  state_->base = settings_.base;
  state_->variant = static_cast<std::uint8_t>(settings_.variant);
  // The levels and the data pins are what the registers give.
  decode_levels();
  drive_data_pins();
  pulses_.reserve(pulse_log_capacity);
}

void SimCard::insert(int socket, const catalogue::DeviceEntry* device) {
  if (device != nullptr && device->size != 0) {
    insert(socket, *device, ChipImage(device->size));
    return;
  }
  Socket& s = sockets_[index(socket)];
  s.chip.reset();
  erasing_ = static_cast<std::uint8_t>(erasing_ & ~(1U << index(socket)));
  sort_kinds();
}

void SimCard::insert(int socket, const catalogue::DeviceEntry& device, ChipImage image) {
  const std::size_t number = index(socket);
  Socket& s = sockets_[number];
  s.chip.reset();
  erasing_ = static_cast<std::uint8_t>(erasing_ & ~(1U << number));
  if (device.size != 0) s.chip.emplace(device, settings_.erase_time_us, std::move(image));
  sort_kinds();
  // The new chip meets the inputs the card gives now.
  if (s.chip) apply(number, ChipInputs{}, inputs_now(number), ticks_.now_us());
}

void SimCard::sort_kinds() {
  kind_count_ = 0;
  for (Kind& kind : kinds_) kind.sockets = 0;
  for (std::size_t s = 0; s < socket_count; ++s) {
    if (!sockets_[s].chip) continue;
    const int device_class = sockets_[s].chip->device_class();
    const int size_class = sockets_[s].chip->size_class();
    std::size_t k = 0;
    while (k < kind_count_ && (kinds_[k].device_class != device_class || kinds_[k].size_class != size_class))
      ++k;
    Kind& kind = kinds_[k];
    if (k == kind_count_) {
      ++kind_count_;
      if (kind.device_class != device_class || kind.size_class != size_class) {
        kind.device_class = device_class;
        kind.size_class = size_class;
        kind.rule = switch_rule(device_class, size_class);
        kind.decoder = PinDecoder(device_class, size_class);
      }
      decode_lines(k);
      decode_switches(k);
    }
    kind.sockets = static_cast<std::uint8_t>(kind.sockets | 1U << s);
    sockets_[s].kind = k;
  }
  for (std::size_t s = 0; s < socket_count; ++s) {
    const Chip* chip = sockets_[s].chip ? &*sockets_[s].chip : nullptr;
    state_->device_class[s] = static_cast<std::int8_t>(chip != nullptr ? chip->device_class() : -1);
    state_->size_class[s] = static_cast<std::int8_t>(chip != nullptr ? chip->size_class() : -1);
  }
  control_lines_ = {};
  for (std::size_t k = 0; k < kind_count_; ++k) {
    const SocketLines& lines = kinds_[k].decoder.control_lines();
    control_lines_[0] |= lines.e0;
    control_lines_[1] |= lines.e1;
    control_lines_[3] |= lines.e3;
    control_lines_[4] |= lines.e4;
  }
}

void SimCard::press_start_key() {
  press_pending_ = true;
  press_ends_us_ = ticks_.now_us() + press_length_us;
}

void SimCard::listen_to_start_key(StartKeyChannel channel, std::function<std::uint64_t()> clock) {
  outside_presses_ = channel.last().count;
  outside_key_ = std::move(channel);
  outside_clock_ = std::move(clock);
}

Chip* SimCard::chip(int socket) {
  Socket& s = sockets_[index(socket)];
  return s.chip ? &*s.chip : nullptr;
}

bool SimCard::pass_lamp() const { return sim::pass_lamp(*state_); }

std::string SimCard::front_panel() const {
  // The sockets whose chip has its supply, or its programming voltage; with
  // all four in both lists the line is 75 characters, inside 80 columns.
  auto sockets = [this](std::uint64_t on) {
    std::string list;
    for (std::size_t s = 0; s < socket_count; ++s) {
      if (has_input(s, on)) list += " " + std::to_string(s + 1);
    }
    return list.empty() ? std::string(" off") : list;
  };
  char base[8];
  (void)std::snprintf(base, sizeof base, "%03X", settings_.base);
  return std::string("sim card ") + base + "  supply:" + sockets(ChipInputs::powered) +
         "  VPP:" + sockets(ChipInputs::vpp) + "  pass lamp: " + (pass_lamp() ? "ON" : "off") +
         "  F12: start key";
}

std::uint8_t SimCard::register_value(std::uint8_t number) const {
  if (number < reg_first || number > reg_last) return 0;
  return reg(number);
}

void SimCard::out8(std::uint16_t port, std::uint8_t value) {
  ticks_.bus_access();
  if (port == settings_.base) {
    state_->selected = value;
  } else if (port == settings_.base + 2) {
    write_register(state_->selected, value);
  }
}

std::uint8_t SimCard::in8(std::uint16_t port) {
  ticks_.bus_access();
  if (port != settings_.base + 2) return floating;
  return read_register(state_->selected);
}

void SimCard::write_register(std::uint8_t number, std::uint8_t value) {
  if (number < reg_first || number > reg_last) return;
  std::uint8_t& r = reg(number);
  if (r == value) return;
  switch (number) {
    case 0xE0:
    case 0xE1:
    case 0xE3:
    case 0xE4: {
      // Most writes of the socket lines move only address lines and data:
      // the chips keep no copy of those, so there is nobody to tell.
      const bool controls = ((r ^ value) & control_lines_[static_cast<std::size_t>(number - reg_first)]) != 0;
      const Inputs before = controls ? inputs_ : Inputs{};
      r = value;
      if (number == 0xE0 || number == 0xE4) follow_data_lines();
      for (std::size_t k = 0; k < kind_count_; ++k) decode_lines(k);
      if (controls) update_chips(before);
      return;
    }
    case 0xE2:
      // The data pins alone: never a reason for a chip to act.
      r = value;
      follow_data_lines();
      return;
    case 0xE5:
    case 0xE7:
    case 0xE8:
    case 0xEB:
    case 0xED:
    case 0xEE:
      break;
    default:
      // The banks only reset touches, and the lamp: kept.
      r = value;
      return;
  }
  // The bench may change the chips before the supply reaches them.
  const bool powering_up = (number == 0xED || number == 0xEE) && !supply_switched() && value != 0;
  if (powering_up && before_power_up_) before_power_up_();
  const Inputs before = inputs_;
  r = value;
  if (number == 0xE5 || number == 0xE7) {
    decode_levels();
  } else {
    for (std::size_t k = 0; k < kind_count_; ++k) decode_switches(k);
  }
  update_chips(before);
}

void SimCard::follow_data_lines() {
  // D0-D3 in 0xE0 bits 0-3, D4-D7 in 0xE4 bits 4-7, into the latches whose
  // enables (0xE2 bits 4 to 7) are 1.
  static constexpr std::array<std::uint32_t, 16> open_latches = [] {
    std::array<std::uint32_t, 16> masks{};
    for (unsigned m = 0; m < 16; ++m) {
      for (unsigned s = 0; s < socket_count; ++s) {
        if ((m >> s & 1U) != 0) masks[m] |= 0xFFU << (8 * s);
      }
    }
    return masks;
  }();
  const std::uint32_t data = (reg(0xE0) & 0x0FU) | (reg(0xE4) & 0xF0U);
  const std::uint32_t open = open_latches[reg(reg_select) >> latch_enable_shift];
  state_->latches = (state_->latches & ~open) | (data * 0x01010101U & open);
  drive_data_pins();
}

void SimCard::drive_data_pins() {
  inputs_.data = (reg(reg_select) & select_drive) != 0 ? state_->latches : 0xFFFFFFFFU;
}

std::uint8_t SimCard::data_pins(std::size_t s) const {
  if ((reg(reg_select) & select_drive) != 0) return latch(static_cast<int>(s));
  const Socket& socket = sockets_[s];
  if (!socket.chip) return floating;
  const int out = socket.chip->output(inputs_now(s));
  return out < 0 ? floating : static_cast<std::uint8_t>(out);
}

void SimCard::decode_lines(std::size_t k) {
  const std::uint64_t pins = kinds_[k].decoder.pins({reg(0xE0), reg(0xE1), reg(0xE3), reg(0xE4)});
  inputs_.kind[k] = (inputs_.kind[k] & ~std::uint64_t{pin::all}) | pins;
}

void SimCard::decode_switches(std::size_t k) {
  const SocketPower power = socket_power(kinds_[k].rule, reg(0xE8), reg(0xEB), reg(0xED), reg(0xEE));
  inputs_.kind[k] = (inputs_.kind[k] & std::uint64_t{pin::all}) | (power.supply ? ChipInputs::powered : 0) |
                    (power.vpp ? ChipInputs::vpp : 0) | (power.vpp_switched ? ChipInputs::vpp_switched : 0);
}

void SimCard::decode_levels() {
  const bool vpp_level = reg(0xE5) - vpp_level_offset >= lowest_programming_vpp;
  const bool vcc_level = reg(0xE7) - vcc_level_offset >= lowest_programming_vcc;
  inputs_.levels = vpp_level && vcc_level ? ChipInputs::program_levels : 0;
}

void SimCard::update_chips(const Inputs& before) {
  for (std::size_t k = 0; k < kind_count_; ++k) {
    const ChipInputs was{before.kind[k] | before.levels};
    const ChipInputs now{inputs_.kind[k] | inputs_.levels};
    if (((was.bits ^ now.bits) & ChipInputs::controls) != 0) update_kind(k, before, was, now);
  }
}

void SimCard::update_kind(std::size_t k, const Inputs& before, ChipInputs was, ChipInputs now) {
  // The change is the same for every chip of the kind, and most often it
  // only begins or ends a pulse, or does nothing at all. The chips that
  // erase, and every chip on any other change, take it in full.
  const bool cycle_was = Chip::programming(was);
  const bool cycle_now = Chip::programming(now);
  const bool plain = !Chip::acts_besides_cycle(was, now) && unsafe(was) == unsafe(now);
  const std::uint8_t sockets = kinds_[k].sockets;
  const std::uint8_t in_full = plain ? erasing_ & sockets : sockets;
  if (cycle_was == cycle_now && in_full == 0) return;
  const std::uint64_t now_us = ticks_.now_us();
  const bool flash = kinds_[k].device_class == catalogue::kEeprom;
  for (unsigned m = sockets; m != 0; m &= m - 1) {
    const auto s = static_cast<std::size_t>(std::countr_zero(m));
    Socket& socket = sockets_[s];
    if ((in_full >> s & 1U) != 0) {
      apply(s, before.of(k, s), inputs_.of(k, s), now_us);
    } else if (cycle_now && !cycle_was) {
      socket.chip->begin_cycle(now.address(), inputs_.data_of(s), now_us, socket.faults);
    } else if (cycle_was && !cycle_now) {
      if (socket.chip->end_cycle(before.data_of(s), Chip::supplied(now), now_us, socket.faults))
        record_pulse(s);
      if (flash) note_erasing(s);
    }
  }
}

void SimCard::apply(std::size_t s, ChipInputs was, ChipInputs now, std::uint64_t now_us) {
  Socket& socket = sockets_[s];
  const ChipEvents events = socket.chip->apply(was, now, now_us, socket.faults);
  const int number = static_cast<int>(s);
  if (events.pulse_unpowered) record(Violation::Kind::pulse_unpowered, number);
  if (events.pulse_ended) record_pulse(s);
  note_erasing(s);
  if (unsafe(now) && !unsafe(was)) record(Violation::Kind::vpp_without_supply, number);
}

void SimCard::note_erasing(std::size_t s) {
  const auto bit = static_cast<std::uint8_t>(1U << s);
  erasing_ = static_cast<std::uint8_t>(sockets_[s].chip->erasing() ? erasing_ | bit : erasing_ & ~bit);
}

void SimCard::record_pulse(std::size_t s) {
  ++pulse_count_;
  pulse_time_us_[s] += sockets_[s].chip->last_pulse().width_us;
  if (pulses_.size() < pulse_log_capacity) {
    pulses_.push_back(sockets_[s].chip->last_pulse());
    pulses_.back().socket = static_cast<int>(s);
  }
}

bool SimCard::take_start_key() {
  if (outside_key_) {
    const StartKeyChannel::Press last = outside_key_->last();
    if (last.count != outside_presses_) {
      outside_presses_ = last.count;
      const std::uint64_t now = outside_clock_();
      if (last.at_us <= now && now - last.at_us <= press_length_us) press_start_key();
    }
  }
  if (start_key_held) return true;
  if (!press_pending_) return false;
  press_pending_ = false;
  return ticks_.now_us() <= press_ends_us_;
}

bool SimCard::supply_switched() const { return sim::supply_switched(*state_); }

std::uint8_t SimCard::read_register(std::uint8_t number) {
  const std::size_t read_back = 3U - (reg(reg_select) & select_read_back);
  switch (number) {
    case 0xE0:
      return static_cast<std::uint8_t>(0xF0 | (data_pins(read_back) & 0x0F));
    case 0xE4: {
      auto value = static_cast<std::uint8_t>((data_pins(read_back) & 0xF0) | 0x0F);
      // A variant-1 card shares D7 with the start key: the key while the
      // sockets are unpowered.
      if (settings_.variant == 1 && !supply_switched()) {
        value = static_cast<std::uint8_t>((value & ~key_bit_variant1) |
                                          (take_start_key() ? key_bit_variant1 : 0));
      }
      return value;
    }
    case 0xE7:
      if (settings_.variant == 1) return floating;
      return static_cast<std::uint8_t>((floating & ~key_bit_variant0) |
                                       (take_start_key() ? key_bit_variant0 : 0));
    case 0xE1:
      return settings_.variant == 1 ? variant1_e1 : variant0_e1;
    default:
      return floating;
  }
}

void SimCard::record(Violation::Kind kind, int socket) {
  record_violation(*state_, {kind, socket, ticks_.now_us()});
}

void SimCard::check_at_exit() {
  if (supply_switched()) record(Violation::Kind::supply_on_at_exit, -1);
  if (vpp_switched(*state_)) record(Violation::Kind::vpp_on_at_exit, -1);
}

}  // namespace kordex::sim
