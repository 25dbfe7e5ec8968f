// The host rig with a simulated card behind its port recorder, pressed by
// F12, for the tests that drive the card.
#pragma once

#include <optional>

#include "sim/sim_card.h"
#include "support/host_rig.h"

namespace kordex::test {

class SimRig : public HostRig {
 public:
  // The simulated card behind the recorder, with F12 as its start key;
  // call before anything reads the keyboard.
  sim::SimCard& use_sim_card(sim::SimSettings settings = {}) {
    sim_card.emplace(ticks, settings);
    bus.set_behind(&*sim_card);
    keys.set_start_key([this] { sim_card->press_start_key(); });
    return *sim_card;
  }
  std::optional<sim::SimCard> sim_card;
};

}  // namespace kordex::test
