// Every window of the program, in colour and with /BW, cell for cell: the
// character and attribute of all 2000 cells and the hardware cursor, against
// screens kept in tests/app/screens. A window is caught at every bell and
// every flush before a long job (what it shows on its way: "Waiting ...", a
// failure line, "Ok !"), and where it waits for its next key (the script
// runs out there).
//
// KORDEX_RECORD_SCREENS=1 writes the screens instead of comparing them; do
// that only for a deliberate change of what a window shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/rig.h"

namespace kordex::app {
namespace {
namespace fs = std::filesystem;

constexpr std::uint8_t scan_f1 = 0x3B;

struct Scenario {
  const char* name;
  // Files and host answers before the program starts.
  std::function<void(test::Rig&)> arrange;
  // Typed ahead; the run is caught when the script runs out.
  std::function<void(test::ScriptedKeyboard&)> keys;
};

void with_disk_space(test::Rig& rig) {
  rig.drives.free_space = [](const fs::path&) -> std::uint64_t { return 300 * 1024; };
}

void nothing(test::Rig&) {}

auto typed(const char* text) {
  return [text](test::ScriptedKeyboard& k) { k.type(text); };
}

auto typed_then_f1(const char* before, const char* after) {
  return [before, after](test::ScriptedKeyboard& k) {
    k.type(before);
    k.type_key(test::extended_key(scan_f1));
    k.type(after);
  };
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      {"main", nothing, typed("")},
      {"main_eeprom", nothing, typed("M0\r\rT12\r\r")},
      {"main_split4_zone", nothing, typed("L2\r")},
      {"main_disk_from_settings",
       [](test::Rig& rig) {
         with_disk_space(rig);
         rig.write_file("gangset.dat", "E\n0\n0\n2\n1\n");
       },
       typed("")},
      {"io_base", nothing, typed("5")},
      {"io_base_changed", nothing, typed("53")},
      {"io_base_left", nothing, typed("5\r")},
      {"structure", with_disk_space, typed("9")},
      {"structure_moved", with_disk_space, typed("9\x50")},
      {"structure_disk_made", with_disk_space, typed("91\r")},
      {"structure_disk_existed", with_disk_space, typed("91\r0\r1\r")},
      {"structure_disk_error", with_disk_space, typed("94\r")},
      {"structure_memory_again", with_disk_space, typed("91\r0\r")},
      {"manufacturers", nothing, typed("M")},
      {"manufacturer_chosen", nothing, typed("M2\r")},
      {"types", nothing, typed("T")},
      {"type_chosen", nothing, typed("T3\r")},
      {"speed", nothing, typed("S")},
      {"speed_chosen", nothing, typed("S3")},
      {"speed_locked", nothing, typed("M2\r\rS")},
      {"modes", nothing, typed("L")},
      {"mode_chosen", nothing, typed("L7")},
      {"mode_help_1", nothing, typed_then_f1("L", "")},
      {"mode_help_2", nothing, typed_then_f1("L", "m")},
      {"mode_help_3", nothing, typed_then_f1("L", "mm")},
      {"mode_help_left", nothing, typed_then_f1("L", "\x1b")},
      {"zone_editor", nothing, typed("Z")},
      {"zone_editor_answered", nothing, typed("Z100\r1FFF\r10\r")},
      {"zone_editor_escaped", nothing, typed("Z100\r\x1b")},
      {"main_after_zone", nothing, typed("Z100\r1FFF\r10\r\r")},
  };
  return all;
}

// 2000 cells of (character, attribute), then cursor row, column and whether
// it shows.
std::string snapshot(const test::Rig& rig) {
  std::string bytes;
  bytes.reserve(host::screen_cells * 2 + 3);
  for (const host::Cell& cell : rig.screen.cells) {
    bytes.push_back(static_cast<char>(cell.ch));
    bytes.push_back(static_cast<char>(cell.attr));
  }
  bytes.push_back(static_cast<char>(rig.screen.cursor_row));
  bytes.push_back(static_cast<char>(rig.screen.cursor_column));
  bytes.push_back(static_cast<char>(rig.screen.cursor_visible() ? 1 : 0));
  return bytes;
}

std::string first_difference(const std::string& want, const std::string& got) {
  if (want.size() != got.size()) return "another number of moments";
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == got[i]) continue;
    constexpr std::size_t frame = host::screen_cells * 2 + 3;
    const std::size_t moment = i / frame;
    const std::size_t at = i % frame;
    if (at >= host::screen_cells * 2) {
      return "moment " + std::to_string(moment) + ": cursor byte " +
             std::to_string(at - host::screen_cells * 2);
    }
    const std::size_t cell = at / 2;
    char text[128];
    (void)std::snprintf(text, sizeof text, "moment %zu: row %zu column %zu: %s %02X, want %02X", moment,
                        cell / host::screen_columns, cell % host::screen_columns,
                        at % 2 == 0 ? "character" : "attribute",
                        static_cast<unsigned>(static_cast<std::uint8_t>(got[i])),
                        static_cast<unsigned>(static_cast<std::uint8_t>(want[i])));
    return text;
  }
  return "";
}

class WindowScreens : public ::testing::TestWithParam<bool> {};

TEST_P(WindowScreens, EveryWindowCellForCell) {
  const bool mono = GetParam();
  const fs::path dir = fs::path(KORDEX_TEST_SOURCE_DIR) / "app" / "screens";
  const bool record = std::getenv("KORDEX_RECORD_SCREENS") != nullptr;
  for (const Scenario& scenario : scenarios()) {
    test::Rig rig;
    scenario.arrange(rig);
    scenario.keys(rig.keyboard);
    std::vector<std::string> words;
    if (mono) words.emplace_back("/BW");
    std::string got;
    rig.display.on_moment = [&] { got += snapshot(rig); };
    EXPECT_THROW(rig.run(words), test::ScriptExhausted) << scenario.name;
    got += snapshot(rig);
    const fs::path file = dir / (std::string(scenario.name) + (mono ? ".bw" : ".colour") + ".screen");
    if (record) {
      fs::create_directories(dir);
      std::ofstream(file, std::ios::binary) << got;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::string want(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(first_difference(want, got), "") << scenario.name << (mono ? " /BW" : " colour");
  }
}

INSTANTIATE_TEST_SUITE_P(ColourAndMonochrome, WindowScreens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "BW" : "Colour";
                         });

}  // namespace
}  // namespace kordex::app
