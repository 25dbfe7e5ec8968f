// The simulated card's state in the bench's "card" file: what the card is
// driven to lands in the file at once and reads back the same, the same
// decoding per socket as the card's own, the files that are refused, the
// take-over that counts a card left powered, and the record's entries.
#include "sim/card_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/card_on_sim.h"
#include "support/temp_dir.h"

namespace kordex::sim {
namespace {

namespace fs = std::filesystem;

// Checks the card state both as a file and as a plain struct in memory. The file tests open the
// state, let a simulated card write into it, and read it again by path, so the comparison is with
// what has reached the file. The later tests need no file: they call take_over and
// record_violation on a CardState directly. The fixture's paths are built from its scratch
// directory, which must stay declared first.
struct StateFile : ::testing::Test {
  CardStateFile open() {
    std::string error;
    auto file = CardStateFile::open(path, error);
    EXPECT_TRUE(file) << error;
    return std::move(*file);
  }
  // Goes by the path and not through an open CardStateFile, so it sees what any other reader of
  // the file would see. A failed read is reported and gives a default state.
  CardState read() {
    std::string error;
    auto state = CardStateFile::read(path, error);
    EXPECT_TRUE(state) << error;
    return state.value_or(CardState{});
  }
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // when the call returns.
  void write_bytes(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  test::TempDir scratch;
  fs::path dir = scratch.path;
  fs::path path = dir / "card";
};

TEST_F(StateFile, ANewFileIsACardInItsPowerOnState) {
  CardStateFile file = open();
  // The file holds the struct's bytes and nothing else, so a change in the size of CardState
  // changes the file format.
  EXPECT_EQ(fs::file_size(path), sizeof(CardState));
  const CardState s = read();
  // Registers E0h to E4h start at FFh, and E5h to F7h at 0.
  for (int r = 0xE0; r <= 0xF7; ++r)
    EXPECT_EQ(s.reg(static_cast<std::uint8_t>(r)), r <= 0xE4 ? 0xFF : 0) << r;
  EXPECT_EQ(s.base, 0x2E0);
  EXPECT_EQ(s.violation_count, 0U);
  EXPECT_EQ(s.guardian_reset_ns, 0U);
  for (int socket = 0; socket < 4; ++socket) EXPECT_FALSE(socket_power(s, socket).supply);
}

TEST_F(StateFile, WhatTheCardIsDrivenToIsInTheFileAndDecodesAsTheCardDoes) {
  // One device of each class; its sockets powered for writing with the
  // programming voltage on, then the supply switched off alone.
  const std::vector<std::pair<int, int>> devices = {{0, 0}, {0, 6}, {0, 7}, {0, 3}, {0, 8}, {0, 9}, {1, 7}};
  // Every pass opens the same file again, so each device starts from the state the one before
  // left. The reset at the end of the pass has switched everything off by then.
  for (const auto& [m, d] : devices) {
    SCOPED_TRACE(std::to_string(m) + "/" + std::to_string(d));
    CardStateFile file = open();
    test::HostRig rig;
    // The card works directly on the file's state, so there is no save step between driving it and
    // reading the file.
    CardOnSim b(rig, {.base = 0x2A0, .variant = 1}, file.state());
    // The program must address the base the simulated card is set to, 2A0h, or its register
    // accesses would not reach the card.
    b.setup.io_base = job::IoBase::at(0x2A0);
    b.select(m, d);
    // Must come after select(), which puts a chip in every socket.
    b.sim.insert(2, nullptr);  // one socket empty
    b.card.power_up_for_writing();
    b.card.vpp_switch_on();
    const CardState seen = read();
    EXPECT_EQ(seen.base, 0x2A0);
    EXPECT_EQ(seen.variant, 1);
    for (int r = 0xE0; r <= 0xF7; ++r) {
      const auto reg = static_cast<std::uint8_t>(r);
      // First the raw registers are compared, then what is decoded from them for each socket, so a
      // failure shows whether the storing or the decoding differs.
      EXPECT_EQ(seen.reg(reg), b.sim.register_value(reg)) << std::hex << r;
    }
    for (int s = 0; s < 4; ++s) {
      const SocketPower power = socket_power(seen, s);
      EXPECT_EQ(power.supply, b.sim.powered(s)) << "socket " << s;
      EXPECT_EQ(power.vpp, b.sim.vpp_applied(s)) << "socket " << s;
    }
    EXPECT_TRUE(socket_power(seen, 0).supply);
    // The supply is switched on for the card, but a socket without a chip does not count as
    // supplied.
    EXPECT_FALSE(socket_power(seen, 2).supply);  // empty
    EXPECT_TRUE(supply_switched(seen));
    // The supply off under the programming voltage: switched, not applied.
    b.card.power_off();
    const CardState unsafe = read();
    for (int s = 0; s < 4; ++s) {
      EXPECT_FALSE(socket_power(unsafe, s).supply) << "socket " << s;
      EXPECT_FALSE(socket_power(unsafe, s).vpp) << "socket " << s;
    }
    // With the supply off, the programming voltage reaches no chip, yet its switch may still be
    // on; vpp_switched keeps that apart from vpp.
    EXPECT_EQ(socket_power(unsafe, 0).vpp_switched, vpp_switched(unsafe));
    // The programming voltage goes off before the reset, and the file must then show neither
    // switch on.
    b.card.vpp_switch_off();
    b.card.reset_card();
    EXPECT_FALSE(supply_switched(read()));
    EXPECT_FALSE(vpp_switched(read()));
  }
}

TEST_F(StateFile, FilesThatAreNoCardStateOfThisVersionAreRefusedAndLeftAsTheyAre) {
  // A default CardState is valid, so each of these three differs from an accepted file in one
  // field only.
  CardState other_version;
  other_version.version = 2;
  CardState other_size;
  other_size.size = 100;
  CardState other_tag;
  other_tag.tag[0] = 'X';
  auto bytes = [](const CardState& s) { return std::string(reinterpret_cast<const char*>(&s), sizeof s); };
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"too short", "KORDEXCS", "not a card state of this kordex (8 bytes)"},
      {"too long", bytes(CardState{}) + "x", "not a card state of this kordex"},
      {"another name", bytes(other_tag), "not a card state of this kordex"},
      {"another version", bytes(other_version), "version 2 of"},
      {"another size inside", bytes(other_size), "version 1 of 100 bytes"},
  };
  // open() and read() must refuse the same files for the same reason. open() creates a file where
  // there is none, so the unchanged size shows that it did not replace a refused one with a fresh
  // state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(c.bytes);
    std::string error;
    EXPECT_FALSE(CardStateFile::open(path, error));
    EXPECT_NE(error.find("card state " + path.string() + ": "), std::string::npos) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(CardStateFile::read(path, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(path), c.bytes.size());
  }
  fs::remove(path);
  // The link's target does not exist, and the refusal must not create it.
  fs::create_symlink(dir / "elsewhere", path);
  std::string error;
  EXPECT_FALSE(CardStateFile::open(path, error));
  EXPECT_NE(error.find("a symbolic link"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  fs::remove(path);
  // The string still holds the message about the link, so finding it empty shows that read()
  // clears it when there is no file.
  EXPECT_FALSE(CardStateFile::read(path, error));
  EXPECT_EQ(error, "");  // none yet: not an error
}

TEST(CardState, TakeOverCountsACardLeftPoweredAndStartsFromPowerOn) {
  CardState s;
  // The array starts at register E0h, so ED is index 13.
  s.registers[0xED - 0xE0] = 0x02;  // a supply switch
  s.registers[0xE8 - 0xE0] = 0x10;  // a programming-voltage switch
  s.registers[0xE0 - 0xE0] = 0x12;
  s.driver_pid = 4321;
  s.guardian_reset_ns = 77;
  s.guardian_reset_pid = 99;
  s.ended_pid = 98;
  s.guardian_reset_base = 0x2E0;
  // An entry from the earlier run, which must not show up in the new run's record.
  record_violation(s, {Violation::Kind::pulse_unpowered, 1, 5});
  // Returns the state as it was found and resets s itself to power-on values under the new process
  // id.
  const CardState before = take_over(s, 1234);
  EXPECT_EQ(before.driver_pid, 4321);
  EXPECT_EQ(before.reg(0xED), 0x02);
  EXPECT_EQ(s.reg(0xE0), 0xFF);
  EXPECT_EQ(s.reg(0xED), 0);
  EXPECT_EQ(s.reg(0xE8), 0);
  EXPECT_EQ(s.driver_pid, 1234);
  // The guardian's last reset stays to be seen; the record is this run's.
  EXPECT_EQ(s.guardian_reset_ns, 77U);
  EXPECT_EQ(s.guardian_reset_pid, 99);
  // Socket -1 stands for the card as a whole. Each switch left on gives one entry at time 0 with a
  // count of 1.
  EXPECT_EQ(recorded_violations(s), (std::vector<Violation>{{Violation::Kind::supply_left_on, -1, 0, 1},
                                                            {Violation::Kind::vpp_left_on, -1, 0, 1}}));
  EXPECT_EQ(describe(recorded_violations(s)[0]),
            "simulated card: supply left on by an earlier run, found at start (at 0 us)");
  // A card reset at the end is taken over without a word.
  take_over(s, 1);
  // The first take-over has already reset the registers, so this one finds nothing on, and it also
  // drops the two entries made before.
  EXPECT_TRUE(recorded_violations(s).empty());
}

TEST(CardState, TheRecordKeepsOneEntryPerKindAndSocketWithItsCount) {
  CardState s;
  // i % 4 spreads the 1000 calls evenly, 250 to a socket. Socket 1, for example, is hit at 11, 15,
  // 19 and so on, and its entry keeps the first time, 11.
  for (int i = 0; i < 1000; ++i) record_violation(s, {Violation::Kind::pulse_unpowered, i % 4, 10U + i});
  record_violation(s, {Violation::Kind::supply_on_at_exit, -1, 5000});
  const std::vector<Violation> seen = recorded_violations(s);
  // Four sockets with one kind each, plus one entry for the whole card, in the order they first
  // occurred.
  ASSERT_EQ(seen.size(), 5U);
  for (int socket = 0; socket < 4; ++socket) {
    EXPECT_EQ(seen[static_cast<std::size_t>(socket)],
              (Violation{Violation::Kind::pulse_unpowered, socket, 10U + socket, 250}));
  }
  EXPECT_EQ(seen[4], (Violation{Violation::Kind::supply_on_at_exit, -1, 5000, 1}));
  // The text counts sockets from 1, so index 1 is socket #2. The count is printed here because it
  // is above one; a single occurrence gives only the time.
  EXPECT_EQ(describe(seen[1]),
            "simulated card: socket #2: program pulse on an unpowered chip (at 11 us, 250 times)");
}

}  // namespace
}  // namespace kordex::sim
