// kordex sim, as a person at the bench uses it: the status of the sockets,
// new chips, the eraser, the bench reader and writer, the faults, and one
// line with status 2 for anything it cannot make sense of.
#include "sim/sim_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/bench_setup.h"

namespace kordex::sim {
namespace {

namespace fs = std::filesystem;

struct SimCommand : ::testing::Test {
  SimCommand() {
    std::string pattern = (fs::temp_directory_path() / "kordex-simcmd-XXXXXX").string();
    top = mkdtemp(pattern.data());
    dir = top / "state" / "sim";  // made on first use
  }
  ~SimCommand() override {
    std::error_code ec;
    fs::remove_all(top, ec);
  }
  SimCommand(const SimCommand&) = delete;
  SimCommand& operator=(const SimCommand&) = delete;

  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "--sim-dir=" + dir.string());
    std::ostringstream o;
    std::ostringstream e;
    const int status = run_sim_command(args, o, e);
    out = o.str();
    err = e.str();
    return status;
  }
  void write(const fs::path& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  [[nodiscard]] std::string read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path top;
  fs::path dir;
  std::string out;
  std::string err;
};

TEST_F(SimCommand, StatusOfANewBench) {
  EXPECT_EQ(run({"status"}), 0);
  EXPECT_EQ(out, "card: base 2E0, variant 0, in " + dir.string() +
                     "\n"
                     "socket 1: auto (no device selected yet); faults: none\n"
                     "socket 2: auto (no device selected yet); faults: none\n"
                     "socket 3: auto (no device selected yet); faults: none\n"
                     "socket 4: auto (no device selected yet); faults: none\n");
  EXPECT_EQ(err, "");
}

TEST_F(SimCommand, InsertLoadDumpEraseAndFaults) {
  ASSERT_EQ(run({"insert", "2", "intel:27c040"}), 0) << err;
  EXPECT_EQ(out, "socket 2: INTEL:27C040, a new blank chip\n");
  const std::string data("\x00\x01\x02kordex", 9);
  write(top / "in.bin", data);
  ASSERT_EQ(run({"load", "2", (top / "in.bin").string()}), 0) << err;
  EXPECT_EQ(out, "socket 2: INTEL:27C040, 9 bytes loaded from " + (top / "in.bin").string() +
                     ", the remaining 524279 blank\n");
  ASSERT_EQ(run({"dump", "2", (top / "out.bin").string()}), 0) << err;
  const std::string dumped = read(top / "out.bin");
  ASSERT_EQ(dumped.size(), 524288U);
  EXPECT_EQ(dumped.substr(0, data.size()), data);
  EXPECT_EQ(dumped.find_first_not_of('\xFF', data.size()), std::string::npos);

  ASSERT_EQ(run({"fault", "2", "stuck", "10-1F", "81"}), 0) << err;
  ASSERT_EQ(run({"fault", "2", "pulses", "0", "5"}), 0) << err;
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
  ASSERT_EQ(run({"fault", "2", "dirty", "100-101", "00"}), 0) << err;
  ASSERT_EQ(run({"dump", "2", (top / "out.bin").string()}), 0) << err;
  const std::string erased = read(top / "out.bin");
  EXPECT_EQ(erased.substr(0xFE, 5), std::string("\xFF\xFF\x00\x00\xFF", 5));
  EXPECT_EQ(erased.find_first_not_of('\xFF', 0x102), std::string::npos);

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
  ASSERT_EQ(run({"insert", "1", "GENERAL:27010/C010"}), 0);
  write(top / "big.bin", std::string(131073, 'x'));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"load", "1", (top / "big.bin").string()},
       "kordex sim: " + (top / "big.bin").string() + " is larger than the chip's 131072 bytes\n"},
      {{"load", "1", (top / "none.bin").string()},
       "kordex sim: " + (top / "none.bin").string() + ": cannot read: No such file or directory\n"},
      {{"dump", "2", (top / "x.bin").string()},
       "kordex sim: socket 2 holds auto and kordex has not selected a device yet\n"},
      {{"dump", "1", (top / "no" / "x.bin").string()},
       "kordex sim: " + (top / "no" / "x.bin").string() + ": cannot write: No such file or directory\n"},
  };
  for (const auto& [args, line] : cases) {
    EXPECT_EQ(run(args), 1) << args[0];
    EXPECT_EQ(err, line);
    EXPECT_EQ(out, "");
  }
  // Nothing of it reached the chip.
  ASSERT_EQ(run({"status"}), 0);
  EXPECT_NE(out.find("socket 1: GENERAL:27010/C010, 131072 bytes, blank"), std::string::npos) << out;
}

TEST_F(SimCommand, BadArgumentsGetOneLineAndStatus2) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no verb given (see kordex sim --help)"},
      {{"polish"}, "unknown verb \"polish\" (see kordex sim --help)"},
      {{"status", "1"}, "status takes no arguments"},
      {{"insert", "5", "auto"}, "bad socket \"5\" (1 to 4)"},
      {{"insert", "1"}, "insert takes a socket and a device: insert N auto|none|MFR:NAME"},
      {{"insert", "1", "27C040"}, "no device \"27C040\" in the catalogue (see kordex --list-devices)"},
      {{"erase", "x"}, "bad socket \"x\" (1 to 4)"},
      {{"dump", "1"}, "dump takes a socket and a file: dump N FILE"},
      {{"fault", "1"}, "fault takes a socket and a fault: fault N KIND ... (see kordex sim --help)"},
      {{"fault", "1", "pulses", "10-1", "2"}, "bad address or range \"10-1\" (hexadecimal, FIRST-LAST)"},
      {{"fault", "1", "stuck", "10"}, "fault stuck takes ADDR[-ADDR] BITS"},
      {{"fault", "1", "missing", "now"}, "fault missing takes nothing more"},
      {{"fault", "1", "dirty", "10", "100"}, "bad byte \"100\" (00 to FF)"},
      {{"card", "2E8", "0"}, "bad base \"2E8\" (200 to 2F0, in steps of 10)"},
      {{"card", "2A0", "2"}, "bad variant \"2\" (0 or 1)"},
  };
  for (const auto& [args, line] : cases) {
    EXPECT_EQ(run(args), 2) << line;
    EXPECT_EQ(err, "kordex sim: " + line + "\n");
    EXPECT_EQ(out, "");
  }
  std::ostringstream o;
  std::ostringstream e;
  EXPECT_EQ(run_sim_command({"--sim-dirt=x", "status"}, o, e), 2);
  EXPECT_EQ(e.str(), "kordex sim: unknown option --sim-dirt=x (see kordex sim --help)\n");
  // Nothing was made on the way.
  EXPECT_FALSE(fs::exists(dir));
}

// The bytes this process has read so far, by any means.
std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

TEST_F(SimCommand, ASetupFileIsARegularFileOfAtMostTheBound) {
  fs::create_directories(dir);
  const fs::path bench = dir / "bench";
  std::string at_bound(bench_setup_limit, '#');
  at_bound.back() = '\n';
  write(bench, at_bound);
  EXPECT_EQ(run({"status"}), 0) << err;
  write(bench, at_bound + "\n");
  EXPECT_EQ(run({"status"}), 1);
  EXPECT_EQ(err, "kordex sim: " + bench.string() + ": larger than 1048576 bytes\n");
  // A large one is not read whole to know it (sparse: it takes no room).
  fs::resize_file(bench, std::uintmax_t{256} << 20);
  const std::uint64_t before = bytes_read();
  EXPECT_EQ(run({"fault", "1", "missing"}), 1);
  EXPECT_LT(bytes_read() - before, std::uint64_t{2} << 20);
  EXPECT_EQ(err, "kordex sim: " + bench.string() + ": larger than 1048576 bytes\n");
  // Neither is a FIFO in its place read: it would wait for a writer (here,
  // until the alarm ends the test).
  fs::remove(bench);
  ASSERT_EQ(mkfifo(bench.c_str(), 0644), 0);
  alarm(20);
  EXPECT_EQ(run({"status"}), 1);
  alarm(0);
  EXPECT_EQ(err, "kordex sim: " + bench.string() + ": not a regular file\n");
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
        const std::string cell = std::to_string(p * 100 + k);
        failures += run_sim_command({"--sim-dir=" + dir.string(), "fault", "1", "no-erase", cell}, o, e) != 0;
      }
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
      kept += out.find(cell + ",") != std::string::npos || out.find(cell + "\n") != std::string::npos;
    }
  }
  EXPECT_EQ(kept, processes * changes) << out;
}

TEST_F(SimCommand, CardJumpersAndHelp) {
  ASSERT_EQ(run({"card", "2A0", "1"}), 0) << err;
  ASSERT_EQ(run({"status"}), 0);
  EXPECT_EQ(out.substr(0, out.find('\n')), "card: base 2A0, variant 1, in " + dir.string());
  std::ostringstream o;
  std::ostringstream e;
  EXPECT_EQ(run_sim_command({"--help"}, o, e), 0);
  for (const char* verb : {"status", "insert N DEVICE", "erase N", "dump N FILE", "load N FILE",
                           "fault N pulses", "fault N stuck", "fault N no-erase", "fault N dirty",
                           "fault N missing", "fault N key-held", "fault N none", "card BASE"})
    EXPECT_NE(o.str().find(verb), std::string::npos) << verb;
}

}  // namespace
}  // namespace kordex::sim
