// The target zone: the TARGET ZONE panel with its ranges, sums and buffer
// warnings, the sum refresh, and the editor of key Z.
#include "mapping/target_zone.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "mapping/mapping.h"
#include "support/screen_parts.h"

namespace kordex::mapping {
namespace {

// Exercises the TARGET ZONE panel, the refresh of the four socket sums and the zone editor on a
// simulated machine with a chosen amount of memory or a disk buffer file. A test usually selects a
// device and a mode, which derives the zone, writes a few bytes that tell the ranges apart, and
// then draws or edits. Panel, refresh and editor share the zone, the sums and two flags in the
// setup: a refresh recomputes the sums if zone_sums_stale is set and clears both that flag and
// buffer_modified, while an edit broken off with ESC can leave the sums stale.
constexpr std::uint32_t kb = 1024;
constexpr std::uint32_t mb = 1024 * kb;
constexpr char kVertical = static_cast<char>(0xB3);

// GENERAL's devices by size.
constexpr int k128Kb = 0;  // 27010/C010
// These are positions in the device list of manufacturer 0, passed on as device_index, and not
// sizes. They follow the catalogue's order, so the 64 KB device comes after the 1 MB one.
constexpr int k256Kb = 5;  // 27C020
constexpr int k512Kb = 6;  // 27C040
constexpr int k1Mb = 7;    // 27C080
constexpr int k64Kb = 8;   // 27513/C513

using Fields = std::vector<std::pair<int, std::string>>;

// Columns 40 to 79 of a row inside the panel's frame.
std::string framed(const Fields& fields) {
  std::string row(40, ' ');
  for (const auto& [column, text] : fields)
    row.replace(static_cast<std::size_t>(column - 40), text.size(), text);
  row.front() = kVertical;
  row.back() = kVertical;
  return row;
}

// What the panel shows from column 62 on a socket's start or end row.
std::string value(const std::string& text) { return text + std::string(16 - text.size(), ' '); }
// The warning has 15 characters, so value adds one blank to reach the 16 that value_lines reads. A
// text longer than 16 would make the unsigned padding count wrap around.
const std::string kNotEnough = value("Buff not enough");
const std::string kBlank = value("");

// The value rows of sockets 1 to 4: start, end, start, end, ...
constexpr std::array<int, 8> kValueRows = {6, 7, 9, 10, 12, 13, 15, 16};

// Gives each test a 512 KB memory buffer to start with. A test needing another size calls
// start_with_memory again, and use_disk_buffer puts a file in place of the memory.
class TargetZoneTest : public ::testing::Test {
 protected:
  test::HostRig rig;
  test::ScreenParts p{rig};
  job::SetupState& setup = p.setup;
  buffer::BufferStore& store = p.buffer;
  TargetZone zone{setup, p.buffer, p.console, p.catalogue};

  void SetUp() override { start_with_memory(512); }

  void start_with_memory(std::uint32_t kilobytes) {
    // The cap has to be in place before the block is allocated, since it is what decides the
    // buffer size the test gets. Binding the cache pages and deriving the parameters come after
    // the allocation.
    rig.host.memory_cap_bytes = kilobytes * kb;
    store.allocate_memory_block();
    store.bind_cache_pages();
    p.derive_job_parameters();
  }
  // A disk buffer file of 4 MB on C: in use.
  void use_disk_buffer() {
    // Reports 8 MB free whatever the real disk has, so that creating the 4 MB file does not depend
    // on the machine running the tests.
    rig.drives.free_space = [](const std::filesystem::path&) -> std::uint64_t { return 8ULL * mb; };
    // A failed ASSERT leaves this helper but not the test that called it. The structure below is
    // then not switched to the disk buffer, and the test goes on with a failure recorded.
    ASSERT_EQ(store.open_disk_buffer(1, false, [](const buffer::DiskBufferProgress&) {}).result,
              buffer::DiskBufferOutcome::Result::made);
    setup.buffer_structure = 1;
  }
  // A GENERAL device in a mode, with the job parameters derived.
  void select(int device, int mode) {
    setup.manufacturer_index = 0;
    setup.device_index = static_cast<std::int16_t>(device);
    // The mode is applied before the derivation, which computes the zone from it. Marking the
    // buffer changed comes last, so the next refresh computes sums for the new zone and does not
    // keep those of the previous selection.
    apply_mode(setup, mode);
    p.derive_job_parameters();
    setup.mark_buffer_changed();
  }
  void write(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& bytes) {
    // Writes through the store, so the same helper serves the memory buffer and the disk buffer
    // with its cache.
    for (const auto& [address, byte] : bytes) store.write_buffer_byte(address, byte);
  }
  std::vector<std::string> value_lines() const {
    std::vector<std::string> lines;
    // The lines come in the order of kValueRows, so index 2n is the start line and 2n + 1 the end
    // line of socket n + 1.
    for (int row : kValueRows) lines.push_back(rig.text(row, 62, 16));
    return lines;
  }
  void fill_screen() {
    for (host::Cell& cell : rig.screen.cells) cell = {'#', 0x07};
  }
};

// --- The panel ----------------------------------------------------------------

TEST_F(TargetZoneTest, PanelScreen) {
  select(k128Kb, 0);
  // 101h bytes of FFh and one of 12h inside the zone, one byte just past it.
  for (std::uint32_t a = 0x100; a <= 0x200; ++a) store.write_buffer_byte(a, 0xFF);
  // 1FFFFh is the last address of the 128 KB zone and 20000h the first one outside. If the 77h
  // there were counted, the sum would be 10088h.
  write({{0x1FFFF, 0x12}, {0x20000, 0x77}});
  fill_screen();
  zone.show_target_zone();

  const std::string dashes38(38, '\xC4');
  const std::string rule[4] = {
      "---------------- #1  ----------------", "---------------- #2  ----------------",
      "---------------- #3  ----------------", "---------------- #4  ----------------"};
  struct Row {
    int row;
    std::string text;
  };
  std::vector<Row> rows = {
      {3, "\xDA" + std::string(11, '\xC4') + "TARGET ZONE" + std::string(16, '\xC4') + "\xBF"},
      {4, framed({{42, " MODE : "}, {50, " Normal  "}})},
  };
  // Each socket takes three rows: socket 1 has its rule on row 5 and its values on 6 and 7, and
  // socket 4 ends on row 16, just above the frame's bottom.
  for (int i = 1; i <= 4; ++i) {
    rows.push_back({3 * i + 2, framed({{41, rule[i - 1]}})});
    rows.push_back({3 * i + 3, framed({{41, "Buffer start addr. : "}, {62, "000000   ( Sum )"}})});
    // 101h x FFh + 12h = 10011h: the low 16 bits are shown.
    rows.push_back({3 * i + 4, framed({{41, "       end   addr. : "}, {62, "01FFFF    0011"}})});
  }
  rows.push_back({17, "\xC0" + dashes38 + "\xD9"});
  rows.push_back({18, "\xDA" + dashes38 + "\xBF"});
  rows.push_back({19, framed({{41, "Device start addr. : 00000"}})});
  rows.push_back({20, framed({{41, "       end   addr. : 1FFFF"}})});
  rows.push_back({21, "\xC0" + dashes38 + "\xD9"});
  for (int row = 22; row <= 24; ++row) rows.push_back({row, std::string(40, ' ')});
  for (const Row& r : rows) EXPECT_EQ(rig.text(r.row, 40, 40), r.text) << "row " << r.row;

  // Rows 0 to 21 of the right half are painted 1Fh; rows 22 to 24 are only
  // cleared, and the left half is not touched.
  struct Attr {
    int row, column;
    std::uint8_t attr;
  };
  const Attr attrs[] = {{0, 40, 0x1F},  {2, 79, 0x1F},  {4, 50, 0x1F},  {4, 67, 0x1F}, {4, 73, 0x1F},
                        {21, 79, 0x1F}, {22, 40, 0x07}, {24, 79, 0x07}, {5, 39, 0x07}};
  for (const Attr& a : attrs) EXPECT_EQ(rig.attr(a.row, a.column), a.attr) << a.row << "," << a.column;
  EXPECT_EQ(rig.ch(5, 39), '#');
  EXPECT_EQ(rig.ch(0, 40), '#');  // the status panel's rows keep their text

  EXPECT_EQ(setup.zone_short, 0);
  // The setup keeps the whole sum, and the cut to 16 bits applies to the display alone. The four
  // are equal because Normal mode gives every socket the same range.
  EXPECT_EQ(setup.zone_sums, (std::array<std::uint32_t, 4>{0x10011, 0x10011, 0x10011, 0x10011}));
  EXPECT_EQ(setup.zone_sums_stale, 0);
  EXPECT_EQ(setup.buffer_modified, 0);
}

TEST_F(TargetZoneTest, ModeNamesAndShownSockets) {
  struct Case {
    int mode;
    std::string name;
    std::uint8_t colour, mono;
    bool sockets_3_and_4;
  };
  const Case cases[] = {
      {0, " Normal  ", 0x1F, 0x07, true},  {1, " Split 2 ", 0x3F, 0xF0, false},
      {2, " Split 4 ", 0x3F, 0xF0, true},  {3, " Divide 2 ", 0x3F, 0xF0, false},
      {4, " Divide 4 ", 0x3F, 0xF0, true}, {5, "  Even   ", 0x3F, 0xF0, true},
      {6, "   Odd   ", 0x3F, 0xF0, true},  {7, " Split 2 A ", 0x3F, 0xF0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    select(k64Kb, c.mode);  // every mode's zone fits the 512 KB buffer
    // Draws the same mode in colour and then in monochrome, so the second drawing also has to
    // replace the attributes of the first.
    for (int colour : {1, 0}) {
      p.console.state.colour_attributes = colour;
      zone.show_target_zone();
      // Reads one cell more than the name, so a name drawn too long, or the rest of a longer one,
      // is noticed.
      EXPECT_EQ(rig.text(4, 50, static_cast<int>(c.name.size()) + 1), c.name + " ");
      EXPECT_EQ(rig.attr(4, 50), colour != 0 ? c.colour : c.mono);
      // The last cell of the name: a name of 9 characters from column 50 ends at 49 + 9 = 58.
      EXPECT_EQ(rig.attr(4, 49 + static_cast<int>(c.name.size())), colour != 0 ? c.colour : c.mono);
    }
    const auto lines = value_lines();
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(lines[i], kBlank) << i;
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(lines[i] == kBlank, !c.sockets_3_and_4) << i;
    EXPECT_EQ(setup.zone_short, 0);
  }
}

TEST_F(TargetZoneTest, RangesSumsAndBufferWarnings) {
  struct Case {
    const char* what;
    std::uint32_t memory_kb;
    int device, mode;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes;
    std::array<std::string, 8> lines;  // sockets 1 to 4, start and end
    std::uint8_t zone_short;
  };
  const std::string ne = kNotEnough;
  const std::string no = kBlank;
  // In the Divide 4 case each segment has 20000h bytes, so socket 3 would begin at 40000h, just
  // past the 256 KB buffer. The first and last cases both have zones ending at 7FFFFh on a 256 KB
  // buffer, yet the first warns on the start lines too, so one test of the end address cannot
  // serve both.
  const Case cases[] = {
      {"a 512 KB device on the 256 KB buffer: every line",
       256,
       k512Kb,
       0,
       {},
       {ne, ne, ne, ne, ne, ne, ne, ne},
       1},
      {"Divide 4, 128 KB device, 256 KB buffer: sockets 3 and 4 do not fit",
       256,
       k128Kb,
       4,
       {{0, 1}, {0x1FFFF, 2}, {0x20000, 0x10}, {0x3FFFF, 0x20}},
       {value("000000   ( Sum )"), value("01FFFF    0003"), value("020000   ( Sum )"),
        value("03FFFF    0030"), ne, ne, ne, ne},
       1},
      {"HI-LO Bank, 64 KB device: the first and the second 128 KB",
       512,
       k64Kb,
       7,
       {{0, 1}, {0x1FFFF, 2}, {0x20000, 0x10}, {0x3FFFF, 0x20}, {0x40000, 0x80}},
       {value("000000   ( Sum )"), value("01FFFF    0003"), value("000000   ( Sum )"),
        value("01FFFF    0003"), value("020000   ( Sum )"), value("03FFFF    0030"),
        value("020000   ( Sum )"), value("03FFFF    0030")},
       0},
      {"Split 2: both sockets sum every byte of the zone, odd and even",
       512,
       k128Kb,
       1,
       {{0, 1}, {1, 2}, {0x3FFFE, 4}, {0x3FFFF, 8}, {0x40000, 0x80}},
       {value("000000   ( Sum )"), value("03FFFF    000F"), value("000000   ( Sum )"),
        value("03FFFF    000F"), no, no, no, no},
       0},
      {"Divide 2: two segments, sockets 1 and 2 shown",
       512,
       k128Kb,
       3,
       {{0, 1}, {0x1FFFF, 2}, {0x20000, 0x10}, {0x3FFFF, 0x20}, {0x40000, 0x80}},
       {value("000000   ( Sum )"), value("01FFFF    0003"), value("020000   ( Sum )"),
        value("03FFFF    0030"), no, no, no, no},
       0},
      {"Odd: every socket shows the whole zone",
       512,
       k128Kb,
       6,
       {{0, 1}, {1, 2}, {0x3FFFF, 4}},
       {value("000000   ( Sum )"), value("03FFFF    0007"), value("000000   ( Sum )"),
        value("03FFFF    0007"), value("000000   ( Sum )"), value("03FFFF    0007"),
        value("000000   ( Sum )"), value("03FFFF    0007")},
       0},
      {"Split 2, 256 KB device, 256 KB buffer: only the end lines do not fit",
       256,
       k256Kb,
       1,
       {{0, 1}, {0x3FFFF, 2}},
       {value("000000   ( Sum )"), ne, value("000000   ( Sum )"), ne, no, no, no, no},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a new block the bytes of the previous case would be added to this one's sums. In
    // several cases a byte just past the last range, 80h at 40000h, shows a range that is one too
    // long.
    start_with_memory(c.memory_kb);  // a fresh block, all zeros
    select(c.device, c.mode);
    write(c.bytes);
    zone.show_target_zone();
    EXPECT_EQ(value_lines(), std::vector<std::string>(c.lines.begin(), c.lines.end()));
    // One flag stands for the whole panel. It is 1 as soon as a shown line warns, even when other
    // sockets fit, as sockets 1 and 2 do in the Divide 4 case.
    EXPECT_EQ(setup.zone_short, c.zone_short);
  }
}

TEST_F(TargetZoneTest, OneMegabyteSplit4OnTheFourMegabyteDiskBuffer) {
  use_disk_buffer();
  select(k1Mb, 2);
  // The first and last bytes of a zone of 4 * 100000h bytes. Their sum, 01h + 42h = 43h, appears
  // only if the range reaches 3FFFFFh.
  write({{0, 0x01}, {0x3FFFFF, 0x42}});
  zone.show_target_zone();
  EXPECT_EQ(rig.text(6, 62, 16), value("000000   ( Sum )"));
  EXPECT_EQ(rig.text(7, 62, 16), value("3FFFFF    0043"));
  EXPECT_EQ(rig.text(20, 41, 26), "       end   addr. : FFFFF");
  EXPECT_EQ(setup.zone_short, 0);

  // The editor takes five digits only: the default end cannot be typed.
  const int beeps = rig.beeps();
  // The first CR keeps the start. The sixth digit of the end is refused with a beep and 3FFFF
  // stays in the field, which the next CR accepts. The last two CRs keep the device start and
  // leave the editor.
  rig.keyboard.type("\r3FFFFF\r\r\r");
  zone.edit_target_zone();
  EXPECT_EQ(rig.beeps(), beeps + 1);
  EXPECT_EQ(rig.text(13, 41, 26), "Buffer end   addr.: 3FFFF ");
  EXPECT_EQ(setup.zone_buffer_end, 0x3FFFFU);
}

// --- The sum refresh ------------------------------------------------------------

TEST_F(TargetZoneTest, RefreshFollowsTheZoneFlagOnly) {
  struct Case {
    const char* what;
    std::int16_t stale, modified;
    std::uint32_t sum;
  };
  const Case cases[] = {
      {"stale, though the disk cache cleared buffer_modified", 1, 0, 9},
      {"not stale, though buffer_modified is set", 0, 1, 5},
      {"both set", 1, 1, 9},
  };
  // Each case first computes the sum 5 and then changes the byte to 9, so the result tells whether
  // the refresh recomputed (9) or kept the old value (5).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    select(k128Kb, 0);
    write({{0, 5}});
    zone.refresh_zone_sums();
    ASSERT_EQ(setup.zone_sums[0], 5U);
    write({{0, 9}});
    // The flags are set by hand after the write, so the case does not depend on what writing a
    // byte does to them.
    setup.zone_sums_stale = c.stale;
    setup.buffer_modified = c.modified;
    zone.refresh_zone_sums();
    EXPECT_EQ(setup.zone_sums, (std::array<std::uint32_t, 4>{c.sum, c.sum, c.sum, c.sum}));
    // Both flags end up clear in each case, including the one where the sums were not recomputed.
    EXPECT_EQ(setup.zone_sums_stale, 0);
    EXPECT_EQ(setup.buffer_modified, 0);
    EXPECT_EQ(rig.text(4, 67, 7), "       ");
    EXPECT_EQ(rig.attr(4, 67), 0x1F);
    EXPECT_EQ(rig.attr(4, 73), 0x1F);
    EXPECT_EQ(rig.screen.cursor_start & 0x20, 0);  // shown again
  }
}

TEST_F(TargetZoneTest, RefreshWritesTheDiskCacheBack) {
  use_disk_buffer();
  select(k128Kb, 0);
  // A zone inside the resident first pages, so that no page miss writes
  // them back on the way.
  setup.zone_buffer_end = 0xFF;
  write({{0x10, 0xAB}});
  zone.refresh_zone_sums();
  EXPECT_EQ(setup.zone_sums[0], 0xABU);
  EXPECT_EQ(setup.buffer_modified, 0);
  // Reads the file itself and not the store, which could answer from its cache. Buffer address 10h
  // is offset 10h in the file, and binary mode keeps the bytes as they are. If the file could not
  // be opened, get would return end of file and the check would fail.
  std::ifstream file(rig.dir() / "BUFF.TMP", std::ios::binary);
  file.seekg(0x10);
  EXPECT_EQ(file.get(), 0xAB);
}

// --- The editor -------------------------------------------------------------------

TEST_F(TargetZoneTest, EditorWindow) {
  select(k128Kb, 0);
  fill_screen();
  EXPECT_THROW(zone.edit_target_zone(), test::ScriptExhausted);  // waiting at the first prompt
  // The title has 16 characters between four dashes and 18, so it covers columns 45 to 60, the
  // range whose colour is checked below.
  EXPECT_EQ(rig.text(10, 40, 40), "\xDA\xC4\xC4\xC4\xC4  TARGET ZONE : " + std::string(18, '\xC4') + "\xBF");
  EXPECT_EQ(rig.text(12, 40, 40), framed({{41, "Buffer start addr.: "}}));
  // Later prompts are not drawn ahead. While the editor waits at the first one, the rest of the
  // window is blank inside its frame.
  for (int row = 11; row <= 22; ++row) {
    if (row == 12) continue;
    EXPECT_EQ(rig.text(row, 40, 40), framed({})) << row;
  }
  EXPECT_EQ(rig.attr(10, 44), 0x3F);
  EXPECT_EQ(rig.attr(10, 45), 0x1F);
  EXPECT_EQ(rig.attr(10, 60), 0x1F);
  EXPECT_EQ(rig.attr(10, 61), 0x3F);
  EXPECT_EQ(rig.attr(23, 79), 0x3F);
  EXPECT_EQ(p.console.state.console_row, 12);
  // The prompt's 20 characters begin at column 41, so typing starts at column 61.
  EXPECT_EQ(p.console.state.console_column, 61);
}

TEST_F(TargetZoneTest, EditorLimitsByMode) {
  // 64 KB device: S - 1, 2S - 1 or 4S - 1 by mode, for each of the three.
  struct Case {
    int mode;
    std::uint32_t limit;
  };
  const Case cases[] = {{0, 0xFFFF}, {1, 0x1FFFF}, {2, 0x3FFFF}, {3, 0xFFFF},
                        {4, 0xFFFF}, {5, 0x1FFFF}, {6, 0x1FFFF}, {7, 0x1FFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    select(k64Kb, c.mode);
    char over[16];
    char at[16];
    // One above the limit must be refused and the limit itself accepted. The largest value typed,
    // 40000h in Split 4, still fits the five digits the editor takes.
    std::snprintf(over, sizeof over, "%X\r", c.limit + 1);
    std::snprintf(at, sizeof at, "%X\r", c.limit);
    for (int prompt = 0; prompt < 3; ++prompt) {
      rig.keyboard.type(over);  // asked again
      rig.keyboard.type(at);
    }
    rig.keyboard.type("\r");
    zone.edit_target_zone();
    // An empty keyboard shows that each value over the limit was asked again once. Had one been
    // accepted, the keys after it would have answered the wrong prompts.
    EXPECT_TRUE(rig.keyboard.empty());
    EXPECT_EQ(setup.zone_buffer_start, c.limit);
    EXPECT_EQ(setup.zone_buffer_end, c.limit);
    EXPECT_EQ(setup.zone_device_start, c.limit);
  }
}

TEST_F(TargetZoneTest, EditorAnswers) {
  struct Case {
    const char* what;
    const char* keys;
    std::uint32_t start, end, device_start;
    std::uint32_t sum;  // of the bytes written below, over start..end
  };
  // The four bytes written below are 1, 2, 4 and 8, so a sum names the bytes it covers. From 8 to
  // 10h it is 2 + 4 = 6, from 1 on it is 14 because byte 0 is left out, and a zone whose end lies
  // below its start gives 0.
  const Case cases[] = {
      {"empty answers keep every value", "\r\r\r\r", 0, 0x1FFFF, 0, 15},
      {"only the device start entered", "\r\r123\r\r", 0, 0x1FFFF, 0x123, 15},
      {"all three, then LF", "8\r10\r5\r\n", 8, 0x10, 5, 6},
      {"reading stops at the first non-digit", "1g3\r\r\r\r", 1, 0x1FFFF, 0, 14},
      {"lower-case digits", "\rff\r\r\r", 0, 0xFF, 0, 7},
      {"an end below the start", "200\r100\r\r\r", 0x200, 0x100, 0, 0},
      {"another key starts again at the first prompt", "\r\r\rx100\r\r\r\r", 0x100, 0x1FFFF, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    select(k128Kb, 0);
    write({{0, 1}, {8, 2}, {0x10, 4}, {0x1FFFF, 8}});
    zone.refresh_zone_sums();
    setup.zone_sums = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};  // so that a recomputation shows
    // Three answers and then the key that closes the editor or starts it again. In the last case x
    // starts a second pass, where 100 answers the first prompt.
    rig.keyboard.type(c.keys);
    zone.edit_target_zone();
    EXPECT_TRUE(rig.keyboard.empty());
    EXPECT_EQ(setup.zone_buffer_start, c.start);
    EXPECT_EQ(setup.zone_buffer_end, c.end);
    EXPECT_EQ(setup.zone_device_start, c.device_start);
    // The sums are computed anew even when all answers were empty, as the first case shows by
    // replacing DEADh with 15.
    EXPECT_EQ(setup.zone_sums, (std::array<std::uint32_t, 4>{c.sum, c.sum, c.sum, c.sum}));
    EXPECT_EQ(setup.zone_sums_stale, 0);
    EXPECT_EQ(rig.text(20, 41, 25), "Press any key to continue");
    EXPECT_EQ(rig.text(21, 41, 35), "Or press <CR> to back to main menu.");
  }
}

// ESC keeps the answers taken before it and leaves buffer_modified alone;
// the sums are marked stale when an answer changed the zone they cover, so
// the panel never shows sums of another range.
TEST_F(TargetZoneTest, EscapeKeepsEarlierAnswersAndMarksNothing) {
  struct Case {
    const char* keys;
    std::uint32_t start, end, device_start;
    std::int16_t stale;
  };
  // In the last case the first pass is complete and its sums already match the zone 1 to 2, so
  // nothing is stale. The 12 typed in the second pass is dropped by ESC, and the start stays 1.
  const Case cases[] = {
      {"\x1b", 0, 0x1FFFF, 0, 0},
      {"100\r\x1b", 0x100, 0x1FFFF, 0, 1},
      {"100\r200\r\x1b", 0x100, 0x200, 0, 1},
      {"1\r2\r3\rx12\x1b", 1, 2, 3, 0},  // ESC on the second pass, after a typed digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    select(k128Kb, 0);
    // Clears both flags and brings the sums up to date, so a flag found set afterwards comes from
    // the editor.
    zone.refresh_zone_sums();
    ASSERT_EQ(setup.buffer_modified, 0);
    rig.keyboard.type(c.keys);
    zone.edit_target_zone();
    EXPECT_EQ(setup.zone_buffer_start, c.start);
    EXPECT_EQ(setup.zone_buffer_end, c.end);
    EXPECT_EQ(setup.zone_device_start, c.device_start);
    EXPECT_EQ(setup.buffer_modified, 0);
    EXPECT_EQ(setup.zone_sums_stale, c.stale);
    // Leaving by ESC blanks the rows the editor's window covered, 10 to 23, over the right half of
    // the screen.
    for (int row = 10; row <= 23; ++row) {
      EXPECT_EQ(rig.text(row, 40, 40), std::string(40, ' ')) << row;
      // A failed ASSERT ends the test at the first wrong cell, which avoids up to 14 * 40 = 560
      // messages for a single case.
      for (int column = 40; column <= 79; ++column)
        ASSERT_EQ(rig.attr(row, column), 0x7F) << row << "," << column;
    }
  }
}

}  // namespace
}  // namespace kordex::mapping
