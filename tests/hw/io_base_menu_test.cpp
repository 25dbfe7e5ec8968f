// The "CHANGE I/O BASE ADDRESS" window driven by keys: its frame and table,
// the keys that choose an entry, and the card reset and probed on the chosen
// ports when it is left.
#include "hw/io_base_menu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/card_lock.h"
#include "hw/card_fixture.h"
#include "job/io_base.h"
#include "support/screen_parts.h"

namespace kordex::hw {
namespace {

using Write = host::PortRecorder::RegisterWrite;
using fixture::reset_writes;

// Leaving the window: reset, the variant probe, and the probe's own reset.
std::vector<Write> leaving_writes() {
  std::vector<Write> w = reset_writes();
  w.push_back({0xE7, 0x91});
  w.push_back({0xF6, 0x0F});
  const std::vector<Write> again = reset_writes();
  w.insert(w.end(), again.begin(), again.end());
  return w;
}

// The parts after start-up (with "/BW" when `words` holds it), with the
// window on a card at entry `index` of the table, and nothing recorded on the
// bus yet.
struct Window {
  explicit Window(int index = 14, const std::vector<std::string>& words = {}) {
    for (const std::string& word : words) {
      if (word == "/BW") p.setup.monochrome_requested = 1;
    }
    p.start();
    p.setup.io_base.index = static_cast<std::int16_t>(index);
    rig.bus.clear();
  }
  // Runs the window until it waits for a key the script does not hold.
  void run_until_waiting() { EXPECT_THROW(menu.io_base_menu(), test::ScriptExhausted); }

  test::HostRig rig;
  test::ScreenParts p{rig};
  Card card{p.setup, rig.bus, p.delays};
  IoBaseMenu menu{p.setup, card, p.console};
};

TEST(IoBaseWindow, FrameTableAndPrompt) {
  Window w;
  test::HostRig& rig = w.rig;
  w.run_until_waiting();
  struct Text {
    int row, column;
    std::string text;
  };
  const std::string top = "\xDA\xC4\xC4 CHANGE I/O BASE ADDRESS " + std::string(11, '\xC4') + "\xBF";
  const std::string bottom = "\xC0" + std::string(38, '\xC4') + "\xD9";
  const std::vector<Text> texts = {
      {10, 40, top},
      {11, 42, "0. 200"},
      {12, 42, "1. 210"},
      {13, 42, "2. 220"},
      {14, 42, "3. 230"},
      {15, 42, "4. 240"},
      {16, 42, "5. 250"},
      {17, 42, "6. 260"},
      {18, 42, "7. 270"},
      {11, 60, "8. 280"},
      {12, 60, "9. 290"},
      {13, 60, "A. 2A0"},
      {14, 60, "B. 2B0"},
      {15, 60, "C. 2C0"},
      {16, 60, "D. 2D0"},
      {17, 60, "E. 2E0"},
      {18, 60, "F. 2F0"},
      {19, 42, "<CR> back to main menu."},
      {20, 41, "Current I/O base-addr.: 2E0"},
      {22, 41, "Select number ? "},
      {23, 40, bottom},
  };
  // Every cell of the window: the texts, the frame's sides, blanks elsewhere.
  std::array<std::array<bool, 80>, 25> covered{};
  for (const Text& t : texts) {
    EXPECT_EQ(rig.text(t.row, t.column, static_cast<int>(t.text.size())), t.text) << t.row << "," << t.column;
    for (std::size_t i = 0; i < t.text.size(); ++i) covered[t.row][t.column + i] = true;
  }
  for (int row = 11; row <= 22; ++row) {
    EXPECT_EQ(rig.ch(row, 40), 0xB3) << row;
    EXPECT_EQ(rig.ch(row, 79), 0xB3) << row;
    for (int column = 41; column <= 78; ++column) {
      if (!covered[row][column]) {
        EXPECT_EQ(rig.ch(row, column), ' ') << row << "," << column;
      }
    }
  }
  // The operator answers after the prompt.
  EXPECT_EQ(rig.screen.cursor_row, 22);
  EXPECT_EQ(rig.screen.cursor_column, 57);

  struct Attr {
    int row, column;
    std::uint8_t attr;
  };
  const std::vector<Attr> attrs = {
      {10, 40, 63},
      {10, 42, 63},
      {10, 43, 31},
      {10, 67, 31},
      {10, 68, 63},
      {10, 79, 63},
      {11, 42, 63},
      {19, 42, 63},
      {22, 41, 63},
      {23, 79, 63},
      // Outside the window the main menu's attribute stays.
      {9, 40, 0x07},
      {10, 39, 0x07},
      {24, 79, 0x07},
  };
  for (const Attr& a : attrs) EXPECT_EQ(rig.attr(a.row, a.column), a.attr) << a.row << "," << a.column;
  EXPECT_TRUE(rig.bus.accesses().empty());  // nothing reaches the card while it waits
}

TEST(IoBaseWindow, MonochromePaintsNoColours) {
  Window w(14, {"/BW"});
  test::HostRig& rig = w.rig;
  w.run_until_waiting();
  EXPECT_EQ(rig.text(10, 43, 25), " CHANGE I/O BASE ADDRESS ");
  for (int row = 10; row <= 23; ++row) {
    for (int column = 40; column <= 79; ++column)
      EXPECT_EQ(rig.attr(row, column), 0x07) << row << "," << column;
  }
}

TEST(IoBaseWindow, KeysChooseAnEntry) {
  struct Case {
    const char* what;
    host::KeyEvent key;
    int index;  // after the key; the window starts on 3 (0x230)
    std::uint16_t base;
  };
  const host::KeyEvent f1 = test::extended_key(0x3B);
  const std::vector<Case> cases = {
      {"0", test::ascii_key('0'), 0, 0x200},
      {"1", test::ascii_key('1'), 1, 0x210},
      {"9", test::ascii_key('9'), 9, 0x290},
      {"a", test::ascii_key('a'), 10, 0x2A0},
      {"A", test::ascii_key('A'), 10, 0x2A0},
      {"e", test::ascii_key('e'), 14, 0x2E0},
      {"E", test::ascii_key('E'), 14, 0x2E0},
      {"f", test::ascii_key('f'), 15, 0x2F0},
      {"F", test::ascii_key('F'), 15, 0x2F0},
      // Nothing: the neighbours of the ranges, space, a function key.
      {"/", test::ascii_key('/'), 3, 0x230},
      {":", test::ascii_key(':'), 3, 0x230},
      {"@", test::ascii_key('@'), 3, 0x230},
      {"G", test::ascii_key('G'), 3, 0x230},
      {"`", test::ascii_key('`'), 3, 0x230},
      {"g", test::ascii_key('g'), 3, 0x230},
      {"space", test::ascii_key(' '), 3, 0x230},
      {"F1", f1, 3, 0x230},
  };
  for (const Case& c : cases) {
    Window w(3);
    w.rig.keyboard.type_key(c.key);
    w.run_until_waiting();  // for the next key
    EXPECT_EQ(w.p.setup.io_base.index, c.index) << c.what;
    EXPECT_EQ(w.p.setup.io_base.base(), c.base) << c.what;
    // The ports follow at once; the card is not touched until the window is left.
    EXPECT_EQ(w.card.port().base, c.base) << c.what;
    EXPECT_EQ(w.card.port().data, c.base + 2) << c.what;
    EXPECT_TRUE(w.rig.bus.accesses().empty()) << c.what;
    char status[32];
    (void)std::snprintf(status, sizeof status, "Current I/O base-addr.: %X ", c.base);
    EXPECT_EQ(w.rig.text(20, 41, 28), status) << c.what;
  }
}

TEST(IoBaseWindow, LeavingResetsAndProbesTheCardOnTheChosenPorts) {
  struct Case {
    const char* keys;
    std::uint16_t base;
    std::uint8_t e1;  // what the variant register reads
    int variant;
  };
  const std::vector<Case> cases = {
      {"a\x1b", 0x2A0, 0x5D, 0},
      {"2\r", 0x220, 0x02, 1},
      {"7\n", 0x270, 0x5D, 0},
      {"\x1b", 0x230, 0x80, 1},  // no choice: the ports the window began with
  };
  for (const Case& c : cases) {
    Window w(3);
    test::HostRig& r = w.rig;
    w.card.card_variant = 1 - c.variant;
    r.bus.script_reads(static_cast<std::uint16_t>(c.base + 2), {c.e1});
    r.keyboard.type(c.keys);
    w.menu.io_base_menu();

    EXPECT_EQ(r.bus.register_writes(c.base), leaving_writes()) << c.keys;
    // Nothing went anywhere else, and the probe read its register once.
    int reads = 0;
    for (const auto& a : r.bus.accesses()) {
      EXPECT_TRUE(a.port == c.base || a.port == c.base + 2) << c.keys << ": port " << a.port;
      if (a.kind == host::PortRecorder::Kind::in) ++reads;
    }
    EXPECT_EQ(reads, 1) << c.keys;
    EXPECT_EQ(w.card.card_variant, c.variant) << c.keys;
    // The window is cleared and painted for the main menu's redraw.
    for (int row = 10; row <= 23; ++row) {
      EXPECT_EQ(r.text(row, 40, 40), std::string(40, ' ')) << c.keys << " row " << row;
      EXPECT_EQ(r.attr(row, 40), 127);
      EXPECT_EQ(r.attr(row, 79), 127);
    }
    EXPECT_EQ(r.attr(9, 40), 0x07);
  }
}

TEST(IoBaseWindow, TheRealCardsLockMovesWithTheBase) {
  struct Case {
    const char* what;
    // Makes 0x2F0 another kordex's, or its lock unusable; kept for the case.
    std::function<std::optional<host::CardLock>(const std::filesystem::path& locks)> take_2f0;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"held by another kordex",
       [](const std::filesystem::path& locks) {
         host::LockRefusal refusal;
         return host::CardLock::take(locks, 0x2F0, refusal);
       },
       "2F0 is in use by another kordex !"},
      {"a directory at the lock's name",
       [](const std::filesystem::path& locks) {
         std::filesystem::create_directory(locks / "kordex-card-2F0.lock");
         return std::optional<host::CardLock>();
       },
       "Cannot lock 2F0 !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w(3);
    test::HostRig& r = w.rig;
    host::CardLocks locks(r.dir());
    host::LockRefusal refusal;
    ASSERT_TRUE(locks.hold(0x230, refusal)) << refusal.line;
    const auto other = c.take_2f0(r.dir());
    IoBaseMenu menu(w.p.setup, w.card, w.p.console, &locks);

    // F: refused, and the program stays on 230, which it still holds.
    r.keyboard.type("F");
    EXPECT_THROW(menu.io_base_menu(), test::ScriptExhausted);
    EXPECT_EQ(w.p.setup.io_base.base(), 0x230);
    EXPECT_EQ(locks.held(), 0x230);
    EXPECT_EQ(r.text(20, 41, 28), "Current I/O base-addr.: 230 ");
    EXPECT_EQ(r.text(21, 41, 38), std::string(c.line) + std::string(38 - std::strlen(c.line), ' '));
    EXPECT_EQ(r.beeps(), 1);

    // A: taken, 230 let go, the line gone; leaving resets the card there.
    r.keyboard.type("A\r");
    menu.io_base_menu();
    EXPECT_EQ(w.p.setup.io_base.base(), 0x2A0);
    EXPECT_EQ(locks.held(), 0x2A0);
    EXPECT_TRUE(host::CardLock::take(r.dir(), 0x230, refusal)) << refusal.line;
    EXPECT_FALSE(host::CardLock::take(r.dir(), 0x2A0, refusal));
    EXPECT_EQ(r.bus.register_writes(0x2A0), leaving_writes());
    for (const auto& a : r.bus.accesses()) EXPECT_TRUE(a.port == 0x2A0 || a.port == 0x2A2) << a.port;
  }
}

}  // namespace
}  // namespace kordex::hw
