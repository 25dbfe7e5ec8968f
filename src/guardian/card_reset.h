// What the card's guardian (host/guardian.h) does once kordex has died: the
// card's reset, the same register sequence as every other reset, through
// hw::Card::reset_card on a bus of the guardian's own.
//
// The guardian holds no lock while it waits. To reset, it takes the card's
// lock (without waiting): a card that another kordex has taken meanwhile is
// that kordex's, and is left alone.
#pragma once

#include <filesystem>

#include "host/guardian.h"
#include "sim/card_state.h"
#include "sim/sim_directory.h"

namespace kordex::guardian {

// The real card, on the I/O ports, whose locks are in `lock_directory`.
[[nodiscard]] host::GuardianReset real_card_reset(std::filesystem::path lock_directory);

// The simulated card of the bench in `directory`, whose state is `state` (the
// bench's card state file, mapped before the guardian was forked): the
// guardian's own simulated card over it takes the reset, and the reset is
// stamped in it.
[[nodiscard]] host::GuardianReset simulated_card_reset(sim::SimDirectory directory, sim::CardState& state);

}  // namespace kordex::guardian
