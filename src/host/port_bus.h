// The ISA I/O port bus the card is reached through: byte output, byte input
// and the short settling pause of the data path (its own operation, so that
// a recorder can keep it and a simulation can charge its time).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "host/tick_source.h"

namespace kordex::host {

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t in8(std::uint16_t port) = 0;
  virtual void settle() = 0;
};

// An empty slot: every port reads FFh and ignores writes. Each access and
// pause still takes its bus time.
class EmptySlotBus final : public PortBus {
 public:
  explicit EmptySlotBus(TickSource& ticks) : ticks_(ticks) {}
  void out8(std::uint16_t, std::uint8_t) override { ticks_.bus_access(); }
  std::uint8_t in8(std::uint16_t) override {
    ticks_.bus_access();
    return 0xFF;
  }
  void settle() override { ticks_.bus_access(); }

 private:
  TickSource& ticks_;
};

// Keeps every access in order, the settling pauses marked, and answers reads
// from scripted values (per port, in order) before asking the bus behind it
// (an empty slot when there is none).
class PortRecorder final : public PortBus {
 public:
  enum class Kind : std::uint8_t { out, in, settle };
  struct Access {
    Kind kind = Kind::out;
    std::uint16_t port = 0;
    std::uint8_t value = 0;
    friend bool operator==(const Access&, const Access&) = default;
  };

  explicit PortRecorder(TickSource& ticks, PortBus* behind = nullptr) : ticks_(ticks), behind_(behind) {}
  // The card the accesses go on to; none: reads give FFh.
  void set_behind(PortBus* behind) { behind_ = behind; }

  void out8(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t in8(std::uint16_t port) override;
  void settle() override;

  // The next reads of `port` return these values, one each, in order.
  void script_reads(std::uint16_t port, const std::vector<std::uint8_t>& values);
  [[nodiscard]] const std::vector<Access>& accesses() const { return accesses_; }
  void clear() { accesses_.clear(); }

  // The register writes of the card's protocol seen so far: each value
  // written to `data_port`, paired with the register number last written to
  // `base_port`; settling pauses and reads are left out.
  struct RegisterWrite {
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
  };
  [[nodiscard]] std::vector<RegisterWrite> register_writes(std::uint16_t base_port) const;

 private:
  TickSource& ticks_;
  PortBus* behind_;
  std::vector<Access> accesses_;
  std::map<std::uint16_t, std::deque<std::uint8_t>> scripted_;
};

}  // namespace kordex::host
