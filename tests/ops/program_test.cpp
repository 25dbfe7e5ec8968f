// Program and Auto on the simulated card, as an operator runs them: the
// window and its prompt, a socket rejected while the others go on, every
// socket failing at one address, the pulses a slow cell gets, ESC and other
// keys during a run, the start key, a missing chip, and the COUNTER.
#include "ops/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/keyboard.h"
#include "support/ops_rig.h"

namespace kordex::ops {
namespace {

constexpr std::uint8_t f12 = host::scan::f12;

// GENERAL 27010/C010 (128 KB, BYTE WIDE) in Normal mode, a zone of its first
// `zone_bytes`, the buffer holding 40h + its low address bits.
struct ProgramRig : test::OpsRig {
  explicit ProgramRig(std::uint32_t zone_bytes = 0x400, int device = 0) {
    start();
    select(0, device, 0);
    parts.setup.zone_buffer_end = zone_bytes - 1;
    for (std::uint32_t a = 0; a < zone_bytes; ++a) {
      parts.buffer.write_buffer_byte(a, static_cast<std::uint8_t>(0x40 + (a & 0x3F)));
    }
  }
  // The window run with `keys` typed ahead, until the prompt waits again
  // with nothing left to answer it.
  void run_program(const std::string& typed) {
    keyboard.type(typed);
    EXPECT_THROW(ops::run_program(ctx), test::ScriptExhausted);
  }
  [[nodiscard]] std::string window_row(int row) { return text(row, 41, 38); }
  static std::string padded(std::string s) {
    s.resize(38, ' ');
    return s;
  }
};

TEST(Program, WindowPromptAndCounterBeforeARun) {
  ProgramRig rig;
  rig.run_program("");
  EXPECT_EQ(rig.text(10, 40, 17), "\xDA\xC4\xC4\xC4\xC4   PROGRAM :");
  for (int column = 45; column <= 56; ++column) EXPECT_EQ(rig.attr(10, column), 0x1F) << column;
  EXPECT_EQ(rig.attr(10, 57), 0x3F);
  EXPECT_EQ(rig.window_row(11), ProgramRig::padded("Ready to program (Y/<CR>)?"));
  EXPECT_EQ(rig.text(21, 71, 7), "COUNTER");
  EXPECT_EQ(rig.text(22, 72, 6), "000000");
  EXPECT_EQ(rig.attr(22, 72), 0x1F);
  EXPECT_TRUE(rig.screen.cursor_visible());
}

TEST(Program, AGoodRunReportsEverySocketAndVerifies) {
  ProgramRig rig;
  rig.run_program("y");
  const std::vector<std::string> rows = {
      "Verifying now...        ", "#1 Verify OK !  ", "#2 Verify OK !  ",
      "#3 Verify OK !  ",         "#4 Verify OK !  ",
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.window_row(12 + i), ProgramRig::padded(rows[i])) << 12 + i;
  EXPECT_EQ(rig.text(22, 72, 6), "0003FF");  // the last address programmed
  EXPECT_EQ(rig.beeps(), 8);                 // a beep a Program OK line and a Verify OK line
  for (int s = 0; s < 4; ++s) EXPECT_EQ(rig.cells(s)[0x3FF], 0x7F) << s;
  EXPECT_EQ(rig.cells(0)[0x400], 0xFF);  // past the zone
  rig.expect_safe();
}

TEST(Program, ASocketThatFailsIsRejectedWhileTheOthersGoOn) {
  ProgramRig rig;
  // Bit 1 of socket 2's cell 123h never programs: 40h + 23h = 63h has it 1,
  // so use a byte with it 0.
  rig.parts.buffer.write_buffer_byte(0x123, 0x58);
  rig.sim.faults(1).stuck_bits.push_back({{0x123, 0x123}, 0x02});
  rig.run_program("y");
  EXPECT_EQ(rig.window_row(14), ProgramRig::padded("Device #2,programmed error at 000123"));
  for (int column = 41; column <= 77; ++column) EXPECT_EQ(rig.attr(14, column), 0x4F) << column;
  EXPECT_EQ(rig.attr(13, 41), 0x3F);
  for (const int row : {13, 15, 16}) {
    EXPECT_EQ(rig.window_row(row).substr(2, 14), " Verify OK !  ") << row;
  }
  EXPECT_EQ(rig.cells(1)[0x123], 0x5A);  // what the stuck bit left
  EXPECT_EQ(rig.cells(1)[0x124], 0xFF);  // nothing after the rejection
  EXPECT_EQ(rig.cells(0)[0x3FF], 0x7F);  // the others finished
  EXPECT_EQ(rig.cells(3)[0x3FF], 0x7F);
  rig.expect_safe();
}

TEST(Program, ARejectedPageModeSocketTakesNoPageByteAfterwards) {
  ProgramRig rig(0x400, 8);  // GENERAL 27513/C513, PAGE MODE
  rig.parts.buffer.write_buffer_byte(0x10, 0x00);
  rig.sim.faults(1).stuck_bits.push_back({{0x10, 0x10}, 0x80});
  rig.run_program("y");
  EXPECT_EQ(rig.window_row(14), ProgramRig::padded("Device #2,programmed error at 000010"));
  // The page byte goes into every latch; a socket out of the run gets FFh
  // back before the pulses, so its chip keeps its blank cells.
  for (std::uint32_t a = 0x11; a < 0x400; ++a) ASSERT_EQ(rig.cells(1)[a], 0xFF) << std::hex << a;
  EXPECT_EQ(rig.cells(0)[0x3FF], 0x7F);
  rig.expect_safe();
}

TEST(Program, EverySocketFailingAtOneAddressEndsTheRunThere) {
  ProgramRig rig;
  rig.parts.buffer.write_buffer_byte(0x80, 0x00);
  for (int s = 0; s < 4; ++s) rig.sim.faults(s).stuck_bits.push_back({{0x80, 0x80}, 0x01});
  rig.run_program("y");
  EXPECT_EQ(rig.window_row(12), ProgramRig::padded("Programming now... "));
  EXPECT_EQ(rig.attr(12, 41), 0x3F);  // steady
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(rig.window_row(13 + s),
              ProgramRig::padded("Device #" + std::to_string(s + 1) + ",programmed error at 000080"));
    EXPECT_EQ(rig.cells(s)[0x81], 0xFF);  // the run went no further
  }
  EXPECT_EQ(rig.text(22, 72, 6), "000080");
  rig.expect_safe();
}

TEST(Program, ACellThatProgramsAtItsThirdPulseGetsTwelveMoreWithIntl) {
  ProgramRig rig;
  rig.parts.catalogue.set_algorithm(0, 0, catalogue::kIntl);
  rig.parts.derive_job_parameters();
  rig.parts.setup.zone_buffer_start = 0x10;
  rig.parts.setup.zone_buffer_end = 0x10;
  rig.parts.setup.zone_device_start = 0x10;
  for (int s = 0; s < 4; ++s) rig.sim.faults(s).pulses_needed.push_back({{0x10, 0x10}, 3});
  rig.sim.clear_pulses();
  QuietObserver quiet;
  program_core(rig.ctx, quiet);
  // Three tries, then four extra pulses for each: 3 + 12 pulses a socket,
  // every one with the socket's byte in its latch.
  EXPECT_EQ(rig.sim.pulse_count(), 4U * 15U);
  for (const sim::PulseRecord& pulse : rig.sim.pulses()) {
    EXPECT_EQ(pulse.address, 0x10U);
    EXPECT_EQ(pulse.data, 0x50) << "socket " << pulse.socket + 1;
  }
  EXPECT_EQ(rig.cells(2)[0x10], 0x50);
  rig.expect_safe();
}

TEST(Program, EachSocketsCellsAreCountedByThePulsesTheyNeeded) {
  ProgramRig rig;  // 400h cells
  // The edges of the counts: 5 and 6, 25 and 26 pulses.
  rig.sim.faults(0).pulses_needed.push_back({{0x10, 0x13}, 5});
  rig.sim.faults(1).pulses_needed.push_back({{0x20, 0x20}, 6});
  rig.sim.faults(1).pulses_needed.push_back({{0x21, 0x21}, 25});
  rig.sim.faults(2).pulses_needed.push_back({{0x30, 0x30}, 26});
  rig.sim.faults(3).stuck_bits.push_back({{0x40, 0x40}, 0x01});  // 40h wants bit 0 programmed
  QuietObserver quiet;
  const ProgramRun run = program_core(rig.ctx, quiet);
  const PulseCounts want[] = {
      {0x400 - 4, 4, 0, 0},
      {0x400 - 2, 0, 2, 0},
      {0x400 - 1, 0, 0, 1},
      {0x40, 0, 0, 1},  // rejected at 40h: no cell after it is counted
  };
  for (std::size_t s = 0; s < 4; ++s) EXPECT_EQ(run.result.sockets[s].pulses, want[s]) << "socket " << s + 1;
  rig.expect_safe();
}

TEST(Program, EscDuringARunStopsAtTheNextMultipleOf256) {
  ProgramRig rig(0x10000);  // 64 KB
  rig.keyboard.type("y");
  rig.keyboard.arrive("\x1b");  // comes while the run polls the keyboard
  EXPECT_THROW(run_program(rig.ctx), test::ScriptExhausted);
  const std::string counter = rig.text(22, 72, 6);
  EXPECT_EQ(counter.substr(4), "00");  // a multiple of 256
  EXPECT_NE(counter, "000000");
  EXPECT_EQ(rig.window_row(12), ProgramRig::padded("Terminated by user"));
  const auto stopped = static_cast<std::uint32_t>(std::stoul(counter, nullptr, 16));
  EXPECT_EQ(rig.cells(0)[stopped - 1], 0x40 + ((stopped - 1) & 0x3F));
  EXPECT_EQ(rig.cells(0)[stopped], 0xFF);
  rig.expect_safe();
}

TEST(Program, AnotherKeyDuringARunAnswersTheNextPrompt) {
  ProgramRig rig(0x1000);
  rig.keyboard.type("y");
  rig.keyboard.arrive("y");  // typed during the run: the second run starts at once
  EXPECT_THROW(run_program(rig.ctx), test::ScriptExhausted);
  EXPECT_EQ(rig.window_row(13), ProgramRig::padded("#1 Verify OK !  "));
  EXPECT_EQ(rig.beeps(), 16);  // two runs of eight
  rig.expect_safe();
}

TEST(Program, TheStartKeyAnswersThePromptLikeY) {
  ProgramRig rig;
  rig.keyboard.type_key({0, f12});
  rig.run_program("");
  EXPECT_EQ(rig.window_row(16), ProgramRig::padded("#4 Verify OK !  "));
  EXPECT_FALSE(rig.sim.pass_lamp());
}

TEST(Program, OtherKeysRedrawThePromptAndEscLeaves) {
  ProgramRig rig;
  rig.keyboard.type("x1\x1b");
  run_program(rig.ctx);                                   // returns at ESC
  EXPECT_EQ(rig.window_row(13), ProgramRig::padded(""));  // no run
  EXPECT_EQ(rig.cells(0)[0], 0xFF);
  EXPECT_TRUE(rig.keyboard.empty());
}

TEST(Program, AMissingChipIsRejectedAtItsFirstByteThatIsNotFF) {
  ProgramRig rig;
  rig.select(0, 0, 0, {2});  // no chip in socket 3: it reads FFh
  rig.parts.setup.zone_buffer_end = 0x3FF;
  for (std::uint32_t a = 0; a < 0x400; ++a) rig.parts.buffer.write_buffer_byte(a, a < 0x20 ? 0xFF : 0x11);
  rig.run_program("y");
  EXPECT_EQ(rig.window_row(15), ProgramRig::padded("Device #3,programmed error at 000020"));
  EXPECT_EQ(rig.window_row(13), ProgramRig::padded("#1 Verify OK !  "));
  rig.expect_safe();
}

TEST(Program, TheBufferWarningWhenTheZoneDoesNotFit) {
  ProgramRig rig;
  rig.parts.setup.zone_short = 1;
  rig.keyboard.type("x");
  run_program(rig.ctx);  // the key after the warning returns to the menu
  EXPECT_EQ(rig.text(11, 41, 38), "Warnning !                            ");
  EXPECT_EQ(rig.text(15, 41, 38), "DISK C:,D:,E:,F:                      ");
  EXPECT_EQ(rig.attr(11, 41), 0x4F);
  EXPECT_EQ(rig.text(16, 41, 30), "Press any key to continue ... ");
  EXPECT_EQ(rig.beeps(), 3);
}

TEST(Program, TheCounterMovesWithTheTicksOfARun) {
  // A 64 KB run in virtual time crosses many ticks; the hook writes the
  // five low digits of the address being worked on.
  ProgramRig rig(0x10000);
  std::vector<std::string> seen;
  rig.ticks.set_tick_handler({});
  rig.parts.setup.saved_tick_vector = {};
  rig.display.moments_at_every_flush = true;
  rig.display.on_moment = [&] {
    if (seen.empty() || seen.back() != rig.text(22, 73, 5)) seen.push_back(rig.text(22, 73, 5));
  };
  rig.run_program("y");
  // Shown between addresses as the ticks wrote it: many values, rising.
  std::vector<std::string> during;
  for (const std::string& digits : seen) {
    if (digits != "00000" && digits != "0FFFF" &&
        digits.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
      during.push_back(digits);
    }
  }
  EXPECT_GT(during.size(), 20U);
  EXPECT_TRUE(std::is_sorted(during.begin(), during.end()));
  EXPECT_EQ(rig.text(22, 72, 6), "00FFFF");
  EXPECT_FALSE(rig.ticks.tick_handler());  // restored
  rig.expect_safe();
}

// Auto: the blank check, the programming run with one alarm, and the
// verification of every socket in use.
TEST(Auto, BlankCheckProgramAndVerify) {
  ProgramRig rig;
  rig.keyboard.type("y");
  EXPECT_THROW(run_auto(rig.ctx), test::ScriptExhausted);
  EXPECT_EQ(rig.text(10, 45, 8), " AUTO : ");
  EXPECT_EQ(rig.window_row(12), ProgramRig::padded("Verifying now... "));
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(rig.window_row(13 + s), ProgramRig::padded("#" + std::to_string(s + 1) + " Verify OK !  "))
        << s;
  }
  // Four blank-check beeps, three for the end of programming, four verify beeps.
  EXPECT_EQ(rig.beeps(), 11);
  EXPECT_EQ(rig.cells(2)[0x3FF], 0x7F);
  rig.expect_safe();
}

TEST(Auto, NothingIsProgrammedWhenEverySocketInUseFailsTheBlankCheck) {
  ProgramRig rig;
  test::OpsRig& base = rig;
  base.select(0, 0, 1);  // Split 2: two sockets in use
  rig.parts.setup.zone_buffer_end = 0x7FF;
  for (int s = 0; s < 2; ++s) rig.sim.chip(s)->contents()[0x10] = 0x00;
  rig.keyboard.type("y");
  EXPECT_THROW(run_auto(rig.ctx), test::ScriptExhausted);
  EXPECT_EQ(rig.window_row(13), ProgramRig::padded("#1 Blank check error at 000010"));
  EXPECT_EQ(rig.window_row(14), ProgramRig::padded("#2 Blank check error at 000010"));
  for (int s = 0; s < 4; ++s) EXPECT_EQ(rig.cells(s)[0], 0xFF) << s;  // nothing programmed
  rig.expect_safe();
}

}  // namespace
}  // namespace kordex::ops
