// How buffer bytes are spread over the four sockets: the eight mapping
// modes, the socket address plan every device operation walks, the mapping
// half of the job parameters, and the Mode Selection window with its help.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "app/setup_state.h"
#include "console/console.h"

namespace kordex::mapping {

struct ModeEntry {
  const char* menu_line;
  std::int16_t buffer_stride;
  std::uint8_t data_groups;
  std::int16_t sockets_in_use;
};
inline constexpr int mode_count = 8;
const ModeEntry& mode_entry(int mode);

// Socket offsets and the zone end for the mode, from the device half's
// zone_buffer_end and device_end (step 6 of derive_job_parameters).
void derive_mapping_half(app::SetupState& setup);

// The socket address plan. Step k: buffer base b(k) = zone_buffer_start +
// k * buffer_stride, device address d(k) = zone_device_start + k; socket s's
// byte is at b(k) + socket_offset[s]; the walk goes on while b(k) <=
// zone_buffer_end.
class SocketAddressPlan {
 public:
  explicit SocketAddressPlan(const app::SetupState& setup)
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

class ModeSelection {
 public:
  ModeSelection(app::SetupState& setup, console::Console& console, std::function<void()> derive,
                std::function<void()> show_target_zone)
      : setup_(setup),
        console_(console),
        derive_(std::move(derive)),
        show_target_zone_(std::move(show_target_zone)) {}
  void mapping_mode_menu();
  void show_mapping_help();

 private:
  app::SetupState& setup_;
  console::Console& console_;
  std::function<void()> derive_;
  std::function<void()> show_target_zone_;
};

}  // namespace kordex::mapping
