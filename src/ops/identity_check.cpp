/*
 * Reads the codes of the sockets in one call, then judges the active ones in turn, masking each
 * refused socket so that the caller's run goes on without it.
 */
#include "ops/identity_check.h"

#include <algorithm>
#include <array>

#include "catalogue/catalogue.h"

namespace kordex::ops {

bool check_identity(OperationContext& ctx, OperationObserver& observer, const IdentityCheck& check,
                    OperationOutcome& outcome) {
  if (!check.enabled || ctx.setup.device_class != catalogue::kEeprom) return true;
  hw::DataPath& path = ctx.data_path;
  const auto in_use = static_cast<std::size_t>(ctx.setup.sockets_in_use);
  const std::array<hw::FlashId, 4> ids = path.read_flash_ids();
  for (std::size_t s = 0; s < in_use; ++s) {
    if (path.run_state.socket_active[s] == 0) continue;
    const std::uint16_t identity = ids[s].code();
    // Stored before the verdict, so a refused socket's outcome also shows the codes it read.
    outcome.sockets[s].identity = identity;
    if (identity_accepted(identity, check.expected)) continue;
    path.mask_out_socket(static_cast<int>(s));
    outcome.sockets[s].refused_identity = true;
    observer.on_refused_identity(static_cast<int>(s), identity);
  }
  // Only the sockets in use count, since active flags beyond them may still be set.
  const auto* first = path.run_state.socket_active.begin();
  return std::any_of(first, first + in_use, [](std::uint8_t active) { return active != 0; });
}

}  // namespace kordex::ops
