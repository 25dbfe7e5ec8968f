// The program on the simulated card: the card's variant found at start-up
// and in the I/O base window, at the address the card is jumpered to; and
// the structure window reached from the main menu.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/rig.h"

namespace kordex::app {
namespace {
namespace fs = std::filesystem;

TEST(ProgramOnTheSimulatedCard, TheIoBaseWindowFindsTheCardOnlyAtItsJumperedAddress) {
  test::Rig rig;
  sim::SimCard& sim = rig.use_sim_card({.base = 0x2A0, .variant = 0});
  app::Programmer& p = rig.program();
  p.start_up();
  // The program's default, 2E0: an empty slot, whose all-ones read as the
  // variant bits.
  EXPECT_EQ(p.context().card.card_variant, 1);
  const std::uint8_t lamp_before = sim.register_value(0xF7);
  rig.keyboard.type("a\x1b");
  p.windows().io_base.io_base_menu();
  EXPECT_EQ(p.context().card.card_variant, 0);
  rig.keyboard.type("e\x1b");
  p.windows().io_base.io_base_menu();
  EXPECT_EQ(p.context().card.card_variant, 1);
  EXPECT_EQ(sim.register_value(0xF7), lamp_before);
  EXPECT_TRUE(sim.violations().empty());
}

TEST(MainMenuKeys, Key9OpensTheStructureWindowEvenWithoutMemory) {
  test::Rig small;
  small.host.memory_cap_bytes = 20 * 1024;
  small.drives.free_space = [](const fs::path&) -> std::uint64_t { return 200 * 1024; };
  app::Programmer& s = small.program();
  s.start_up();
  EXPECT_EQ(s.setup().buffer_end, 0U);
  small.keyboard.type("9");
  small.keyboard.type("1\r\x1b");
  s.menu_pass();
  EXPECT_EQ(s.setup().buffer_structure, 1);
  EXPECT_EQ(s.setup().buffer_end, 128U * 1024 - 1);
  // The main screen's lines with the new structure, drawn by the window.
  EXPECT_EQ(small.text(22, 0, 24), "Buffer size : 128K bytes");
  EXPECT_EQ(small.text(23, 0, 29), "Buffer structure: C:\\BUFF.TMP");
}

TEST(ProgramOnTheSimulatedCard, SigtermDuringAProgrammingRunEndsItBetweenTwoAddresses) {
  test::Rig rig;
  sim::SimCard& sim = rig.use_sim_card();
  Programmer& p = rig.program();
  p.start_up();
  ops::OperationContext& ctx = p.context();
  for (int s = 0; s < sim::socket_count; ++s) sim.insert(s, &ctx.catalogue.device(0, 0));
  for (std::uint32_t a = 0; a < 0x20000; ++a)
    ctx.buffer.write_buffer_byte(a, static_cast<std::uint8_t>(a & 0x7F));
  rig.keyboard.type("Py");
  rig.keyboard.arrive_signal(SIGTERM);  // comes while the run looks at the keyboard
  EXPECT_EQ(rig.exit_status_of([&] {
    for (;;) p.menu_pass();
  }),
            0);
  // The Ctrl-Break exit: the card reset, the screen given back plain.
  sim.check_at_exit();
  for (const sim::Violation& v : sim.violations()) ADD_FAILURE() << sim::describe(v);
  EXPECT_EQ(rig.row_text(12), "");
  EXPECT_EQ(rig.attr(12, 50), 0x07);
  EXPECT_FALSE(rig.ticks.tick_handler());  // the tick vector restored
  // Programmed up to the address reached, and nothing after it.
  const auto cells = sim.chip(0)->contents();
  std::uint32_t reached = 0;
  while (reached < cells.size() && cells[reached] == (reached & 0x7F)) ++reached;
  EXPECT_GT(reached, 0U);
  EXPECT_LT(reached, 0x20000U);
  for (std::uint32_t a = reached; a < cells.size(); ++a) ASSERT_EQ(cells[a], 0xFF) << std::hex << a;
}

}  // namespace
}  // namespace kordex::app
