/*
 * Builds the two functions that reset a card after its program has ended, one for the card on the
 * I/O ports and one for the simulated card. Both take the same path: look the base up in the
 * table, take the card's lock, reset through reset_at and return a line telling the outcome. A
 * refusal comes back as such a line too, before any register is touched.
 */
#include "guardian/card_reset.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "host/card_lock.h"
#include "host/io_port_bus.h"
#include "host/tick_source.h"
#include "hw/card.h"
#include "job/delays.h"
#include "job/io_base.h"
#include "job/setup_state.h"
#include "sim/sim_card.h"

namespace kordex::guardian {

namespace {

std::string hex3(std::uint16_t base) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "%03X", static_cast<unsigned>(base));
  return text;
}

// The table's entry for `base`, when it is one.
std::optional<job::IoBase> table_entry(std::uint16_t base) {
  const job::IoBase entry = job::IoBase::at(base);
  // The index is tested before base() is asked, and the last test turns down an entry that stands
  // for another address.
  if (entry.index < 0 || entry.index >= job::io_base_count || entry.base() != base) return std::nullopt;
  return entry;
}

// reset_card at `base` on `bus`.
void reset_at(job::IoBase base, host::PortBus& bus, host::TickSource& ticks) {
  job::SetupState setup;
  setup.io_base = base;
  job::Delays delays(ticks);
  hw::Card card(setup, bus, delays);
  card.reset_card();
}

}  // namespace

host::GuardianReset real_card_reset(std::filesystem::path lock_directory) {
  return [directory = std::move(lock_directory)](std::uint16_t base, pid_t /*ended*/) -> std::string {
    const std::string card = "the card at " + hex3(base);
    const auto entry = table_entry(base);
    if (!entry) return card + " not reset: not a base of the card";
    host::LockRefusal refusal;
    // Declared before the bus and so destroyed after it: the whole reset runs under the lock,
    // which goes when the function returns.
    const auto lock = host::CardLock::take(directory, base, refusal);
    if (!lock) return card + " not reset: " + refusal.line;
    host::RealTickSource ticks;
    host::IoPortBus bus(ticks);
    reset_at(*entry, bus, ticks);
    return card + " reset";
  };
}

host::GuardianReset simulated_card_reset(sim::SimDirectory directory, sim::CardState& state) {
  // The returned function owns its directory but only refers to state, which must outlive it.
  return [directory = std::move(directory), &state](std::uint16_t base, pid_t ended) -> std::string {
    const std::string card = "the simulated card at " + hex3(base);
    const auto entry = table_entry(base);
    if (!entry) return card + " not reset: not a base of the card";
    host::LockRefusal refusal;
    const auto lock = directory.take_card(refusal);
    if (!lock) return card + " not reset: " + refusal.line;
    host::VirtualTickSource ticks;
    sim::SimCard sim(ticks, {.base = state.base, .variant = state.variant}, state);
    reset_at(*entry, sim, ticks);
    state.guardian_reset_pid = static_cast<std::int32_t>(::getpid());
    state.ended_pid = static_cast<std::int32_t>(ended);
    state.guardian_reset_base = base;
    state.driver_pid = 0;
    state.guardian_pid = 0;
    // Stored last, with release order: a reader that loads this stamp with acquire order and sees
    // the new value also sees the fields written above.
    __atomic_store_n(&state.guardian_reset_ns, sim::monotonic_ns(), __ATOMIC_RELEASE);
    std::string line = card + " reset";
    // A card jumpered elsewhere never saw the reset (nor, before it, what
    // kordex wrote at that base).
    if (sim::supply_switched(state) || sim::vpp_switched(state)) {
      line += "; the card answers at " + hex3(state.base) + " and is still powered";
    }
    return line;
  };
}

}  // namespace kordex::guardian
