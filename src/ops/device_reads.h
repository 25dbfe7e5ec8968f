// What every reading operation does with the card: the power sequences for
// reading, and a socket's byte read at the address on the socket lines
// (PAGE MODE parts take their output enable with each read; the others hold
// it from the power-up on).
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"
#include "ops/operation_context.h"

namespace kordex::ops {

inline void read_power_up(OperationContext& ctx) { ctx.card.power_up_for_reading(); }
inline void read_power_down(OperationContext& ctx) { ctx.card.power_down_after_reading(); }

inline std::uint8_t read_device_byte(OperationContext& ctx, int socket) {
  if (ctx.setup.device_class != catalogue::kPageMode) return ctx.data_path.read_socket_data(socket);
  ctx.card.output_enable_on();
  const std::uint8_t byte = ctx.data_path.read_socket_data(socket);
  ctx.card.output_enable_off();
  return byte;
}

// Every 256 device addresses (the low 8 bits 0) the observer may stop the
// walk.
inline bool stop_here(std::uint32_t device_address, OperationObserver& observer) {
  return (device_address & 0xFFU) == 0 && observer.should_stop();
}

}  // namespace kordex::ops
