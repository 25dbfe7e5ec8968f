// F12 as the start key of the simulated card: pressed on the card while the
// program polls, lost while it waits for a keyboard key, gone when nobody
// reads the card within the length of a press, and an ordinary key without a
// simulated card.
#include "host/start_key_keyboard.h"

#include <gtest/gtest.h>

#include "hw/card.h"
#include "hw/start_key.h"
#include "job/delays.h"
#include "job/setup_state.h"
#include "support/sim_rig.h"

namespace kordex::host {
namespace {

const KeyEvent f12{0, scan::f12};

struct StartKeyRig {
  explicit StartKeyRig(bool simulated) {
    if (simulated) rig.use_sim_card();
    card.reset_card();
    card.detect_card_variant();
    card.pass_lamp_on();
  }
  int poll() { return hw::poll_start_key(card); }
  test::SimRig rig;
  job::SetupState setup;
  job::Delays delays{rig.ticks};
  hw::Card card{setup, rig.bus, delays};
};

TEST(StartKeyKeyboard, F12AtAPromptIsTheStartKey) {
  StartKeyRig r(true);
  r.rig.keyboard.type_key(f12);
  r.rig.keyboard.type("x");
  // The prompt loop: the card first, then the keyboard.
  EXPECT_EQ(r.poll(), 0);
  EXPECT_TRUE(r.rig.keys.key_ready());
  EXPECT_EQ(r.rig.keys.peek_key().ch, 'x');  // F12 went to the card
  EXPECT_EQ(r.poll(), hw::start_key_answer);
  EXPECT_FALSE(r.rig.sim_card->pass_lamp());
  EXPECT_EQ(r.poll(), 0);  // one press, one answer
  EXPECT_EQ(r.rig.keys.take_key().ch, 'x');
}

TEST(StartKeyKeyboard, APressNobodyReadsIsLost) {
  {
    // Pressed while the program waits for a keyboard key.
    StartKeyRig r(true);
    r.rig.keyboard.arrive_key(f12);
    r.rig.keyboard.arrive("y");
    r.rig.keys.wait_for_key();
    EXPECT_EQ(r.rig.keys.take_key().ch, 'y');
    EXPECT_EQ(r.poll(), 0);
  }
  {
    // Pressed, then the card not read for longer than a press lasts.
    StartKeyRig r(true);
    r.rig.keyboard.type_key(f12);
    EXPECT_FALSE(r.rig.keys.key_ready());
    r.rig.ticks.advance_us(sim::SimCard::press_length_us + 1);
    EXPECT_EQ(r.poll(), 0);
  }
}

TEST(StartKeyKeyboard, WithoutASimulatedCardF12IsAKey) {
  StartKeyRig r(false);
  r.rig.keyboard.type_key(f12);
  EXPECT_TRUE(r.rig.keys.key_ready());
  EXPECT_EQ(r.rig.keys.take_key(), f12);
}

}  // namespace
}  // namespace kordex::host
