// The start key: where each card variant reports it, the release wait, and
// the pass indicator an accepted press turns off.
#include "hw/start_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/delays.h"
#include "job/setup_state.h"
#include "support/host_rig.h"

namespace kordex::hw {
namespace {

using Access = host::PortRecorder::Access;
using Kind = host::PortRecorder::Kind;

// Reads of the data port at 0x2E2 that show `value`, `count` times.
std::vector<Access> reads(std::uint8_t value, int count) {
  return std::vector<Access>(static_cast<std::size_t>(count), Access{Kind::in, 0x2E2, value});
}

std::vector<Access> joined(std::vector<std::vector<Access>> parts) {
  std::vector<Access> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(StartKey, PressReleaseAndHold) {
  const Access select_e7{Kind::out, 0x2E0, 0xE7};
  const Access select_e4{Kind::out, 0x2E0, 0xE4};
  // pass_lamp_off from a shadow of 0x09: bit 3 cleared, bit 0 kept.
  const std::vector<Access> lamp_off = {{Kind::out, 0x2E0, 0xF7}, {Kind::out, 0x2E2, 0x01}};
  struct Case {
    const char* what;
    int variant;
    std::vector<std::uint8_t> scripted;  // reads of 0x2E2; FFh after them
    int answer;
    std::vector<Access> accesses;
  };
  std::vector<std::uint8_t> held_999(1000, 0x01);  // the press, then 999 more
  held_999.push_back(0x00);
  const std::vector<Case> cases = {
      {"variant 0: press, release",
       0,
       {0x01, 0x00},
       'y',
       joined({{select_e7}, reads(0x01, 1), reads(0x00, 1), lamp_off})},
      {"variant 0: not pressed (other bits set)", 0, {0xFE}, 0, joined({{select_e7}, reads(0xFE, 1)})},
      {"variant 0: released on the 1000th read of the wait", 0, held_999, 'y',
       joined({{select_e7}, reads(0x01, 1000), reads(0x00, 1), lamp_off})},
      {"variant 0: held (an empty slot reads FFh)", 0, {}, 0, joined({{select_e7}, reads(0xFF, 1001)})},
      {"variant 1: press, release",
       1,
       {0x80, 0x7F},
       'y',
       joined({{select_e4}, reads(0x80, 1), reads(0x7F, 1), lamp_off})},
      {"variant 1: not pressed (other bits set)", 1, {0x7F}, 0, joined({{select_e4}, reads(0x7F, 1)})},
      {"variant 1: held", 1, {}, 0, joined({{select_e4}, reads(0xFF, 1001)})},
  };
  for (const Case& c : cases) {
    test::HostRig rig;
    job::SetupState setup;
    job::Delays delays{rig.ticks};
    Card card(setup, rig.bus, delays);
    card.card_variant = c.variant;
    card.shadow[0xF7] = 0x09;
    rig.bus.script_reads(0x2E2, c.scripted);
    EXPECT_EQ(poll_start_key(card), c.answer) << c.what;
    EXPECT_EQ(rig.bus.accesses(), c.accesses) << c.what;
    EXPECT_EQ(card.shadow[0xF7], c.answer != 0 ? 0x01 : 0x09) << c.what;
  }
}

}  // namespace
}  // namespace kordex::hw
