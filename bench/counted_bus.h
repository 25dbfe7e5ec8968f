// A port bus that counts every access and pause and passes it on to the bus
// behind, for the benchmarks that give accesses per device address.
#pragma once

#include <cstdint>

#include "host/port_bus.h"

namespace kordex::bench {

// Counts every access and pause and passes it on to the bus behind.
class CountedBus final : public host::PortBus {
 public:
  explicit CountedBus(host::PortBus& behind) : behind_(behind) {}
  void out8(std::uint16_t port, std::uint8_t value) override {
    ++accesses;
    behind_.out8(port, value);
  }
  std::uint8_t in8(std::uint16_t port) override {
    ++accesses;
    return behind_.in8(port);
  }
  void settle() override {
    ++accesses;
    behind_.settle();
  }
  std::uint64_t accesses = 0;

 private:
  host::PortBus& behind_;
};

}  // namespace kordex::bench
