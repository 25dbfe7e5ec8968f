// The card's register protocol: the reset, the levels, the bit operations
// with their per-class rules, the power sequences with their waits, and the
// variant probe, as the (register, value) writes the card sees.
#include "hw/card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/card_fixture.h"

namespace kordex::hw {
namespace {

using namespace fixture;

// GoogleTest builds a fresh fixture for each test, but the table tests run many cases on one
// fixture, so they call from_reset themselves. The member order matters: the rig's constructor
// writes setup.io_base and builds the card on setup, and the card reference binds to a member of
// the rig, so setup must come first and card last.
struct CardTest : ::testing::Test {
  job::SetupState setup;
  CardRig rig{setup};
  Card& card = rig.card;

  // The card as every operation finds it: reset, nothing recorded.
  void SetUp() override { from_reset(); }
  // The reset comes before the clear so that its 24 writes drop out of the record and the wait
  // count starts afterwards. Register shadows are back at their reset values, but the fields of
  // setup stay as the last case left them.
  void from_reset() {
    card.reset_card();
    rig.clear();
  }
  // Changes only the setup that the card works from and touches no register, so it can come before
  // or after from_reset without adding a step.
  void device(int device_class, int size_class) {
    setup.device_class = static_cast<std::int16_t>(device_class);
    setup.size_class = static_cast<std::int16_t>(size_class);
  }
};

TEST_F(CardTest, ResetWritesEveryRegisterInOrderAndSetsTheShadows) {
  // From a card left in a busy state, shadows changed behind its back too.
  device(2, 1);
  // With class 2 and size class 1 this leaves the supply, power and chip enable registers away
  // from their reset values, so the reset has real state to undo.
  card.power_up_for_reading();
  card.pass_lamp_on();
  card.select_sockets(0xA4);
  // Writing the shadow array directly makes no bus access, so the shadows now disagree with what
  // the card was last sent. A reset that derived its values from them, or skipped registers that
  // seemed unchanged, would fail the comparison below.
  for (std::uint8_t reg = first_register; reg <= last_register; ++reg) card.shadow[reg] = 0x5A;
  rig.clear();

  card.reset_card();

  // The list is spelled out rather than taken from reset_steps(), because that helper is itself
  // checked against it here. Other tests append reset_steps() to their expected sequences and
  // depend on this check.
  const std::vector<Step> want = {
      w(0xE0, 0xFF), w(0xE8, 0), w(0xF0, 0), w(0xE1, 0xFF), w(0xE9, 0), w(0xF1, 0),
      w(0xE2, 0xFF), w(0xEA, 0), w(0xF2, 0), w(0xE3, 0xFF), w(0xEB, 0), w(0xF3, 0),
      w(0xE4, 0xFF), w(0xEC, 0), w(0xF4, 0), w(0xED, 0),    w(0xF5, 0), w(0xEE, 0),
      w(0xF6, 0),    w(0xE5, 0), w(0xE6, 0), w(0xE7, 0),    w(0xEF, 0), w(0xF7, 0),
  };
  EXPECT_EQ(rig.steps(), want);
  EXPECT_EQ(reset_steps(), want);
  for (std::uint8_t reg = first_register; reg <= last_register; ++reg) {
    // The shadow is indexed by register number. 0xE0 to 0xE4 rest at FFh, since their control
    // lines are active low, and the registers from 0xE5 up rest at 0.
    EXPECT_EQ(card.shadow[reg], reg <= 0xE4 ? 0xFF : 0) << std::hex << int{reg};
  }
  // The card's own operations need no settling pause.
  EXPECT_EQ(rig.settles(), 0);
}

TEST_F(CardTest, LevelsCarryTheirOffsetsAndAreNotRemembered) {
  card.set_vpp_level(0);
  card.set_vcc_level(0);
  // Vpp codes go out with 6 added and Vcc codes with 15 added: 89h + 6 = 8Fh in 0xE5, and A3h +
  // 0Fh = B2h in 0xE7. Code 0 therefore still writes 6 and 15, while the reset writes a plain 0 to
  // both registers.
  card.set_vpp_level(0x89);  // 13.5 V
  card.set_vcc_level(0xA3);  // 6.5 V
  card.reset_card();
  const std::vector<Step> want =
      joined({{w(0xE5, 6), w(0xE7, 15), w(0xE5, 0x8F), w(0xE7, 0xB2)}, reset_steps()});
  EXPECT_EQ(rig.steps(), want);
  EXPECT_EQ(card.shadow[0xE5], 0);
  EXPECT_EQ(card.shadow[0xE7], 0);
}

TEST_F(CardTest, BitOperationsByClassAndSizeClass) {
  // The run member is a plain function pointer, so the lambdas in the table cannot capture
  // anything and get the card as their argument. Where one calls two operations, the comma
  // operator fixes their order from left to right.
  struct Case {
    const char* what;
    int device_class;
    int size_class;
    void (*run)(Card&);
    std::vector<Step> want;
  };
  // An empty list means the operation must not touch the card for that class and size class. Each
  // value follows from the shadow: switching on an active low line clears its bit, so chip enable
  // turns FFh into FDh, and a following output enable clears bit 3 as well, giving F5h. Active
  // high bits are added instead, as when 0xE8 goes from 10h to 50h.
  const std::vector<Case> cases = {
      {"vpp_switch_on", 0, 0, [](Card& c) { c.vpp_switch_on(); }, {w(0xE8, 0x10)}},
      {"vpp_switch_on, size class 3", 0, 3, [](Card& c) { c.vpp_switch_on(); }, {}},
      {"vpp_switch on and off",
       2,
       1,
       [](Card& c) { c.vpp_switch_on(), c.vpp_switch_off(); },
       {w(0xE8, 0x10), w(0xE8, 0)}},
      {"vpp_switch_off, size class 3", 3, 3, [](Card& c) { c.vpp_switch_off(); }, {}},
      {"pulse_vpp, class 0 size class 3",
       0,
       3,
       [](Card& c) { c.pulse_vpp_on(), c.pulse_vpp_off(); },
       {w(0xEB, 0x08), w(0xEB, 0)}},
      {"pulse_vpp_on, class 1 size class 3", 1, 3, [](Card& c) { c.pulse_vpp_on(); }, {w(0xEB, 0x08)}},
      {"pulse_vpp_on, class 3 size class 3", 3, 3, [](Card& c) { c.pulse_vpp_on(); }, {w(0xEB, 0x08)}},
      {"pulse_vpp_on, class 2 size class 0", 2, 0, [](Card& c) { c.pulse_vpp_on(); }, {w(0xEB, 0x08)}},
      {"pulse_vpp, class 2 size class 1",
       2,
       1,
       [](Card& c) { c.pulse_vpp_on(), c.pulse_vpp_off(); },
       {w(0xE8, 0x40), w(0xE8, 0)}},
      {"pulse_vpp_on, class 0 size class 2", 0, 2, [](Card& c) { c.pulse_vpp_on(); }, {}},
      {"pulse_vpp_off, class 3 size class 0", 3, 0, [](Card& c) { c.pulse_vpp_off(); }, {}},
      {"pulse_vpp_on keeps the steady switch",
       2,
       1,
       [](Card& c) { c.vpp_switch_on(), c.pulse_vpp_on(); },
       {w(0xE8, 0x10), w(0xE8, 0x50)}},
      {"chip enable, class 1",
       1,
       0,
       [](Card& c) { c.chip_enable_on(), c.chip_enable_off(); },
       {w(0xE3, 0xFD), w(0xE3, 0xFF)}},
      {"output enable, class 0",
       0,
       0,
       [](Card& c) { c.output_enable_on(), c.output_enable_off(); },
       {w(0xE3, 0xF7), w(0xE3, 0xFF)}},
      {"output enable, class 1",
       1,
       2,
       [](Card& c) { c.output_enable_on(), c.output_enable_off(); },
       {w(0xE0, 0xDF), w(0xE0, 0xFF)}},
      {"output enable, class 2", 2, 0, [](Card& c) { c.output_enable_on(); }, {w(0xE3, 0xF7)}},
      {"output enable, class 3", 3, 4, [](Card& c) { c.output_enable_on(); }, {w(0xE3, 0xF7)}},
      {"chip and output enable together",
       0,
       0,
       [](Card& c) { c.chip_enable_on(), c.output_enable_on(); },
       {w(0xE3, 0xFD), w(0xE3, 0xF5)}},
      {"write strobe",
       3,
       2,
       [](Card& c) { c.write_strobe_low(), c.write_strobe_high(); },
       {w(0xE4, 0xFB), w(0xE4, 0xFF)}},
      {"select_sockets",
       0,
       0,
       [](Card& c) { c.select_sockets(0xA4), c.select_sockets(0xF1); },
       {w(0xE2, 0xA4), w(0xE2, 0xF1)}},
      {"pass lamp", 0, 0, [](Card& c) { c.pass_lamp_on(), c.pass_lamp_off(); }, {w(0xF7, 0x08), w(0xF7, 0)}},
      {"pass lamp keeps the other bits",
       0,
       0,
       [](Card& c) {
         // Seeds an unrelated bit without a bus write. Lamp on must give 01h | 08h = 09h and lamp
         // off must return to 01h, so an operation that wrote a fixed value would be caught.
         c.shadow[0xF7] = 0x01;
         c.pass_lamp_on();
         c.pass_lamp_off();
       },
       {w(0xF7, 0x09), w(0xF7, 0x01)}},
      {"power_on, class 0",
       0,
       0,
       [](Card& c) { c.power_on(); },
       {w(0xEF, 0), w(0xED, 0x02), w(0xEE, 0x10), w(0xEE, 0x50)}},
      {"power_on, class 0 size class 3",
       0,
       3,
       [](Card& c) { c.power_on(); },
       {w(0xEF, 0), w(0xED, 0x02), w(0xEE, 0x40)}},
      {"power_on, class 1",
       1,
       1,
       [](Card& c) { c.power_on(); },
       {w(0xEF, 0), w(0xED, 0x06), w(0xEE, 0x10), w(0xEE, 0x50)}},
      {"power_on, class 1 size class 3",
       1,
       3,
       [](Card& c) { c.power_on(); },
       {w(0xEF, 0), w(0xED, 0x06), w(0xEE, 0x40)}},
      {"power_on, class 2 size class 0",
       2,
       0,
       [](Card& c) { c.power_on(); },
       {w(0xEF, 0), w(0xED, 0x04), w(0xEE, 0x40)}},
      {"power_on, class 2 size class 1",
       2,
       1,
       [](Card& c) { c.power_on(); },
       {w(0xEF, 0), w(0xED, 0x04), w(0xEE, 0x08), w(0xEE, 0x48)}},
      {"power_on, class 2 size class 2", 2, 2, [](Card& c) { c.power_on(); }, {w(0xEF, 0), w(0xEE, 0x40)}},
      {"power_on, class 3 size class 4",
       3,
       4,
       [](Card& c) { c.power_on(); },
       {w(0xEF, 0), w(0xED, 0x02), w(0xEE, 0x10), w(0xEE, 0x50)}},
      {"power_on keeps what was on; power_off clears",
       0,
       0,
       [](Card& c) {
         // The two seeds behave differently: 0xEF is written as 0 whatever its shadow held, while
         // 0xED keeps its old bit, 80h | 02h = 82h. Powering off then writes 0 to 0xED and 0xEE,
         // dropping the seeded bit too.
         c.shadow[0xEF] = 0x33;
         c.shadow[0xED] = 0x80;
         c.power_on();
         c.power_off();
       },
       {w(0xEF, 0), w(0xED, 0x82), w(0xEE, 0x10), w(0xEE, 0x50), w(0xED, 0), w(0xEE, 0)}},
  };
  for (const Case& c : cases) {
    // Without a reset for each case, bits left in the shadows by the previous one would show up in
    // this case's values.
    from_reset();
    device(c.device_class, c.size_class);
    c.run(card);
    // Waits count as steps, so this equality also requires that the operation, power_on included,
    // passes no delay units of its own.
    EXPECT_EQ(rig.steps(), c.want) << c.what;
    // steps() leaves settling pauses out, so they have to be counted separately.
    EXPECT_EQ(rig.settles(), 0) << c.what;
  }
}

TEST_F(CardTest, VariantProbe) {
  struct Case {
    std::uint8_t read;
    int variant;
  };
  // Bits 1, 5 and 7 of 0xE1 tell a variant 1 card; an empty slot reads FFh.
  const std::vector<Case> cases = {{0x5D, 0}, {0x00, 0}, {0x02, 1}, {0x20, 1}, {0x80, 1}, {0xFF, 1}};
  // The three bits make the mask A2h, and any one of them is enough. 5Dh has every other bit set
  // and 5Dh & A2h = 0, so it gives variant 0, while 02h, 20h and 80h each test one bit alone.
  for (const Case& c : cases) {
    from_reset();
    // Starts from the opposite answer, so the check passes only if the probe really stores its
    // result, for variant 0 as well as 1.
    card.card_variant = 1 - c.variant;
    rig.recorder.script_reads(data_port, {c.read});
    card.detect_card_variant();
    EXPECT_EQ(card.card_variant, c.variant) << std::hex << int{c.read};
    // 100 ms between the probe's writes and its read, then the reset.
    const std::vector<Step> want =
        joined({{w(0xE7, 0x91), w(0xF6, 0x0F), waited(99700), r(0xE1, c.read)}, reset_steps()});
    // The wait is 100 delays of 1 ms at 997 units each, 99 700 in all. The closing reset returns
    // 0xE7 and 0xF6 to 0 after the probe has written them.
    EXPECT_EQ(rig.steps(), want) << std::hex << int{c.read};
  }
}

TEST_F(CardTest, PowerSequences) {
  // 200 waits of 1 ms at 997 units each.
  constexpr std::uint64_t ms200 = 199400;
  struct Case {
    const char* what;
    int device_class;
    int size_class;
    int vpp_index;
    int vcc_index;
    void (*before)(Card&);  // not recorded
    void (*run)(Card&);
    std::vector<Step> want;
  };
  // These closures capture nothing, so they convert to the function pointers in Case. They are
  // named because a power-up serves both as the sequence under test and as the preparation for a
  // power-down.
  const auto up_writing = [](Card& c) { c.power_up_for_writing(); };
  const auto down_writing = [](Card& c) { c.power_down_after_writing(); };
  const auto up_reading = [](Card& c) { c.power_up_for_reading(); };
  const auto down_reading = [](Card& c) { c.power_down_after_reading(); };
  // Powering up sets the levels before power_on, and for writing the steady Vpp switch closes only
  // after the first wait. Powering down runs the other way and ends with level code 0, seen as 6
  // and 15, then a reset. Waits with no access between them merge into one step: in size class 3
  // the Vpp switch writes nothing, so two waits of 199 400 units read as 398 800.
  const std::vector<Case> cases = {
      // 6.25 V is Vcc code 9Ch (+15), 12.75 V Vpp code 82h (+6).
      {"up for writing, class 0",
       0,
       0,
       2,
       4,
       nullptr,
       up_writing,
       {w(0xE7, 0xAB), w(0xE5, 0x88), w(0xEF, 0), w(0xED, 0x02), w(0xEE, 0x10), w(0xEE, 0x50), waited(ms200),
        w(0xE8, 0x10), waited(ms200)}},
      // 5.0 V is 7Dh, 13.5 V 89h; size class 3 has no steady Vpp switch.
      {"up for writing, class 3 size class 3",
       3,
       3,
       4,
       1,
       nullptr,
       up_writing,
       // (the two waits follow each other)
       {w(0xE7, 0x8C), w(0xE5, 0x8F), w(0xEF, 0), w(0xED, 0x02), w(0xEE, 0x40), waited(2 * ms200)}},
      {"down after writing, class 0", 0, 0, 2, 4, up_writing, down_writing,
       joined({{w(0xE8, 0), waited(ms200), w(0xED, 0), w(0xEE, 0), waited(ms200), w(0xE5, 6), w(0xE7, 15)},
               reset_steps()})},
      {"down after writing, class 3 size class 3", 3, 3, 4, 1, up_writing, down_writing,
       joined(
           {{waited(ms200), w(0xED, 0), w(0xEE, 0), waited(ms200), w(0xE5, 6), w(0xE7, 15)}, reset_steps()})},
      // Reading always runs at 5.0 V, whatever vcc_index says.
      {"up for reading, class 0",
       0,
       0,
       2,
       4,
       nullptr,
       up_reading,
       {w(0xE7, 0x8C), w(0xEF, 0), w(0xED, 0x02), w(0xEE, 0x10), w(0xEE, 0x50), waited(ms200), w(0xE3, 0xFD),
        w(0xE3, 0xF5)}},
      {"up for reading, class 1",
       1,
       0,
       2,
       6,
       nullptr,
       up_reading,
       {w(0xE7, 0x8C), w(0xEF, 0), w(0xED, 0x06), w(0xEE, 0x10), w(0xEE, 0x50), waited(ms200), w(0xE3, 0xFD),
        w(0xE0, 0xDF)}},
      // PAGE MODE parts take the output enable per read.
      {"up for reading, class 2 size class 1",
       2,
       1,
       2,
       4,
       nullptr,
       up_reading,
       {w(0xE7, 0x8C), w(0xEF, 0), w(0xED, 0x04), w(0xEE, 0x08), w(0xEE, 0x48), waited(ms200),
        w(0xE3, 0xFD)}},
      {"down after reading, class 0", 0, 0, 2, 4, up_reading, down_reading,
       joined({{w(0xE3, 0xFD), w(0xE3, 0xFF), waited(ms200), w(0xED, 0), w(0xEE, 0), w(0xE7, 15)},
               reset_steps()})},
      {"down after reading, class 1", 1, 0, 2, 4, up_reading, down_reading,
       joined({{w(0xE0, 0xFF), w(0xE3, 0xFF), waited(ms200), w(0xED, 0), w(0xEE, 0), w(0xE7, 15)},
               reset_steps()})},
  };
  for (const Case& c : cases) {
    from_reset();
    device(c.device_class, c.size_class);
    // The indexes must be in place before the preparing sequence runs, since powering up for
    // writing picks its levels from them.
    setup.vpp_index = static_cast<std::int16_t>(c.vpp_index);
    setup.vcc_index = static_cast<std::int16_t>(c.vcc_index);
    if (c.before != nullptr) c.before(card);
    // Drops the preparing sequence's writes and restarts the unit count, so its waits of 200 ms do
    // not appear as a leading wait. The shadows keep the powered state, which is why class 0 goes
    // down from F5h through FDh to FFh in 0xE3.
    rig.clear();
    c.run(card);
    EXPECT_EQ(rig.steps(), c.want) << c.what;
    EXPECT_EQ(rig.settles(), 0) << c.what;
  }
}

}  // namespace
}  // namespace kordex::hw
