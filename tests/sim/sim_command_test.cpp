// kordex sim, as a person at the bench uses it: the status of the sockets,
// new chips, the eraser, the bench reader and writer, the faults, and one
// line with status 2 for anything it cannot make sense of.
#include "sim/sim_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/bench_setup.h"
#include "sim/card_state.h"
#include "sim/sim_directory.h"
#include "support/temp_dir.h"

namespace kordex::sim {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture, and with it a scratch directory of its own. The verbs run inside
// the test process on string streams, so their status, output and error line can be compared
// exactly. The fixture does not make dir itself: a bench that does not exist yet is one of the
// cases tested.
struct SimCommand : ::testing::Test {
  // kordex sim on the bench in `dir`, with `input` on its standard input.
  int run(std::vector<std::string> args, const std::string& input = {}) {
    // The option goes in front of the test's own arguments. A test that passes another --sim-dir=
    // puts it later on the line, and the messages expected for DIR/nowhere show that the later one
    // counts.
    args.insert(args.begin(), "--sim-dir=" + dir.string());
    std::istringstream i(input);
    std::ostringstream o;
    std::ostringstream e;
    const int status = run_sim_command(args, i, o, e);
    // Both strings are replaced by every run, so a test has to look at them before its next call.
    // In ASSERT_EQ(run(...), 0) << err, the text is read after the run and is the error of that
    // same run.
    out = o.str();
    err = e.str();
    return status;
  }
  void write(const fs::path& path, const std::string& bytes) const {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next verb runs. An existing file is cut to nothing first. The parent
    // directory must already be there, as a failed open is not reported.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  [[nodiscard]] std::string read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
    // string, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The order of these three members matters: top is initialised from scratch, and dir from top.
  test::TempDir scratch;
  fs::path top = scratch.path;
  fs::path dir = top / "state" / "kordex" / "sim";  // the default with XDG_STATE_HOME=top/state
  std::string out;
  std::string err;
};

TEST_F(SimCommand, StatusOfANewBench) {
  // The default directory, not there yet: the default bench.
  const char* state = std::getenv("XDG_STATE_HOME");
  // The value is copied because the pointer from getenv need not survive the setenv that follows.
  const std::string saved = state != nullptr ? state : "";
  ASSERT_EQ(setenv("XDG_STATE_HOME", (top / "state").c_str(), 1), 0);
  std::istringstream i;
  std::ostringstream o;
  std::ostringstream e;
  // This calls the command directly and not through run(), which would add --sim-dir and so bypass
  // the default directory.
  const int status = run_sim_command({"status"}, i, o, e);
  // The environment belongs to the whole process, so it is put back before the checks. A variable
  // that was not set is removed again, not left set to an empty string.
  if (state != nullptr) {
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
  EXPECT_EQ(status, 0) << e.str();
  EXPECT_EQ(o.str(), "card: base 2E0, variant 0, in " + dir.string() +
                         "\n"
                         "socket 1: auto (no device selected yet); faults: none\n"
                         "socket 2: auto (no device selected yet); faults: none\n"
                         "socket 3: auto (no device selected yet); faults: none\n"
                         "socket 4: auto (no device selected yet); faults: none\n"
                         "card state: none yet (no kordex has driven the card)\n");
  EXPECT_EQ(e.str(), "");
}

TEST_F(SimCommand, StatusShowsTheCardAsItsStateFileHasIt) {
  // Socket 2 is emptied so that the status has a "no chip" line to show between sockets that are
  // given a chip in the state below.
  ASSERT_EQ(run({"insert", "2", "none"}), 0) << err;
  std::string error;
  auto file = SimDirectory(dir).open_card_state(error);
  ASSERT_TRUE(file) << error;
  CardState& s = file->state();
  // A 27C010 in sockets 1, 3 and 4 (BYTE WIDE, size class 0): the supply of
  // 0xED bit 1 and 0xEE bits 4 and 6, the programming voltage of 0xE8 bit 4
  // on as well; the pass lamp lit. The kordex that drove it is gone (this
  // test's process is there: a pid that cannot be one is not).
  for (const int socket : {0, 2, 3}) {
    // The state counts sockets from 0 and the command line from 1, so indexes 0, 2 and 3 are
    // sockets 1, 3 and 4.
    s.device_class[static_cast<std::size_t>(socket)] = 0;
    s.size_class[static_cast<std::size_t>(socket)] = 0;
  }
  // The array starts at register E0. 0xED is index 13, the sixth value of the row E8-EF, and 0xF7
  // is index 23, the last value of the third row. The FF values in the first row are not set by
  // this test; they are what the new state holds.
  s.registers[0xED - 0xE0] = 0x02;
  s.registers[0xEE - 0xE0] = 0x50;
  s.registers[0xE8 - 0xE0] = 0x10;
  s.registers[0xF7 - 0xE0] = 0x08;
  s.driver_pid = static_cast<std::int32_t>(getpid());
  // This is 2147483632 in decimal, the number the status must print with "ended" beside it, while
  // this test's own live process is printed without it.
  s.guardian_pid = 0x7FFFFFF0;
  s.guardian_reset_ns = 1;
  s.guardian_reset_pid = 12;
  s.ended_pid = 11;
  // The base differs from the 2E0 of a new bench, so the line about the last reset can only be
  // right if it takes the base from the state and not from the setup.
  s.guardian_reset_base = 0x2A0;
  record_violation(s, {Violation::Kind::pulse_unpowered, 1, 30});
  // The same kind on the same socket is recorded a second time. The status must fold the two into
  // one line that keeps the first time, 30 us, and counts 2. Socket index 1 is printed as #2.
  record_violation(s, {Violation::Kind::pulse_unpowered, 1, 40});
  ASSERT_EQ(run({"status"}), 0) << err;
  // The card and socket lines before the registers are cut off. If the registers are not printed
  // at all, find gives npos and substr throws, which also fails the test.
  const std::string card = out.substr(out.find("registers E0"));
  EXPECT_EQ(
      card,
      "registers E0-E7: FF FF FF FF FF 00 00 00\n"
      "registers E8-EF: 10 00 00 00 00 02 50 00\n"
      "registers F0-F7: 00 00 00 00 00 00 00 08\n"
      "socket 1 power: supply on, programming voltage on\n"
      "socket 2 power: no chip\n"
      "socket 3 power: supply on, programming voltage on\n"
      "socket 4 power: supply on, programming voltage on\n"
      "pass lamp: on\n"
      "driven by: kordex (process " +
          std::to_string(getpid()) +
          "), guardian (process 2147483632, ended)\n"
          "last guardian reset: the guardian (process 12) reset the card at 2A0 after kordex (process 11) "
          "ended without its shutdown\n"
          "unsafe handling:\n"
          "  simulated card: socket #2: program pulse on an unpowered chip (at 30 us, 2 times)\n");
  // The supply off under the programming voltage.
  s.registers[0xED - 0xE0] = 0;
  // A driver of 0 means nobody drives the card. The ended guardian is still in the state, yet the
  // line must read just "none". Both changes go straight into the open state, and the next status
  // sees them without a save or a close.
  s.driver_pid = 0;
  ASSERT_EQ(run({"status"}), 0) << err;
  EXPECT_NE(out.find("socket 1 power: supply off, programming voltage switched on, not applied\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("driven by: none\n"), std::string::npos) << out;
}

TEST_F(SimCommand, InsertLoadDumpEraseAndFaults) {
  // The device is given in lower case and must be found and shown under its catalogue spelling.
  ASSERT_EQ(run({"insert", "2", "intel:27c040"}), 0) << err;
  EXPECT_EQ(out, "socket 2: INTEL:27C040, a new blank chip\n");
  // The length is given because the data starts with a zero byte, at which a plain literal would
  // end: three bytes and the six letters make 9. The chip has 524288 cells, so 524279 stay blank.
  const std::string data("\x00\x01\x02kordex", 9);
  write(top / "in.bin", data);
  ASSERT_EQ(run({"load", "2", (top / "in.bin").string()}), 0) << err;
  EXPECT_EQ(out, "socket 2: INTEL:27C040, 9 bytes loaded from " + (top / "in.bin").string() +
                     ", the remaining 524279 blank\n");
  ASSERT_EQ(run({"dump", "2", (top / "out.bin").string()}), 0) << err;
  const std::string dumped = read(top / "out.bin");
  // A dump is the whole chip and not just what was loaded: the 9 bytes come first, and every cell
  // after them must read FF.
  ASSERT_EQ(dumped.size(), 524288U);
  EXPECT_EQ(dumped.substr(0, data.size()), data);
  EXPECT_EQ(dumped.find_first_not_of('\xFF', data.size()), std::string::npos);

  ASSERT_EQ(run({"fault", "2", "stuck", "10-1F", "81"}), 0) << err;
  ASSERT_EQ(run({"fault", "2", "pulses", "0", "5"}), 0) << err;
  // The second fault is added to the first and does not replace it. The list puts pulses before
  // stuck although stuck was given first.
  EXPECT_EQ(out, "socket 2: faults: pulses 0 5, stuck 10-1F 81\n");
  ASSERT_EQ(run({"fault", "3", "dirty", "0-3", "A5"}), 1);  // auto, nothing selected: no chip to write
  ASSERT_EQ(run({"insert", "3", "none"}), 0) << err;
  ASSERT_EQ(run({"status"}), 0);
  EXPECT_NE(out.find("socket 2: INTEL:27C040, 524288 bytes, not blank; faults: pulses 0 5, stuck 10-1F 81\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("socket 3: none; faults: none\n"), std::string::npos) << out;

  ASSERT_EQ(run({"erase", "2"}), 0) << err;
  EXPECT_EQ(out, "socket 2: INTEL:27C040 erased\n");
  // Addresses are hexadecimal with or without 0x, and are shown without it. Unlike the other
  // faults used here, dirty changes the cells at once and leaves no entry: the later status lists
  // only pulses and stuck.
  ASSERT_EQ(run({"fault", "2", "dirty", "0x100-101", "0"}), 0) << err;
  EXPECT_EQ(out, "socket 2: cells 100-101 hold 00\n");
  // "-" is standard output: the cells and nothing else.
  ASSERT_EQ(run({"dump", "2", "-"}), 0) << err;
  ASSERT_EQ(out.size(), 524288U);
  // Five cells from 0xFE: FE and FF are blank, 100 and 101 hold the 00 just written, and 102 is
  // blank again, so both ends of the range are checked. The explicit length keeps the zero bytes
  // in the expected string.
  EXPECT_EQ(out.substr(0xFE, 5), std::string("\xFF\xFF\x00\x00\xFF", 5));
  EXPECT_EQ(out.find_first_not_of('\xFF', 0x102), std::string::npos);
  // And standard input.
  ASSERT_EQ(run({"load", "2", "-"}, "\x5A\xA5"), 0) << err;
  // A load sets the whole chip and not only the first cells: 524288 less 2 leaves 524286 blank,
  // among them cells 100 and 101, which held 00 before.
  EXPECT_EQ(out, "socket 2: INTEL:27C040, 2 bytes loaded from standard input, the remaining 524286 blank\n");
  ASSERT_EQ(run({"dump", "2", "-"}), 0) << err;
  EXPECT_EQ(out.substr(0, 3), "\x5A\xA5\xFF");

  // A new chip is blank; the socket's faults stay until cleared.
  ASSERT_EQ(run({"insert", "2", "INTEL:27C040"}), 0) << err;
  ASSERT_EQ(run({"status"}), 0);
  EXPECT_NE(out.find("socket 2: INTEL:27C040, 524288 bytes, blank; faults: pulses 0 5, stuck 10-1F 81\n"),
            std::string::npos)
      << out;
  ASSERT_EQ(run({"fault", "2", "none"}), 0) << err;
  EXPECT_EQ(out, "socket 2: faults: none\n");
}

TEST_F(SimCommand, WhatTheBenchCannotDo) {
  // The chip goes in before the obstacles below are planted, because insert has to write to the
  // bench itself.
  ASSERT_EQ(run({"insert", "1", "GENERAL:27010/C010"}), 0);
  // One byte more than the 131072 the chip holds, the smallest file that must be refused.
  write(top / "big.bin", std::string(131073, 'x'));
  // Where the bench writes its temporary files, something it cannot replace:
  // the error names the file the user knows, not the temporary.
  const std::string temporary = ".new." + std::to_string(getpid());
  fs::create_directory(dir / ("bench" + temporary));
  // A directory under the temporary's name cannot be opened for writing, which gives the "Is a
  // directory" in the last two cases. The name carries this process's id, which works because
  // run() executes the command in this same process.
  fs::create_directory(dir / ("socket1.bin" + temporary));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"load", "1", (top / "big.bin").string()},
       (top / "big.bin").string() + ": larger than the chip's 131072 bytes"},
      {{"load", "1", (top / "none.bin").string()},
       (top / "none.bin").string() + ": cannot read: No such file or directory"},
      {{"load", "1", "-"}, "standard input: larger than the chip's 131072 bytes"},
      {{"dump", "2", (top / "x.bin").string()},
       "socket 2 holds auto and kordex has not selected a device yet"},
      {{"dump", "1", (top / "no" / "x.bin").string()},
       (top / "no" / "x.bin").string() + ": cannot write: No such file or directory"},
      {{"card", "2A0", "1"}, "bench setup " + (dir / "bench").string() + ": cannot write: Is a directory"},
      {{"erase", "1"}, "chip image " + (dir / "socket1.bin").string() + ": cannot write: Is a directory"},
  };
  for (const auto& [args, line] : cases) {
    // Every case gets 131073 bytes on standard input, but only the load from "-" has a use for
    // them. The status is 1 throughout: the arguments are well formed, but the bench cannot do
    // what they ask.
    EXPECT_EQ(run(args, std::string(131073, 'y')), 1) << args[0];
    EXPECT_EQ(err, "kordex sim: " + line + "\n");
    EXPECT_EQ(out, "");
  }
  // Nothing of it reached the chip.
  ASSERT_EQ(run({"status"}), 0);
  EXPECT_NE(out.find("socket 1: GENERAL:27010/C010, 131072 bytes, blank"), std::string::npos) << out;
}

TEST_F(SimCommand, AFlashChipsIdIsKeptAndShown) {
  // The id is given in lower case and must come back in upper case, both in the output and in the
  // setup file.
  ASSERT_EQ(run({"insert", "1", "HITACHI:28F101", "id=5a0c"}), 0) << err;
  EXPECT_EQ(out, "socket 1: HITACHI:28F101, a new blank chip, id 5A0C\n");
  ASSERT_EQ(run({"insert", "2", "INTEL:28F010"}), 0) << err;
  // Without id= the chip takes the id of its device. Socket 3 below holds a chip that is not
  // flash, and its status line must show no id at all.
  EXPECT_EQ(out, "socket 2: INTEL:28F010, a new blank chip, id 87A9\n");
  ASSERT_EQ(run({"insert", "3", "GENERAL:27010/C010"}), 0) << err;
  ASSERT_EQ(run({"status"}), 0) << err;
  EXPECT_NE(out.find("socket 1: HITACHI:28F101, 131072 bytes, blank, id 5A0C; faults: none\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("socket 2: INTEL:28F010, 131072 bytes, blank, id 87A9; faults: none\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("socket 3: GENERAL:27010/C010, 131072 bytes, blank; faults: none\n"), std::string::npos)
      << out;
  EXPECT_NE(read(dir / "bench").find("socket 1 HITACHI:28F101 id=5A0C\n"), std::string::npos);
  // A new chip without id= has its device's again.
  ASSERT_EQ(run({"insert", "1", "HITACHI:28F101"}), 0) << err;
  // The 5A0C given earlier belonged to the chip that was taken out. Inserting the same device
  // again must not inherit it.
  EXPECT_EQ(out, "socket 1: HITACHI:28F101, a new blank chip, id 86A5\n");
  std::ostringstream help;
  std::ostringstream e;
  EXPECT_EQ(run_sim_command({"--help"}, help, e), 0);
  EXPECT_NE(help.str().find("insert N MFR:NAME id=XXXX"), std::string::npos);
}

// Every value the bench takes, from its setup file or from the command
// line, is checked against what the card and the chip can hold, and refused
// with one line in one form: what is wrong and where it was given. Status 2
// for a bad argument, 1 for a bench that cannot be used; either way the
// bench is as it was, and no byte outside printable ASCII reaches the
// terminal.
TEST_F(SimCommand, EveryValueIsCheckedAndRefusedInOneForm) {
  struct Case {
    // An empty string is not the same as nullopt: it makes the directory with an empty setup file,
    // while nullopt leaves no directory at all.
    std::optional<std::string> bench;  // the setup file; nullopt: no directory
    std::vector<std::string> args;     // DIR stands for the directory
    int status;
    std::string line;  // after "kordex sim: "; DIR stands for the directory
  };
  const std::string file = "bench setup DIR/bench, ";
  const std::string c010 = "socket 2 GENERAL:27010/C010\n";
  // Refused text is quoted with unprintable bytes as \xNN and cut after 64 characters, so a
  // hundred letters A appear as 64 and "...". Numbers are shown as they were understood: 0x2E8
  // comes back as 2E8, and 0x10-0x1 as 10-1. 2E8 lies between 200 and 2F0 but is refused because
  // it is not a multiple of hexadecimal 10.
  const std::vector<Case> cases = {
      // Arguments.
      {std::nullopt, {}, 2, "no verb given (see kordex sim --help)"},
      {std::nullopt, {"polish"}, 2, "unknown verb \"polish\" (see kordex sim --help)"},
      {std::nullopt, {"st\x1B[2Jatus"}, 2, "unknown verb \"st\\x1B[2Jatus\" (see kordex sim --help)"},
      {std::nullopt,
       {"--sim-dirt=x", "status"},
       2,
       "unknown option \"--sim-dirt=x\" (see kordex sim --help)"},
      {std::nullopt, {"--sim-dir=", "status"}, 2, "--sim-dir needs a directory, for example --sim-dir=bench"},
      {std::nullopt,
       {"--sim-dir", "DIR", "status"},
       2,
       "--sim-dir needs a directory, for example --sim-dir=bench"},
      {std::nullopt, {"status", "1"}, 2, "status takes no arguments"},
      {std::nullopt, {"insert", "5", "auto"}, 2, "bad socket \"5\" (1 to 4)"},
      {std::nullopt, {"insert", "1"}, 2, "insert takes a socket and a device: insert N auto|none|MFR:NAME"},
      {std::nullopt,
       {"insert", "1", "27C040"},
       2,
       "no device \"27C040\" in the catalogue (see kordex --list-devices)"},
      {std::nullopt,
       {"insert", "1", "INTEL:\x07\x7F\x80\xFF"},
       2,
       "no device \"INTEL:\\x07\\x7F\\x80\\xFF\" in the catalogue (see kordex --list-devices)"},
      {std::nullopt,
       {"insert", "1", std::string(100, 'A')},
       2,
       "no device \"" + std::string(64, 'A') + "...\" in the catalogue (see kordex --list-devices)"},
      {std::nullopt,
       {"insert", "1", "GENERAL:27010/C010", "id=1234"},
       2,
       "bad id \"id=1234\" (for a flash device of the EEPROM class only; GENERAL:27010/C010 is BYTE WIDE)"},
      {std::nullopt,
       {"insert", "1", "auto", "id=1234"},
       2,
       "bad id \"id=1234\" (for a flash device of the EEPROM class only; not for auto)"},
      {std::nullopt,
       {"insert", "1", "none", "id=1234"},
       2,
       "bad id \"id=1234\" (for a flash device of the EEPROM class only; not for none)"},
      {std::nullopt,
       {"insert", "1", "HITACHI:28F101", "id=12345"},
       2,
       "bad id \"id=12345\" (id=XXXX, four hexadecimal digits)"},
      {std::nullopt,
       {"insert", "1", "HITACHI:28F101", "id=0x12"},
       2,
       "bad id \"id=0x12\" (id=XXXX, four hexadecimal digits)"},
      {std::nullopt,
       {"insert", "1", "HITACHI:28F101", "1234"},
       2,
       "bad id \"1234\" (id=XXXX, four hexadecimal digits)"},
      {std::nullopt,
       {"insert", "1", "HITACHI:28F101", "id=1234", "now"},
       2,
       "insert takes a socket and a device: insert N auto|none|MFR:NAME"},
      {std::nullopt, {"erase", "x"}, 2, "bad socket \"x\" (1 to 4)"},
      {std::nullopt, {"dump", "1"}, 2, "dump takes a socket and a file: dump N FILE"},
      {std::nullopt,
       {"fault", "1"},
       2,
       "fault takes a socket and a fault: fault N KIND ... (see kordex sim --help)"},
      {std::nullopt,
       {"fault", "1", "pulses", "10-1", "2"},
       2,
       "bad address or range \"10-1\" (hexadecimal, FIRST-LAST)"},
      {std::nullopt,
       {"fault", "1", "pulses", "0x10-0x1", "2"},
       2,
       "bad address or range \"10-1\" (hexadecimal, FIRST-LAST)"},
      {std::nullopt, {"fault", "1", "stuck", "10"}, 2, "fault stuck takes ADDR[-ADDR] BITS"},
      {std::nullopt, {"fault", "1", "missing", "now"}, 2, "fault missing takes nothing more"},
      {std::nullopt, {"fault", "1", "dirty", "10", "100"}, 2, "bad byte \"100\" (00 to FF)"},
      {std::nullopt, {"card", "2E8", "0"}, 2, "bad base \"2E8\" (200 to 2F0, in steps of 10)"},
      {std::nullopt, {"card", "0x2E8", "0"}, 2, "bad base \"2E8\" (200 to 2F0, in steps of 10)"},
      {std::nullopt, {"card", "300", "0"}, 2, "bad base \"300\" (200 to 2F0, in steps of 10)"},
      {std::nullopt, {"card", "1F0", "0"}, 2, "bad base \"1F0\" (200 to 2F0, in steps of 10)"},
      {std::nullopt, {"card", "2A0", "2"}, 2, "bad variant \"2\" (0 or 1)"},
      {std::nullopt, {"press", "1"}, 2, "press takes no arguments"},
      {std::nullopt, {"press", "--now"}, 2, "press takes no arguments"},
      // Arguments against the chip in the socket.
      {c010,
       {"fault", "2", "pulses", "1FFF0-20000", "3"},
       2,
       "bad address or range \"1FFF0-20000\" (0 to 1FFFF, the cells of GENERAL:27010/C010)"},
      {c010,
       {"fault", "2", "dirty", "0x20000", "00"},
       2,
       "bad address or range \"20000\" (0 to 1FFFF, the cells of GENERAL:27010/C010)"},
      {"",
       {"fault", "1", "no-erase", "0-FFFFFFFF"},
       2,
       "bad address or range \"0-FFFFFFFF\" (0 to FFFFF, the cells of the largest device)"},
      {"fault 2 stuck 40000 01\n",
       {"insert", "2", "GENERAL:27010/C010"},
       1,
       "socket 2: a fault lies beyond the new chip, bad address or range \"40000\" (0 to 1FFFF, the cells "
       "of GENERAL:27010/C010); clear the faults first with kordex sim fault 2 none"},
      // The directory.
      {std::nullopt,
       {"--sim-dir=DIR/nowhere", "status"},
       1,
       "simulator directory DIR/nowhere: does not exist"},
      {std::nullopt,
       {"--sim-dir=DIR/nowhere", "dump", "1", "x.bin"},
       1,
       "simulator directory DIR/nowhere: does not exist"},
      {"", {"--sim-dir=DIR/bench", "status"}, 1, "simulator directory DIR/bench: not a directory"},
      {"",
       {"--sim-dir=DIR/bench", "insert", "1", "none"},
       1,
       "simulator directory DIR/bench: not a directory"},
      // The setup file.
      {"base 999\n", {"status"}, 1, file + "line 1: bad base \"999\" (200 to 2F0, in steps of 10)"},
      {"base 0x2E8\n", {"status"}, 1, file + "line 1: bad base \"2E8\" (200 to 2F0, in steps of 10)"},
      {"base 2E0\nbase\n", {"status"}, 1, file + "line 2: base takes one value"},
      {"variant 2\n", {"status"}, 1, file + "line 1: bad variant \"2\" (0 or 1)"},
      {"socket 5 auto\n", {"status"}, 1, file + "line 1: bad socket \"5\" (1 to 4)"},
      {"socket 1 INTEL:NOPE\n",
       {"insert", "2", "none"},
       1,
       file + "line 1: no device \"INTEL:NOPE\" in the catalogue (see kordex --list-devices)"},
      {"socket 1 \x1B[31mred\r\n",
       {"status"},
       1,
       file + "line 1: no device \"\\x1B[31mred\" in the catalogue (see kordex --list-devices)"},
      {std::string("\0\x1B\n", 3), {"status"}, 1, file + "line 1: unknown setting \"\\x00\\x1B\""},
      {"fault 1 pulses 200-100 3\n",
       {"status"},
       1,
       file + "line 1: bad address or range \"200-100\" (hexadecimal, FIRST-LAST)"},
      {"fault 1 pulses 100 0\n", {"status"}, 1, file + "line 1: bad pulse count \"0\" (1 to 1000)"},
      {"fault 1 stuck 100 100\n", {"status"}, 1, file + "line 1: bad bit mask \"100\" (01 to FF)"},
      {"fault 1 sticky\n", {"status"}, 1, file + "line 1: unknown fault \"sticky\""},
      {"socket 2 GENERAL:27010/C010 id=1234\n",
       {"status"},
       1,
       file +
           "line 1: bad id \"id=1234\" (for a flash device of the EEPROM class only; GENERAL:27010/C010 is "
           "BYTE WIDE)"},
      {"socket 2 INTEL:28F010 id=12G4\n",
       {"status"},
       1,
       file + "line 1: bad id \"id=12G4\" (id=XXXX, four hexadecimal digits)"},
      {"# note\n\nlamp on\n", {"status"}, 1, file + "line 3: unknown setting \"lamp\""},
      {c010 + "fault 2 pulses 100-1FF 3\nfault 2 pulses 1FFFF-20000 3\n",
       {"status"},
       1,
       file + "line 3: bad address or range \"1FFFF-20000\" (0 to 1FFFF, the cells of GENERAL:27010/C010)"},
      // A fault is checked against the chip the whole file puts in its socket.
      {"fault 2 no-erase 20000\n" + c010,
       {"status"},
       1,
       file + "line 1: bad address or range \"20000\" (0 to 1FFFF, the cells of GENERAL:27010/C010)"},
      {"fault 1 no-erase 100000\n",
       {"status"},
       1,
       file + "line 1: bad address or range \"100000\" (0 to FFFFF, the cells of the largest device)"},
  };
  // Used on the arguments and on the expected line alike, so a case such as --sim-dir=DIR/nowhere
  // names the same real path in both.
  auto with_dir = [this](std::string text) {
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at))
      text.replace(at, 3, dir.string());
    return text;
  };
  for (const auto& [bench, args, status, line] : cases) {
    std::error_code ec;
    // Each case starts from nothing, so that neither a directory nor a setup left by the case
    // before can decide its result.
    fs::remove_all(dir, ec);
    if (bench) {
      fs::create_directories(dir);
      write(dir / "bench", *bench);
    }
    std::vector<std::string> words(args.size());
    std::transform(args.begin(), args.end(), words.begin(), with_dir);
    EXPECT_EQ(run(words), status) << line;
    EXPECT_EQ(err, "kordex sim: " + with_dir(line) + "\n");
    EXPECT_EQ(out, "");
    // The set is the newline and all of printable ASCII, from the space to the tilde. A single
    // other byte in the message, such as an escape from a bad argument, makes the search find
    // something and fails the case.
    EXPECT_EQ(err.find_first_not_of("\n !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                    "abcdefghijklmnopqrstuvwxyz{|}~"),
              std::string::npos)
        << err;
    // The bench is as it was: not made, and its setup not written.
    if (bench) {
      // Compared byte for byte, so a refused verb may not even rewrite the setup in a tidier form.
      EXPECT_EQ(read(dir / "bench"), *bench) << line;
    } else {
      EXPECT_FALSE(fs::exists(dir)) << line;
    }
  }
  // What is accepted: the bounds themselves, and a fault cleared before the
  // chip is named.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Cell 20000 is one past the end of the chip in socket 2, but the fault is cleared again before
  // the file ends, so it does not count. 1FFFF is the last cell of that chip. Socket 1 is not
  // named, so its limit is FFFFF, the last cell of the largest device.
  write(dir / "bench", "base 200\nvariant 1\nfault 2 no-erase 20000\nfault 2 none\n" + c010 +
                           "fault 2 pulses 1FFFF 3\nfault 1 no-erase FFFFF\n");
  EXPECT_EQ(run({"status"}), 0) << err;
  // 2F0 is the highest base and 200, below, the lowest; both must be taken.
  EXPECT_EQ(run({"card", "2F0", "0"}), 0) << err;
  EXPECT_EQ(out, "card: base 2F0, variant 0 (from the next start of kordex)\n");
  EXPECT_EQ(run({"card", "0x200", "1"}), 0) << err;
  EXPECT_EQ(out, "card: base 200, variant 1 (from the next start of kordex)\n");
}

// The bytes this process has read so far, by any means.
std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // The file is made of lines with a name and a number. If it cannot be opened or has no rchar
  // line, the result is 0.
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

TEST_F(SimCommand, ASetupFileIsARegularFileOfAtMostTheBound) {
  fs::create_directories(dir);
  const fs::path bench = dir / "bench";
  // One comment line that fills the file to exactly the bound, with its last byte turned into the
  // newline. It must be accepted, and one more byte, added below, must not.
  std::string at_bound(bench_setup_limit, '#');
  at_bound.back() = '\n';
  write(bench, at_bound);
  EXPECT_EQ(run({"status"}), 0) << err;
  write(bench, at_bound + "\n");
  EXPECT_EQ(run({"status"}), 1);
  EXPECT_EQ(err, "kordex sim: bench setup " + bench.string() + ": larger than 1048576 bytes\n");
  // A large one is not read whole to know it (sparse: it takes no room).
  fs::resize_file(bench, std::uintmax_t{256} << 20);
  // The file is now 256 MiB long. The run may read less than 2 MiB, twice the bound, so reading it
  // to the end before refusing it would show up here.
  const std::uint64_t before = bytes_read();
  // A verb that changes the setup is used this time, so the bound is checked on that path as well
  // as for status.
  EXPECT_EQ(run({"fault", "1", "missing"}), 1);
  EXPECT_LT(bytes_read() - before, std::uint64_t{2} << 20);
  EXPECT_EQ(err, "kordex sim: bench setup " + bench.string() + ": larger than 1048576 bytes\n");
  // Neither is a FIFO in its place read: it would wait for a writer (here,
  // until the alarm ends the test).
  fs::remove(bench);
  ASSERT_EQ(mkfifo(bench.c_str(), 0644), 0);
  // Opening or reading a FIFO without a writer can block for good. The alarm's default action ends
  // the process after 20 seconds, so a mistake shows as a failed test and not as a hang.
  alarm(20);
  EXPECT_EQ(run({"status"}), 1);
  // Without this the pending alarm would kill whichever test is running when the 20 seconds are
  // over.
  alarm(0);
  EXPECT_EQ(err, "kordex sim: bench setup " + bench.string() + ": not a regular file\n");
}

// Standard output on a full disk: what is written is buffered up to a point,
// as standard output buffers it, and goes nowhere.
struct FullDisk : std::streambuf {
  std::streamsize buffered = 0;
  std::streamsize xsputn(const char* /*text*/, std::streamsize count) override {
    // A piece that would take the total past 4096 bytes is refused whole, and the short count
    // makes the stream go bad. Exactly 4096 still fits.
    if (buffered + count > 4096) {
      errno = ENOSPC;
      return 0;
    }
    buffered += count;
    return count;
  }
  // The buffer has no put area of its own, so single characters arrive here. They are counted by
  // the same rule as longer text.
  int overflow(int c) override {
    const char byte = static_cast<char>(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  int sync() override {
    errno = ENOSPC;
    // Text that was accepted earlier fails only now, at the flush. With nothing buffered there is
    // nothing to lose, and the flush succeeds.
    return buffered == 0 ? 0 : -1;
  }
};

TEST_F(SimCommand, OutputThatCannotBeWrittenIsAnError) {
  ASSERT_EQ(run({"insert", "1", "INTEL:27C040"}), 0) << err;
  // The two ways to fail are both covered. A dump of 524288 bytes goes past the buffer while it is
  // written, whereas the few lines of status or card fit in it and fail only when flushed. A
  // command that did not flush and check would report success for those.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"status"}, {"dump", "1", "-"}, {"card", "2A0", "0"}, {"--help"}}) {
    std::vector<std::string> words = args;
    words.insert(words.begin(), "--sim-dir=" + dir.string());
    // A new disk for each verb, so that bytes buffered by one do not count against the next.
    FullDisk disk;
    std::ostream full(&disk);
    std::istringstream i;
    std::ostringstream e;
    EXPECT_EQ(run_sim_command(words, i, full, e), 1) << args[0];
    EXPECT_EQ(e.str(), "kordex sim: cannot write standard output: No space left on device\n") << args[0];
  }
}

TEST_F(SimCommand, ChangesMadeAtOnceAreAllKept) {
  // Benches in four processes at once, each adding faults one by one: each
  // change reads the setup and writes it back, and none may write over
  // another's.
  constexpr int processes = 4;
  constexpr int changes = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int k = 0; k < changes; ++k) {
        std::ostringstream o;
        std::ostringstream e;
        // The numbers run 0-24, 100-124, 200-224 and 300-324, so no two changes share a cell. They
        // are read as hexadecimal, but the same digits come back in the status, which is what the
        // count below relies on.
        const std::string cell = std::to_string(p * 100 + k);
        failures += run_sim_command({"--sim-dir=" + dir.string(), "fault", "1", "no-erase", cell}, o, e) != 0;
      }
      // _exit leaves the child without running destructors or the rest of the tests; a normal
      // return would let the child's copy of the fixture clean up the directory the others still
      // use. At most 25 failures fit in an exit status.
      _exit(failures);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(run({"status"}), 0);
  int kept = 0;
  for (int p = 0; p < processes; ++p) {
    for (int k = 0; k < changes; ++k) {
      const std::string cell = "no-erase " + std::to_string(p * 100 + k);
      // The comma or newline after the number is part of the search. Without it, "no-erase 1"
      // would also be found in "no-erase 10" or "no-erase 100", and a lost change could be counted
      // as kept.
      kept += out.find(cell + ",") != std::string::npos || out.find(cell + "\n") != std::string::npos;
    }
  }
  EXPECT_EQ(kept, processes * changes) << out;
}

TEST_F(SimCommand, CardJumpersAndHelp) {
  ASSERT_EQ(run({"card", "2A0", "1"}), 0) << err;
  ASSERT_EQ(run({"status"}), 0);
  // Only the first line is compared, as the socket lines after it do not depend on the jumpers.
  EXPECT_EQ(out.substr(0, out.find('\n')), "card: base 2A0, variant 1, in " + dir.string());
  std::ostringstream o;
  std::ostringstream e;
  EXPECT_EQ(run_sim_command({"--help"}, o, e), 0);
  // Each entry is looked for as plain text anywhere in the help, so its wording and order may
  // change as long as every verb and fault kind is still named in this form.
  for (const char* verb : {"status", "insert N DEVICE", "erase N", "dump N FILE", "load N FILE",
                           "fault N pulses", "fault N stuck", "fault N no-erase", "fault N dirty",
                           "fault N missing", "fault N key-held", "fault N none", "card BASE", "press"})
    EXPECT_NE(o.str().find(verb), std::string::npos) << verb;
}

}  // namespace
}  // namespace kordex::sim
