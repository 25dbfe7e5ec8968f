// SetupState: the current settings and the job parameters derived from them,
// one record for the whole run. Every subsystem reads it; the fields' owners
// are noted beside them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/host.h"
#include "job/io_base.h"

namespace kordex::job {

struct SetupState {
  IoBase io_base;                       // the card's ports follow from it
  std::int16_t manufacturer_index = 0;  // 0: "GENERAL"
  std::int16_t device_index = 0;
  std::int16_t algorithm = 2;                       // overwritten by derive_job_parameters at start-up
  std::int16_t buffer_structure = 0;                // 0 memory, 1..4 disk file on C: to F:
  std::array<std::int16_t, 4> disk_file_created{};  // C: to F:, 1 when this run created BUFF.TMP
  // Two meanings: the disk cache may be newer than its file, and the target
  // zone sums must be recomputed. The cache clears it at a page miss, so the
  // zone keeps its own flag, zone_sums_stale, below; mark_buffer_changed()
  // sets both.
  std::int16_t buffer_modified = 0;
  std::int16_t vpp_index = 2;
  std::int16_t vcc_index = 4;
  std::int16_t device_class = 0;
  std::int16_t size_class = 0;
  std::int16_t monochrome_requested = 0;  // "/BW" on the command line
  std::string start_drive = "C:";         // letter and colon
  std::string start_directory = "\\";     // with a leading backslash
  host::BreakHandler saved_break_vector;  // interrupt 23h as found at start-up
  host::TickHandler saved_tick_vector;    // interrupt 1Ch as found at start-up

  // The target zone: the buffer range of the walk (before the socket
  // offsets), the device address it starts at, the last device address, the
  // per-socket sums shown in its panel, and whether the panel found the
  // buffer too small. `zone_sums_stale` is set by every change of what the
  // sums cover and cleared only when they are recomputed.
  std::uint32_t zone_buffer_start = 0;
  std::uint32_t zone_buffer_end = 0;
  std::uint32_t zone_device_start = 0;
  std::uint32_t device_end = 0;
  std::array<std::uint32_t, 4> zone_sums{};
  std::uint8_t zone_short = 0;
  std::int16_t zone_sums_stale = 0;

  // The mapping of buffer bytes to sockets.
  std::int16_t mapping_mode = 0;
  std::int16_t buffer_stride = 1;
  std::uint8_t data_groups = 1;
  std::int16_t sockets_in_use = 4;
  std::array<std::uint32_t, 4> socket_offset{};
  std::int16_t last_socket = 0;

  // The buffer: the size of each structure and the last valid address.
  std::array<std::uint32_t, 5> buffer_sizes{};
  std::uint32_t buffer_end = 0;

  // A change of what the zone sums cover: buffer contents, device, type,
  // mapping mode, target zone or buffer structure.
  void mark_buffer_changed() {
    buffer_modified = 1;
    zone_sums_stale = 1;
  }
};

}  // namespace kordex::job
