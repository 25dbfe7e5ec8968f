// Main menu keys 2 and 6: a file loaded through the LOAD dialogue is in the
// buffer and in the history, and the history lasts from one dialogue to the
// next; the browser's mask is the program's for the run.
#include <gtest/gtest.h>

#include <string>

#include "support/rig.h"

namespace kordex::app {
namespace {

TEST(LoadKeys, LoadsThroughKey2AndListsItUnderKey6) {
  test::Rig rig;
  Programmer& p = rig.program();
  p.start_up();
  rig.write_file("one.hex", ":0200000012349A\n:00000001FF\n");
  rig.write_file("two.bin", "\x55");
  // Key 2: a HEX load, a key to the next name, a binary load, then the way
  // back; the history from the menu.
  rig.keyboard.type("2one.hex\rI\r1 \btwo.bin\rB10\r\r");
  p.menu_pass();
  EXPECT_EQ(p.context().buffer.read_buffer_byte(0), 0x12);
  EXPECT_EQ(p.context().buffer.read_buffer_byte(1), 0x34);
  EXPECT_EQ(p.context().buffer.read_buffer_byte(0x10), 0x55);
  // Back at the main menu, which is drawn afresh.
  EXPECT_THROW(p.menu_pass(), test::ScriptExhausted);
  EXPECT_EQ(rig.text(24, 0, 17), "Select function ?");

  rig.keyboard.type("6");
  EXPECT_THROW(p.menu_pass(), test::ScriptExhausted);
  EXPECT_EQ(rig.row_text(1), "000000---000001 : one.hex");
  EXPECT_EQ(rig.row_text(2), "000010---000010 : two.bin");
  EXPECT_EQ(rig.row_text(3), "000000---000000 :");
}

}  // namespace
}  // namespace kordex::app
