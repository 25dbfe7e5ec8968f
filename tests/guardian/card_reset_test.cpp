// The guardian's reset, run in this process as the guardian runs it once
// kordex has died: the simulated card of a bench left powered is reset
// through the bench's card state, stamped, and left alone when another
// kordex holds it, when it is jumpered elsewhere, or at a base that is none
// of the card's; the real card is left alone, its ports untouched, when
// another kordex holds it.
#include "guardian/card_reset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/card_lock.h"
#include "sim/card_on_sim.h"
#include "support/temp_dir.h"

namespace kordex::guardian {
namespace {

namespace fs = std::filesystem;

struct LeftPowered : ::testing::Test {
  // The bench's card, jumpered at `jumper`, driven at `base` by a kordex
  // that is stopped with every socket powered and the programming voltage
  // on.
  sim::CardStateFile power_up(std::uint16_t jumper, std::uint16_t base) {
    std::string error;
    auto file = bench.open_card_state(error);
    EXPECT_TRUE(file) << error;
    test::HostRig rig;
    sim::CardOnSim kordex(rig, {.base = jumper}, file->state());
    kordex.setup.io_base = job::IoBase::at(base);
    kordex.select(0, 0);
    kordex.card.power_up_for_writing();
    kordex.card.vpp_switch_on();
    kordex.card.pass_lamp_on();
    return std::move(*file);
  }
  static bool powered(const sim::CardState& s) { return sim::supply_switched(s) || sim::vpp_switched(s); }

  test::TempDir scratch;
  fs::path top = scratch.path;
  sim::SimDirectory bench{top / "sim"};
};

TEST_F(LeftPowered, TheGuardianResetsTheSimulatedCardAndStampsIt) {
  ASSERT_EQ(bench.create(), "");
  sim::CardStateFile file = power_up(0x2A0, 0x2A0);
  sim::CardState& s = file.state();
  ASSERT_TRUE(sim::socket_power(s, 0).vpp);
  ASSERT_NE(s.reg(0xF7), 0);  // the pass lamp
  s.driver_pid = 555;
  const std::uint64_t before = sim::monotonic_ns();
  EXPECT_EQ(simulated_card_reset(bench, s)(0x2A0, 555), "the simulated card at 2A0 reset");
  // The card's reset: the socket lines high, every other register 0.
  for (int r = 0xE0; r <= 0xF7; ++r)
    EXPECT_EQ(s.reg(static_cast<std::uint8_t>(r)), r <= 0xE4 ? 0xFF : 0) << r;
  for (int socket = 0; socket < 4; ++socket) EXPECT_FALSE(sim::socket_power(s, socket).supply);
  EXPECT_GE(s.guardian_reset_ns, before);
  EXPECT_LE(s.guardian_reset_ns, sim::monotonic_ns());
  EXPECT_EQ(s.guardian_reset_pid, getpid());
  EXPECT_EQ(s.ended_pid, 555);
  EXPECT_EQ(s.guardian_reset_base, 0x2A0);
  EXPECT_EQ(s.driver_pid, 0);
  // Reset in the safe order: nothing unsafe for the record.
  EXPECT_TRUE(sim::recorded_violations(s).empty());
}

TEST_F(LeftPowered, TheGuardianLeavesACardItCannotOrMustNotReset) {
  ASSERT_EQ(bench.create(), "");
  {
    SCOPED_TRACE("another kordex holds the card");
    sim::CardStateFile file = power_up(0x2E0, 0x2E0);
    host::LockRefusal refusal;
    auto other = bench.take_card(refusal);
    ASSERT_TRUE(other) << refusal.line;
    const std::string said = simulated_card_reset(bench, file.state())(0x2E0, 1);
    EXPECT_EQ(said.rfind("the simulated card at 2E0 not reset: the simulated card in ", 0), 0U) << said;
    EXPECT_NE(said.find("is in use by another kordex"), std::string::npos) << said;
    EXPECT_TRUE(powered(file.state()));
    EXPECT_EQ(file.state().guardian_reset_ns, 0U);
  }
  {
    SCOPED_TRACE("no base of the card");
    sim::CardStateFile file = power_up(0x2E0, 0x2E0);
    EXPECT_EQ(simulated_card_reset(bench, file.state())(0x2E4, 1),
              "the simulated card at 2E4 not reset: not a base of the card");
    EXPECT_TRUE(powered(file.state()));
  }
  {
    SCOPED_TRACE("jumpered elsewhere");
    sim::CardStateFile file = power_up(0x2A0, 0x2A0);
    EXPECT_EQ(simulated_card_reset(bench, file.state())(0x2E0, 1),
              "the simulated card at 2E0 reset; the card answers at 2A0 and is still powered");
    EXPECT_TRUE(powered(file.state()));
  }
}

TEST_F(LeftPowered, TheRealCardAnotherKordexHoldsIsNotTouched) {
  // Had the ports been written without being granted, this process would
  // have died of SIGSEGV.
  host::LockRefusal refusal;
  auto other = host::CardLock::take(top, 0x2E0, refusal);
  ASSERT_TRUE(other) << refusal.line;
  const std::string said = real_card_reset(top)(0x2E0, 1);
  EXPECT_EQ(said.rfind("the card at 2E0 not reset: ", 0), 0U) << said;
  EXPECT_EQ(real_card_reset(top)(0x1E0, 1), "the card at 1E0 not reset: not a base of the card");
}

}  // namespace
}  // namespace kordex::guardian
