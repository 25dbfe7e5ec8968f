/*
 * Logs port traffic in order, passing it to a bus behind or standing in for an empty slot when
 * there is none. Scripted reads come before either.
 */
#include "host/port_bus.h"

namespace kordex::host {

void PortRecorder::out8(std::uint16_t port, std::uint8_t value) {
  accesses_.push_back({Kind::out, port, value});
  if (behind_ != nullptr) {
    behind_->out8(port, value);
  } else {
    ticks_.bus_access();
  }
}

std::uint8_t PortRecorder::in8(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  // A scripted value is used up by one read and never reaches the bus behind; once the queue is
  // empty, reads go there again.
  auto scripted = scripted_.find(port);
  if (scripted != scripted_.end() && !scripted->second.empty()) {
    value = scripted->second.front();
    scripted->second.pop_front();
    ticks_.bus_access();
  } else if (behind_ != nullptr) {
    value = behind_->in8(port);
  } else {
    ticks_.bus_access();
  }
  accesses_.push_back({Kind::in, port, value});
  return value;
}

void PortRecorder::settle() {
  accesses_.push_back({Kind::settle, 0, 0});
  if (behind_ != nullptr) {
    behind_->settle();
  } else {
    ticks_.bus_access();
  }
}

void PortRecorder::script_reads(std::uint16_t port, const std::vector<std::uint8_t>& values) {
  auto& queue = scripted_[port];
  queue.insert(queue.end(), values.begin(), values.end());
}

// Writing 5 to the base port and then 0x80 to base + 2 yields {5, 0x80}. The selection holds for
// later data writes, and is 0 before the first.
std::vector<PortRecorder::RegisterWrite> PortRecorder::register_writes(std::uint16_t base_port) const {
  std::vector<RegisterWrite> writes;
  std::uint8_t selected = 0;
  for (const Access& a : accesses_) {
    if (a.kind != Kind::out) continue;
    if (a.port == base_port) {
      selected = a.value;
    } else if (a.port == base_port + 2) {
      writes.push_back({selected, a.value});
    }
  }
  return writes;
}

}  // namespace kordex::host
