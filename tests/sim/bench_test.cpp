// The bench of the simulated card: its setup file, the chips it keeps in the
// simulator directory across runs, the auto sockets that follow the
// program's selection, the flash chips' ids, and changes that wait for the
// next power-up.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hw/start_key.h"
#include "sim/bench_setup.h"
#include "sim/card_on_sim.h"
#include "sim/sim_bench.h"
#include "sim/sim_command.h"
#include "sim/sim_directory.h"
#include "support/temp_dir.h"

namespace kordex::sim {
namespace {

namespace fs = std::filesystem;

// Runs the simulated card's bench end to end in a temporary directory. Bench setups go to text and
// back, sim commands change the directory, and a BenchRun drives the program's card layer on the
// chips kept there. A command and a live run share nothing but that directory, so what a command
// changes is seen by the run when its sockets are next powered up. The device names and references
// in the tests come from this one catalogue.
const catalogue::DeviceCatalogue catalogue_copy;

// An unknown name is recorded as a failure, but the test goes on with a default DeviceRef, so
// later failures may only follow from the first.
DeviceRef device(const char* name) {
  const auto found = find_device(catalogue_copy, name);
  EXPECT_TRUE(found) << name;
  return found.value_or(DeviceRef{});
}

using test::TempDir;

// kordex sim on `dir`: the status and the two outputs.
struct SimRun {
  int status = 0;
  std::string out;
  std::string err;
};
// Runs the command inside the test process, with the directory option put ahead of the arguments.
// The arguments are taken by value because the insertion changes them.
SimRun sim_command(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "--sim-dir=" + dir.string());
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_sim_command(args, out, err);
  return {status, out.str(), err.str()};
}

// A file that cannot be opened gives an empty vector, so a caller's at() throws instead of reading
// past the end.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The program on a simulated card whose bench is kept in `dir`, as main()
// sets it up.
struct BenchRun {
  // The members are built in the order they are declared: the setup is loaded through the
  // directory, and the card takes its settings from the bench. The host and the bench then get
  // pointers or references into this object, so the rig must be declared before the run and
  // outlive it.
  BenchRun(test::HostRig& rig, const fs::path& dir)
      : directory(dir), bench(directory, load(directory)), card(rig, bench.card_settings()) {
    rig.host.bench = &bench;
    bench.attach(card.sim);
  }
  // Static because it runs in the initialiser list, before the bench and the card exist. A setup
  // that fails to load is reported and replaced by the default one.
  static BenchSetup load(const SimDirectory& directory) {
    std::string error;
    auto setup = directory.load_setup(catalogue_copy, error);
    EXPECT_TRUE(setup) << error;
    return setup.value_or(BenchSetup{});
  }
  // Selects the device the program's way, leaving the sockets to the bench.
  void select(const char* name) {
    // The last argument, false, stops CardOnSim from putting a new blank chip in every socket,
    // which would take the place of the bench's own chips.
    const DeviceRef d = device(name);
    card.select(d.manufacturer, d.type, false);
  }
  SimDirectory directory;
  SimBench bench;
  CardOnSim card;
};

// Compares the whole text, so the order of the lines counts too: each socket's line comes before
// its faults. Sockets count from 0 in the setup and from 1 in the file, so sockets[1] is written
// as "socket 2". Socket 1, left at its default, still gets its "auto" line.
TEST(BenchSetup, FileFormatAndRoundTrip) {
  BenchSetup setup;
  setup.base = 0x2A0;
  setup.variant = 1;
  setup.sockets[1].holds = SocketSetup::Holds::device;
  setup.sockets[1].device = device("INTEL:27C040");
  // A range is written as first-last in hex, both ends included: 100-1FF. When both ends are the
  // same, as in the stuck bit below, the file has the single address 4000.
  setup.sockets[1].faults.pulses_needed.push_back({{0x100, 0x1FF}, 3});
  setup.sockets[1].faults.stuck_bits.push_back({{0x4000, 0x4000}, 0x01});
  setup.sockets[2].holds = SocketSetup::Holds::none;
  setup.sockets[3].missing = true;
  setup.sockets[3].key_held = true;
  setup.sockets[3].faults.erase_resistant.push_back({0, 0xFFF});
  const std::string text = format_bench_setup(catalogue_copy, setup);
  EXPECT_EQ(text,
            "# The simulated card's bench: jumpers, chips and faults.\n"
            "base 2A0\n"
            "variant 1\n"
            "socket 1 auto\n"
            "socket 2 INTEL:27C040\n"
            "fault 2 pulses 100-1FF 3\n"
            "fault 2 stuck 4000 01\n"
            "socket 3 none\n"
            "socket 4 auto\n"
            "fault 4 missing\n"
            "fault 4 key-held\n"
            "fault 4 no-erase 0-FFF\n");
  std::string error;
  const auto parsed = parse_bench_setup(catalogue_copy, text, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(*parsed, setup);
  // An empty file is the default bench: every socket auto, no fault.
  EXPECT_EQ(parse_bench_setup(catalogue_copy, "", error), BenchSetup{});
}

// Goes through the whole catalogue, turning each device into its name and back. The set drops
// duplicates, so its size equals the device count only if no two devices share an image file.
TEST(BenchSetup, EveryDeviceHasOneNameAndOneImageFile) {
  std::set<std::string> files;
  int devices = 0;
  for (int m = 0; m < catalogue_copy.manufacturer_count(); ++m) {
    for (int d = 0; d < catalogue_copy.device_count(m); ++d) {
      const DeviceRef ref{m, d};
      const std::string name = device_name(catalogue_copy, ref);
      EXPECT_EQ(find_device(catalogue_copy, name), ref) << name;
      const std::string file = image_file_name(catalogue_copy, ref);
      // Names such as AMD/MMI:28F010 contain a slash, which in a file name would point into a
      // subdirectory.
      EXPECT_EQ(file.find('/'), std::string::npos) << file;
      files.insert(file);
      ++devices;
    }
  }
  EXPECT_EQ(files.size(), static_cast<std::size_t>(devices));
  // Case does not matter in a name, but the manufacturer does: the part number alone finds
  // nothing.
  EXPECT_EQ(find_device(catalogue_copy, "intel:27c040"), device("INTEL:27C040"));
  EXPECT_FALSE(find_device(catalogue_copy, "27C040"));
}

TEST(BenchSetup, AFlashChipsIdIsKeptOnItsSocketLine) {
  BenchSetup setup;
  setup.sockets[0].holds = SocketSetup::Holds::device;
  setup.sockets[0].device = device("HITACHI:28F101");
  // Written with leading zeros as four hex digits, id=00FF. Socket 2 has no id of its own, so its
  // line must end after the device name.
  setup.sockets[0].identifier = 0x00FF;
  setup.sockets[1].holds = SocketSetup::Holds::device;
  setup.sockets[1].device = device("INTEL:28F010");
  const std::string text = format_bench_setup(catalogue_copy, setup);
  EXPECT_NE(text.find("socket 1 HITACHI:28F101 id=00FF\nsocket 2 INTEL:28F010\n"), std::string::npos) << text;
  std::string error;
  const auto parsed = parse_bench_setup(catalogue_copy, text, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(*parsed, setup);
  // A file written before chips had ids: each flash chip has its device's.
  const auto old = parse_bench_setup(catalogue_copy, "socket 2 INTEL:28F010\n", error);
  ASSERT_TRUE(old) << error;
  // No value means the id was not set, which is kept apart from an id that happens to equal the
  // device's default.
  EXPECT_EQ(old->sockets[1].identifier, std::nullopt);
}

// The default ids must differ between flash devices, so that an id read back tells which device's
// chip is in the socket.
TEST(BenchSetup, EveryFlashDeviceHasADefaultIdOfItsOwn) {
  std::set<std::uint16_t> ids;
  int flash = 0;
  for (int m = 0; m < catalogue_copy.manufacturer_count(); ++m) {
    for (int d = 0; d < catalogue_copy.device_count(m); ++d) {
      if (!has_identifier(catalogue_copy, {m, d})) continue;
      ++flash;
      const std::uint16_t id = default_identifier({m, d});
      // Neither code reads like an empty socket or a shorted bus.
      for (const unsigned code : {unsigned{id} >> 8U, unsigned{id} & 0xFFU}) {
        EXPECT_NE(code, 0xFFU) << device_name(catalogue_copy, {m, d});
        EXPECT_NE(code, 0x00U) << device_name(catalogue_copy, {m, d});
      }
      ids.insert(id);
    }
  }
  // Both counts are fixed to the present catalogue; a flash device added there changes them.
  EXPECT_EQ(flash, 6);
  EXPECT_EQ(ids.size(), 6U);
}

TEST(SimBench, TheIdsOfTheBenchReachTheChipsAtTheNextPowerUp) {
  TempDir dir;
  ASSERT_EQ(sim_command(dir.path, {"insert", "2", "HITACHI:28F101", "id=1234"}).status, 0);
  ASSERT_EQ(sim_command(dir.path, {"insert", "3", "INTEL:28F010"}).status, 0);
  ASSERT_EQ(sim_command(dir.path, {"insert", "4", "none"}).status, 0);
  test::HostRig rig;
  BenchRun run(rig, dir.path);
  run.select("AMD/MMI:28F010");  // socket 1 holds auto: that device's chip
  // Each call is a full power cycle, which is what lets the second call see an id changed after
  // the first.
  const auto codes = [&run] {
    run.card.card.power_up_for_writing();
    run.card.path.reset_masks();
    const std::array<hw::FlashId, 4> ids = run.card.path.read_flash_ids();
    run.card.card.power_down_after_writing();
    std::array<std::uint16_t, 4> got{};
    // The manufacturer's code is the high byte. Socket 1 gives 81h + 1 = 82h and A1h + 7 = A8h, so
    // 82A8; socket 3 gives 87h and A9h, so 87A9. Empty socket 4 reads FFh twice.
    for (std::size_t s = 0; s < got.size(); ++s) got[s] = ids[s].code();
    return got;
  };
  // The defaults: 81h + the manufacturer's index and A1h + the device's,
  // AMD/MMI (1) 28F010 (7) and INTEL (6) 28F010 (8).
  EXPECT_EQ(codes(), (std::array<std::uint16_t, 4>{0x82A8, 0x1234, 0x87A9, 0xFFFF}));
  // Sent while the run is alive but its sockets are off. Only socket 3 may change in the next
  // reading.
  ASSERT_EQ(sim_command(dir.path, {"insert", "3", "INTEL:28F010", "id=ABCD"}).status, 0);
  EXPECT_EQ(codes(), (std::array<std::uint16_t, 4>{0x82A8, 0x1234, 0xABCD, 0xFFFF}));
  EXPECT_TRUE(run.bench.problems().empty());
  run.card.expect_safe();
}

TEST(SimBench, ContentsPersistAcrossTwoSimulators) {
  TempDir dir;
  constexpr std::uint32_t address = 0x1234;
  const std::array<std::uint8_t, 4> bytes = {0x12, 0x34, 0x56, 0x78};
  // Socket 3 gets a chip named outright and the others stay auto, so the run covers both kinds of
  // image file: socket3.bin and one file per device under socket1-auto.
  ASSERT_EQ(sim_command(dir.path, {"insert", "3", "GENERAL:27C040"}).status, 0);
  {
    test::HostRig rig;
    BenchRun run(rig, dir.path);
    run.select("GENERAL:27C040");
    run.card.buffer_bytes(bytes);
    // One try is enough on a chip without faults. Byte k of the buffer goes to socket k, so socket
    // 3 gets 0x56.
    EXPECT_EQ(run.card.program(address), 1);
    // Already in the image files, with nothing closed or flushed: a kill now
    // would lose nothing.
    EXPECT_EQ(file_bytes(dir.path / "socket3.bin").at(address), 0x56);
    EXPECT_EQ(file_bytes(dir.path / "socket1-auto" / "GENERAL-27C040.bin").at(address), 0x12);
    run.card.expect_safe();
  }
  // A new rig and run on the same directory: whatever is read now can only have come from the
  // image files.
  test::HostRig rig;
  BenchRun run(rig, dir.path);
  run.select("GENERAL:27C040");
  EXPECT_EQ(run.card.read(address), bytes);
  // The neighbouring address is still blank, so the bytes came back at their own address and
  // nowhere else.
  EXPECT_EQ(run.card.read(address + 1), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
  run.card.expect_safe();
}

TEST(SimBench, AutoSocketsHoldTheChipOfTheSelectedDevice) {
  TempDir dir;
  constexpr std::uint32_t address = 0x0100;
  test::HostRig rig;
  BenchRun run(rig, dir.path);
  run.select("GENERAL:27010/C010");
  run.card.buffer_bytes({0x01, 0x02, 0x03, 0x04});
  EXPECT_EQ(run.card.program(address), 1);
  // Another device: its own chips, blank.
  run.select("AMD/MMI:28F010");
  EXPECT_EQ(run.card.read(address), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
  // An empty socket reads FFh as well, so the blank reading above does not prove that a chip is
  // there. The chip and its class are checked directly.
  ASSERT_NE(run.card.sim.chip(0), nullptr);
  EXPECT_EQ(run.card.sim.chip(0)->device_class(), catalogue::kEeprom);
  // Back: the chips programmed before.
  run.select("GENERAL:27010/C010");
  EXPECT_EQ(run.card.read(address), (std::array<std::uint8_t, 4>{0x01, 0x02, 0x03, 0x04}));
  // The slash of the name is an underscore in the file name. The file exists although this device
  // was only read, never programmed.
  EXPECT_TRUE(fs::exists(dir.path / "socket4-auto" / "AMD_MMI-28F010.bin"));
  // The selection is kept for kordex sim and the next run.
  EXPECT_NE(sim_command(dir.path, {"status"})
                .out.find("socket 2: auto (GENERAL:27010/C010), 131072 bytes, not blank"),
            std::string::npos);
  run.card.expect_safe();
}

TEST(SimBench, ChangesWaitForTheNextPowerUp) {
  TempDir dir;
  constexpr std::uint32_t address = 0x0040;
  test::HostRig rig;
  BenchRun run(rig, dir.path);
  run.select("GENERAL:27010/C010");
  run.card.buffer_bytes({0x11, 0x22, 0x33, 0x44});
  EXPECT_EQ(run.card.program(address), 1);

  std::vector<std::uint8_t> image(0x100, 0x99);
  const fs::path file = dir.path / "image.bin";
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the load command reads it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 0x100);
  // While the sockets are powered the chips stay as they are.
  run.card.card.power_up_for_reading();
  ASSERT_EQ(sim_command(dir.path, {"load", "1", file.string()}).status, 0);
  ASSERT_EQ(sim_command(dir.path, {"fault", "2", "missing"}).status, 0);
  ASSERT_EQ(sim_command(dir.path, {"insert", "3", "none"}).status, 0);
  run.card.path.latch_address(address);
  EXPECT_EQ(run.card.path.read_socket_data(0), 0x11);
  EXPECT_EQ(run.card.path.read_socket_data(1), 0x22);
  EXPECT_EQ(run.card.path.read_socket_data(2), 0x33);
  run.card.card.power_down_after_reading();
  // At the next power-up they change.
  EXPECT_EQ(run.card.read(address), (std::array<std::uint8_t, 4>{0x99, 0xFF, 0xFF, 0x44}));
  // The image covers only 0 to FFh of a larger chip; address 100h is the first one past it and
  // reads blank.
  EXPECT_EQ(run.card.read(0x100), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(run.bench.problems().empty());
  run.card.expect_safe();
}

TEST(SimBench, FaultsFromTheCommandLineReachTheChips) {
  TempDir dir;
  constexpr std::uint32_t address = 0x0200;
  // These run before the BenchRun is built, so the faults are already in the setup it loads. The
  // socket numbers count from 1.
  for (const std::vector<std::string>& fault : std::vector<std::vector<std::string>>{
           {"fault", "1", "pulses", "100-2FF", "3"},
           {"fault", "2", "stuck", "280", "01"},
           {"fault", "3", "missing"},
           {"fault", "4", "key-held"},
       })
    ASSERT_EQ(sim_command(dir.path, fault).status, 0) << fault[2];
  test::HostRig rig;
  BenchRun run(rig, dir.path);
  run.select("GENERAL:27010/C010");
  // Socket 3 is given FFh: taken out, it reads that and takes part.
  run.card.buffer_bytes({0x12, 0x34, 0xFF, 0x78});
  // The tries go on until every active socket reads back right, so the slowest socket decides:
  // socket 1 needs three pulses at 200h, inside 100-2FF.
  EXPECT_EQ(run.card.program(address), 3);
  EXPECT_EQ(run.card.sim.chip(2), nullptr);
  EXPECT_EQ(run.card.read(address), (std::array<std::uint8_t, 4>{0x12, 0x34, 0xFF, 0x78}));
  // Bit 0 of socket 2 at 280 never programs: 50 tries, no success.
  EXPECT_EQ(run.card.program(0x0280), 0);
  // 0x34 has bit 0 clear, but that bit stays at 1, so the socket reads 0x35. The other sockets
  // hold their bytes all the same.
  EXPECT_EQ(run.card.read(0x0280), (std::array<std::uint8_t, 4>{0x12, 0x35, 0xFF, 0x78}));
  run.card.card.detect_card_variant();
  EXPECT_EQ(hw::poll_start_key(run.card.card), 0);  // held: never accepted
  EXPECT_TRUE(run.card.sim.start_key_held);
  // Cleared, at the next power-up.
  for (const char* socket : {"1", "2", "3", "4"})
    ASSERT_EQ(sim_command(dir.path, {"fault", socket, "none"}).status, 0);
  // Address 201h lies in the range that needed three pulses, so a single try shows that fault is
  // gone. The power-up inside program() is what applies the cleared faults, so the checks on the
  // key and socket 3 must come after it.
  EXPECT_EQ(run.card.program(0x0201), 1);
  EXPECT_FALSE(run.card.sim.start_key_held);
  ASSERT_NE(run.card.sim.chip(2), nullptr);
  run.card.expect_safe();
}

TEST(SimBench, AnImageOfTheWrongSizeLeavesTheSocketEmptyAndSaysSo) {
  TempDir dir;
  ASSERT_EQ(sim_command(dir.path, {"insert", "2", "GENERAL:27010/C010"}).status, 0);
  // Replaces the chip's image with five bytes before the run loads it.
  std::ofstream(dir.path / "socket2.bin", std::ios::binary) << "short";
  test::HostRig rig;
  BenchRun run(rig, dir.path);
  // Checked without a power-up: the image is already refused when the bench is attached.
  EXPECT_EQ(run.card.sim.chip(1), nullptr);
  ASSERT_EQ(run.bench.problems().size(), 1U);
  EXPECT_EQ(run.bench.problems()[0], "chip image " + (dir.path / "socket2.bin").string() +
                                         ": holds 5 bytes, not the chip's 131072 (socket 2 of the simulated "
                                         "card is left empty)");
  // Nothing was written over it.
  EXPECT_EQ(file_bytes(dir.path / "socket2.bin").size(), 5U);
}

// The card is held for as long as the returned object lives. The second attempt comes from the
// same process and is refused too, which is why the message names this process's own id.
TEST(SimBench, OneKordexAtATimeDrivesTheCard) {
  TempDir dir;
  const SimDirectory directory(dir.path);
  host::LockRefusal refusal;
  {
    const auto first = directory.take_card(refusal);
    ASSERT_TRUE(first) << refusal.line;
    EXPECT_FALSE(directory.take_card(refusal));
    EXPECT_TRUE(refusal.held);
    EXPECT_EQ(refusal.line, "the simulated card in " + dir.path.string() +
                                " is in use by another kordex (process " + std::to_string(getpid()) + ")");
  }
  // The inner scope has ended and released the card, so it can be taken again.
  EXPECT_TRUE(directory.take_card(refusal)) << refusal.line;
}

// Both links point to a file that does not exist. Opening through one of them in a mode that
// creates files would make that target, so the last check is that it is still absent.
TEST(SimBench, ALinkPlantedForALockFileIsRefused) {
  TempDir dir;
  const SimDirectory directory(dir.path);
  fs::create_symlink(dir.path / "elsewhere", dir.path / "card.lock");
  fs::create_symlink(dir.path / "elsewhere", dir.path / "bench.lock");
  host::LockRefusal refusal;
  EXPECT_FALSE(directory.take_card(refusal));
  // False because nobody holds the lock; this sets a lock file that cannot be used apart from a
  // card that is in use.
  EXPECT_FALSE(refusal.held);
  EXPECT_EQ(refusal.line,
            "lock file " + (dir.path / "card.lock").string() + ": a symbolic link, not a regular file");
  std::string error;
  EXPECT_FALSE(directory.lock_setup(error));
  EXPECT_EQ(error,
            "lock file " + (dir.path / "bench.lock").string() + ": a symbolic link, not a regular file");
  EXPECT_FALSE(fs::exists(dir.path / "elsewhere"));
}

}  // namespace
}  // namespace kordex::sim
