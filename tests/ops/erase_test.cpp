// Erase on the simulated card: a blank device takes one pulse, a cell that
// will not erase is rejected after 2000 pulses (20h for the first 1000, 30h
// after) while the others are erased, a missing chip passes, and ESC gives
// no OK lines.
#include "ops/erase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ops_rig.h"

namespace kordex::ops {
namespace {

// AMD/MMI 28F010 (128 KB flash) in Normal mode, with a zone of its first
// `zone_bytes`.
struct EraseRig : test::OpsRig {
  explicit EraseRig(std::uint32_t zone_bytes = 0x200, bool recorded = false) : OpsRig({}, recorded) {
    start();
    select(1, 7, 0);
    parts.setup.zone_buffer_end = zone_bytes - 1;
    for (int s = 0; s < 4; ++s) {
      for (std::uint32_t a = 0; a < zone_bytes; ++a)
        sim.chip(s)->contents()[a] = static_cast<std::uint8_t>(a);
    }
  }
  [[nodiscard]] std::string window_row(int row) { return text(row, 41, 38); }
  // The data bytes the chips took with a write strobe, from the register
  // writes: the byte on the data lines (0xE0 low nibble, 0xE4 high nibble)
  // when 0xE4 bit 2 goes low.
  [[nodiscard]] std::vector<std::uint8_t> strobed_bytes() const {
    std::vector<std::uint8_t> bytes;
    std::uint8_t e0 = 0;
    std::uint8_t e4 = 0xFF;
    for (const auto& w : bus.register_writes(0x2E0)) {
      if (w.reg == 0xE0) e0 = w.value;
      if (w.reg != 0xE4) continue;
      if ((e4 & 0x04) != 0 && (w.value & 0x04) == 0) {
        bytes.push_back(static_cast<std::uint8_t>((e0 & 0x0F) | (w.value & 0xF0)));
      }
      e4 = w.value;
    }
    return bytes;
  }
};

std::string padded(std::string s) {
  s.resize(38, ' ');
  return s;
}

TEST(Erase, ABlankAfterTheFirstPulseIsReportedForEverySocket) {
  EraseRig rig;
  rig.keyboard.type("y");
  EXPECT_THROW(run_erase(rig.ctx), test::ScriptExhausted);
  EXPECT_EQ(rig.text(10, 45, 10), "   ERASE :");
  EXPECT_EQ(rig.window_row(11), padded("Ready to erase (Y/<CR>)?"));
  EXPECT_EQ(rig.window_row(12), padded("Erase now... "));
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(rig.window_row(13 + s), padded(" #" + std::to_string(s + 1) + " Erase OK ! ")) << s;
    for (std::uint32_t a = 0; a < 0x20000; a += 0x1001) ASSERT_EQ(rig.cells(s)[a], 0xFF) << s << " " << a;
  }
  EXPECT_EQ(rig.beeps(), 4);
  rig.expect_safe();
}

TEST(Erase, OnePulseIsTwoStrobesOf20h) {
  EraseRig rig(0x10, true);
  rig.bus.clear();
  QuietObserver quiet;
  const EraseRun run = erase_core(rig.ctx, quiet);
  EXPECT_EQ(run.result.pulses, 1U);
  const std::vector<std::uint8_t> bytes = rig.strobed_bytes();
  // Two erase commands, then the erase-verify command at each address.
  ASSERT_EQ(bytes.size(), 2U + 0x10U);
  EXPECT_EQ(bytes[0], 0x20);
  EXPECT_EQ(bytes[1], 0x20);
  for (std::size_t i = 2; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xA0) << i;
  rig.expect_safe();
}

TEST(Erase, ACellThatWillNotEraseIsRejectedAfter2000Pulses) {
  EraseRig rig(0x10, true);
  rig.sim.faults(2).erase_resistant.push_back({0x5, 0x5});
  rig.bus.clear();
  rig.keyboard.type("y");
  EXPECT_THROW(run_erase(rig.ctx), test::ScriptExhausted);
  EXPECT_EQ(rig.window_row(15), padded("Device #3,erase error at 000005 "));
  for (int column = 41; column <= 77; ++column) EXPECT_EQ(rig.attr(15, column), 0x4F) << column;
  for (const int s : {0, 1, 3})
    EXPECT_EQ(rig.window_row(13 + s), padded(" #" + std::to_string(s + 1) + " Erase OK ! "));
  // 2000 pulses without the walk getting past 5, then one more for the
  // remaining sockets: 20h twice a pulse for the first 1000, 30h after.
  std::vector<std::uint8_t> commands;
  for (const std::uint8_t b : rig.strobed_bytes()) {
    if (b == 0x20 || b == 0x30) commands.push_back(b);
  }
  ASSERT_EQ(commands.size(), 2U * 2001U);
  EXPECT_EQ(std::count(commands.begin(), commands.begin() + 2000, 0x20), 2000);
  EXPECT_EQ(std::count(commands.begin() + 2000, commands.begin() + 4000, 0x30), 2000);
  EXPECT_EQ(commands[4000], 0x20);  // the pulse after the rejection starts again at 20h
  EXPECT_EQ(rig.cells(2)[0x5], 0x05);
  EXPECT_EQ(rig.cells(0)[0x5], 0xFF);
  rig.expect_safe();
}

TEST(Erase, AMissingChipReadsErased) {
  EraseRig rig;
  rig.select(1, 7, 0, {1});
  rig.parts.setup.zone_buffer_end = 0x1FF;
  rig.keyboard.type("y");
  EXPECT_THROW(run_erase(rig.ctx), test::ScriptExhausted);
  EXPECT_EQ(rig.window_row(14), padded(" #2 Erase OK ! "));
  rig.expect_safe();
}

TEST(Erase, EscDuringTheCheckGivesNoOkLines) {
  EraseRig rig(0x4000);
  rig.keyboard.type("y");
  rig.keyboard.arrive("\x1b");
  EXPECT_THROW(run_erase(rig.ctx), test::ScriptExhausted);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(rig.window_row(13 + s), padded("")) << s;
  rig.expect_safe();
}

TEST(Erase, TheWalkEndsAtTheDevicesEnd) {
  job::SetupState setup;
  setup.zone_buffer_start = 0;
  setup.zone_buffer_end = 0x3FFFF;  // Split 2's zone of a 128 KB part
  setup.zone_device_start = 0;
  setup.device_end = 0x1FFFF;
  EXPECT_EQ(erase_walk_end(setup), 0x1FFFFU);
  setup.zone_device_start = 0x100;
  setup.zone_buffer_end = 0xFF;
  EXPECT_EQ(erase_walk_end(setup), 0x1FFU);
  setup.zone_buffer_start = 0x200;  // start above end: nothing to walk
  EXPECT_EQ(erase_walk_end(setup), std::nullopt);
  setup.zone_buffer_start = 0;
  setup.zone_device_start = 0x20000;  // past the device
  EXPECT_EQ(erase_walk_end(setup), std::nullopt);
}

}  // namespace
}  // namespace kordex::ops
