// Where the run drives the card: the reset and the variant probe at
// start-up on the settings' I/O base, and the reset at Q and at Ctrl-Break.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "hw/card_fixture.h"
#include "support/rig.h"

namespace kordex::app {
namespace {

using hw::fixture::joined;
using hw::fixture::reset_writes;

TEST(CardSteps, StartUpResetsAndProbesOnTheSettingsBase) {
  struct Case {
    const char* access;
    std::uint16_t base;
  };
  for (const Case& c : {Case{nullptr, 0x2E0}, Case{"3", 0x230}}) {
    test::Rig rig;
    if (c.access != nullptr) rig.write_file("access.dat", c.access);
    rig.program().start_up();
    EXPECT_EQ(rig.bus.register_writes(c.base),
              joined({reset_writes(), {{0xE7, 0x91}, {0xF6, 0x0F}}, reset_writes()}));
    // Nothing went anywhere else, and the probe read 0xE1 once.
    for (const auto& a : rig.bus.accesses()) {
      if (a.kind != host::PortRecorder::Kind::settle) {
        EXPECT_TRUE(a.port == c.base || a.port == c.base + 2) << a.port;
      }
    }
    EXPECT_EQ(rig.program().context().card.card_variant, 1);  // an empty slot reads FFh
  }
}

TEST(CardSteps, QuitAndCtrlBreakResetTheCard) {
  for (const char* key : {"Q", "\x03"}) {
    test::Rig rig;
    rig.program().start_up();
    rig.bus.clear();
    rig.keyboard.type(key);
    EXPECT_EQ(rig.exit_status_of([&] { rig.program().menu_pass(); }), 0);
    EXPECT_EQ(rig.bus.register_writes(0x2E0), reset_writes()) << key;
  }
}

TEST(CardSteps, OnTheSimulatedCardStartUpFindsItsVariantAndEveryWayOutLeavesItSafe) {
  struct Case {
    const char* what;
    int variant;
    const char* keys;
    int signal;
  };
  const std::vector<Case> cases = {
      {"variant 0, Q", 0, "Q", 0},
      {"variant 1, Q", 1, "q", 0},
      {"Ctrl-Break", 0, "\x03", 0},
      {"SIGTERM at the prompt", 1, "", SIGTERM},
      {"SIGHUP at the prompt", 0, "", SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Rig rig;
    sim::SimCard& card = rig.use_sim_card({.variant = c.variant});
    rig.program().start_up();
    ops::OperationContext& ctx = rig.program().context();
    EXPECT_EQ(ctx.card.card_variant, c.variant);
    // Chips of the selected device, powered with the programming voltage
    // on, as in the middle of a programming run.
    const catalogue::DeviceEntry& device = ctx.catalogue.device(0, 0);
    for (int s = 0; s < sim::socket_count; ++s) card.insert(s, &device);
    ctx.card.power_up_for_writing();
    ctx.card.vpp_switch_on();
    for (int s = 0; s < sim::socket_count; ++s) {
      ASSERT_TRUE(card.powered(s)) << s;
      ASSERT_TRUE(card.vpp_applied(s)) << s;
    }
    rig.keyboard.type(c.keys);
    if (c.signal != 0) rig.keyboard.arrive_signal(c.signal);
    EXPECT_EQ(rig.exit_status_of([&] { rig.program().menu_pass(); }), 0);
    card.check_at_exit();
    for (const sim::Violation& v : card.violations()) ADD_FAILURE() << sim::describe(v);
    for (int s = 0; s < sim::socket_count; ++s) {
      EXPECT_FALSE(card.powered(s)) << s;
      EXPECT_FALSE(card.vpp_applied(s)) << s;
    }
  }
}

}  // namespace
}  // namespace kordex::app
