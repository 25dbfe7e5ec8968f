// Program (key P) writes the buffer into the devices of all four sockets at
// once through the socket address plan: up to 50 pulses an address, the
// extra pulses of the algorithm, failing sockets rejected while the others
// go on, the live COUNTER, and the verification that follows. Auto (key A)
// runs a blank check, the programming run and a verification in one go.
#pragma once

#include <cstdint>

#include "ops/identity_check.h"
#include "ops/operation_context.h"

namespace kordex::ops {

// The programming run over the target zone. `data` is the run's data: the
// address being worked on (the COUNTER shows it), the failing address and
// the sockets rejected; the data path's run state has which sockets are
// still taking part. The outcome's flag: 1 when the last address checked
// for ESC was stopped, or a socket was rejected after it. With `identity`
// on, the sockets refused by it are not programmed; when every socket in use
// is refused no address is worked on.
struct ProgramRun {
  int outcome = 0;
  bool worked = false;  // at least one address was worked on
  RunData data;
  OperationOutcome result;
};
ProgramRun program_core(OperationContext& ctx, OperationObserver& observer,
                        const IdentityCheck& identity = {});

// The COUNTER's last value after a run: the last address programmed, the
// address the run stopped at, or 000000 when no address was worked on.
std::uint32_t final_counter(const ProgramRun& run);

// The menu functions.
void run_program(OperationContext& ctx);
void run_auto(OperationContext& ctx);

}  // namespace kordex::ops
