// The production record: every device operation kordex runs, appended to an
// SQLite database, so that a line can show afterwards which chips got which
// file and how each socket fared.
//
// The database holds two tables: `operations` (one row an operation: when,
// what, from where, the lot, the operator, the device, the algorithm, the
// mapping mode, the zone, the file and its SHA-256) and `socket_results`
// (four rows an operation, sockets 1 to 4: in use or not, the result, the
// first failing address with the bytes expected and read there, the SHA-256
// of the socket's share of the buffer, and for Program the cells counted by
// the pulses they needed). An operation and its four socket rows go in one
// transaction: after any end of the writer, a kill included, an operation is
// there whole or not at all. PRAGMA application_id marks the file as a
// production record and PRAGMA user_version holds its schema version.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kordex::record {

// The schema this kordex writes and reads; a record of another version is
// not opened.
inline constexpr int schema_version = 1;
// PRAGMA application_id of a production record: "KRDX".
inline constexpr std::int32_t application_id = 0x4B524458;

enum class SocketResult { passed, failed, rejected, stopped };

// "passed", "failed", "rejected", "stopped": as the record stores them.
[[nodiscard]] std::string_view result_name(SocketResult result);

// YYYY-MM-DD, a day there is (of a UTC time, or of --since).
[[nodiscard]] bool is_day(std::string_view text);

// The cells of a programmed chip by the pulses each needed.
struct PulseCounts {
  std::uint64_t first_try = 0;
  std::uint64_t two_to_five = 0;
  std::uint64_t six_to_25 = 0;
  std::uint64_t more = 0;  // more than 25

  bool operator==(const PulseCounts&) const = default;
};

// One socket of an operation. Of a socket not in use the record keeps that
// alone: its other fields are not stored and read back as their defaults.
struct SocketEntry {
  bool in_use = false;
  SocketResult result = SocketResult::passed;
  std::optional<std::uint32_t> first_failing_address;
  std::optional<std::uint8_t> expected;  // the bytes at the first failing address
  std::optional<std::uint8_t> actual;
  std::string share_sha256;           // of the socket's share of the buffer; empty when not known
  std::optional<PulseCounts> pulses;  // Program (and Auto's programming) only

  bool operator==(const SocketEntry&) const = default;
};

// One device operation. Text left empty is not known (stored as NULL), except
// that time_utc, operation and source are always there.
struct OperationEntry {
  std::string time_utc;   // "2026-12-23T22:05:01Z"; append() fills in the present time when empty
  std::string operation;  // blank, erase, program, verify, read, auto, compare, display, "shuffle read"
  std::string source;     // "screen" or "run"
  std::string lot;
  std::string operator_name;
  std::string device;
  std::string algorithm;
  std::string mode;
  std::string zone;  // "START-END@DEVSTART", hexadecimal
  std::string file_name;
  std::string file_sha256;  // 64 lower-case hexadecimal digits
  std::array<SocketEntry, 4> sockets;

  bool operator==(const OperationEntry&) const = default;
};

// What a connection runs with, as SQLite answers it.
struct ConnectionSettings {
  std::string journal_mode;  // "wal"
  int synchronous = 0;       // 2: FULL
  int busy_timeout_ms = 0;   // 5000
};

class ProductionRecord {
 public:
  ~ProductionRecord();
  ProductionRecord(ProductionRecord&&) noexcept;
  ProductionRecord& operator=(ProductionRecord&&) noexcept;

  // The record at `path`, for appending: the file, its directory and the
  // schema are made when missing. The connection runs with journal_mode=WAL,
  // synchronous=FULL and a busy timeout of 5 seconds, so a second writer
  // waits for the first. nullopt with `error` (one line naming the path and
  // what is wrong) for a directory, a file that is not a production record or
  // is one of another schema version, or a place that cannot be written.
  static std::optional<ProductionRecord> open(const std::filesystem::path& path, std::string& error);
  // The record at `path`, for reading only: nothing is created, a missing
  // file is an error like the others. An empty file reads as no operations.
  static std::optional<ProductionRecord> open_read_only(const std::filesystem::path& path,
                                                        std::string& error);

  // Whether an append can be expected to succeed, asked before a job that
  // must not run unrecorded touches the card: false with `error` for a
  // record that is read-only, one whose pages fail SQLite's quick check, one
  // whose write lock cannot be taken, and one whose disk has less room than
  // a few appends take (a disk that fills later cannot be ruled out here).
  bool check_appendable(std::string& error);

  // The operation and its four socket rows, in one transaction; false with
  // `error` when it is refused (an unknown operation or source, a time or a
  // digest that is not in its form, a count beyond 2^63 - 1) or cannot be
  // written. Nothing of a refused or failed entry is kept.
  bool append(const OperationEntry& entry, std::string& error);

  // Every operation from `since` on (the UTC time compared as text with a
  // prefix such as "2026-12-23"; none: all of them), in the order appended,
  // with its row id, read in one snapshot; false with `error`. `visit` runs
  // while the read is in progress: it must not use this record.
  bool each_operation(const std::optional<std::string>& since,
                      const std::function<void(std::int64_t id, const OperationEntry&)>& visit,
                      std::string& error);
  // The same, collected.
  std::optional<std::vector<OperationEntry>> operations(const std::optional<std::string>& since,
                                                        std::string& error);

  [[nodiscard]] ConnectionSettings connection_settings() const;
  [[nodiscard]] const std::filesystem::path& path() const;

 private:
  struct State;
  explicit ProductionRecord(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

// $XDG_STATE_HOME/kordex/record.sqlite (an absolute XDG_STATE_HOME), else
// ~/.local/state/kordex/record.sqlite; empty when neither is set.
[[nodiscard]] std::filesystem::path default_record_path();

}  // namespace kordex::record
