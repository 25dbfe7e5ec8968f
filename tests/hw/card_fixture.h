// A card on a recording bus in virtual time, for the tests of the register
// protocol and the data path: every access is kept in order with the delay
// units that had passed when it was made, so that a test reads what the card
// saw as a list of steps (register writes, reads and the waits between them).
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "host/port_bus.h"
#include "host/tick_source.h"
#include "hw/card.h"
#include "job/delays.h"
#include "job/setup_state.h"

namespace kordex::hw::fixture {

using Access = host::PortRecorder::Access;
using Kind = host::PortRecorder::Kind;
using Write = host::PortRecorder::RegisterWrite;

inline constexpr std::uint16_t base_port = 0x2E0;
inline constexpr std::uint16_t data_port = 0x2E2;

// One thing the card saw: a register written or read, or a wait of some
// delay units between two accesses.
struct Step {
  enum class What : std::uint8_t { write, read, wait };
  What what = What::write;
  std::uint8_t reg = 0;
  std::uint8_t value = 0;
  std::uint64_t units = 0;
  friend bool operator==(const Step&, const Step&) = default;
};
inline Step w(std::uint8_t reg, std::uint8_t value) { return {Step::What::write, reg, value, 0}; }
inline Step r(std::uint8_t reg, std::uint8_t value) { return {Step::What::read, reg, value, 0}; }
inline Step waited(std::uint64_t units) { return {Step::What::wait, 0, 0, units}; }

inline std::ostream& operator<<(std::ostream& os, const Step& s) {
  const char* what[] = {"w", "r", "wait"};
  os << what[static_cast<int>(s.what)] << '(' << std::hex;
  if (s.what == Step::What::wait) return os << std::dec << s.units << ')';
  return os << "0x" << int{s.reg} << ", 0x" << int{s.value} << ')' << std::dec;
}

inline std::vector<Write> joined(std::vector<std::vector<Write>> parts) {
  std::vector<Write> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
inline std::vector<Step> joined(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// reset_card's 24 writes, in the card's order.
inline std::vector<Step> reset_steps() {
  std::vector<Step> s;
  for (int k = 0; k < 5; ++k) {
    s.push_back(w(static_cast<std::uint8_t>(0xE0 + k), 0xFF));
    s.push_back(w(static_cast<std::uint8_t>(0xE8 + k), 0));
    s.push_back(w(static_cast<std::uint8_t>(0xF0 + k), 0));
  }
  for (int k = 0; k < 2; ++k) {
    s.push_back(w(static_cast<std::uint8_t>(0xED + k), 0));
    s.push_back(w(static_cast<std::uint8_t>(0xF5 + k), 0));
  }
  for (int reg : {0xE5, 0xE6, 0xE7, 0xEF, 0xF7}) s.push_back(w(static_cast<std::uint8_t>(reg), 0));
  return s;
}

// The same writes as the recorder's register writes.
inline std::vector<Write> reset_writes() {
  std::vector<Write> writes;
  for (const Step& step : reset_steps()) writes.push_back({step.reg, step.value});
  return writes;
}

// The card's bus: notes the delay units passed at each access, then hands it
// to the recorder.
class StampedBus final : public host::PortBus {
 public:
  StampedBus(host::VirtualTickSource& ticks, host::PortRecorder& recorder)
      : ticks_(ticks), recorder_(recorder) {}
  void out8(std::uint16_t port, std::uint8_t value) override {
    units.push_back(ticks_.reads());
    recorder_.out8(port, value);
  }
  std::uint8_t in8(std::uint16_t port) override {
    units.push_back(ticks_.reads());
    return recorder_.in8(port);
  }
  void settle() override {
    units.push_back(ticks_.reads());
    recorder_.settle();
  }
  std::vector<std::uint64_t> units;

 private:
  host::VirtualTickSource& ticks_;
  host::PortRecorder& recorder_;
};

// A card at 0x2E0 on the recorder, with delays of about one unit a
// microsecond: one wait of 1 ms is 997 units, 500 us 498, 200 us 198,
// 100 us 99, 50 us 48, and 200 ms 199 400.
class CardRig {
 public:
  explicit CardRig(job::SetupState& setup) : card(setup, bus, delays) {
    delays.table = job::delay_table_for(54924);
    setup.io_base = job::IoBase::at(base_port);
  }

  // Forgets what was seen so far.
  void clear() {
    recorder.clear();
    bus.units.clear();
    start_units_ = ticks.reads();
  }

  [[nodiscard]] std::vector<Write> writes() const { return recorder.register_writes(base_port); }

  // Writes, reads and waits since the last clear (settling pauses left out).
  [[nodiscard]] std::vector<Step> steps() const {
    std::vector<Step> out;
    std::uint64_t last = start_units_;
    std::uint8_t selected = 0;
    const auto& accesses = recorder.accesses();
    for (std::size_t i = 0; i < accesses.size(); ++i) {
      if (bus.units[i] != last) out.push_back(waited(bus.units[i] - last));
      last = bus.units[i];
      const Access& a = accesses[i];
      if (a.kind == Kind::out && a.port == base_port) {
        selected = a.value;
      } else if (a.kind == Kind::out && a.port == data_port) {
        out.push_back(w(selected, a.value));
      } else if (a.kind == Kind::in && a.port == data_port) {
        out.push_back(r(selected, a.value));
      }
    }
    if (ticks.reads() != last) out.push_back(waited(ticks.reads() - last));
    return out;
  }

  // The waits since the last clear, in delay units.
  [[nodiscard]] std::vector<std::uint64_t> waits() const {
    std::vector<std::uint64_t> out;
    for (const Step& s : steps()) {
      if (s.what == Step::What::wait) out.push_back(s.units);
    }
    return out;
  }

  [[nodiscard]] int settles() const {
    int n = 0;
    for (const Access& a : recorder.accesses()) n += a.kind == Kind::settle ? 1 : 0;
    return n;
  }

  // True when every write of a value is followed at once by a settling
  // pause, and there is no pause anywhere else.
  [[nodiscard]] bool every_write_settled() const {
    const auto& a = recorder.accesses();
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].kind == Kind::settle) return false;
      const bool value_write = a[i].kind == Kind::out && a[i].port == data_port;
      const bool next_settles = i + 1 < a.size() && a[i + 1].kind == Kind::settle;
      if (value_write != next_settles) return false;
      if (next_settles) ++i;
    }
    return true;
  }

  host::VirtualTickSource ticks;
  host::PortRecorder recorder{ticks};
  StampedBus bus{ticks, recorder};
  job::Delays delays{ticks};
  Card card;

 private:
  std::uint64_t start_units_ = 0;
};

}  // namespace kordex::hw::fixture
