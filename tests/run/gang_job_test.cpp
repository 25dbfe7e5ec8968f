// kordex run's jobs on the simulated card: what ends up in the chips, the
// lines and the exit status, a stuck bit, a signal in the middle of a step,
// a recipe whose file changed, the start key, and the JSON document.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "catalogue/catalogue.h"
#include "host/sha256.h"
#include "record/production_record.h"
#include "run/recipe.h"
#include "run/run_command.h"
#include "support/sim_rig.h"

namespace kordex::run {
namespace {

// GENERAL 27010/C010, 128 KB, and GENERAL 27C080, 1 MB.
constexpr int general = 0;
// The two indices are the catalogue's maker and device, and must name the same part as the
// "GENERAL:27010/C010" the tests give on the command line. The sizes and addresses expected below,
// 128 * 1024 and 01FFFF, follow from this device too.
constexpr int small_device = 0;

// One simulated machine per test or per case. The base brings host, ticks, signals, bus and the
// scratch directory; what is added here is the card with its chips, the two output streams and
// helpers to run a job and look at what it left. A rig keeps its state between runs: a second job
// meets the chips as the first left them, and its text is added to out and err unless the test
// empties them.
struct JobRig : test::SimRig {
  // Members are set up in the order they are declared, after the base, so the card and the
  // catalogue are both ready when the constructor body puts the chips in.
  sim::SimCard& sim = use_sim_card();
  // The sockets are given pointers to this catalogue's entries, not names, so a test that changes
  // chips takes its entry from here as well.
  catalogue::DeviceCatalogue catalogue;
  std::ostringstream out;
  std::ostringstream err;

  JobRig() {
    // Each socket starts with a blank chip, all cells FF. The tests that count FF cells or run a
    // blank check build on this.
    for (int s = 0; s < 4; ++s) sim.insert(s, &catalogue.device(general, small_device));
    // The "state" directory is not made here; making it is left to the record. One test puts a
    // plain file in its place to keep the record from opening.
    host.record_path = dir() / "state" / "record.sqlite";
  }
  // The operations in the production record.
  std::vector<record::OperationEntry> recorded() {
    // Opened afresh for each look, after the job is over, and read-only so that looking does not
    // change what is looked at. A failure is noted and gives an empty list, which is why callers
    // assert the size before they index. Operations come in the order the steps ran.
    std::string error;
    auto r = record::ProductionRecord::open_read_only(host.record_path, error);
    EXPECT_TRUE(r) << error;
    if (!r) return {};
    auto ops = r->operations(std::nullopt, error);
    EXPECT_TRUE(ops) << error;
    return ops ? *ops : std::vector<record::OperationEntry>{};
  }
  std::string path(const std::string& name) const { return (dir() / name).string(); }
  // Writes the file and returns the same bytes, so a test can compare chips with the result
  // without reading the file back. A test that changes a byte afterwards must write the file
  // again, since only its own copy has changed.
  std::vector<std::uint8_t> image(const std::string& name, std::size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    // Takes the low eight bits of each number. The standard fixes the sequence of mt19937, so a
    // seed and a size give the same image on every machine; a distribution class would not promise
    // that.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    write_file(name, std::string(bytes.begin(), bytes.end()));
    return bytes;
  }
  // Goes through the same word parser as the command line. A parse error is noted but does not
  // stop the call, so words the parser refuses fail the test here, while jobs meant to be refused
  // must parse and be turned down by run_gang_job.
  int run(std::vector<std::string> words) {
    const ParsedRun parsed = parse_run_words(words);
    EXPECT_EQ(parsed.error, "");
    return run_gang_job(host, parsed.request, {out, err, false});
  }
  // Splits all that out holds so far, earlier runs included. The newline that ends the last line
  // adds no empty entry, so the size is the number of lines printed.
  [[nodiscard]] std::vector<std::string> lines() const {
    std::vector<std::string> l;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) l.push_back(line);
    return l;
  }
  // A copy of the cells, which later programming does not change. Sockets count from 0 here and in
  // the simulator but from 1 in the job's lines: chip(2) is "socket 3".
  [[nodiscard]] std::vector<std::uint8_t> chip(int s) {
    const auto cells = sim.chip(s)->contents();
    return {cells.begin(), cells.end()};
  }
  // The card left as it must be: nothing powered, nothing unsafe seen.
  void expect_card_safe() {
    // Run before the violations are read, so that anything it adds is counted. It belongs after
    // the job has returned, since a running job has its sockets powered.
    sim.check_at_exit();
    EXPECT_TRUE(sim.violations().empty());
    for (int s = 0; s < 4; ++s) {
      EXPECT_FALSE(sim.powered(s)) << s;
      EXPECT_FALSE(sim.vpp_applied(s)) << s;
    }
  }
};

TEST(GangJob, AutoOnFourSocketsPassesAndEveryChipHoldsTheFile) {
  JobRig r;
  const auto bytes = r.image("img.bin", 128 * 1024);
  EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("img.bin"), "auto"}), status_passed);
  // The layout that the line indices in the other tests rest on: two heading lines, four socket
  // lines for each step, one result line. With steps and sockets counted from 0, socket s of step
  // k is at 2 + 4k + s, and a job of n steps prints 3 + 4n lines. Here auto is a single step, so
  // 7. A warning about the fill byte, when there is one, moves the socket lines down by one.
  const std::vector<std::string> want = {
      "job  GENERAL:27010/C010  QUICK  mode normal  zone 000000-01FFFF@000000  file " + r.path("img.bin"),
      "loaded  bin  131072 bytes  000000-01FFFF  sha256 " + *host::sha256_of_file(r.dir() / "img.bin"),
      "socket 1  auto     passed",
      "socket 2  auto     passed",
      "socket 3  auto     passed",
      "socket 4  auto     passed",
      "result  PASSED  passed: 1 2 3 4  failed: none",
  };
  // The whole list is compared, so an extra line, such as a warning, fails the test as surely as a
  // wrong one.
  EXPECT_EQ(r.lines(), want);
  EXPECT_EQ(r.err.str(), "");
  for (int s = 0; s < 4; ++s) EXPECT_EQ(r.chip(s), bytes) << s;
  r.expect_card_safe();

  // The record: the operation, its job, and each socket with its share of
  // the buffer (here the whole file) and its cells, all programmed at the
  // first pulse.
  const auto ops = r.recorded();
  // Auto makes one operation, although it has a blank check inside it; steps named one by one on
  // the command line make one each.
  ASSERT_EQ(ops.size(), 1U);
  const record::OperationEntry& op = ops[0];
  EXPECT_EQ(op.operation, "auto");
  EXPECT_EQ(op.source, "run");
  EXPECT_EQ(op.device, "GENERAL:27010/C010");
  EXPECT_EQ(op.algorithm, "QUICK");
  EXPECT_EQ(op.mode, "normal");
  EXPECT_EQ(op.zone, "000000-01FFFF@000000");
  const std::string file_sha = *host::sha256_of_file(r.dir() / "img.bin");
  EXPECT_EQ(op.file_sha256, file_sha);
  for (const record::SocketEntry& socket : op.sockets) {
    EXPECT_TRUE(socket.in_use);
    EXPECT_EQ(socket.result, record::SocketResult::passed);
    EXPECT_EQ(socket.share_sha256, file_sha);
    // The first count is the full 131072. Bytes that are FF in the file, which a blank cell
    // already holds, are counted with the rest, so the sum is the size of the device and not the
    // number of cells that changed.
    EXPECT_EQ(socket.pulses, (record::PulseCounts{128 * 1024, 0, 0, 0}));
  }
}

TEST(GangJob, SplitFourGivesEachSocketItsShare) {
  JobRig r;
  // Four devices' worth, 524288 bytes, so that every socket gets a full share and no cell is left
  // to the fill byte.
  const auto bytes = r.image("img.bin", 4 * 128 * 1024);
  EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "--mode=split4", "--file=" + r.path("img.bin"), "program"}),
            status_passed);
  for (int s = 0; s < 4; ++s) {
    const auto cells = r.chip(s);
    // Counts the mismatches and checks the total once. A check in the loop could print up to
    // 131072 failures for one wrong socket. The rule tested is that cell i of socket s holds byte
    // 4i + s: cell 5 of the third socket (s = 2) holds byte 22.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < cells.size(); ++i)
      wrong += cells[i] != bytes[4 * i + static_cast<std::size_t>(s)];
    EXPECT_EQ(wrong, 0U) << s;
  }
  // The record keeps each socket's share: every fourth byte from its own.
  const auto ops = r.recorded();
  ASSERT_EQ(ops.size(), 1U);
  for (int s = 0; s < 4; ++s) {
    std::vector<std::uint8_t> share;
    // Gathers the share in the order of the chip's cells, starting at s and stepping by 4, because
    // the recorded hash is over the share and not over the whole file. For the third socket that
    // is bytes 2, 6, 10 and so on, 131072 of them.
    for (std::size_t i = static_cast<std::size_t>(s); i < bytes.size(); i += 4) share.push_back(bytes[i]);
    EXPECT_EQ(ops[0].sockets[static_cast<std::size_t>(s)].share_sha256, host::sha256_hex(share)) << s;
  }
}

TEST(GangJob, AStuckBitNamesTheSocketTheAddressAndTheBitWhileTheOthersPass) {
  JobRig r;
  auto bytes = r.image("img.bin", 128 * 1024);
  // 58 is 0101 1000, with bit 1 clear. The chip's bit 1 stays at 1, so the cell reads 5A. The byte
  // is set by hand because a random one with bit 1 already set would hide the fault. The file is
  // then written again to match.
  bytes[0x123] = 0x58;
  r.write_file("img.bin", std::string(bytes.begin(), bytes.end()));
  // An address range, first to last, and a mask of the bits that stay at 1. Index 2 is the socket
  // the lines call 3.
  r.sim.faults(2).stuck_bits.push_back({{0x123, 0x123}, 0x02});
  EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("img.bin"), "program", "verify"}),
            status_failed);
  const std::vector<std::string> lines = r.lines();
  // Two headings, two steps of four sockets, one result: 2 + 8 + 1.
  ASSERT_EQ(lines.size(), 11U);
  EXPECT_EQ(lines[4], "socket 3  program  REJECTED at 000123  expected 58 read 5A (bit 1 never programmed)");
  EXPECT_EQ(lines[8], "socket 3  verify   FAILED at 000123  expected 58 read 5A (bit 1 never programmed)");
  EXPECT_EQ(lines[10], "result  FAILED  passed: 1 2 4  failed: 3");
  for (const int s : {0, 1, 3}) EXPECT_EQ(r.chip(s), bytes) << s;
  r.expect_card_safe();
  const auto ops = r.recorded();
  // One operation for each step, in the order they ran.
  ASSERT_EQ(ops.size(), 2U);
  const record::SocketEntry& rejected = ops[0].sockets[2];
  EXPECT_EQ(rejected.result, record::SocketResult::rejected);
  EXPECT_EQ(rejected.first_failing_address, 0x123U);
  EXPECT_EQ(rejected.expected, 0x58);
  EXPECT_EQ(rejected.actual, 0x5A);
  // Exactly one cell fell in this last count: the stuck one. Every other cell of the chip took its
  // byte within the earlier counts.
  EXPECT_EQ(ops[0].sockets[2].pulses->more, 1U);
  EXPECT_EQ(ops[1].operation, "verify");
  EXPECT_EQ(ops[1].sockets[2].result, record::SocketResult::failed);
  EXPECT_EQ(ops[1].sockets[3].result, record::SocketResult::passed);
}

TEST(GangJob, AutoProgramsUnlessEverySocketFailedItsBlankCheck) {
  // Socket 3 not blank at its last cell: it is programmed with the others
  // all the same, and keeps its blank check failure.
  JobRig one;
  auto bytes = one.image("img.bin", 128 * 1024);
  // The last byte must be one the spoiled cell cannot hold. Programming only turns ones into
  // zeros, so a cell at 00 can never become 5A, and the chip is bound to differ from the file at
  // 01FFFF and nowhere else.
  bytes.back() = 0x5A;
  one.write_file("img.bin", std::string(bytes.begin(), bytes.end()));
  one.sim.chip(2)->contents().back() = 0x00;
  EXPECT_EQ(one.run({"--device=GENERAL:27010/C010", "--file=" + one.path("img.bin"), "auto"}), status_failed);
  const std::vector<std::string> lines = one.lines();
  ASSERT_EQ(lines.size(), 7U) << one.out.str();
  // All eight bits are listed because the cell reads 00 where a blank one reads FF. The words "in
  // blank" tell which part of auto failed.
  EXPECT_EQ(lines[4],
            "socket 3  auto     FAILED at 01FFFF in blank  expected FF read 00 (bits 0,1,2,3,4,5,6,7 are 0)");
  EXPECT_EQ(lines[6], "result  FAILED  passed: 1 2 4  failed: 3");
  for (const int s : {0, 1, 3}) EXPECT_EQ(one.chip(s), bytes) << s;
  const auto third = one.chip(2);
  // All cells but the last match the file, which shows that the socket was programmed along with
  // the others even though its result is a failure.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end() - 1, third.begin()));
  const auto ops = one.recorded();
  ASSERT_EQ(ops.size(), 1U);
  EXPECT_EQ(ops[0].sockets[2].result, record::SocketResult::failed);
  EXPECT_EQ(ops[0].sockets[2].first_failing_address, 0x1FFFFU);

  // Every socket not blank: nothing is programmed.
  JobRig all;
  all.image("img.bin", 128 * 1024);
  // The same spoiled last cell, now in all four sockets, so that no socket passes the blank check.
  for (int s = 0; s < 4; ++s) all.sim.chip(s)->contents().back() = 0x00;
  EXPECT_EQ(all.run({"--device=GENERAL:27010/C010", "--file=" + all.path("img.bin"), "auto"}), status_failed);
  for (int s = 0; s < 4; ++s) {
    const auto cells = all.chip(s);
    // Exactly one cell, the one spoiled above, is not FF. A single programmed address would bring
    // the count below 131071.
    EXPECT_EQ(std::count(cells.begin(), cells.end(), 0xFF), static_cast<std::ptrdiff_t>(cells.size()) - 1)
        << s;
  }
  all.expect_card_safe();
}

TEST(GangJob, ASignalInAProgramStepStopsItWithTheCardReset) {
  JobRig r;
  r.image("img.bin", 128 * 1024);
  // SIGTERM once the sockets are powered for writing and some addresses are done.
  int powered_ticks = 0;
  // The simulated ticks stand in for time, so the signal falls at the same point in every run.
  // Ticks are counted only while the first socket has its programming voltage, and the comparison
  // with exactly 3 raises the signal once and not again on later ticks.
  r.ticks.set_tick_handler([&] {
    if (r.sim.vpp_applied(0) && ++powered_ticks == 3) r.signals.raise(SIGTERM);
  });
  EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("img.bin"), "program", "verify"}),
            128 + SIGTERM);
  const std::vector<std::string> lines = r.lines();
  // 2 + 4 + 1: only the program step printed its socket lines, although two steps were asked for.
  ASSERT_EQ(lines.size(), 7U);  // no verify after the stop
  // The 30 characters end just before the address, which depends on how far the ticks let the job
  // get and is not part of what is tested.
  EXPECT_EQ(lines[2].substr(0, 30), "socket 1  program  STOPPED at ");
  EXPECT_EQ(lines[6], "result  STOPPED  passed: none  failed: none  stopped: 1 2 3 4");
  r.expect_card_safe();
  EXPECT_FALSE(r.host.break_vector);  // the job's handler is gone again
  const auto ops = r.recorded();
  // The step that was cut short is still recorded, with its sockets marked as stopped; the verify
  // that never began leaves no entry.
  ASSERT_EQ(ops.size(), 1U);
  EXPECT_EQ(ops[0].sockets[0].result, record::SocketResult::stopped);
}

TEST(GangJob, ARecipeWhoseFileChangedIsRefusedBeforeTheCardIsTouched) {
  JobRig r;
  r.image("img.bin", 128 * 1024);
  std::string error;
  JobRequest job;
  job.device = "GENERAL:27010/C010";
  job.file = r.path("img.bin");
  job.steps = {{StepKind::auto_run, ""}};
  // The recipe takes down the hash of the file as it is at this moment. The order matters: recipe
  // first, then the file replaced, so that the hash no longer fits.
  const auto text = recipe_text(job, "img.bin", error);
  ASSERT_TRUE(text) << error;
  r.write_file("job.toml", *text);
  // Seed 8 in place of 7, with the same name and size, so only the hash can tell the two files
  // apart.
  r.image("img.bin", 128 * 1024, 8);  // another file under the same name
  // Forgets whatever the bus has seen so far. The empty list after the run then speaks for the job
  // alone; the other tests of refused jobs clear it for the same reason.
  r.bus.clear();
  EXPECT_EQ(r.run({"--recipe=" + r.path("job.toml")}), status_bad_request);
  EXPECT_NE(r.err.str().find("has changed: its SHA-256 is "), std::string::npos) << r.err.str();
  EXPECT_TRUE(r.bus.accesses().empty());
  EXPECT_EQ(r.out.str(), "");
  EXPECT_FALSE(std::filesystem::exists(r.host.record_path));  // the record untouched
}

TEST(GangJob, AClosedOutputStopsTheJobAtTheNextAddressWithTheCardReset) {
  // Standard output's reader gone in the middle of a programming step (the
  // watch says so once the sockets are powered for writing), or found by a
  // failed write after a step: status 1, one line, the step recorded as
  // stopped, the card reset.
  struct ClosedOnceWriting final : host::OutputWatch {
    explicit ClosedOnceWriting(sim::SimCard& card) : sim(card) {}
    bool closed() override { return gone = gone || sim.vpp_applied(0); }
    sim::SimCard& sim;
    bool gone = false;
  };
  JobRig r;
  r.image("img.bin", 128 * 1024);
  // Holds a reference to the rig's card, so it is made after the rig. The job gets only a pointer
  // to it, through the fourth member of the output argument, which JobRig::run leaves out; that is
  // why this test calls run_gang_job itself.
  ClosedOnceWriting watch(r.sim);
  const ParsedRun parsed =
      parse_run_words({"--device=GENERAL:27010/C010", "--file=" + r.path("img.bin"), "program", "verify"});
  EXPECT_EQ(run_gang_job(r.host, parsed.request, {r.out, r.err, false, &watch}), status_failed);
  EXPECT_EQ(r.err.str(),
            "kordex run: standard output was closed: the job stopped there, with the card reset\n");
  const std::vector<std::string> lines = r.lines();
  ASSERT_EQ(lines.size(), 7U) << r.out.str();  // no verify after the stop
  EXPECT_EQ(lines[2].substr(0, 30), "socket 1  program  STOPPED at ");
  EXPECT_EQ(lines[6], "result  STOPPED  passed: none  failed: none  stopped: 1 2 3 4");
  r.expect_card_safe();
  EXPECT_EQ(r.host.output_watch, nullptr);  // the job's watch is gone again
  // Not const, since the second half of the test puts the other rig's operations in it.
  auto ops = r.recorded();
  ASSERT_EQ(ops.size(), 1U);
  for (const record::SocketEntry& socket : ops[0].sockets)
    EXPECT_EQ(socket.result, record::SocketResult::stopped);
  // Not a cell beyond the stop was programmed.
  const auto chip = r.chip(0);
  EXPECT_EQ(chip.back(), 0xFF);

  // A write that fails after the first step: the second never runs.
  JobRig w;
  w.image("img.bin", 128 * 1024);
  std::ostringstream gone;
  // A stream with badbit set drops everything written to it and stays failed, as a closed output
  // would look to the job. No watch is passed this time, so the state of the stream is the only
  // sign there is.
  gone.setstate(std::ios::badbit);
  const ParsedRun two = parse_run_words({"--device=GENERAL:27010/C010", "--file=" + w.path("img.bin"),
                                         "blank", "program", "--json=" + w.path("out.json")});
  EXPECT_EQ(run_gang_job(w.host, two.request, {gone, w.err, false}), status_failed);
  EXPECT_EQ(w.err.str(),
            "kordex run: standard output was closed: the job stopped there, with the card reset\n");
  ops = w.recorded();
  ASSERT_EQ(ops.size(), 1U);
  // The blank check had finished by the time the failed write was noticed, so it is recorded under
  // its own name. Program leaves no entry, and the cells counted below are all still FF.
  EXPECT_EQ(ops[0].operation, "blank");
  for (int s = 0; s < 4; ++s) {
    const auto cells = w.chip(s);
    EXPECT_EQ(std::count(cells.begin(), cells.end(), 0xFF), 128 * 1024) << s;
  }
  // The JSON document has its own file and is written in full even though standard output is gone;
  // it is where the reason for the stop can be read by a program.
  const nlohmann::json doc = nlohmann::json::parse(*w.read_file("out.json"));
  EXPECT_EQ(doc["status"], status_failed);
  EXPECT_EQ(doc["gangs"][0]["stopped_by_closed_output"], true);
  w.expect_card_safe();
}

TEST(GangJob, AJobThatCannotBeRecordedIsNotRun) {
  JobRig r;
  r.image("img.bin", 128 * 1024);
  // A plain file named "state" means the directory of that name cannot be made, so the record
  // cannot be opened. The status is the same one used for a card that cannot be used.
  r.write_file("state", "a file where the record's directory should be");
  r.bus.clear();
  EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("img.bin"), "program"}),
            status_card_unusable);
  EXPECT_NE(r.err.str().find("production record"), std::string::npos) << r.err.str();
  EXPECT_TRUE(r.bus.accesses().empty());
  // Unless the line says so.
  EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("img.bin"), "--no-record", "program"}),
            status_passed);
}

TEST(GangJob, ARecordThatCouldNotTakeTheJobRefusesItBeforeTheCard) {
  // A record that opens but could not take an append: the job is not run,
  // status 3 and one line naming the record and why; the chips untouched.
  const auto refused_before_the_card = [](JobRig& r, const char* why, const char* name) {
    r.image("img.bin", 128 * 1024);
    r.bus.clear();
    EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("img.bin"), "program"}),
              status_card_unusable)
        << name;
    const std::string said = r.err.str();
    EXPECT_NE(said.find("kordex run: production record " + r.host.record_path.string() + ": " + why),
              std::string::npos)
        << name << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << name << ": " << said;
    EXPECT_TRUE(r.bus.accesses().empty()) << name;
  };
  // A record of many operations, whose last page is then damaged.
  {
    JobRig r;
    std::string error;
    {
      // Kept in a block of its own so that the record is closed before its bytes are overwritten
      // from outside.
      auto record = record::ProductionRecord::open(r.host.record_path, error);
      ASSERT_TRUE(record) << error;
      record::OperationEntry entry;
      entry.operation = "blank";
      entry.source = "run";
      entry.device = "GENERAL:27010/C010";
      entry.algorithm = "QUICK";
      entry.mode = "normal";
      entry.zone = "000000-01FFFF@000000";
      for (auto& socket : entry.sockets) socket.in_use = true;
      // Enough entries to make the database grow over several pages, which the size check after
      // the block confirms. The lot changes each time so that the entries differ.
      for (int i = 0; i < 300; ++i) {
        entry.lot = "lot " + std::to_string(i);
        ASSERT_TRUE(record->append(entry, error)) << error;
      }
    }
    const auto size = std::filesystem::file_size(r.host.record_path);
    // More than 12288 bytes, so the last 4096 lie well clear of the first page. SQLite keeps its
    // header there, and with that intact the record still opens and the damage has to be found by
    // looking further.
    ASSERT_GT(size, 3 * 4096U);
    // Opened for reading and writing together, because opening for writing alone would cut the
    // file to nothing. It is closed before the job runs so that the bytes have left the stream's
    // buffer.
    std::fstream file(r.host.record_path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size - 4096));
    file << std::string(4096, '\x5A');
    file.close();
    refused_before_the_card(r, "is damaged: ", "damaged pages");
  }
  // Read-only to an ordinary user (root writes anything): in a child that
  // has given root up, each check an exit status of its own.
  {
    JobRig r;
    std::string error;
    // Creates the record and does not keep the handle, so nothing in this process holds it open
    // when the modes change and the child is forked.
    ASSERT_TRUE(record::ProductionRecord::open(r.host.record_path, error)) << error;
    r.image("img.bin", 128 * 1024);
    // The record's directory open to all, so that its journal could be
    // made: only the record itself is not the user's to write.
    ASSERT_EQ(chmod(r.dir().c_str(), 0755), 0);
    ASSERT_EQ(chmod((r.dir() / "state").c_str(), 0777), 0);
    ASSERT_EQ(chmod(r.host.record_path.c_str(), 0444), 0);
    // Giving up root cannot be undone, so it is done in a child and the test process keeps its
    // rights for the cases that follow.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // The group goes first, since a process that has already left user 0 may no longer change
      // its group. When the tests are not run as root nothing needs to change. The exit statuses:
      // 10 root could not be given up, 11 wrong status from the job, 12 wrong message, 13 the card
      // was touched, 0 all as expected.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
      r.bus.clear();
      const int status = r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("img.bin"), "program"});
      if (status != status_card_unusable) _exit(11);
      if (r.err.str().find("is read-only: the operations could not be recorded") == std::string::npos) {
        // Failures noted by the test framework in the child do not reach the parent, so the
        // message is printed here and the result travels in the exit status.
        std::fputs(r.err.str().c_str(), stderr);
        _exit(12);
      }
      // _exit and not exit or return: the child has copies of the parent's objects, and running
      // their destructors or the framework's exit handlers would act on things the parent is still
      // using.
      _exit(r.bus.accesses().empty() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tells a child killed by a signal from one that ended by itself; only the second has an exit
    // status to read.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed (see the test)";
  }
  // A disk with too little room, where this machine lets a small tmpfs be
  // mounted.
  {
    JobRig r;
    const std::filesystem::path small = r.dir() / "small";
    std::filesystem::create_directory(small);
    // Mounting needs rights that many machines do not give. When it is refused, the case is passed
    // over without a failure.
    if (mount("kordex-test", small.c_str(), "tmpfs", 0, "size=512k") == 0) {
      r.host.record_path = small / "record.sqlite";
      // Leaves about 212 KB of the 512 KB free. The stream is a temporary, closed at the end of
      // the statement, so the space is taken before the job looks for it.
      std::ofstream(small / "filler", std::ios::binary) << std::string(300 * 1024, '\0');
      refused_before_the_card(r, "has no room to grow: ", "nearly full disk");
      // Unmounted before the rig goes, because a directory that is still a mount point cannot be
      // removed.
      umount(small.c_str());
    }
  }
}

TEST(GangJob, ARecipeRunsItsJob) {
  JobRig r;
  const auto bytes = r.image("img.bin", 128 * 1024);
  // Written by hand, its hash in capitals.
  std::string sha = *host::sha256_of_file(r.dir() / "img.bin");
  // The lambda takes unsigned char because toupper is undefined for negative values, which a plain
  // char may have. The run must pass, so the hash is compared without regard to case.
  std::transform(sha.begin(), sha.end(), sha.begin(), [](unsigned char c) { return std::toupper(c); });
  r.write_file("job.toml",
               "# the line's job\ndevice = \"GENERAL:27010/C010\"\nfile = \"img.bin\"\n"
               "steps = [\"program\"]\nsha256 = \"" +
                   sha + "\"\n");
  EXPECT_EQ(r.run({"--recipe=" + r.path("job.toml")}), status_passed) << r.err.str();
  EXPECT_EQ(r.chip(1), bytes);

  // Steps on the command line replace the recipe's; its job's options are
  // not taken beside it.
  r.out.str("");
  // Passes because the chips still hold what the first run programmed into them.
  EXPECT_EQ(r.run({"--recipe=" + r.path("job.toml"), "verify"}), status_passed) << r.err.str();
  // out was emptied before this run, so index 2 is the first socket line of the verify and not
  // that of the earlier program step.
  EXPECT_EQ(r.lines().at(2), "socket 1  verify   passed");
  r.bus.clear();
  EXPECT_EQ(r.run({"--recipe=" + r.path("job.toml"), "--mode=split2"}), status_bad_request);
  EXPECT_NE(r.err.str().find("are not taken with --recipe"), std::string::npos) << r.err.str();
  EXPECT_TRUE(r.bus.accesses().empty());
}

TEST(GangJob, BadJobsAreRefusedWithOneLine) {
  struct Case {
    std::vector<std::string> words;
    const char* says;
  };
  // The last two cases fail at different ends. Zone 0-40000 reaches past the 01FFFF where this
  // job's buffer range ends. Zone 0-FF@20000 asks for only 256 bytes, but its first would go to
  // device address 020000, one past the last cell.
  const Case cases[] = {
      {{"--device=GENERAL:27010/C010", "erase"}, "erase is for the flash devices"},
      {{"--device=NOBODY:27C1", "auto"}, "no device NOBODY:27C1"},
      {{"--device=GENERAL:27010/C010", "--algorithm=TURBO", "auto"}, "no algorithm TURBO"},
      {{"--device=GENERAL:27010/C010", "--file=/nonexistent/x.bin", "auto"}, "not a file that can be read"},
      {{"--device=GENERAL:27010/C010", "--zone=0-40000", "auto"}, "lies outside"},
      {{"--device=GENERAL:27010/C010", "--zone=0-FF@20000", "auto"}, "device addresses up to 01FFFF"},
  };
  for (const Case& c : cases) {
    JobRig r;
    r.bus.clear();
    EXPECT_EQ(r.run(c.words), status_bad_request) << c.says;
    EXPECT_NE(r.err.str().find(c.says), std::string::npos) << r.err.str();
    EXPECT_TRUE(r.bus.accesses().empty()) << c.says;
  }
}

TEST(GangJob, StepsThatNeedDataAreRefusedWithoutAByteOfItAndTheChipsStayBlank) {
  // Nothing loaded is nobody's data: programming the buffer's 00 bytes would
  // cost four one-time-programmable chips.
  struct Case {
    const char* name;
    const char* file;  // written with `text` unless null
    const char* text;
    const char* step;
    const char* says;
  };
  // In both formats a file can be well formed and still carry nothing: a lone end record in Intel
  // HEX, a header and an end record in Motorola S. The last case shows that even blank, which
  // needs no data, is refused when a file is named and nothing loads from it.
  const Case cases[] = {
      {"no file, program", nullptr, "", "program",
       "program needs the data for the chips: give --file=FILE or --recipe=FILE"},
      {"no file, verify", nullptr, "", "verify", "verify needs the data for the chips"},
      {"no file, auto", nullptr, "", "auto", "auto needs the data for the chips"},
      {"empty binary", "empty.bin", "", "program", "empty.bin: no byte of it loads as binary (it is empty)"},
      {"text named .hex", "notes.hex", "this is not a HEX file\nnor is this\n", "auto",
       "notes.hex: no byte of it loads as Intel HEX (no data record in it)"},
      {"end record only", "end.hex", ":00000001FF\n", "program",
       "end.hex: no byte of it loads as Intel HEX (no data record in it)"},
      {"S file of no data", "none.s19", "S0030000FC\nS9030000FC\n", "program",
       "none.s19: no byte of it loads as Motorola S (no data record in it)"},
      {"empty binary, blank only", "empty.bin", "", "blank", "empty.bin: no byte of it loads as binary"},
  };
  for (const Case& c : cases) {
    JobRig r;
    std::vector<std::string> words = {"--device=GENERAL:27010/C010", c.step};
    // A null file leaves --file out altogether, which is a different refusal from a file that is
    // there but loads nothing.
    if (c.file != nullptr) {
      r.write_file(c.file, c.text);
      words.push_back("--file=" + r.path(c.file));
    }
    r.bus.clear();
    EXPECT_EQ(r.run(words), status_bad_request) << c.name;
    const std::string said = r.err.str();
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
    EXPECT_EQ(r.out.str(), "") << c.name;
    EXPECT_TRUE(r.bus.accesses().empty()) << c.name;
    for (int s = 0; s < 4; ++s) {
      const auto cells = r.chip(s);
      // 131072 cells of FF: not one was programmed in any socket.
      EXPECT_EQ(std::count(cells.begin(), cells.end(), 0xFF), static_cast<std::ptrdiff_t>(cells.size()))
          << c.name << ", socket " << s + 1;
    }
    // Refused before the record is opened, so a bad command line does not even create it.
    EXPECT_FALSE(std::filesystem::exists(r.host.record_path)) << c.name;
  }
  // The steps that need no data run without a file.
  JobRig r;
  EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "blank"}), status_passed) << r.err.str();

  // A recipe whose file loads nothing, the same.
  JobRig w;
  w.write_file("end.hex", ":00000001FF\n");
  JobRequest job;
  job.device = "GENERAL:27010/C010";
  job.file = w.path("end.hex");
  job.steps = {{StepKind::program, ""}};
  std::string error;
  // Making the recipe succeeds although the file loads nothing; it is the run that must refuse it.
  const auto text = recipe_text(job, "end.hex", error);
  ASSERT_TRUE(text) << error;
  w.write_file("job.toml", *text);
  w.bus.clear();
  EXPECT_EQ(w.run({"--recipe=" + w.path("job.toml")}), status_bad_request);
  EXPECT_NE(w.err.str().find("end.hex: no byte of it loads as Intel HEX"), std::string::npos) << w.err.str();
  EXPECT_TRUE(w.bus.accesses().empty());
}

TEST(GangJob, AFileLargerThanTheJobIsRefused) {
  // Bytes no socket takes would never be programmed. 128 KB devices; the
  // buffer holds 512 KB.
  struct Case {
    const char* name;
    std::vector<std::string> words;  // beside the device and program
    const char* file;
    std::string text;
    const char* says;  // empty: the job runs
  };
  // What counts is where the last byte lands, not the size alone. 131073 bytes from 0 end at
  // 020000, one past the device, and so do 131072 bytes behind an offset of 1. In the HEX case the
  // 04 record sets the upper address to 0002, so its single data byte lies at 020000. Split 2 and
  // Divide 2 take two devices' worth, 40000 hex bytes. A zone narrows what is programmed, not what
  // may be loaded.
  const Case cases[] = {
      {"a byte more than the device",
       {},
       "big.bin",
       std::string(0x20001, '\x5A'),
       "big.bin: 131073 bytes at 000000, more than the job takes: GENERAL:27010/C010 in mode normal takes "
       "buffer addresses up to 01FFFF (131072 bytes)"},
      {"the device exactly, behind no offset", {}, "exact.bin", std::string(0x20000, '\x5A'), ""},
      {"the device exactly, behind an offset",
       {"--offset=1"},
       "exact.bin",
       std::string(0x20000, '\x5A'),
       "exact.bin: 131072 bytes at 000001, more than the job takes"},
      {"HEX data beyond the device",
       {},
       "far.hex",
       ":020000040002F8\n:0100000001FE\n:00000001FF\n",
       "far.hex: data up to 020000, more than the job takes"},
      {"twice the device in Split 2", {"--mode=split2"}, "twice.bin", std::string(0x40000, '\x5A'), ""},
      {"twice the device in Divide 2", {"--mode=divide2"}, "twice.bin", std::string(0x40000, '\x5A'), ""},
      {"a zone takes part of a file that fits the device",
       {"--zone=0-FFF"},
       "exact.bin",
       std::string(0x20000, '\x5A'),
       ""},
  };
  for (const Case& c : cases) {
    JobRig r;
    r.write_file(c.file, c.text);
    std::vector<std::string> words = {"--device=GENERAL:27010/C010", "--file=" + r.path(c.file), "program"};
    // The extra options come after the step, so this also relies on the parser taking options and
    // steps in any order.
    words.insert(words.end(), c.words.begin(), c.words.end());
    r.bus.clear();
    const int status = r.run(words);
    if (*c.says == '\0') {
      EXPECT_EQ(status, status_passed) << c.name << ": " << r.err.str();
      continue;
    }
    EXPECT_EQ(status, status_bad_request) << c.name;
    EXPECT_NE(r.err.str().find(c.says), std::string::npos) << c.name << ": " << r.err.str();
    EXPECT_TRUE(r.bus.accesses().empty()) << c.name;
  }
}

TEST(GangJob, TheReportSaysWhatWasLoadedAndWhereTheFillByteGoes) {
  // A file that covers less of the zone than the sockets take leaves the
  // rest to the fill byte, and the report says where. 128 KB devices.
  struct Case {
    const char* name;
    std::vector<std::string> words;  // beside the device, the file and program
    const char* file;
    std::string text;
    // The loaded line, and the JSON document's file.
    const char* format;
    std::uint64_t bytes;
    const char* range;
    const char* fill;
    const char* warning;  // empty when the file covers the zone
    int socket;           // a socket (1 to 4)
    std::uint32_t cell;   // a cell of its chip
    std::uint8_t holds;   // and what it holds: the fill byte where the file left the zone
  };
  // Two records of four bytes with twelve unloaded addresses between them, 000014 to 00001F. The
  // report gives 8 bytes loaded but the range 000010-000023, so the range spans the gap and the
  // byte count does not.
  const std::string hex_with_gap =
      ":0400100001020304E2\n"  // 000010-000013
      ":0400200005060708C2\n"  // 000020-000023
      ":00000001FF\n";
  // Offsets and zones are hexadecimal: --offset=100 puts 256 bytes at 000100, which leaves 131072
  // - 256 = 130816 uncovered. The cell looked at is picked to lie in such a place. With the zone
  // from 10, cell 4 is buffer address 14, in the gap. In Split 2 the first socket holds the even
  // bytes, so its cell 10000 is buffer address 20000, the first one past the file.
  const Case cases[] = {
      {"short binary at an offset",
       {"--offset=100"},
       "short.bin",
       std::string(0x100, '\x5A'),
       "bin",
       256,
       "000100-0001FF",
       "00",
       "warning: the file does not cover 000000-0000FF, 000200-01FFFF of the zone (130816 bytes): they hold "
       "the fill byte 00",
       1,
       0,
       0x00},
      {"short binary filled with FF",
       {"--offset=100", "--fill=ff"},
       "short.bin",
       std::string(0x100, '\x5A'),
       "bin",
       256,
       "000100-0001FF",
       "ff",
       "warning: the file does not cover 000000-0000FF, 000200-01FFFF of the zone (130816 bytes): they hold "
       "the fill byte FF",
       1,
       0,
       0xFF},
      {"HEX with a gap, kept",
       {"--fill=keep", "--zone=10-23"},
       "gap.hex",
       hex_with_gap,
       "intel",
       8,
       "000010-000023",
       "keep",
       "warning: the file does not cover 000014-00001F of the zone (12 bytes): they keep the new buffer's 00 "
       "(--fill=keep)",
       1,
       4,
       0x00},
      {"HEX covering its zone",
       {"--zone=10-13"},
       "gap.hex",
       hex_with_gap,
       "intel",
       8,
       "000010-000023",
       "00",
       "",
       1,
       0,
       0x01},
      // Split 2: two sockets take the even and the odd bytes of a zone twice
      // the device.
      {"split 2",
       {"--mode=split2", "--fill=ff"},
       "short.bin",
       std::string(0x20000, '\x11'),
       "bin",
       0x20000,
       "000000-01FFFF",
       "ff",
       "warning: the file does not cover 020000-03FFFF of the zone (131072 bytes): they hold the fill byte "
       "FF",
       1,
       0x10000,
       0xFF},
      // Divide 2: sockets 2 and 4 take the zone one device higher in the
      // buffer, which this file does not reach.
      {"divide 2",
       {"--mode=divide2", "--fill=ff"},
       "short.bin",
       std::string(0x20000, '\x11'),
       "bin",
       0x20000,
       "000000-01FFFF",
       "ff",
       "warning: the file does not cover 020000-03FFFF of the zone (131072 bytes): they hold the fill byte "
       "FF",
       2,
       0,
       0xFF},
  };
  for (const Case& c : cases) {
    JobRig r;
    r.write_file(c.file, c.text);
    std::vector<std::string> words = {"--device=GENERAL:27010/C010", "--file=" + r.path(c.file),
                                      "--json=" + r.path("out.json"), "program"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(r.run(words), status_passed) << c.name << ": " << r.err.str();
    const std::string sha = *host::sha256_of_file(r.dir() / c.file);
    const std::vector<std::string> lines = r.lines();
    ASSERT_GE(lines.size(), 3U) << c.name;
    EXPECT_EQ(lines[1], std::string("loaded  ") + c.format + "  " + std::to_string(c.bytes) + " bytes  " +
                            c.range + "  sha256 " + sha)
        << c.name;
    if (*c.warning != '\0') {
      EXPECT_EQ(lines[2], c.warning) << c.name;
    } else {
      // With the file covering the zone there is no warning line, and the first socket line takes
      // its place. rfind with position 0 tests only the beginning of the line.
      EXPECT_EQ(lines[2].rfind("socket 1 ", 0), 0U) << c.name << ": " << lines[2];
    }
    EXPECT_EQ(r.chip(c.socket - 1)[c.cell], c.holds) << c.name;
    const nlohmann::json file = nlohmann::json::parse(*r.read_file("out.json"))["file"];
    EXPECT_EQ(file["sha256"], sha) << c.name;
    EXPECT_EQ(file["format"], c.format) << c.name;
    EXPECT_EQ(file["bytes"], c.bytes) << c.name;
    EXPECT_EQ(file["range"], c.range) << c.name;
    EXPECT_EQ(file["fill"], c.fill) << c.name;
    // The document lists uncovered ranges exactly when the report has a warning, and the loop
    // below looks for each of them in the warning's text, so the two cannot name different places.
    EXPECT_EQ(file["not_covered"].empty(), *c.warning == '\0') << c.name;
    for (const auto& range : file["not_covered"])
      EXPECT_NE(std::string(c.warning).find(range.get<std::string>()), std::string::npos) << c.name;
  }
}

TEST(GangJob, ReadPutsEachSocketInItsOwnFileAndKeepsTheBuffer) {
  JobRig r;
  const auto bytes = r.image("img.bin", 128 * 1024);
  std::vector<std::vector<std::uint8_t>> chips;
  for (int s = 0; s < 4; ++s) {
    // Seeds 100 to 103 give each chip contents of its own, different from the image made with seed
    // 7, so a file written for the wrong socket would be noticed.
    std::mt19937 random(100 + static_cast<unsigned>(s));
    // A view of the chip's own cells and not a copy: the loop below writes into the simulated
    // chip, and r.chip(s) then takes the copy to compare with.
    auto cells = r.sim.chip(s)->contents();
    for (auto& c : cells) c = static_cast<std::uint8_t>(random());
    chips.push_back(r.chip(s));
  }
  // Both places where {socket} stands in the name are replaced, counting from 1: chip1-1.bin to
  // chip4-4.bin. The job as a whole fails because the verify compares these random chips with the
  // image.
  EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("img.bin"),
                   "read=" + r.path("chip{socket}-{socket}.bin"), "verify"}),
            status_failed);
  for (int s = 0; s < 4; ++s) {
    const std::string name = "chip" + std::to_string(s + 1) + "-" + std::to_string(s + 1) + ".bin";
    EXPECT_EQ(r.read_file(name), std::string(chips[static_cast<std::size_t>(s)].begin(),
                                             chips[static_cast<std::size_t>(s)].end()))
        << name;
  }
  // The verify after it compares with the file, not with the last chip read.
  const std::vector<std::string> lines = r.lines();
  ASSERT_GE(lines.size(), 7U);
  const auto at = lines[6].find("expected ");
  ASSERT_NE(at, std::string::npos) << lines[6];
  char expected[3] = {};
  std::snprintf(expected, sizeof expected, "%02X", bytes[0]);
  EXPECT_EQ(lines[6].substr(at + 9, 2), expected) << lines[6];
}

TEST(GangJob, TheStartKeyRunsOneGangAPressUntilASignalEndsTheSession) {
  // Gangs that pass light the pass lamp; a gang with a stuck bit in socket
  // 3 leaves it off and names the chip to discard.
  struct Case {
    bool stuck;
    int status;
    bool lamp;
    const char* socket_3;
    const char* gangs;
  };
  const Case cases[] = {
      {false, status_passed, true, "####  SOCKET 3   PASS  ####", "gangs  2  passed 2  failed 0"},
      {true, status_failed, false, "####  SOCKET 3   FAIL -- DISCARD THE CHIP  ####",
       "gangs  2  passed 0  failed 2"},
  };
  for (const Case& c : cases) {
    JobRig r;
    r.image("img.bin", 128 * 1024);
    // The fault shows only where the file has this bit clear. The byte at 10 comes from the seeded
    // image, so another seed could hide the fault and let the gang pass.
    if (c.stuck) r.sim.faults(2).stuck_bits.push_back({{0x10, 0x10}, 0x01});
    int presses = 0;
    int idle_ticks = 0;
    // Starts as the opposite of what is expected, so the check at the end fails if the second
    // press never comes.
    bool lamp_at_second_press = !c.lamp;
    r.ticks.set_tick_handler([&] {
      // Plays the operator. Ticks count only while the first socket is unpowered, and every
      // twentieth one acts: the first two times it presses the key, after that it sends SIGINT.
      // Keeping still while a gang runs makes the signal arrive while the job waits for the key,
      // not in the middle of a step.
      if (r.sim.powered(0) || ++idle_ticks < 20) return;
      idle_ticks = 0;
      // Read before the second press, when the lamp still shows the result of the first gang; the
      // next gang may change it.
      if (presses == 1) lamp_at_second_press = r.sim.pass_lamp();
      if (presses++ < 2) {
        r.sim.press_start_key();
      } else {
        r.signals.raise(SIGINT);
      }
    });
    // The status is that of the gangs, not 128 + SIGINT: a signal during the wait for the key is
    // the normal way to end the session.
    EXPECT_EQ(
        r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("img.bin"), "--each-start", "program"}),
        c.status);
    const std::string text = r.out.str();
    // The job had finished two gangs and was asking for a third when the signal came.
    EXPECT_NE(text.find("waiting for the start key (gang 3)"), std::string::npos) << text;
    EXPECT_NE(text.find(c.socket_3), std::string::npos) << text;
    EXPECT_NE(text.find("####  SOCKET 4   PASS  ####"), std::string::npos) << text;
    EXPECT_NE(text.find(c.gangs), std::string::npos) << text;
    EXPECT_EQ(lamp_at_second_press, c.lamp) << c.stuck;
    r.expect_card_safe();
  }
}

TEST(GangJob, AMissingOrWrongFlashChipIsRefusedByItsIdentityWhileTheOthersGoOn) {
  JobRig r;
  const catalogue::DeviceEntry& flash = r.catalogue.device(1, 7);  // AMD/MMI 28F010
  for (int s = 0; s < 4; ++s) {
    // Replaces the chips the rig put in with flash devices, which unlike the default ones can be
    // erased and tell their identity.
    r.sim.insert(s, &flash);
    r.sim.chip(s)->set_identifier(0x0123);
  }
  // An empty socket reads FFFF and a silent chip 0000, and the job must tell the two apart in its
  // message.
  r.sim.insert(1, nullptr);               // no chip in socket 2
  r.sim.chip(2)->set_identifier(0x0000);  // a chip in socket 3 that does not answer
  const auto bytes = r.image("img.bin", 128 * 1024);
  EXPECT_EQ(r.run({"--device=AMD/MMI:28F010", "--file=" + r.path("img.bin"), "erase", "program"}),
            status_failed);
  const std::vector<std::string> lines = r.lines();
  ASSERT_EQ(lines.size(), 11U) << r.out.str();
  EXPECT_EQ(lines[3], "socket 2  erase    REJECTED  identity FFFF: no chip (a floating bus)");
  EXPECT_EQ(lines[4], "socket 3  erase    REJECTED  identity 0000: no answer from the chip");
  EXPECT_EQ(lines[7], "socket 2  program  REJECTED  identity FFFF: no chip (a floating bus)");
  for (const int s : {0, 3}) EXPECT_EQ(r.chip(s), bytes) << s;
  r.expect_card_safe();

  // A recipe's id: a chip of another maker's codes is refused.
  JobRig w;
  for (int s = 0; s < 4; ++s) {
    w.sim.insert(s, &flash);
    // The fourth chip answers with another identity. The first job named no id and took 0123 as it
    // was; here the recipe asks for 0123, so 4567 is turned away while the others are erased.
    w.sim.chip(s)->set_identifier(s == 3 ? 0x4567 : 0x0123);
  }
  w.image("img.bin", 128 * 1024);
  w.write_file("job.toml",
               "device = \"AMD/MMI:28F010\"\nfile = \"img.bin\"\nid = \"0123\"\n"
               "steps = [\"erase\"]\nsha256 = \"" +
                   *host::sha256_of_file(w.dir() / "img.bin") + "\"\n");
  EXPECT_EQ(w.run({"--recipe=" + w.path("job.toml")}), status_failed) << w.err.str();
  EXPECT_EQ(w.lines()[5], "socket 4  erase    REJECTED  identity 4567: not the job's 0123");
  EXPECT_EQ(w.lines()[2], "socket 1  erase    passed");
}

TEST(GangJob, JsonHoldsTheSameAndSurvivesANameThatIsNotUtf8) {
  JobRig r;
  // The bytes FF and FE never occur in UTF-8, yet are allowed in a Linux file name. The JSON
  // library's default is to throw on such text when it writes a document, so the job must deal
  // with the name first; parsing the result below shows that it did.
  auto bytes = r.image("\xff\xfe.bin", 128 * 1024);
  // With 00 in the file, the stuck bit 7 is sure to show: the cell reads 80. The file is written
  // again so that it agrees.
  bytes[0x10] = 0x00;
  r.write_file("\xff\xfe.bin", std::string(bytes.begin(), bytes.end()));
  r.sim.faults(1).stuck_bits.push_back({{0x10, 0x10}, 0x80});
  EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("\xff\xfe.bin"), "--lot=A1",
                   "--json=" + r.path("out.json"), "program"}),
            status_failed);
  const nlohmann::json doc = nlohmann::json::parse(*r.read_file("out.json"));
  EXPECT_EQ(doc["status"], 1);
  EXPECT_EQ(doc["lot"], "A1");
  EXPECT_EQ(doc["file"]["sha256"].get<std::string>().size(), 64U);
  // Arrays in the document count from 0, so index 1 is the second socket, the one with the fault.
  const auto& sockets = doc["gangs"][0]["steps"][0]["sockets"];
  EXPECT_EQ(sockets[0]["result"], "passed");
  EXPECT_EQ(sockets[1]["result"], "rejected");
  EXPECT_EQ(sockets[1]["address"], "000010");
  EXPECT_EQ(doc["gangs"][0]["passed"], false);

  // Results that cannot be written are a failure of their own, found before
  // the card is touched: a directory that is not there, a FIFO nobody reads
  // (which must not block the job).
  ASSERT_EQ(mkfifo(r.path("fifo").c_str(), 0600), 0);
  for (const std::string& results : {r.path("no/such/dir/out.json"), r.path("fifo")}) {
    // Emptied for each path, so that after the loop err holds only what was said about the FIFO,
    // which the last check relies on.
    r.err.str("");
    r.bus.clear();
    // An ordinary open of a FIFO for writing waits until somebody reads it, so a job that opened
    // its results that way would hang here and never reach the check.
    EXPECT_EQ(r.run({"--device=GENERAL:27010/C010", "--file=" + r.path("\xff\xfe.bin"), "--json=" + results,
                     "program"}),
              status_card_unusable);
    EXPECT_NE(r.err.str().find("the results cannot be written to " + results + ": "), std::string::npos)
        << r.err.str();
    EXPECT_TRUE(r.bus.accesses().empty()) << results;
  }
  EXPECT_NE(r.err.str().find("a FIFO that nobody reads"), std::string::npos) << r.err.str();
}

}  // namespace
}  // namespace kordex::run
