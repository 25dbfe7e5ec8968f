// How buffer bytes are spread over the four sockets: the eight mapping
// modes and the socket address plan every device operation walks. The
// socket offsets and the zone's end for a mode are job parameters
// (job/derivation.h).
#pragma once

#include <array>
#include <cstdint>

#include "job/setup_state.h"

namespace kordex::mapping {

struct ModeEntry {
  const char* menu_line;
  std::int16_t buffer_stride;
  std::uint8_t data_groups;
  std::int16_t sockets_in_use;
};
inline constexpr int mode_count = 8;
const ModeEntry& mode_entry(int mode);

// The one way to change the mapping mode: the mode and what its table gives
// (stride, data groups, sockets in use). Derive the job parameters after it.
void apply_mode(job::SetupState& setup, int mode);

// The highest address a target zone field may be given in a mode: one
// device size less one, two sizes in Split 2, Even, Odd and HI-LO Bank
// Split 2 A, four in Split 4.
std::uint32_t zone_address_limit(int mode, std::uint32_t device_size);

// The socket address plan. Step k: buffer base b(k) = zone_buffer_start +
// k * buffer_stride, device address d(k) = zone_device_start + k; socket s's
// byte is at b(k) + socket_offset[s]; the walk goes on while b(k) <=
// zone_buffer_end.
class SocketAddressPlan {
 public:
  explicit SocketAddressPlan(const job::SetupState& setup)
      : start_(setup.zone_buffer_start),
        end_(setup.zone_buffer_end),
        device_start_(setup.zone_device_start),
        stride_(static_cast<std::uint32_t>(setup.buffer_stride)),
        offset_(setup.socket_offset) {}

  // Number of steps: floor((end - start) / stride) + 1, or 0 when start > end.
  [[nodiscard]] std::uint32_t steps() const { return start_ > end_ ? 0 : (end_ - start_) / stride_ + 1; }
  [[nodiscard]] std::uint32_t base(std::uint32_t k) const { return start_ + k * stride_; }
  [[nodiscard]] std::uint32_t device_address(std::uint32_t k) const { return device_start_ + k; }
  [[nodiscard]] std::uint32_t socket_address(std::uint32_t k, int socket) const {
    return base(k) + offset_[static_cast<std::size_t>(socket)];
  }

 private:
  std::uint32_t start_, end_, device_start_, stride_;
  std::array<std::uint32_t, 4> offset_;
};

}  // namespace kordex::mapping
