// The job parameters: everything the program derives from the device chosen,
// the mapping mode and the buffer structure, computed in one place by one
// pure function. A change of device, type, mode or structure derives them
// all afresh; the target zone goes back to its defaults then, whatever the
// operator had set (an edited zone is never an input).
#pragma once

#include <array>
#include <cstdint>

#include "job/device.h"
#include "job/setup_state.h"

namespace kordex::job {

// The Vpp and Vcc indices of a job.
struct VoltageChoice {
  std::int16_t vpp_index = 0;
  std::int16_t vcc_index = 0;
  friend bool operator==(const VoltageChoice&, const VoltageChoice&) = default;
};

// Vpp and Vcc indices for an algorithm; `from_speed_menu` picks the speed
// menu's table (they differ for FLASH). Algorithms 0 and 5 leave both as they
// are. ATMEL AT27LV010 with QUICK is the one special case.
VoltageChoice voltages_for(std::int16_t algorithm, std::int16_t manufacturer_index, std::int16_t device_index,
                           VoltageChoice current, bool from_speed_menu);

// What the parameters are derived from.
struct DerivationInputs {
  DeviceEntry device;  // the selected catalogue entry, with its algorithm
  std::int16_t manufacturer_index = 0;
  std::int16_t device_index = 0;
  VoltageChoice voltages;  // as they stand: an algorithm without its own keeps them
  std::int16_t mapping_mode = 0;
  std::uint32_t buffer_size = 0;  // bytes of the buffer structure in use
};

struct JobParameters {
  std::int16_t algorithm = 0;
  VoltageChoice voltages;
  std::int16_t device_class = 0;
  std::int16_t size_class = 0;
  // The target zone at its defaults: the whole device from buffer address
  // 0, spread by the mapping mode.
  std::uint32_t zone_buffer_start = 0;
  std::uint32_t zone_buffer_end = 0;
  std::uint32_t zone_device_start = 0;
  std::uint32_t device_end = 0;
  std::array<std::uint32_t, 4> socket_offset{};
  std::uint32_t buffer_end = 0;
  // A PAGE MODE part of a size class other than 0 or 1: the card has no
  // address or pulse routines for it. It gets no algorithm, and a zone and
  // device_end of 0.
  bool refused = false;
  friend bool operator==(const JobParameters&, const JobParameters&) = default;
};

// The inputs as the setup holds them, for `device`, the entry its
// manufacturer_index and device_index select.
DerivationInputs derivation_inputs(const SetupState& setup, const DeviceEntry& device);

JobParameters derive_job_parameters(const DerivationInputs& in);

// Writes every derived field into the setup except buffer_end, which goes
// through the buffer store (its fast path depends on it).
void apply_job_parameters(SetupState& setup, const JobParameters& p);

}  // namespace kordex::job
