// The simulated programmer card: a port bus that answers the card's register
// protocol at its jumpered base address (register select at base, values at
// base + 2), with the four socket data latches, the supply and programming
// voltage switches, the pass indicator, the start key and the variant bits;
// and the four sockets, each with a chip of a catalogue device or none.
//
// The card knows only the register writes it receives and the time on the
// shared clock. A chip's inputs follow from the registers and the latches
// alone: the pins through the adaptor's wiring for its kind (class and size
// class), decoded into tables when the chip is put in, the supply and the
// programming voltage through its switches, and the data pins from its
// latch. The chips of one kind share one decoding, done once per register
// write, and a chip is called only when a write changes its controls, supply
// or programming voltage: a new address or data byte costs a few table
// lookups and one comparison per kind, an unchanged write nothing.
//
// A chip programs or erases only with the programming voltage applied and
// both levels set for it: the programming-voltage code (0xE5 less 6) at
// 78h (12 V) or more and the supply code (0xE7 less 15) at 7Dh (5.0 V) or
// more.
//
// It also keeps a record of unsafe handling: the programming voltage on a
// chip whose supply is off, a program pulse on an unpowered chip, and the
// supply or the programming voltage still on at exit.
//
// The registers, the latches, what each socket holds and the record are the
// card's state (sim/card_state.h): the card's own, or a state file's that
// other processes see, so that the card outlasts the process that drives it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/port_bus.h"
#include "host/tick_source.h"
#include "sim/adaptor.h"
#include "sim/card_state.h"
#include "sim/chip.h"
#include "sim/start_key_channel.h"

namespace kordex::sim {

inline constexpr int socket_count = 4;

struct SimSettings {
  // The card's jumpered I/O base; 0x2E0 is the program's default.
  std::uint16_t base = 0x2E0;
  // 0: the start key in 0xE7 bit 0; 1: in 0xE4 bit 7, and the variant bits
  // of 0xE1 set.
  int variant = 0;
  // The erase time a flash part needs, added over its erase operations:
  // a little under the 10 ms erase pulse the program gives, which a
  // calibrated wait keeps a few microseconds short.
  std::uint64_t erase_time_us = 9000;
};

class SimCard final : public host::PortBus {
 public:
  // Pulses kept in the log (the first ones after a clear); pulse_count()
  // goes on counting.
  static constexpr std::size_t pulse_log_capacity = 4096;

  // A card of its own state, in its power-on state.
  explicit SimCard(host::TickSource& ticks, SimSettings settings = {});
  // A card whose state is `shared` (a state file's, which outlives the
  // card), as it is there: its base and variant become `settings`'.
  SimCard(host::TickSource& ticks, SimSettings settings, CardState& shared);
  SimCard(const SimCard&) = delete;
  SimCard& operator=(const SimCard&) = delete;

  void out8(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t in8(std::uint16_t port) override;
  void settle() override { ticks_.bus_access(); }

  [[nodiscard]] const SimSettings& settings() const { return settings_; }

  // A chip of `device` (blank), or none for nullptr, in socket 0 to 3.
  void insert(int socket, const catalogue::DeviceEntry* device);
  // A chip of `device` whose cells are `image`.
  void insert(int socket, const catalogue::DeviceEntry& device, ChipImage image);
  // nullptr for an empty socket.
  [[nodiscard]] Chip* chip(int socket);
  [[nodiscard]] SocketFaults& faults(int socket) { return sockets_[index(socket)].faults; }

  // The start key: a press is reported by one read of the key bit within
  // the length of a press on the shared clock; a press nobody reads in that
  // time is gone, as the key is up again. Held, the bit stays 1.
  static constexpr std::uint64_t press_length_us = 200000;
  void press_start_key();
  bool start_key_held = false;
  // The key pressed from outside the program as well (kordex sim press):
  // every read of the key looks at `channel`, and a press counted there
  // since the last look (the count found now is where it starts) is a press
  // as press_start_key() makes one, if it is read within a press's length
  // of when it was made on `clock` (the presser's: the host's monotonic
  // clock, whatever time the card runs on); else it is gone.
  void listen_to_start_key(StartKeyChannel channel,
                           std::function<std::uint64_t()> clock = StartKeyChannel::monotonic_us);

  // Called when the supply of the sockets is switched on from all off,
  // before the chips see it: the moment a bench may change the chips.
  void on_power_up(std::function<void()> hook) { before_power_up_ = std::move(hook); }

  [[nodiscard]] bool pass_lamp() const;
  // One line of what the bench shows: the sockets with their supply on and
  // with the programming voltage applied, and the pass indicator.
  [[nodiscard]] std::string front_panel() const;
  [[nodiscard]] bool powered(int socket) const { return has_input(index(socket), ChipInputs::powered); }
  [[nodiscard]] bool vpp_applied(int socket) const { return has_input(index(socket), ChipInputs::vpp); }
  [[nodiscard]] std::uint8_t latch(int socket) const {
    return static_cast<std::uint8_t>(state_->latches >> (8 * index(socket)));
  }
  // The value last written to a register 0xE0 to 0xF7.
  [[nodiscard]] std::uint8_t register_value(std::uint8_t reg) const;

  [[nodiscard]] const std::vector<PulseRecord>& pulses() const { return pulses_; }
  [[nodiscard]] std::uint64_t pulse_count() const { return pulse_count_; }
  // The widths of every pulse socket 0 to 3's chip has had, added up.
  [[nodiscard]] std::uint64_t pulse_time_us(int socket) const { return pulse_time_us_[index(socket)]; }
  void clear_pulses() {
    pulses_.clear();
    pulse_count_ = 0;
    pulse_time_us_ = {};
  }

  // The record of unsafe handling (the first CardState::violation_capacity
  // entries).
  [[nodiscard]] std::vector<Violation> violations() const { return recorded_violations(*state_); }
  [[nodiscard]] const CardState& state() const { return *state_; }
  // The program is ending: records the supply or the programming voltage
  // still switched on.
  void check_at_exit();

 private:
  // The chips of one class and size class: the adaptor's wiring and the
  // switches for them.
  struct Kind {
    int device_class = -1;
    int size_class = -1;
    std::uint8_t sockets = 0;  // bit s for socket s
    SwitchRule rule;
    PinDecoder decoder;
  };
  struct Socket {
    std::optional<Chip> chip;
    SocketFaults faults;
    std::size_t kind = 0;
  };
  // What every chip's inputs are made of, kept before a register write to
  // give the chips what they had.
  struct Inputs {
    // Per kind: the pins and the supply and programming-voltage flags.
    std::array<std::uint64_t, socket_count> kind{};
    std::uint64_t levels = 0;  // ChipInputs::program_levels, or 0
    // Each socket's data pins as the card drives them, socket s in bits 8s
    // to 8s + 7.
    std::uint32_t data = 0xFFFFFFFFU;

    [[nodiscard]] std::uint8_t data_of(std::size_t s) const {
      return static_cast<std::uint8_t>(data >> (8 * s));
    }
    [[nodiscard]] ChipInputs of(std::size_t k, std::size_t s) const {
      return ChipInputs{kind[k] | levels | std::uint64_t{data_of(s)} << ChipInputs::data_shift};
    }
  };

  // The state's base and variant set, its levels and data pins decoded.
  void start();
  static std::size_t index(int socket) { return static_cast<std::size_t>(socket) & 3U; }
  std::uint8_t& reg(std::uint8_t number) {
    return state_->registers[static_cast<std::size_t>(number - 0xE0)];
  }
  [[nodiscard]] std::uint8_t reg(std::uint8_t number) const { return state_->reg(number); }
  // The inputs the chip of socket s has now.
  [[nodiscard]] ChipInputs inputs_now(std::size_t s) const { return inputs_.of(sockets_[s].kind, s); }
  [[nodiscard]] bool has_input(std::size_t s, std::uint64_t flag) const {
    return sockets_[s].chip && inputs_now(s).has(flag);
  }
  void write_register(std::uint8_t number, std::uint8_t value);
  [[nodiscard]] std::uint8_t read_register(std::uint8_t number);
  // The latches that are open take the data lines; the data pins follow.
  void follow_data_lines();
  void drive_data_pins();
  // The chips grouped by kind again, after a chip has gone in or out.
  void sort_kinds();
  // A kind's pins from the socket lines, its flags from the switches; the
  // levels.
  void decode_lines(std::size_t k);
  void decode_switches(std::size_t k);
  void decode_levels();
  // Calls every chip whose controls, supply or programming voltage changed
  // from `before` to now.
  void update_chips(const Inputs& before);
  // The same for the chips of kind k, whose controls changed from `was` to
  // `now` (their data pins left out).
  void update_kind(std::size_t k, const Inputs& before, ChipInputs was, ChipInputs now);
  // A change the chip of socket s acts on, at `now_us`: its events recorded.
  void apply(std::size_t s, ChipInputs was, ChipInputs now, std::uint64_t now_us);
  // The pulse the chip of socket s has just ended, into the record.
  void record_pulse(std::size_t s);
  // Whether the chip of socket s erases, in erasing_.
  void note_erasing(std::size_t s);
  // The programming voltage switched on a chip whose supply is off.
  [[nodiscard]] static bool unsafe(ChipInputs in) {
    return (in.bits & (ChipInputs::vpp_switched | ChipInputs::powered)) == ChipInputs::vpp_switched;
  }
  // What the data pins of socket s carry.
  [[nodiscard]] std::uint8_t data_pins(std::size_t s) const;
  [[nodiscard]] bool take_start_key();
  [[nodiscard]] bool supply_switched() const;
  void record(Violation::Kind kind, int socket);

  host::TickSource& ticks_;
  SimSettings settings_;
  // The card's own state, when it has no state file's.
  std::unique_ptr<CardState> own_state_;
  CardState* state_;
  Inputs inputs_;
  std::array<Socket, socket_count> sockets_{};
  std::array<Kind, socket_count> kinds_{};
  std::size_t kind_count_ = 0;
  // The bits of 0xE0 to 0xE4 that reach a control pin of some chip in the
  // sockets.
  std::array<std::uint8_t, 5> control_lines_{};
  // Bit s: the chip of socket s is erasing.
  std::uint8_t erasing_ = 0;
  bool press_pending_ = false;
  std::uint64_t press_ends_us_ = 0;
  std::optional<StartKeyChannel> outside_key_;
  std::function<std::uint64_t()> outside_clock_;
  std::uint64_t outside_presses_ = 0;  // the count last looked at
  std::function<void()> before_power_up_;
  std::vector<PulseRecord> pulses_;
  std::uint64_t pulse_count_ = 0;
  std::array<std::uint64_t, socket_count> pulse_time_us_{};
};

}  // namespace kordex::sim
