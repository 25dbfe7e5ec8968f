// Erase (key E): empties the flash devices of the EEPROM class in all
// sockets at once, then reads every address back until each socket shows
// FFh everywhere; an erase pulse more resumes the check at the address that
// failed, never from the start.
#pragma once

#include <cstdint>

#include "ops/identity_check.h"
#include "ops/operation_context.h"

namespace kordex::ops {

// Erase pulses without the walk advancing after which the second command
// byte is used, and after which the sockets still failing are rejected.
inline constexpr int erase_second_phase_after = 1000;
inline constexpr int erase_reject_after = 2000;

struct EraseRun {
  RunData data;
  OperationOutcome result;  // result.pulses: the erase pulses given
};
// With `identity` on, the sockets refused by it are neither erased nor
// checked; when every socket in use is refused no pulse is given.
EraseRun erase_core(OperationContext& ctx, OperationObserver& observer, const IdentityCheck& identity = {});

// The walk's last device address: zone_device_start plus the zone's length,
// but never past device_end; nullopt when there is nothing to walk.
std::optional<std::uint32_t> erase_walk_end(const job::SetupState& setup);

void run_erase(OperationContext& ctx);

}  // namespace kordex::ops
