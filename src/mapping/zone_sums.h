// The target zone's per-socket ranges and their sums: what the TARGET ZONE
// panel shows for each socket, computed from the zone and the mapping mode.
#pragma once

#include <cstdint>

#include "buffer/buffer_store.h"
#include "job/setup_state.h"

namespace kordex::mapping {

// The buffer range of a socket: the zone moved up by as many device sizes as
// the mode puts below that socket's part of the buffer.
struct SocketRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
SocketRange socket_range(const job::SetupState& setup, int socket);

// The panel shows two sockets in Split 2 and Divide 2, four otherwise.
int sockets_shown(std::int16_t mode);

// When the sums are stale: each socket's range summed (up to buffer_end)
// into zone_sums. Then the buffer's modified flag is cleared (the disk cache
// written back) and the sums are fresh.
void update_zone_sums(job::SetupState& setup, buffer::BufferStore& buffer);

}  // namespace kordex::mapping
