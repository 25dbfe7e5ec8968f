// The checks that change nothing: Verify (key V) compares devices with the
// buffer through the socket address plan and stops at the first difference
// of each socket, Compare (key C) lists every difference of one device, and
// Blank check (key B) checks that devices are erased. The two checking
// cores serve Program and Auto too.
#pragma once

#include <cstdint>
#include <functional>

#include "ops/operation_context.h"

namespace kordex::ops {

// What a check of one socket found: 0 when every byte was right, 1 on the
// first wrong one or when the observer stopped it; where it stopped (the
// failing address, the address ESC ended it at, or one past the last
// address of a clean run), and the two bytes there.
struct SocketCheck {
  int result = 0;
  std::uint32_t fail_address = 0;
  bool stopped = false;
  std::uint8_t expected = 0;
  std::uint8_t actual = 0;
};

// The socket's device against the buffer, over the target zone through the
// socket address plan.
SocketCheck verify_socket(OperationContext& ctx, int socket, OperationObserver& observer);
// Every byte of the socket's device from zone_device_start to device_end is
// FFh; the buffer plays no part.
SocketCheck blank_check_socket(OperationContext& ctx, int socket, OperationObserver& observer);

// A difference Compare found: the device address and byte, the buffer
// address that was read and its byte. The callback answers whether the walk
// goes on.
struct Difference {
  std::uint32_t device_address = 0;
  std::uint8_t device_byte = 0;
  std::uint32_t buffer_address = 0;
  std::uint8_t buffer_byte = 0;
};
// The walk of Compare over the zone; true when it ran to its end.
bool compare_socket(OperationContext& ctx, int socket, OperationObserver& observer,
                    const std::function<bool(const Difference&)>& on_difference);

// The menu functions.
void run_verify(OperationContext& ctx);
void run_compare(OperationContext& ctx);
void run_blank_check(OperationContext& ctx);

}  // namespace kordex::ops
