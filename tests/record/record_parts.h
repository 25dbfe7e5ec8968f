// What the production record's tests share: a scratch directory, entries
// made in a line, and a plain SQLite connection to look into the file as any
// other program would.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "record/production_record.h"
#include "support/temp_dir.h"

namespace kordex::record::testing {

namespace fs = std::filesystem;

using kordex::test::TempDir;

inline SocketEntry unused() { return {}; }

inline SocketEntry passed(std::optional<PulseCounts> pulses = std::nullopt) {
  SocketEntry s;
  s.in_use = true;
  s.pulses = pulses;
  return s;
}

inline SocketEntry with(SocketResult result, std::optional<PulseCounts> pulses = std::nullopt) {
  SocketEntry s = passed(pulses);
  s.result = result;
  return s;
}

inline SocketEntry failed_at(std::uint32_t address, std::uint8_t expected, std::uint8_t actual) {
  SocketEntry s = with(SocketResult::failed);
  s.first_failing_address = address;
  s.expected = expected;
  s.actual = actual;
  return s;
}

inline OperationEntry operation(std::string time, std::string what, std::string device,
                                std::array<SocketEntry, 4> sockets) {
  OperationEntry e;
  e.time_utc = std::move(time);
  e.operation = std::move(what);
  e.source = "screen";
  e.device = std::move(device);
  e.sockets = sockets;
  return e;
}

// A connection of its own to the record's file.
class RawDatabase {
 public:
  explicit RawDatabase(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      ADD_FAILURE() << "cannot open " << path;
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDatabase() { sqlite3_close_v2(db_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  // SQL of the test's own, without values.
  void execute(const char* text) {
    char* message = nullptr;
    if (sqlite3_exec(db_, text, nullptr, nullptr, &message) != SQLITE_OK) {
      ADD_FAILURE() << text << ": " << (message != nullptr ? message : "?");
    }
    sqlite3_free(message);
  }
  // The first column of the first row, as text ("" for none).
  std::string answer(const char* text) {
    sqlite3_stmt* s = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db_, text, -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << text << ": " << sqlite3_errmsg(db_);
    } else if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace kordex::record::testing
