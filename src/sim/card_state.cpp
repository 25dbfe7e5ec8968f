/*
 * Keeps the simulated card in a CardState whose bytes are the file itself, so one process can
 * leave a card behind for the next. Opening a file gives an empty one a power-on card, checks the
 * bytes and only then maps them; reading makes the same check on a private copy. The other
 * functions work on a CardState wherever it lives: a new driver takes it over, violations gather
 * in a bounded record, and the switch queries decode its registers. No lock is taken here, so a
 * caller that writes must already hold the card's.
 */
#include "sim/card_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <type_traits>
#include <utility>

#include "host/quoted.h"
#include "sim/mapped_file.h"

namespace kordex::sim {

namespace {

// The file is the struct itself: nothing in it may need constructing.
static_assert(std::is_trivially_copyable_v<CardState>);
static_assert(std::is_standard_layout_v<CardState>);
// The file's layout, which other programs read (the benchmark of the
// guardian's reset among them): the words they look at stay where they are
// within a version.
static_assert(offsetof(CardState, base) == 16);
static_assert(offsetof(CardState, registers) == 24);
static_assert(offsetof(CardState, driver_pid) == 56);
static_assert(offsetof(CardState, guardian_pid) == 60);
static_assert(offsetof(CardState, guardian_reset_ns) == 64);
static_assert(offsetof(CardState, violation_count) == 88);
// The record starts at 96, after the 8-byte count at 88, and 32 entries of 16 bytes end it at 608.
static_assert(sizeof(CardState) == 608);

// Every programming-voltage switch: 0xE8 bits 4 and 6, 0xEB bit 3.
constexpr std::uint8_t e8_vpp_switches = 0x50;
constexpr std::uint8_t eb_vpp_switches = 0x08;
// 0xF7 bit 3: the pass indicator.
constexpr std::uint8_t lamp_bit = 0x08;

std::string shown(const std::filesystem::path& path) {
  return "card state " + host::printable(path.string());
}

// Empty when `state`, read from a file of `size` bytes, is a card state of
// this version; else what it is instead.
std::string mismatch(const CardState& state, std::uintmax_t size) {
  // The length is tested first because read_state leaves `state` at its defaults, tag and version
  // included, when the length is wrong.
  if (size != sizeof(CardState) || state.tag != CardState::file_name_tag) {
    return "not a card state of this kordex (" + std::to_string(size) +
           " bytes); remove it to start from a card in its power-on state";
  }
  if (state.version != CardState::current_version || state.size != sizeof(CardState)) {
    return "version " + std::to_string(state.version) + " of " + std::to_string(state.size) +
           " bytes, not version " + std::to_string(CardState::current_version) +
           "; remove it to start from a card in its power-on state";
  }
  return {};
}

// The state in the file `fd`, checked: empty when it is a card state of this
// version, else why not.
std::string read_state(int fd, CardState& found) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string("cannot read: ") + std::strerror(errno);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size == sizeof found && ::pread(fd, &found, sizeof found, 0) != static_cast<ssize_t>(sizeof found)) {
    return std::string("cannot read: ") + std::strerror(errno);
  }
  return mismatch(found, size);
}

}  // namespace

std::string describe(const Violation& v) {
  // Stays empty for a kind byte from the file that matches no enumerator.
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
    case Violation::Kind::supply_left_on:
      what = "supply left on by an earlier run, found at start";
      break;
    case Violation::Kind::vpp_left_on:
      what = "programming voltage left on by an earlier run, found at start";
      break;
  }
  // The longest line for sockets 0 to 3, with both numbers at 20 digits, is 145 characters, so
  // nothing is cut.
  char line[160];
  char socket[24] = "";
  if (v.socket >= 0) (void)std::snprintf(socket, sizeof socket, "socket #%d: ", v.socket + 1);
  char times[32] = "";
  if (v.times > 1)
    (void)std::snprintf(times, sizeof times, ", %llu times", static_cast<unsigned long long>(v.times));
  (void)std::snprintf(line, sizeof line, "simulated card: %s%s (at %llu us%s)", socket, what,
                      static_cast<unsigned long long>(v.at_us), times);
  return line;
}

std::vector<Violation> recorded_violations(const CardState& state) {
  std::vector<Violation> out;
  // The count comes from the file, so it is capped before it bounds an index: 40 would give 32.
  const auto kept =
      static_cast<std::size_t>(std::min<std::uint64_t>(state.violation_count, CardState::violation_capacity));
  out.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const StoredViolation& v = state.violations[i];
    out.push_back({static_cast<Violation::Kind>(v.kind), v.socket, v.at_us, v.times});
  }
  return out;
}

// Merges by kind and socket. A repeat only raises the count of its entry, which keeps the time of
// the first; the `at_us` of the repeat is dropped, and `times` of the argument is never used.
void record_violation(CardState& state, const Violation& violation) {
  const auto kind = static_cast<std::uint8_t>(violation.kind);
  const auto socket = static_cast<std::int8_t>(violation.socket);
  const auto kept =
      static_cast<std::size_t>(std::min<std::uint64_t>(state.violation_count, CardState::violation_capacity));
  for (std::size_t i = 0; i < kept; ++i) {
    StoredViolation& v = state.violations[i];
    if (v.kind == kind && v.socket == socket) {
      // Stops at the largest value instead of wrapping to 0.
      if (v.times != UINT32_MAX) ++v.times;
      return;
    }
  }
  // Six kinds for four sockets and the card make 30 pairs, so 32 entries hold them all; past that
  // a new pair is dropped.
  if (kept == CardState::violation_capacity) return;
  state.violations[kept] = {.at_us = violation.at_us, .kind = kind, .socket = socket, .times = 1};
  ++state.violation_count;
}

CardState take_over(CardState& state, std::int32_t driver_pid) {
  const CardState before = state;
  // Wipes the old record and sets base, variant and guardian_pid to their defaults too, so the
  // copy above has to come first.
  state = CardState{};
  state.driver_pid = driver_pid;
  // What a guardian did is kept for kordex sim status until another one
  // resets the card.
  state.guardian_reset_ns = before.guardian_reset_ns;
  state.guardian_reset_pid = before.guardian_reset_pid;
  state.ended_pid = before.ended_pid;
  state.guardian_reset_base = before.guardian_reset_base;
  // Judged from `before`, since `state` is already at power-on with its switches off. Both entries
  // can be made, each for the whole card at time 0.
  if (supply_switched(before)) record_violation(state, {Violation::Kind::supply_left_on, -1, 0});
  if (vpp_switched(before)) record_violation(state, {Violation::Kind::vpp_left_on, -1, 0});
  return before;
}

bool pass_lamp(const CardState& state) { return (state.reg(0xF7) & lamp_bit) != 0; }

SocketPower socket_power(const CardState& state, int socket) {
  // Keeps the index inside the arrays: 4 wraps to 0.
  const auto s = static_cast<std::size_t>(socket) & 3U;
  // An empty socket has class -1, which must not reach switch_rule.
  if (state.device_class[s] < 0) return {};
  return socket_power(switch_rule(state.device_class[s], state.size_class[s]), state.reg(0xE8),
                      state.reg(0xEB), state.reg(0xED), state.reg(0xEE));
}

bool supply_switched(const CardState& state) { return (state.reg(0xED) | state.reg(0xEE)) != 0; }

// Only the masked bits count: 0x10 in 0xE8 is a switch, 0x20 is not.
bool vpp_switched(const CardState& state) {
  return (state.reg(0xE8) & e8_vpp_switches) != 0 || (state.reg(0xEB) & eb_vpp_switches) != 0;
}

std::optional<CardStateFile> CardStateFile::open(const std::filesystem::path& path, std::string& error) {
  const int fd = open_bench_file(path, O_RDWR | O_CREAT, shown(path), error);
  if (fd < 0) return std::nullopt;
  // A file just made is empty: it gets a card in its power-on state.
  struct stat st {};
  // If fstat fails here, read_state meets the failure again and reports it.
  if (::fstat(fd, &st) == 0 && st.st_size == 0) {
    const CardState fresh;
    if (::pwrite(fd, &fresh, sizeof fresh, 0) != static_cast<ssize_t>(sizeof fresh)) {
      // The message is built before close, which may change errno.
      error = shown(path) + ": cannot write: " + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
  }
  CardState found;
  // The length must be right before mapping: touching a mapped page beyond the end of a file
  // raises SIGBUS.
  if (const std::string why = read_state(fd, found); !why.empty()) {
    error = shown(path) + ": " + why;
    ::close(fd);
    return std::nullopt;
  }
  auto mapping = SharedMapping::map(fd, sizeof(CardState), shown(path), error);
  if (!mapping) return std::nullopt;
  return CardStateFile(std::move(*mapping));
}

std::optional<CardState> CardStateFile::read(const std::filesystem::path& path, std::string& error) {
  const int fd = open_bench_file(path, O_RDONLY, shown(path), error);
  if (fd < 0) {
    // Relies on open_bench_file leaving errno as the failed open set it. The empty error is how a
    // caller tells "no file yet" from a real failure.
    if (errno == ENOENT) error.clear();  // none yet
    return std::nullopt;
  }
  CardState found;
  const std::string why = read_state(fd, found);
  ::close(fd);
  if (!why.empty()) {
    error = shown(path) + ": " + why;
    return std::nullopt;
  }
  error.clear();
  return found;
}

std::uint64_t monotonic_ns() {
  timespec now{};
  (void)::clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005. The clock ignores changes
  // to the wall time, so differences between stamps hold, but a stamp is not a date.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000U + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace kordex::sim
