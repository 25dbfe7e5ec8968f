// Taking data out of the devices: Read (key R) copies one device into the
// target zone of the buffer, Display (key D) shows one device as a
// hexadecimal and ASCII dump, and Shuffle read (key H) reads every socket
// group and puts each byte back where the socket address plan takes it
// from, so that devices programmed in any mode are reassembled.
#pragma once

#include <cstdint>

#include "ops/operation_context.h"

namespace kordex::ops {

// The socket's device, from zone_device_start on, into buffer addresses
// zone_buffer_start to zone_buffer_end, one device address a byte (the
// mapping mode plays no part). False when the observer stopped it.
bool read_socket_to_buffer(OperationContext& ctx, int socket, OperationObserver& observer);

// Every data group's socket through the socket address plan into the
// buffer. `counter` is the device address after the last one read.
struct ShuffleResult {
  bool complete = true;
  std::uint32_t counter = 0;
};
ShuffleResult shuffle_read(OperationContext& ctx, OperationObserver& observer);

// The lines Display shows for the target zone: one device address a step of
// the socket address plan, sixteen to a line; none for an empty zone.
std::uint32_t display_line_count(const job::SetupState& setup);

// The menu functions.
void run_read(OperationContext& ctx);
void run_display(OperationContext& ctx);
void run_shuffle_read(OperationContext& ctx);

}  // namespace kordex::ops
