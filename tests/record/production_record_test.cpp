// The production record's file: what goes in comes back exactly, values stay
// data, the connection runs with WAL, FULL sync and a busy timeout, a second
// writer waits, a killed writer leaves whole operations only, and a place
// that cannot hold a record gets one line naming it.
#include "record/production_record.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "record/record_parts.h"

namespace kordex::record {
namespace {

using namespace testing;

constexpr const char* digest_a = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* digest_b = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

ProductionRecord open_record(const fs::path& path) {
  std::string error;
  auto record = ProductionRecord::open(path, error);
  if (!record) throw std::runtime_error(error);
  return std::move(*record);
}

std::vector<OperationEntry> read_all(ProductionRecord& record) {
  std::string error;
  auto all = record.operations(std::nullopt, error);
  EXPECT_TRUE(all.has_value()) << error;
  return all ? *all : std::vector<OperationEntry>{};
}

TEST(ProductionRecord, EveryFieldComesBackAsAppended) {
  TempDir dir;
  const fs::path path = dir.path / "line" / "record.sqlite";  // its directory is made too
  std::vector<OperationEntry> entries;

  // Every field given, every result, the extremes of each number.
  OperationEntry full = operation("2026-12-23T22:05:01Z", "program", "ATMEL AT27C256",
                                  {passed(PulseCounts{32760, 5, 2, 1}), failed_at(0xFFFFFFFF, 0x00, 0xFF),
                                   with(SocketResult::rejected), with(SocketResult::stopped)});
  full.source = "run";
  full.lot = "L-2026-117";
  full.operator_name = "Zoë Ünal";
  full.algorithm = "FAST";
  full.mode = "WORD";
  full.zone = "0-7FFF@0";
  full.file_name = "/srv/images/boot v2.hex";
  full.file_sha256 = digest_a;
  full.sockets[0].share_sha256 = digest_b;
  full.sockets[2].first_failing_address = 0;
  full.sockets[2].expected = 0x7F;  // a byte without the address, and the other way round
  full.sockets[3].first_failing_address = 0x1FF;
  full.sockets[3].pulses = PulseCounts{};  // counted, all zero: not the same as not counted
  entries.push_back(full);

  // Only what is always there; no socket in use.
  entries.push_back(operation("2026-12-24T00:00:00Z", "shuffle read", "", {}));

  // In use without any optional field; the largest count the record takes.
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  entries.push_back(operation("2026-12-24T00:00:01Z", "auto", "INTEL 27C040",
                              {unused(), passed(), passed(PulseCounts{largest, 0, 0, largest}), unused()}));

  ProductionRecord record = open_record(path);
  for (const OperationEntry& e : entries) {
    std::string error;
    ASSERT_TRUE(record.append(e, error)) << error;
  }
  EXPECT_EQ(read_all(record), entries);
  // What is not known is NULL in the file, for any other reader of it.
  RawDatabase raw(path);
  EXPECT_EQ(raw.answer("SELECT count(*) FROM operations WHERE lot IS NULL AND operator_name IS NULL AND "
                       "device IS NULL AND algorithm IS NULL AND mode IS NULL AND zone IS NULL AND "
                       "file_name IS NULL AND file_sha256 IS NULL"),
            "1");
  EXPECT_EQ(raw.answer("SELECT count(*) FROM socket_results WHERE in_use = 1 AND share_sha256 IS NULL AND "
                       "first_failing_address IS NULL AND expected IS NULL AND pulses_first_try IS NULL"),
            "1");  // socket 2 of the third entry
  // And from a new connection, read only.
  std::string error;
  auto reader = ProductionRecord::open_read_only(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(read_all(*reader), entries);
}

TEST(ProductionRecord, OfASocketNotInUseOnlyThatIsKept) {
  TempDir dir;
  ProductionRecord record = open_record(dir.path / "r.sqlite");
  SocketEntry idle = failed_at(0x10, 1, 2);
  idle.in_use = false;
  idle.share_sha256 = digest_a;
  idle.pulses = PulseCounts{1, 2, 3, 4};
  std::string error;
  ASSERT_TRUE(
      record.append(operation("2026-12-23T08:00:00Z", "verify", "D", {idle, passed(), idle, idle}), error))
      << error;
  const auto back = read_all(record);
  ASSERT_EQ(back.size(), 1U);
  EXPECT_EQ(back[0].sockets, (std::array<SocketEntry, 4>{unused(), passed(), unused(), unused()}));
  RawDatabase raw(dir.path / "r.sqlite");
  EXPECT_EQ(raw.answer("SELECT count(*) FROM socket_results WHERE in_use = 0 AND result IS NULL AND "
                       "first_failing_address IS NULL AND share_sha256 IS NULL AND pulses_more IS NULL"),
            "3");
}

TEST(ProductionRecord, TheTimeIsFilledInWhenNotGiven) {
  TempDir dir;
  ProductionRecord record = open_record(dir.path / "r.sqlite");
  auto now = [] {
    const std::time_t t = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts));
  };
  const std::string before = now();
  std::string error;
  ASSERT_TRUE(record.append(operation("", "blank", "D", {passed()}), error)) << error;
  const std::string after = now();
  const auto back = read_all(record);
  ASSERT_EQ(back.size(), 1U);
  EXPECT_GE(back[0].time_utc, before);
  EXPECT_LE(back[0].time_utc, after);
  EXPECT_EQ(back[0].time_utc.size(), before.size());
}

TEST(ProductionRecord, RefusesWhatIsNotInItsFormAndKeepsNothingOfIt) {
  TempDir dir;
  ProductionRecord record = open_record(dir.path / "r.sqlite");
  auto with_change = [](auto change) {
    OperationEntry e = operation("2026-12-23T08:00:00Z", "program", "D", {passed(), passed()});
    change(e);
    return e;
  };
  struct Case {
    OperationEntry entry;
    const char* because;
  };
  const std::vector<Case> cases = {
      {with_change([](OperationEntry& e) { e.time_utc = "2026-12-23 08:00:00"; }), "is not of the form"},
      {with_change([](OperationEntry& e) { e.time_utc = "2026-13-23T08:00:00Z"; }), "is not of the form"},
      {with_change([](OperationEntry& e) { e.time_utc = "2026-12-23T24:00:00Z"; }), "is not of the form"},
      {with_change([](OperationEntry& e) { e.time_utc = "2026-02-29T08:00:00Z"; }), "is not of the form"},
      {with_change([](OperationEntry& e) { e.operation = "Program"; }), "unknown operation \"Program\""},
      {with_change([](OperationEntry& e) { e.operation = ""; }), "unknown operation"},
      {with_change([](OperationEntry& e) { e.source = "cron"; }), "unknown source \"cron\""},
      {with_change([](OperationEntry& e) { e.file_sha256 = std::string(64, 'A'); }), "file's SHA-256"},
      {with_change([](OperationEntry& e) { e.file_sha256 = std::string(63, 'a'); }), "file's SHA-256"},
      {with_change([](OperationEntry& e) { e.sockets[1].share_sha256 = "abc"; }),
       "socket 2: the share's SHA-256"},
      {with_change([](OperationEntry& e) {
         e.sockets[3] = passed(PulseCounts{0, 0, std::uint64_t{1} << 63, 0});
       }),
       "socket 4: a pulse count beyond"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(record.append(c.entry, error)) << c.because;
    EXPECT_NE(error.find(c.because), std::string::npos) << error;
    EXPECT_NE(error.find((dir.path / "r.sqlite").string()), std::string::npos) << error;
  }
  EXPECT_TRUE(read_all(record).empty());
}

TEST(ProductionRecord, TheConnectionRunsWithWalFullSyncAndABusyTimeout) {
  TempDir dir;
  const fs::path path = dir.path / "r.sqlite";
  ProductionRecord record = open_record(path);
  const ConnectionSettings writing = record.connection_settings();
  EXPECT_EQ(writing.journal_mode, "wal");
  EXPECT_EQ(writing.synchronous, 2);  // FULL
  EXPECT_EQ(writing.busy_timeout_ms, 5000);
  // WAL is a mark of the file: every connection to it finds it.
  RawDatabase raw(path);
  EXPECT_EQ(raw.answer("PRAGMA journal_mode"), "wal");
  std::string error;
  auto reader = ProductionRecord::open_read_only(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->connection_settings().busy_timeout_ms, 5000);
  // What else marks the file.
  EXPECT_EQ(raw.answer("PRAGMA application_id"), std::to_string(application_id));
  EXPECT_EQ(raw.answer("PRAGMA user_version"), std::to_string(schema_version));
}

TEST(ProductionRecord, QuotesSemicolonsAndStatementsInValuesStayData) {
  TempDir dir;
  const fs::path path = dir.path / "r.sqlite";
  ProductionRecord record = open_record(path);
  const std::string nasty = "x'); DROP TABLE operations; -- \"quoted\"; '' ;";
  OperationEntry e =
      operation("2026-12-23T08:00:00Z", "read", nasty, {passed(), unused(), passed(), unused()});
  e.lot = nasty;
  e.operator_name = "O'Brien\"; DELETE FROM socket_results; --";
  e.algorithm = nasty;
  e.mode = nasty;
  e.zone = nasty;
  e.file_name = "'); DROP TABLE socket_results; --.bin";
  std::string error;
  ASSERT_TRUE(record.append(e, error)) << error;
  ASSERT_TRUE(record.append(e, error)) << error;
  // --since is a value too.
  auto since = record.operations(std::string("9999' OR '1'='1"), error);
  ASSERT_TRUE(since) << error;
  EXPECT_TRUE(since->empty());
  EXPECT_EQ(read_all(record), (std::vector<OperationEntry>{e, e}));
  RawDatabase raw(path);
  EXPECT_EQ(raw.answer("SELECT count(*) FROM sqlite_schema WHERE type = 'table'"), "2");
  EXPECT_EQ(raw.answer("SELECT count(*) FROM socket_results"), "8");
}

// A place that cannot hold a record, for appending or for reading: one line
// naming it and what is wrong.
TEST(ProductionRecord, APlaceThatCannotHoldARecordIsNamedInOneLine) {
  TempDir dir;
  const fs::path text_file = dir.path / "notes.txt";
  std::ofstream(text_file) << "lot 17: four chips, all good\n" << std::string(4096, 'x');
  const fs::path foreign = dir.path / "other.sqlite";
  {
    RawDatabase raw(foreign);
    raw.execute("CREATE TABLE parts (name TEXT)");
  }
  const fs::path newer = dir.path / "newer.sqlite";
  { ProductionRecord made = open_record(newer); }
  {
    RawDatabase raw(newer);
    raw.execute("PRAGMA user_version = 2");
  }
  struct Case {
    fs::path path;
    const char* what;
    bool read_only_too;
  };
  const std::vector<Case> cases = {
      {dir.path, "is a directory", true},
      {text_file, "file is not a database", true},
      {foreign, "not a production record", true},
      {newer, "a production record of schema version 2; this kordex reads version 1", true},
      {text_file / "record.sqlite", "cannot make its directory", false},
      {dir.path / "missing.sqlite", "does not exist", true},
  };
  for (const Case& c : cases) {
    for (const bool read_only : {false, true}) {
      if (read_only && !c.read_only_too) continue;
      if (!read_only && c.path == dir.path / "missing.sqlite") continue;  // made for appending
      std::string error;
      const auto record =
          read_only ? ProductionRecord::open_read_only(c.path, error) : ProductionRecord::open(c.path, error);
      EXPECT_FALSE(record.has_value()) << c.path;
      EXPECT_EQ(error.rfind("production record " + c.path.string() + ": ", 0), 0U) << error;
      EXPECT_NE(error.find(c.what), std::string::npos) << (read_only ? "read only: " : "") << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
  // Reading made nothing, and nothing was changed.
  EXPECT_FALSE(fs::exists(dir.path / "missing.sqlite"));
  EXPECT_EQ(fs::file_size(text_file), 29U + 4096U);
}

TEST(ProductionRecord, AnEmptyFileIsARecordWithNothingInIt) {
  TempDir dir;
  const fs::path path = dir.path / "r.sqlite";
  { const std::ofstream empty(path); }
  std::string error;
  auto reader = ProductionRecord::open_read_only(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_TRUE(read_all(*reader).empty());
  ProductionRecord writer = open_record(path);
  ASSERT_TRUE(writer.append(operation("2026-12-23T08:00:00Z", "erase", "D", {passed()}), error)) << error;
  EXPECT_EQ(read_all(writer).size(), 1U);
}

// A second writer waits out the busy timeout behind the first rather than
// fail.
TEST(ProductionRecordConcurrency, ASecondWriterWaitsForTheFirst) {
  TempDir dir;
  const fs::path path = dir.path / "r.sqlite";
  ProductionRecord record = open_record(path);
  RawDatabase other(path);
  other.execute("BEGIN IMMEDIATE");  // another writer, in the middle of its transaction
  std::atomic<bool> done = false;
  bool appended = false;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    appended = record.append(operation("2026-12-23T08:00:00Z", "verify", "D", {passed()}), error);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(done) << "did not wait: " << error;
  other.execute("COMMIT");
  writer.join();
  EXPECT_TRUE(appended) << error;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(read_all(record).size(), 1U);
}

TEST(ProductionRecordConcurrency, TwoWritersAtOnceLoseNothing) {
  TempDir dir;
  const fs::path path = dir.path / "r.sqlite";
  constexpr int each = 150;
  auto write = [&](const std::string& lot, std::string& error) {
    auto record = ProductionRecord::open(path, error);
    if (!record) return false;
    for (int i = 0; i < each; ++i) {
      OperationEntry e =
          operation("2026-12-23T08:00:00Z", "program", "D", {passed(), passed(), passed(), passed()});
      e.lot = lot;
      if (!record->append(e, error)) return false;
    }
    return true;
  };
  std::string error_a;
  std::string error_b;
  bool a = false;
  bool b = false;
  // Both also open the new file at once, and both try to make its schema.
  std::thread first([&] { a = write("A", error_a); });
  std::thread second([&] { b = write("B", error_b); });
  first.join();
  second.join();
  EXPECT_TRUE(a) << error_a;
  EXPECT_TRUE(b) << error_b;
  RawDatabase raw(path);
  EXPECT_EQ(raw.answer("SELECT count(*) FROM operations WHERE lot = 'A'"), std::to_string(each));
  EXPECT_EQ(raw.answer("SELECT count(*) FROM operations WHERE lot = 'B'"), std::to_string(each));
  EXPECT_EQ(raw.answer("SELECT count(*) FROM socket_results"), std::to_string(8 * each));
}

// Several kordex that open a new record at the same moment: one makes the
// schema and switches the file to WAL, the others wait for it.
TEST(ProductionRecordConcurrency, WritersOpeningANewRecordTogetherAllGetIt) {
  TempDir dir;
  constexpr int writers = 4;
  for (int round = 0; round < 30; ++round) {
    const fs::path path = dir.path / ("r" + std::to_string(round) + ".sqlite");
    std::latch start(writers);
    std::vector<std::string> errors(writers);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
      threads.emplace_back([&, w] {
        start.arrive_and_wait();
        auto record = ProductionRecord::open(path, errors[w]);
        if (record) record->append(operation("", "blank", "D", {passed()}), errors[w]);
      });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "") << "round " << round;
    EXPECT_EQ(RawDatabase(path).answer("SELECT count(*) FROM operations"), std::to_string(writers));
  }
}

// kill -9 of a writer in the middle of a run of appends: every operation
// that is there is whole, the file is sound, and the record goes on.
TEST(ProductionRecordCrash, AKilledWriterLeavesOnlyWholeOperations) {
  TempDir dir;
  const fs::path path = dir.path / "r.sqlite";
  { ProductionRecord made = open_record(path); }
  // The operations there so far, through a connection of its own: none is
  // open when the writer is forked, so it shares nothing of SQLite's with it.
  auto count = [&path] {
    return std::stoll("0" + RawDatabase(path).answer("SELECT count(*) FROM operations"));
  };
  std::int64_t seen = 0;
  for (int round = 0; round < 4; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      auto record = ProductionRecord::open(path, error);
      if (!record) _exit(1);
      for (std::uint32_t n = 0;; ++n) {
        OperationEntry e = operation(
            "", "program", "D", {passed(PulseCounts{n, 1, 0, 0}), failed_at(n, 1, 2), passed(), passed()});
        if (!record->append(e, error)) _exit(2);
      }
    }
    // Let it write a while, then kill it wherever it is.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count() < seen + 20 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::microseconds(700 * round));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;
    const std::int64_t now = count();
    EXPECT_GE(now, seen + 20);
    seen = now;
  }
  RawDatabase watch(path);
  EXPECT_EQ(watch.answer("PRAGMA integrity_check"), "ok");
  // No operation with fewer or more than its four socket rows, no socket row
  // without its operation.
  EXPECT_EQ(watch.answer("SELECT count(*) FROM operations AS o WHERE "
                         "(SELECT count(*) FROM socket_results WHERE operation_id = o.id) != 4"),
            "0");
  EXPECT_EQ(watch.answer(
                "SELECT count(*) FROM socket_results WHERE operation_id NOT IN (SELECT id FROM operations)"),
            "0");
  ProductionRecord record = open_record(path);
  std::string error;
  ASSERT_TRUE(record.append(operation("", "verify", "D", {passed()}), error)) << error;
  const auto all = read_all(record);
  ASSERT_EQ(static_cast<std::int64_t>(all.size()), seen + 1);
  for (const OperationEntry& e : all) {
    if (e.operation != "program") continue;
    // Each socket row is the one written with its operation.
    ASSERT_TRUE(e.sockets[0].pulses && e.sockets[1].first_failing_address);
    EXPECT_EQ(e.sockets[0].pulses->first_try, *e.sockets[1].first_failing_address);
  }
}

TEST(ProductionRecord, TheDefaultPlaceFollowsXdgStateHomeThenHome) {
  struct Case {
    const char* state;
    const char* home;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"/var/state", "/home/op", "/var/state/kordex/record.sqlite"},
      {"relative/state", "/home/op", "/home/op/.local/state/kordex/record.sqlite"},  // only an absolute one
      {"", "/home/op", "/home/op/.local/state/kordex/record.sqlite"},
      {nullptr, "/home/op", "/home/op/.local/state/kordex/record.sqlite"},
      {nullptr, "", ""},
      {nullptr, nullptr, ""},
  };
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  auto put = [](const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  };
  const auto state = saved("XDG_STATE_HOME");
  const auto home = saved("HOME");
  for (const Case& c : cases) {
    put("XDG_STATE_HOME", c.state != nullptr ? std::optional<std::string>(c.state) : std::nullopt);
    put("HOME", c.home != nullptr ? std::optional<std::string>(c.home) : std::nullopt);
    EXPECT_EQ(default_record_path(), fs::path(c.path)) << (c.state != nullptr ? c.state : "(unset)");
  }
  put("XDG_STATE_HOME", state);
  put("HOME", home);
}

}  // namespace
}  // namespace kordex::record
