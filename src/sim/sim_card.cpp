#include "sim/sim_card.h"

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
// 0xF7 bit 3: the pass indicator.
constexpr std::uint8_t lamp_bit = 0x08;
// Every programming-voltage switch: 0xE8 bits 4 and 6, 0xEB bit 3.
constexpr std::uint8_t e8_vpp_switches = 0x50;
constexpr std::uint8_t eb_vpp_switches = 0x08;
// What an undriven line, or a port nobody answers, reads.
constexpr std::uint8_t floating = 0xFF;

}  // namespace

std::string describe(const Violation& v) {
  const char* what = "";
  switch (v.kind) {
    case Violation::Kind::vpp_without_supply:
      what = "programming voltage applied while the supply is off";
      break;
    case Violation::Kind::pulse_unpowered:
      what = "program pulse on an unpowered chip";
      break;
    case Violation::Kind::supply_on_at_exit:
      what = "supply still on at exit";
      break;
    case Violation::Kind::vpp_on_at_exit:
      what = "programming voltage still on at exit";
      break;
  }
  char line[128];
  if (v.socket >= 0) {
    (void)std::snprintf(line, sizeof line, "simulated card: socket #%d: %s (at %llu us)", v.socket + 1, what,
                        static_cast<unsigned long long>(v.at_us));
  } else {
    (void)std::snprintf(line, sizeof line, "simulated card: %s (at %llu us)", what,
                        static_cast<unsigned long long>(v.at_us));
  }
  return line;
}

SimCard::SimCard(host::TickSource& ticks, SimSettings settings) : ticks_(ticks), settings_(settings) {
  // Power-on state: the socket lines high, everything else off.
  for (std::uint8_t r = 0xE0; r <= 0xE4; ++r) reg(r) = 0xFF;
}

void SimCard::insert(int socket, const catalogue::DeviceEntry* device) {
  if (device != nullptr && device->size != 0) {
    insert(socket, *device, ChipImage(device->size));
    return;
  }
  Socket& s = sockets_[index(socket)];
  s.chip.reset();
  s.inputs = {};
  s.vpp_unsafe = false;
}

void SimCard::insert(int socket, const catalogue::DeviceEntry& device, ChipImage image) {
  Socket& s = sockets_[index(socket)];
  s.chip.reset();
  s.inputs = {};
  s.vpp_unsafe = false;
  if (device.size == 0) return;
  s.pins_decoded = false;
  s.chip.emplace(device, settings_.erase_time_us, std::move(image));
  s.rule = switch_rule(device.device_class, device.size_class);
  update_sockets(false);
}

void SimCard::press_start_key() {
  press_pending_ = true;
  press_ends_us_ = ticks_.now_us() + press_length_us;
}

Chip* SimCard::chip(int socket) {
  Socket& s = sockets_[index(socket)];
  return s.chip ? &*s.chip : nullptr;
}

bool SimCard::pass_lamp() const { return (reg(0xF7) & lamp_bit) != 0; }

std::string SimCard::front_panel() const {
  // The sockets whose chip has its supply, or its programming voltage; with
  // all four in both lists the line is 75 characters, inside 80 columns.
  auto sockets = [this](bool ChipInputs::*on) {
    std::string list;
    for (std::size_t s = 0; s < socket_count; ++s) {
      if (sockets_[s].chip && sockets_[s].inputs.*on) list += " " + std::to_string(s + 1);
    }
    return list.empty() ? std::string(" off") : list;
  };
  char base[8];
  (void)std::snprintf(base, sizeof base, "%03X", settings_.base);
  return std::string("sim card ") + base + "  supply:" + sockets(&ChipInputs::powered) +
         "  VPP:" + sockets(&ChipInputs::vpp) + "  pass lamp: " + (pass_lamp() ? "ON" : "off") +
         "  F12: start key";
}

std::uint8_t SimCard::register_value(std::uint8_t number) const {
  if (number < reg_first || number > reg_last) return 0;
  return reg(number);
}

void SimCard::out8(std::uint16_t port, std::uint8_t value) {
  ticks_.bus_access();
  if (port == settings_.base) {
    selected_ = value;
  } else if (port == settings_.base + 2) {
    write_register(selected_, value);
  }
}

std::uint8_t SimCard::in8(std::uint16_t port) {
  ticks_.bus_access();
  if (port != settings_.base + 2) return floating;
  return read_register(selected_);
}

void SimCard::write_register(std::uint8_t number, std::uint8_t value) {
  if (number < reg_first || number > reg_last) return;
  std::uint8_t& r = reg(number);
  if (r == value) return;
  const bool supply_was_off = !supply_switched();
  r = value;
  if (supply_was_off && supply_switched() && before_power_up_) before_power_up_();
  switch (number) {
    case 0xE0:
    case 0xE4:
      follow_data_lines();
      update_sockets(true);
      break;
    case 0xE2:
      follow_data_lines();
      update_sockets(false);
      break;
    case 0xE1:
    case 0xE3:
      update_sockets(true);
      break;
    case 0xE8:
    case 0xEB:
    case 0xED:
    case 0xEE:
      update_sockets(false);
      break;
    default:
      // The levels, the banks only reset touches, and the lamp: kept.
      break;
  }
}

void SimCard::follow_data_lines() {
  // D0-D3 in 0xE0 bits 0-3, D4-D7 in 0xE4 bits 4-7.
  const auto data = static_cast<std::uint8_t>((reg(0xE0) & 0x0F) | (reg(0xE4) & 0xF0));
  const std::uint8_t select = reg(reg_select);
  for (std::size_t s = 0; s < socket_count; ++s) {
    if (((select >> (latch_enable_shift + s)) & 1U) != 0) latches_[s] = data;
  }
}

std::uint8_t SimCard::data_pins(std::size_t s) const {
  if ((reg(reg_select) & select_drive) != 0) return latches_[s];
  const Socket& socket = sockets_[s];
  if (!socket.chip) return floating;
  const int out = socket.chip->output();
  return out < 0 ? floating : static_cast<std::uint8_t>(out);
}

ChipInputs SimCard::inputs_for(std::size_t s) const {
  const Socket& socket = sockets_[s];
  const SwitchRule& rule = socket.rule;
  const std::uint8_t e8 = reg(0xE8);
  const std::uint8_t eb = reg(0xEB);
  ChipInputs in;
  in.pins = socket.pins;
  in.powered = (reg(0xED) & rule.ed) == rule.ed && (reg(0xEE) & rule.ee) == rule.ee;
  const bool switches_on = (rule.e8 | rule.eb) != 0 && (e8 & rule.e8) == rule.e8 && (eb & rule.eb) == rule.eb;
  in.vpp = in.powered && switches_on;
  in.vpp_switched = ((e8 & rule.e8) | (eb & rule.eb)) != 0;
  in.data = (reg(reg_select) & select_drive) != 0 ? latches_[s] : floating;
  return in;
}

void SimCard::update_sockets(bool lines_changed) {
  // The sockets mostly hold chips of one kind: the lines are decoded once
  // for each kind.
  int decoded_class = -1;
  int decoded_size_class = -1;
  ChipPins decoded;
  for (std::size_t s = 0; s < socket_count; ++s) {
    Socket& socket = sockets_[s];
    if (!socket.chip) continue;
    if (lines_changed || !socket.pins_decoded) {
      const int device_class = socket.chip->device_class();
      const int size_class = socket.chip->size_class();
      if (device_class != decoded_class || size_class != decoded_size_class) {
        decoded = decode_pins(device_class, size_class, {reg(0xE0), reg(0xE1), reg(0xE3), reg(0xE4)});
        decoded_class = device_class;
        decoded_size_class = size_class;
      }
      socket.pins = decoded;
      socket.pins_decoded = true;
    }
    const ChipInputs now = inputs_for(s);
    if (now == socket.inputs) continue;
    socket.inputs = now;
    const ChipEvents events = socket.chip->apply(now, ticks_.now_us(), socket.faults);
    const int number = static_cast<int>(s);
    if (events.pulse_unpowered) record(Violation::Kind::pulse_unpowered, number);
    if (events.pulse_ended) {
      ++pulse_count_;
      if (pulses_.size() < pulse_log_capacity) {
        PulseRecord p = events.pulse;
        p.socket = number;
        pulses_.push_back(p);
      }
    }
    const bool unsafe = now.vpp_switched && !now.powered;
    if (unsafe && !socket.vpp_unsafe) record(Violation::Kind::vpp_without_supply, number);
    socket.vpp_unsafe = unsafe;
  }
}

bool SimCard::take_start_key() {
  if (start_key_held) return true;
  if (!press_pending_) return false;
  press_pending_ = false;
  return ticks_.now_us() <= press_ends_us_;
}

bool SimCard::supply_switched() const { return (reg(0xED) | reg(0xEE)) != 0; }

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
  violations_.push_back({kind, socket, ticks_.now_us()});
}

void SimCard::check_at_exit() {
  if (supply_switched()) record(Violation::Kind::supply_on_at_exit, -1);
  if ((reg(0xE8) & e8_vpp_switches) != 0 || (reg(0xEB) & eb_vpp_switches) != 0) {
    record(Violation::Kind::vpp_on_at_exit, -1);
  }
}

}  // namespace kordex::sim
