#include "job/derivation.h"

namespace kordex::job {
namespace {

// clang-format off
// Vpp and Vcc per AlgorithmId, applied by the derivation (device table) and
// by key S (speed-menu table); the two differ only in the Vcc of FLASH. -1:
// the index keeps what it held (ids 0 and 5 have no voltages of their own).
constexpr std::int16_t kKeep = -1;
constexpr std::array<std::int16_t, kAlgorithmCount> kVppByAlgorithm = {
    kKeep, kVpp12_5V, kVpp12_75V, kVpp13_0V, kVpp13_0V, kKeep, kVpp12_75V, kVpp13_0V,
    kVpp12_5V, kVpp12_5V, kVpp12_5V, kVpp12_5V, kVpp12_5V, kVpp12V, kVpp12V,
};
constexpr std::array<std::int16_t, kAlgorithmCount> kVccDeviceTable = {
    kKeep, kVcc6_0V, kVcc6_25V, kVcc6_0V, kVcc6_25V, kKeep, kVcc6_0V, kVcc6_0V,
    kVcc5_5V, kVcc6_0V, kVcc6_0V, kVcc6_25V, kVcc6_5V, kVcc6_25V, kVcc5_0V,
};
constexpr std::array<std::int16_t, kAlgorithmCount> kVccSpeedMenuTable = {
    kKeep, kVcc6_0V, kVcc6_25V, kVcc6_0V, kVcc6_5V, kKeep, kVcc6_0V, kVcc6_0V,
    kVcc5_5V, kVcc6_0V, kVcc6_0V, kVcc6_25V, kVcc6_5V, kVcc6_25V, kVcc5_0V,
};
// clang-format on

// ATMEL AT27LV010 with QUICK: the one device whose QUICK voltages are those
// of INTL.
constexpr std::int16_t kAtmel = 2;
constexpr std::int16_t kAt27Lv010 = 1;

// Where each socket's bytes start, relative to a step's buffer base, and the
// last buffer base of the zone, for a device of `size` bytes whose zone
// starts at buffer address `start`.
void spread_by_mode(std::int16_t mode, std::uint32_t start, std::uint32_t size, JobParameters& p) {
  auto& offset = p.socket_offset;
  switch (mode) {
    case 1:  // Split 2: even bytes to sockets 1 and 3, odd bytes to 2 and 4
      offset = {0, 1, 0, 1};
      p.zone_buffer_end = 2 * p.zone_buffer_end + 1;
      break;
    case 2:  // Split 4: byte k of each 32-bit word to socket k + 1
      offset = {0, 1, 2, 3};
      p.zone_buffer_end = 4 * p.zone_buffer_end + 3;
      break;
    case 3:  // Divide 2: the second S bytes to sockets 2 and 4
      offset = {0, start + size, 0, start + size};
      break;
    case 4:  // Divide 4: segment k of S bytes to socket k + 1
      offset = {0, start + size, start + 2 * size, start + 3 * size};
      break;
    case 5:  // Even
      offset = {0, 0, 0, 0};
      p.zone_buffer_end = 2 * p.zone_buffer_end + 1;
      break;
    case 6:  // Odd
      offset = {1, 1, 1, 1};
      p.zone_buffer_end = 2 * p.zone_buffer_end + 1;
      break;
    case 7:  // HI-LO Bank Split 2 A: the even/odd pairs of the two 2S banks
      offset = {0, 1, start + 2 * size, start + 2 * size + 1};
      p.zone_buffer_end = 2 * p.zone_buffer_end + 1;
      break;
    default:  // Normal: the same byte to all four
      offset = {0, 0, 0, 0};
      break;
  }
}

}  // namespace

VoltageChoice voltages_for(std::int16_t algorithm, std::int16_t manufacturer_index, std::int16_t device_index,
                           VoltageChoice current, bool from_speed_menu) {
  if (algorithm < 0 || algorithm >= kAlgorithmCount) return current;
  if (algorithm == kQuick && manufacturer_index == kAtmel && device_index == kAt27Lv010) {
    return {kVpp12_5V, kVcc6_0V};
  }
  const auto a = static_cast<std::size_t>(algorithm);
  const std::int16_t vpp = kVppByAlgorithm[a];
  const std::int16_t vcc = from_speed_menu ? kVccSpeedMenuTable[a] : kVccDeviceTable[a];
  return {vpp == kKeep ? current.vpp_index : vpp, vcc == kKeep ? current.vcc_index : vcc};
}

DerivationInputs derivation_inputs(const SetupState& setup, const DeviceEntry& device) {
  return {device,
          setup.manufacturer_index,
          setup.device_index,
          {setup.vpp_index, setup.vcc_index},
          setup.mapping_mode,
          setup.buffer_sizes[static_cast<std::size_t>(setup.buffer_structure)]};
}

JobParameters derive_job_parameters(const DerivationInputs& in) {
  JobParameters p;
  p.device_class = in.device.device_class;
  p.size_class = in.device.size_class;
  p.voltages = in.voltages;
  p.buffer_end = in.buffer_size - 1;
  // The card's page-mode address and pulse routines know size classes 0 and
  // 1 only.
  if (in.device.device_class == kPageMode && in.device.size_class != 0 && in.device.size_class != 1) {
    p.algorithm = kAlgorithmNone;
    p.refused = true;
    return p;
  }
  p.algorithm = in.device.algorithm;
  p.voltages = voltages_for(p.algorithm, in.manufacturer_index, in.device_index, in.voltages, false);
  p.device_end = in.device.size - 1;
  p.zone_buffer_end = in.device.size - 1;
  spread_by_mode(in.mapping_mode, p.zone_buffer_start, in.device.size, p);
  return p;
}

void apply_job_parameters(SetupState& setup, const JobParameters& p) {
  setup.algorithm = p.algorithm;
  setup.vpp_index = p.voltages.vpp_index;
  setup.vcc_index = p.voltages.vcc_index;
  setup.device_class = p.device_class;
  setup.size_class = p.size_class;
  setup.zone_buffer_start = p.zone_buffer_start;
  setup.zone_buffer_end = p.zone_buffer_end;
  setup.zone_device_start = p.zone_device_start;
  setup.device_end = p.device_end;
  setup.socket_offset = p.socket_offset;
}

}  // namespace kordex::job
