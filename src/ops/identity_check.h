// The identity check a Program or Erase run of the EEPROM class may begin
// with: a floating data bus reads FFh like a blank chip, so a socket without
// a flash chip erases "OK" and blank-checks OK. Reading each chip's
// identifier codes first tells an empty socket, or the wrong chip, from a
// blank one.
#pragma once

#include <cstdint>
#include <optional>

#include "ops/operation_context.h"

namespace kordex::ops {

// The check, inside the run's power-up for writing and before its first
// pulse: each socket's identifier codes are read, and a socket is refused,
// left out of the run while the others go on, when they are FFFFh (no
// chip), 0000h, or other than `expected` when that is given. Off, as the
// screen's operations run, nothing is read. Other classes have no
// identifier codes and ignore it.
struct IdentityCheck {
  bool enabled = false;
  std::optional<std::uint16_t> expected;
};

// Whether the identity check lets a chip whose codes read `identity` take
// part.
[[nodiscard]] inline bool identity_accepted(std::uint16_t identity, std::optional<std::uint16_t> expected) {
  return identity != 0xFFFF && identity != 0x0000 && (!expected || identity == *expected);
}

// The identity check at the start of a run, with the sockets powered for
// writing and the run's socket masks reset: the codes into `outcome`, each
// refused socket taken out of the run and told to the observer. Whether
// some socket in use still takes part (always, when the check does not
// apply).
bool check_identity(OperationContext& ctx, OperationObserver& observer, const IdentityCheck& check,
                    OperationOutcome& outcome);

}  // namespace kordex::ops
