// The listings: the line format, the line range, the dump, the printout and
// Display buffer.
#include "editor/dump.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/editor_rig.h"

namespace kordex::editor {
namespace {

TEST(DumpLine, TheBytesZeroToFifteenReadAsTheFormatHasThem) {
  test::EditorRig r;
  for (std::uint32_t k = 0; k < 16; ++k) r.parts.buffer.write_buffer_byte(k, static_cast<std::uint8_t>(k));
  EXPECT_EQ(format_dump_line(r.parts.buffer, 0),
            "000000  00 01 02 03 04 05 06 07 --08 09 0A 0B 0C 0D 0E 0F ................");
}

}  // namespace
}  // namespace kordex::editor
