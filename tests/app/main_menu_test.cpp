// The main menu screen, its prompt and dispatch, start-up's memory ladder
// and the real card's lock, and the two ways out: Q and Ctrl-Break.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/card_lock.h"
#include "support/rig.h"

namespace kordex::app {
namespace {

// Fixture with a colour rig whose program is made but not started. Tests call start() themselves,
// since those for the monochrome switch and for scarce memory start a program on a rig of their
// own instead. Members are initialised in order, so rig must stay declared before p, which refers
// to the program the rig owns.
class MainMenu : public ::testing::Test {
 protected:
  test::Rig rig;
  Programmer& p = rig.program();

  void start() { p.start_up(); }
  // The left pane of a row, trailing blanks cut.
  [[nodiscard]] std::string left(int row) const {
    // Takes columns 0 to 39 only, so the panels of the right half cannot disturb the comparison.
    std::string s = rig.text(row, 0, 40);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(MainMenu, ScreenTextRowByRow) {
  start();
  p.draw_main_menu();
  const std::vector<std::string> want = {
      "ZORVALEC",
      "MODEL: KORDEX",
      "ADAPTOR VESKA V3.43",
      "------------  Main Menu  -------------",
      "1. DOS SHELL ",
      "2. Load BIN or HEX file to buffer",
      "3. Save buffer to disk",
      "4. Edit buffer     7. Display buffer",
      "5. Change I/O base address ",
      "6. Display loaded file history",
      "",
      "9. Modify buffer structure",
      "",
      "L. Mapping mode    H. Shuffle read",
      "T. Type select     M. Mfr. select",
      "S. Speed,algo      Z. Target zone",
      "B. Blank check     D. Display",
      "P. Program         A. Auto(B&P)",
      "R. Read            V. Verify",
      "C. Compare & display error",
      "Q. Quit",
      "--------------------------------------",
  };
  // Reads one column more than the text and expects a blank there, so a line that runs on too long
  // fails as well. For "ZORVALEC", 8 characters, 9 columns are compared.
  for (int row = 0; row < static_cast<int>(want.size()); ++row) {
    // Trailing blanks count: compare the written width.
    EXPECT_EQ(rig.text(row, 0, static_cast<int>(want[row].size()) + 1), want[row] + " ") << "row " << row;
  }
  // 524288 bytes are shown as 512K. The blanks after the text are part of both comparisons.
  EXPECT_EQ(rig.text(22, 0, 28), "Buffer size : 512K bytes    ");
  EXPECT_EQ(rig.text(23, 0, 33), "Buffer structure: PC MEMORY      ");
}

// The second drawing goes over the first on the same screen, so row 12 must be actively blanked
// when the class changes from 3 to 1, not merely left unwritten.
TEST_F(MainMenu, EraseLineOnlyForTheEepromClass) {
  start();
  p.setup().device_class = 3;
  p.draw_main_menu();
  EXPECT_EQ(left(12), "E. Erase");
  p.setup().device_class = 1;
  p.draw_main_menu();
  EXPECT_EQ(left(12), "");
}

TEST_F(MainMenu, ColoursOfTheScreen) {
  start();
  p.draw_main_menu();
  struct Case {
    int row, column;
    std::uint8_t attr;
  };
  // An attribute byte holds the background in its high four bits and the foreground in the low
  // four: 0x1F is bright white on blue. The cases sit at corners and edges of the painted areas,
  // such as columns 38 and 39, where the left pane meets the dividing column.
  const std::vector<Case> cases = {
      {0, 0, 0x7E},
      {2, 39, 0x7E},
      {3, 0, 0x3F},
      {23, 38, 0x3F},
      {3, 39, 0x7F},
      {23, 79, 0x7F},
      {24, 0, 0x1F},
      {24, 38, 0x1F},
      {24, 39, 0x7F},
      {24, 79, 0x7F},
      // The status and target zone panels paint rows 0 to 21 of the right half.
      {0, 40, 0x1F},
      {21, 79, 0x1F},
      {22, 40, 0x7F},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.attr(c.row, c.column), c.attr) << c.row << "," << c.column;
}

// Needs a rig of its own, because the switch is given as an argument when the program is made. All
// 2000 cells must keep the plain 0x07, while the text is still drawn.
TEST_F(MainMenu, MonochromeSwitchPaintsNoAttribute) {
  test::Rig mono;
  Programmer& m = mono.program({"kordex", "/bw"});
  m.start_up();
  m.draw_main_menu();
  EXPECT_EQ(m.setup().monochrome_requested, 1);
  EXPECT_EQ(m.context().console.state.colour_attributes, 0);
  EXPECT_TRUE(mono.display.monochrome);
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) ASSERT_EQ(mono.attr(row, col), 0x07) << row << "," << col;
  }
  EXPECT_EQ(mono.text(0, 0, 9), "ZORVALEC ");
}

TEST_F(MainMenu, PromptEchoesTheKeyAndRaisesIt) {
  start();
  p.draw_main_menu();
  rig.keyboard.type("q");
  EXPECT_EQ(p.read_menu_key(), 'Q');
  EXPECT_EQ(rig.text(24, 0, 19), "Select function ? q");
  // The prompt fills columns 0 to 17, so the key is echoed in column 18 and the cursor stays on it
  // instead of moving past.
  EXPECT_EQ(rig.screen.cursor_column, 18);  // con_putc leaves the hardware cursor
  EXPECT_TRUE(rig.screen.cursor_visible());
  // Enter is returned but not echoed, and the "q" left by the key before is gone from the row.
  rig.keyboard.type("\r");
  EXPECT_EQ(p.read_menu_key(), '\r');
  EXPECT_EQ(rig.row_text(24), "Select function ?");
}

TEST_F(MainMenu, KeysWithoutAFunctionRedrawTheScreen) {
  start();
  // The main menu as a pass draws it, waiting at its prompt.
  EXPECT_THROW(p.menu_pass(), test::ScriptExhausted);
  // A copy of the whole screen, characters and attributes, as the reference for every key below.
  const auto menu = rig.screen.cells;
  // "E" has no function for a device outside the EEPROM class.
  for (const char* key : {"8", "E", "\x1b", "x", "\r", "?"}) {
    SCOPED_TRACE(key);
    rig.keyboard.type(key);
    p.menu_pass();  // the key, and nothing done with it
    // Fills the screen with a character and colour the menu does not use, so any cell the next
    // pass fails to draw shows up as a difference.
    for (host::Cell& cell : rig.screen.cells) cell = {'#', 0x4E};
    // With no key left, the pass draws the menu and then throws at its prompt, which leaves the
    // finished screen to compare.
    EXPECT_THROW(p.menu_pass(), test::ScriptExhausted);
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        // Cells are stored row by row, 80 to a row: row 2, column 5 is cell 165.
        const std::size_t i = static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(col);
        ASSERT_EQ(rig.screen.cells[i], menu[i]) << row << "," << col;
      }
    }
  }
  // After all the keys without a function, the menu still takes Q and ends with status 0.
  rig.keyboard.type("Q");
  EXPECT_EQ(rig.exit_status_of([&] { p.menu_pass(); }), 0);
}

TEST_F(MainMenu, Key4EditsTheBufferAndKey7ListsTheTargetZone) {
  start();
  rig.keyboard.type("4");
  // The fill includes its end address: 0,3,41 writes 41h to addresses 0 to 3, so byte 3 is changed
  // and byte 4 is still zero. The listing below shows the same four bytes and then 00.
  rig.keyboard.arrive("F 0,3,41\r");
  rig.keyboard.arrive("Q\r");
  p.menu_pass();
  EXPECT_EQ(rig.program().context().buffer.read_buffer_byte(3), 0x41);
  EXPECT_EQ(rig.program().context().buffer.read_buffer_byte(4), 0x00);

  // The zone is the whole device: Esc ends the listing, a key the display.
  rig.keyboard.type("7");
  rig.keyboard.arrive("\x1bx");
  p.menu_pass();
  EXPECT_EQ(rig.row_text(0), "Press <ESC> to terminate display");
  EXPECT_EQ(rig.text(2, 0, 23), "000000  41 41 41 41 00 ");
  EXPECT_TRUE(rig.keyboard.empty());
}

// A 20 KB cap is too little for the 32 KB step. The size is then recorded as 1, which makes the
// buffer's end 0, and it is this state, not a null block, that marks the missing memory.
TEST_F(MainMenu, NoMemoryForEven32KbLeavesOnly5_9AndQ) {
  test::Rig small;
  small.host.memory_cap_bytes = 20 * 1024;
  Programmer& s = small.program();
  s.start_up();
  EXPECT_EQ(s.setup().buffer_sizes[0], 1U);
  EXPECT_EQ(s.setup().buffer_end, 0U);
  EXPECT_NE(s.context().buffer.memory_block(), nullptr);  // the 16 KB block was had
  s.draw_main_menu();
  // Key 2 is refused with beeps and read_menu_key goes on waiting within the same call, so one
  // call uses up both keys and returns only the 9.
  small.keyboard.type("2");
  small.keyboard.type("9");
  EXPECT_EQ(s.read_menu_key(), '9');
  EXPECT_EQ(small.beeps(), 3);
  EXPECT_EQ(small.row_text(24), "Select function ? 9");
}

TEST(StartUp, MemoryLadderTakesTheLargestBlockUnderTheCap) {
  struct Case {
    std::optional<std::uint32_t> cap;
    std::uint32_t size;
    bool block;
  };
  // A cap between two steps falls to the lower one: 300000 gives 262144 and 40000 gives 32768,
  // while a cap equal to a step, 65536, is enough for it. The last two both record size 1 and
  // differ only in whether a block was had.
  const std::vector<Case> cases = {
      {std::nullopt, 524288, true}, {300000, 262144, true}, {65536, 65536, true},
      {40000, 32768, true},         {16384, 1, true},       {8192, 1, false},
  };
  for (const Case& c : cases) {
    test::Rig r;
    r.host.memory_cap_bytes = c.cap;
    Programmer& s = r.program();
    s.start_up();
    EXPECT_EQ(s.setup().buffer_sizes[0], c.size);
    EXPECT_EQ(s.context().buffer.memory_block() != nullptr, c.block);
    // The end is the last valid address, so size 1 gives 0.
    EXPECT_EQ(s.setup().buffer_end, c.size - 1);
  }
}

TEST(StartUp, RecordsWhereItWasStarted) {
  test::Rig r;
  std::filesystem::create_directories(r.dir() / "Jobs" / "Eprom");
  // Given in another case than the directories were made with; the recorded path must carry the
  // names as they are on disk.
  r.drives.change_directory("\\jobs\\EPROM");
  Programmer& s = r.program();
  s.start_up();
  EXPECT_EQ(s.setup().start_drive, "C:");
  EXPECT_EQ(s.setup().start_directory, "\\Jobs\\Eprom");
  EXPECT_EQ(s.setup().io_base.base(), 0x2E0);
  EXPECT_EQ(s.context().delays.table.delay_1ms, 998);  // calibrated on virtual time
  EXPECT_TRUE(r.display.taken_over);
}

TEST(StartUp, DisplaysThatCannotBeUsedEndWithStatusOne) {
  struct Case {
    host::DisplayProbe probe;
    const char* take_over_problem;  // what starting the renderer answers
    const char* message;            // on standard output, the design's line
    const char* error_line;         // on standard error, after the terminal is restored
  };
  // The two size cases each break one limit only, 60 columns with enough rows and 24 rows with
  // enough columns. In the last case the probe itself is good and starting the renderer fails, so
  // the refusal comes from the later step.
  const std::vector<Case> cases = {
      {{false, 0, 0, false, "standard output is not a terminal; run kordex in a terminal"},
       "",
       "Invalid display adapter !\n",
       "kordex: standard output is not a terminal; run kordex in a terminal"},
      {{true, 60, 25, true, ""},
       "",
       "Video must be in 80 column text mode !\n",
       "kordex: the terminal is 60 x 25; kordex needs at least 80 columns and 25 rows: make the window "
       "larger"},
      {{true, 80, 24, false, ""},
       "",
       "Video must be in 80 column text mode !\n",
       "kordex: the terminal is 80 x 24; kordex needs at least 80 columns and 25 rows: make the window "
       "larger"},
      {{true, 80, 25, true, ""},
       "ncurses cannot start on this terminal (TERM=odd)",
       "Invalid display adapter !\n",
       "kordex: ncurses cannot start on this terminal (TERM=odd)"},
  };
  for (const Case& c : cases) {
    test::Rig r;
    r.display.answer = c.probe;
    r.display.take_over_problem = c.take_over_problem;
    r.write_file("gangset.dat", "3\r\n");
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.out.str(), c.message);
    EXPECT_EQ(r.exit_seam.deferred_error_lines(), std::vector<std::string>{c.error_line});
    EXPECT_FALSE(r.display.taken_over);
    // A start that is refused must not rewrite the settings file.
    EXPECT_EQ(r.read_file("gangset.dat"), "3\r\n");
  }
}

TEST(StartUp, TheRealCardAtTheBaseTheSettingsGiveIsLockedBeforeItsPortsAreTouched) {
  test::Rig r;
  r.write_file("gangset.dat", "E\r\n");
  r.write_file("access.dat", "3");  // over gangset.dat: 0x230
  const std::filesystem::path dir = r.dir() / "locks";
  std::filesystem::create_directory(dir);
  // The lock directory lies inside r's directory, so r has to stay alive for the second half of
  // the test too.
  host::CardLocks locks(dir);
  r.host.card_locks = &locks;
  host::LockRefusal refusal;
  // Stands in for another kordex by taking the lock for 0x230 directly. It is held by this very
  // process, which is why the message below names getpid().
  std::optional<host::CardLock> other = host::CardLock::take(dir, 0x230, refusal);
  ASSERT_TRUE(other) << refusal.line;

  EXPECT_EQ(r.run(), 3);
  EXPECT_EQ(
      r.exit_seam.deferred_error_lines(),
      std::vector<std::string>{"kordex: the card at I/O base 230 is in use by another kordex (process " +
                               std::to_string(getpid()) + ")"});
  // No port access at all was recorded, so the lock is tried before the reset and the variant
  // probe of start-up.
  EXPECT_TRUE(r.bus.accesses().empty());
  EXPECT_FALSE(r.display.taken_over);
  EXPECT_FALSE(locks.held());
  EXPECT_EQ(r.read_file("gangset.dat"), "E\r\n");

  // Free again: the next program holds it while it runs.
  other.reset();
  // A fresh rig, as the first program has already ended. It shares the lock directory through the
  // same CardLocks, and its access.dat alone leads to 0x230.
  test::Rig next;
  next.write_file("access.dat", "3");
  next.host.card_locks = &locks;
  next.program().start_up();
  EXPECT_EQ(locks.held(), 0x230);
  // While the running program holds the base, a further attempt to take it is refused.
  EXPECT_FALSE(host::CardLock::take(dir, 0x230, refusal));
}

// Fixture for the ways out. The files are written before start_up, which reads the settings from
// them. It then marks BUFF.TMP as created in this run and changes the I/O base index from 5 to 7,
// so that a test can tell from the files whether the exit deleted, saved or left alone.
class BreakExit : public ::testing::Test {
 protected:
  test::Rig rig;
  Programmer& p = rig.program();

  void SetUp() override {
    rig.write_file("gangset.dat", "5\r\n1\r\n");
    rig.write_file("access.dat", "5");
    rig.write_file("BUFF.TMP", "made in this run");
    rig.write_file("keep.bin", "data");
    p.start_up();
    p.setup().disk_file_created[0] = 1;  // C:\BUFF.TMP was created in this run
    p.setup().io_base.index = 7;         // a change that must not be saved
  }
  // A break still deletes the buffer file of this run and gives back a plain screen with a visible
  // cursor, but it saves nothing: both settings files keep the 5 although the index in memory is
  // 7.
  void expect_ended_by_break() {
    EXPECT_EQ(rig.read_file("gangset.dat"), "5\r\n1\r\n");
    EXPECT_EQ(rig.read_file("access.dat"), "5");
    EXPECT_FALSE(rig.file_exists("BUFF.TMP"));
    EXPECT_EQ(rig.read_file("keep.bin"), "data");
    EXPECT_EQ(rig.row_text(0), "");
    EXPECT_EQ(rig.attr(0, 0), 0x07);
    EXPECT_TRUE(rig.screen.cursor_visible());
    EXPECT_TRUE(rig.exit_seam.deferred_error_lines().empty());
  }
};

TEST_F(BreakExit, CtrlCAtTheMenuKeepsTheSettingsFiles) {
  rig.keyboard.type("\x03");
  EXPECT_EQ(rig.exit_status_of([&] { p.menu_pass(); }), 0);
  expect_ended_by_break();
}

TEST_F(BreakExit, SigtermAtAnIdlePromptIsActedOnAtOnce) {
  rig.keyboard.arrive_signal(SIGTERM);
  EXPECT_EQ(rig.exit_status_of([&] { p.menu_pass(); }), 0);
  // One wait only: the signal ends the wait the prompt is already in, with no key needed to wake
  // it.
  EXPECT_EQ(rig.keyboard.waits(), 1);
  expect_ended_by_break();
}

TEST_F(BreakExit, RestoresBothVectors) {
  int ticks_seen = 0;
  // The handler refers to a local variable of this test, so it must be gone by the time the test
  // returns; the exit is expected to remove it.
  rig.ticks.set_tick_handler([&] { ++ticks_seen; });  // as a running operation would
  rig.keyboard.type("\x03");
  EXPECT_EQ(rig.exit_status_of([&] { p.menu_pass(); }), 0);
  EXPECT_FALSE(rig.ticks.tick_handler());
  EXPECT_FALSE(rig.host.break_vector);
}

TEST_F(BreakExit, QuitDeletesCreatedDiskFilesAndSavesTheSettings) {
  rig.keyboard.type("Q");
  EXPECT_EQ(rig.exit_status_of([&] { p.menu_pass(); }), 0);
  EXPECT_FALSE(rig.file_exists("BUFF.TMP"));
  // Unlike a break, Q saves: the first line becomes 7, the 1 on the second line is kept, and a
  // file that was read with two lines is written back with five.
  EXPECT_EQ(rig.read_file("gangset.dat"), "7\r\n1\r\n0\r\n2\r\n0\r\n");
  EXPECT_EQ(rig.read_file("access.dat"), "7");
  // Only files marked as created in this run are deleted; others in the same directory stay.
  EXPECT_EQ(rig.read_file("keep.bin"), "data");
}

}  // namespace
}  // namespace kordex::app
