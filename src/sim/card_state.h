// The simulated card's own state: the register selected, the four data
// latches, the registers 0xE0 to 0xF7 (the supply and programming-voltage
// switches among them), what kind of chip each socket holds, and the record
// of unsafe handling. It lives in a small file of the bench ("card") mapped
// into memory, as the chip images are, so that it outlasts the kordex that
// drives the card: a guardian left behind by a killed kordex resets the card
// through it, `kordex sim status` shows it, and the next kordex sees a card
// that was left powered.
//
// The file is written only by the process that holds the card's lock; any
// process may read it. It holds one CardState in the machine's byte order,
// with a name, a version and its size at the front: a file whose three do
// not match is refused, never read as a card.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/adaptor.h"
#include "sim/mapped_file.h"

namespace kordex::sim {

inline constexpr int card_state_sockets = 4;

struct Violation {
  enum class Kind : std::uint8_t {
    vpp_without_supply,
    pulse_unpowered,
    supply_on_at_exit,
    vpp_on_at_exit,
    // Found when the card was taken over: an earlier kordex ended with them
    // on and nobody reset the card.
    supply_left_on,
    vpp_left_on,
  };
  Kind kind = Kind::vpp_without_supply;
  int socket = -1;          // 0 to 3; -1 for the card as a whole
  std::uint64_t at_us = 0;  // the first time
  std::uint64_t times = 1;
  friend bool operator==(const Violation&, const Violation&) = default;
};

// One line for standard error.
[[nodiscard]] std::string describe(const Violation& violation);

// One entry of the record of unsafe handling, as the file keeps it: one
// kind of handling of one socket (or of the card), the first time it was
// seen and how often.
struct StoredViolation {
  std::uint64_t at_us = 0;
  std::uint8_t kind = 0;
  std::int8_t socket = -1;
  std::array<std::uint8_t, 2> unused{};
  std::uint32_t times = 0;
};

struct CardState {
  static constexpr std::array<char, 8> file_name_tag = {'K', 'O', 'R', 'D', 'E', 'X', 'C', 'S'};
  static constexpr std::uint32_t current_version = 1;
  // Room for every kind of handling of every socket and of the card.
  static constexpr std::size_t violation_capacity = 32;

  std::array<char, 8> tag = file_name_tag;
  std::uint32_t version = current_version;
  std::uint32_t size = sizeof(CardState);

  // The card's jumpered base and variant, as the kordex that drives it set
  // the card up.
  std::uint16_t base = 0x2E0;
  std::uint8_t variant = 0;
  // The register last selected at the base port.
  std::uint8_t selected = 0;
  // The four data latches, socket s in bits 8s to 8s + 7.
  std::uint32_t latches = 0xFFFFFFFFU;
  // 0xE0 to 0xF7: power-on state, the socket lines high, the rest 0.
  std::array<std::uint8_t, 24> registers = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // The class and size class of each socket's chip; -1 for an empty socket.
  std::array<std::int8_t, card_state_sockets> device_class = {-1, -1, -1, -1};
  std::array<std::int8_t, card_state_sockets> size_class = {-1, -1, -1, -1};

  // The kordex that drives the card and its guardian; 0 for none.
  std::int32_t driver_pid = 0;
  std::int32_t guardian_pid = 0;

  // The last reset a guardian wrote after its kordex ended without its
  // shutdown: when (CLOCK_MONOTONIC, nanoseconds; 0 for none), by which
  // guardian, for which kordex, at which base. The moment is written last.
  std::uint64_t guardian_reset_ns = 0;
  std::int32_t guardian_reset_pid = 0;
  std::int32_t ended_pid = 0;
  std::uint16_t guardian_reset_base = 0;
  std::array<std::uint8_t, 6> unused{};

  // The record of unsafe handling of the run that drives the card: its
  // entries in the order they were first seen.
  std::uint64_t violation_count = 0;  // the entries
  std::array<StoredViolation, violation_capacity> violations{};

  [[nodiscard]] std::uint8_t reg(std::uint8_t number) const {
    return registers[static_cast<std::size_t>(number - 0xE0)];
  }
};

// What the switches give the chip in socket 0 to 3 of `state`, as the card
// decodes them for its kind; all off for an empty socket.
[[nodiscard]] SocketPower socket_power(const CardState& state, int socket);
// Some supply switch, or some programming-voltage switch, is on.
[[nodiscard]] bool supply_switched(const CardState& state);
[[nodiscard]] bool vpp_switched(const CardState& state);

// The record of `state`; and one handling more, counted in its entry.
[[nodiscard]] std::vector<Violation> recorded_violations(const CardState& state);
void record_violation(CardState& state, const Violation& violation);

// The card taken over by the kordex `driver_pid` that drives it from now:
// it starts again from its power-on state, with an empty record that counts
// a supply or programming voltage left switched on, and the guardian's last
// reset kept. Returns the state it was left in.
CardState take_over(CardState& state, std::int32_t driver_pid);
// The pass indicator, 0xF7 bit 3.
[[nodiscard]] bool pass_lamp(const CardState& state);

// The card's state file mapped into memory.
class CardStateFile {
 public:
  // Maps the file at `path`, making it (a card in its power-on state) when
  // it is missing or empty; it is never reached through a symbolic link and
  // must be a regular file holding a CardState of this version. nullopt with
  // `error` naming the file.
  static std::optional<CardStateFile> open(const std::filesystem::path& path, std::string& error);
  // The file as it is now, read without mapping or making it; nullopt with
  // `error` (empty when there is no file yet).
  static std::optional<CardState> read(const std::filesystem::path& path, std::string& error);

  // The bytes are a CardState already: checked before they were mapped.
  [[nodiscard]] CardState& state() { return *std::launder(static_cast<CardState*>(mapping_.data())); }
  [[nodiscard]] const CardState& state() const {
    return *std::launder(static_cast<const CardState*>(mapping_.data()));
  }

 private:
  explicit CardStateFile(SharedMapping mapping) : mapping_(std::move(mapping)) {}

  SharedMapping mapping_;
};

// The host's monotonic clock in nanoseconds: the clock of the reset stamps.
[[nodiscard]] std::uint64_t monotonic_ns();

}  // namespace kordex::sim
