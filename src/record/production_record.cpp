/*
 * Appends device operations to an SQLite file and reads them back, each operation as one row plus
 * one row for each of its four sockets. Opening for writing sets the busy timeout and WAL mode,
 * makes or checks the schema under the write lock, then prepares the statements; opening for
 * reading only checks the marks and prepares the query alone. An append is screened by plain
 * checks first, then written in one transaction that is given up on an early return. Reading walks
 * a join ordered by operation and socket and rebuilds an entry from its neighbouring rows. All
 * methods share one connection and its prepared statements, so each use must reset its statement
 * before the next.
 */
#include "record/production_record.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>

#include "host/quoted.h"
#include "host/state_directory.h"
#include "record/sqlite.h"

namespace kordex::record {

namespace fs = std::filesystem;

namespace {

// The schema of version 1, made in one transaction with the marks that say
// what the file is.
constexpr const char* schema_sql = R"(
CREATE TABLE operations (
  id INTEGER PRIMARY KEY,
  time_utc TEXT NOT NULL,
  operation TEXT NOT NULL,
  source TEXT NOT NULL,
  lot TEXT,
  operator_name TEXT,
  device TEXT,
  algorithm TEXT,
  mode TEXT,
  zone TEXT,
  file_name TEXT,
  file_sha256 TEXT
);
CREATE INDEX operations_by_time ON operations (time_utc);
CREATE TABLE socket_results (
  operation_id INTEGER NOT NULL REFERENCES operations (id),
  socket INTEGER NOT NULL CHECK (socket BETWEEN 1 AND 4),
  in_use INTEGER NOT NULL CHECK (in_use IN (0, 1)),
  result TEXT CHECK (result IN ('passed', 'failed', 'rejected', 'stopped')),
  first_failing_address INTEGER CHECK (first_failing_address BETWEEN 0 AND 4294967295),
  expected INTEGER CHECK (expected BETWEEN 0 AND 255),
  actual INTEGER CHECK (actual BETWEEN 0 AND 255),
  share_sha256 TEXT,
  pulses_first_try INTEGER CHECK (pulses_first_try >= 0),
  pulses_two_to_five INTEGER CHECK (pulses_two_to_five >= 0),
  pulses_six_to_25 INTEGER CHECK (pulses_six_to_25 >= 0),
  pulses_more INTEGER CHECK (pulses_more >= 0),
  PRIMARY KEY (operation_id, socket),
  CHECK ((in_use = 1) = (result IS NOT NULL))
) WITHOUT ROWID;
PRAGMA application_id = 1263682648;
PRAGMA user_version = 1;
)";
static_assert(application_id == 1263682648 && schema_version == 1, "the schema's marks");

// The id is left out, so SQLite assigns it and append() reads it back for the socket rows. The
// parameter names must match those append() binds.
constexpr const char* insert_operation_sql = R"(
INSERT INTO operations (time_utc, operation, source, lot, operator_name, device, algorithm, mode, zone,
                        file_name, file_sha256)
VALUES (:time_utc, :operation, :source, :lot, :operator_name, :device, :algorithm, :mode, :zone,
        :file_name, :file_sha256)
)";

// For a socket not in use append() binds only the first three parameters and counts on the others
// being NULL.
constexpr const char* insert_socket_sql = R"(
INSERT INTO socket_results (operation_id, socket, in_use, result, first_failing_address, expected, actual,
                            share_sha256, pulses_first_try, pulses_two_to_five, pulses_six_to_25, pulses_more)
VALUES (:operation_id, :socket, :in_use, :result, :first_failing_address, :expected, :actual,
        :share_sha256, :pulses_first_try, :pulses_two_to_five, :pulses_six_to_25, :pulses_more)
)";

// The columns in the order read_operation() and read_socket() take them.
constexpr const char* select_sql = R"(
SELECT o.id, o.time_utc, o.operation, o.source, o.lot, o.operator_name, o.device, o.algorithm, o.mode,
       o.zone, o.file_name, o.file_sha256,
       s.socket, s.in_use, s.result, s.first_failing_address, s.expected, s.actual, s.share_sha256,
       s.pulses_first_try, s.pulses_two_to_five, s.pulses_six_to_25, s.pulses_more
FROM operations AS o JOIN socket_results AS s ON s.operation_id = o.id
WHERE :since IS NULL OR o.time_utc >= :since
ORDER BY o.id, s.socket
)";

// How long a connection waits for another one's lock (PRAGMA busy_timeout).
constexpr int busy_timeout_ms = 5000;

// In the order of the SocketResult values, since the enum is used as an index here and the index
// is cast back to the enum. The words must also be those the CHECK on the result column allows.
constexpr const char* results[] = {"passed", "failed", "rejected", "stopped"};
// The operation and source columns have no CHECK in the schema, so refusal() alone holds entries
// to these two lists.
constexpr std::string_view operation_names[] = {"blank", "erase",   "program", "verify",      "read",
                                                "auto",  "compare", "display", "shuffle read"};
constexpr std::string_view source_names[] = {"screen", "run"};

// The array is taken by reference to keep its length, which std::end needs. The match is exact, so
// "Verify" is not "verify".
template <std::size_t N>
bool one_of(std::string_view word, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), word) != std::end(names);
}

// The inverse of result_name(). A word outside the table gives nullopt, which each_operation()
// reports as an error.
std::optional<SocketResult> result_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(results); ++i) {
    if (name == results[i]) return static_cast<SocketResult>(i);
  }
  return std::nullopt;
}

// The number of `count` digits at `at`, or -1 when one is not a digit.
int number_at(std::string_view text, std::size_t at, std::size_t count) {
  // The caller must have checked that the text reaches at + count. Digits are taken from the left:
  // "2026" goes 2, 20, 202, 2026. With the four digits at most asked for here the int cannot
  // overflow, and -1 cannot be mistaken for a number read.
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The -1 of a non-digit falls out of the range by itself as long as `low` is 0 or more.
bool in_range(std::string_view text, std::size_t at, std::size_t count, int low, int high) {
  const int value = number_at(text, at, count);
  return value >= low && value <= high;
}

// YYYY-MM-DDTHH:MM:SSZ, of a day there is, each field in its range (a leap
// second allowed).
bool is_utc_time(std::string_view t) {
  // The length is tested first, so that the fixed positions after it lie inside the text. In
  // "2026-12-23T22:05:01Z" the T is at 10, the hour at 11, the colons at 13 and 16 and the Z at
  // 19.
  return t.size() == 20 && is_day(t.substr(0, 10)) && t[10] == 'T' && in_range(t, 11, 2, 0, 23) &&
         t[13] == ':' && in_range(t, 14, 2, 0, 59) && t[16] == ':' && in_range(t, 17, 2, 0, 60) &&
         t[19] == 'Z';
}

// Empty passes, because it stands for a digest not known and is stored as NULL. Upper-case digits
// are refused, so one digest has one spelling in the record.
bool is_digest(std::string_view text) {
  return text.empty() || (text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                          }));
}

// Gives the same 20 characters is_utc_time() asks for. Fixed width with the largest unit first
// makes the text sort in time order, which the comparison with :since in select_sql depends on.
std::string now_utc() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return {text, length};
}

// What makes an entry unfit for the record; empty when it is fit.
std::string refusal(const OperationEntry& e) {
  // An empty time is let through because append() fills it in.
  if (!e.time_utc.empty() && !is_utc_time(e.time_utc))
    return "time " + host::quoted(e.time_utc) + " is not of the form 2026-12-23T22:05:01Z";
  if (!one_of(e.operation, operation_names)) return "unknown operation " + host::quoted(e.operation);
  if (!one_of(e.source, source_names)) return "unknown source " + host::quoted(e.source) + " (screen or run)";
  if (!is_digest(e.file_sha256)) return "the file's SHA-256 is not 64 lower-case hexadecimal digits";
  // SQLite integers are signed and 64 bits wide: a larger count would turn negative in the cast
  // append() makes.
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (std::size_t s = 0; s < e.sockets.size(); ++s) {
    const SocketEntry& socket = e.sockets[s];
    const std::string which = "socket " + std::to_string(s + 1);
    if (!is_digest(socket.share_sha256))
      return which + ": the share's SHA-256 is not 64 lower-case hexadecimal digits";
    if (socket.pulses && std::max({socket.pulses->first_try, socket.pulses->two_to_five,
                                   socket.pulses->six_to_25, socket.pulses->more}) > largest)
      return which + ": a pulse count beyond " + std::to_string(largest);
  }
  return {};
}

// Every 32-bit address fits into the signed 64 bits that are bound, so FFFFFFFFh is stored as
// 4294967295 and not as a negative number.
std::optional<std::int64_t> widened(std::optional<std::uint32_t> value) {
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

std::optional<std::int64_t> widened(std::optional<std::uint8_t> value) {
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// Resets the statement at the end of its use, whatever the way out.
class Reset {
 public:
  explicit Reset(sql::Statement& statement) : statement_(statement) {}
  ~Reset() { statement_.reset(); }
  Reset(const Reset&) = delete;
  Reset& operator=(const Reset&) = delete;

 private:
  // Only a reference is held, so the statement must outlive this guard.
  sql::Statement& statement_;
};

// A statement without values, stepped to its one row; nullopt with `error`.
std::optional<sql::Statement> one_row(sqlite3* db, const char* text, std::string& error) {
  auto statement = sql::Statement::prepare(db, text, error);
  // A statement that ends without a row counts as a failure too. On success it is handed back
  // still standing on its row, so the caller can read the columns.
  if (statement && statement->step() != SQLITE_ROW) {
    error = sql::last_error(db);
    return std::nullopt;
  }
  return statement;
}

// The one integer a statement without values answers.
bool integer_of(sqlite3* db, const char* text, std::int64_t& value, std::string& error) {
  // On failure `value` keeps what it held before.
  const auto row = one_row(db, text, error);
  if (row) value = row->integer(0);
  return row.has_value();
}

// PRAGMA journal_mode = WAL. SQLite answers it with SQLITE_BUSY at once,
// without its busy handler, while another connection makes the same switch
// (two kordex opening a new record together): it is asked again for as long
// as the busy timeout.
bool switch_to_wal(sqlite3* db, std::string& mode, std::string& error) {
  // `waited` adds up the pauses, not the time the statement takes: at 10 ms a pause, the 5000 ms
  // limit allows 500 pauses and one last try after them.
  constexpr int pause_ms = 10;
  for (int waited = 0;; waited += pause_ms) {
    auto statement = sql::Statement::prepare(db, "PRAGMA journal_mode = WAL", error);
    if (!statement) return false;
    const int rc = statement->step();
    if (rc == SQLITE_ROW) {
      // The answer is the mode now in force, which may still be the old one when the switch was
      // not possible. A row is therefore no proof of WAL, and open() compares the mode afterwards.
      mode = statement->text(0);
      return true;
    }
    // The low byte of an extended result code is the primary code: 517 (SQLITE_BUSY_SNAPSHOT) &
    // 0xFF is 5, SQLITE_BUSY. Any other error ends the loop at once, as waiting would not mend it.
    if ((rc & 0xFF) != SQLITE_BUSY || waited >= busy_timeout_ms) {
      error = sql::last_error(db);
      return false;
    }
    sqlite3_sleep(pause_ms);
  }
}

}  // namespace

std::string_view result_name(SocketResult result) { return results[static_cast<std::size_t>(result)]; }

bool is_day(std::string_view text) {
  // Length and dashes come first, so that number_at() reads inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const int year = number_at(text, 0, 4);
  const int month = number_at(text, 5, 2);
  const int day = number_at(text, 8, 2);
  // Fields that are not digits arrive as -1 and fail here. Year 0000 passes.
  if (year < 0 || month < 1 || month > 12 || day < 1) return false;
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years divisible by 100 are leap years only when 400 divides them as well: 2024-02-29 and
  // 2000-02-29 pass, 1900-02-29 does not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

struct ProductionRecord::State {
  fs::path path;
  // Declared before the statements on purpose: members are destroyed in reverse order, so the
  // statements go before the connection they were prepared on.
  sql::Connection db;
  bool empty = false;  // read-only, of a file without tables yet
  // Both insert statements stay empty in a record opened for reading, and append() and
  // check_appendable() take an empty insert_operation as the sign of that.
  std::optional<sql::Statement> insert_operation;
  std::optional<sql::Statement> insert_socket;
  std::optional<sql::Statement> select;

  // "production record PATH: what".
  [[nodiscard]] std::string failure(std::string_view what) const {
    return "production record " + host::printable(path.string()) + ": " + std::string(what);
  }
  // Takes the connection's latest error, so it has to be called before another call on the
  // connection replaces that error.
  [[nodiscard]] std::string failure() const { return failure(sql::last_error(db.get())); }

  // What the file holds: a production record of this version (true), an
  // empty database (true, with `fresh`), or something else (false).
  bool check_marks(bool& fresh, std::string& error) const;
  bool make_schema(std::string& error) const;
  bool prepare(bool writable, std::string& error);
};

bool ProductionRecord::State::check_marks(bool& fresh, std::string& error) const {
  std::int64_t id = 0;
  std::int64_t version = 0;
  std::int64_t objects = 0;
  std::string why;
  if (!integer_of(db.get(), "PRAGMA application_id", id, why) ||
      !integer_of(db.get(), "PRAGMA user_version", version, why) ||
      !integer_of(db.get(), "SELECT count(*) FROM sqlite_schema", objects, why)) {
    error = failure(why);
    return false;
  }
  // All three must be zero. A database with tables but no marks has id 0 and some objects: it is
  // not fresh, fails the next test and is refused, so the schema is not added to another program's
  // file.
  fresh = id == 0 && version == 0 && objects == 0;
  if (fresh) return true;
  if (id != application_id) {
    error = failure("not a production record (a database of something else)");
    return false;
  }
  // Older versions are refused like newer ones; nothing here converts a record. The id is tested
  // before this, since the version number of a foreign database says nothing.
  if (version != schema_version) {
    error = failure("a production record of schema version " + std::to_string(version) +
                    "; this kordex reads version " + std::to_string(schema_version));
    return false;
  }
  return true;
}

bool ProductionRecord::State::make_schema(std::string& error) const {
  sql::WriteTransaction transaction(db.get());
  std::string why;
  bool fresh = false;
  // Looked at again under the write lock: another kordex may have made it
  // since.
  if (!transaction.begin(why)) {
    error = failure(why);
    return false;
  }
  // This is also where open() turns away a database of another kind or version; the early return
  // leaves the transaction uncommitted.
  if (!check_marks(fresh, error)) return false;
  if (fresh && !sql::execute(db.get(), schema_sql, why)) {
    error = failure(why);
    return false;
  }
  // Reached as well when the schema was already there; the commit then writes nothing and ends the
  // transaction.
  if (!transaction.commit(why)) {
    error = failure(why);
    return false;
  }
  return true;
}

// The tables must exist by now, because SQLite resolves their names when it prepares a statement.
bool ProductionRecord::State::prepare(bool writable, std::string& error) {
  std::string why;
  if (writable) {
    insert_operation = sql::Statement::prepare(db.get(), insert_operation_sql, why);
    if (insert_operation) insert_socket = sql::Statement::prepare(db.get(), insert_socket_sql, why);
    // insert_socket is prepared only after insert_operation succeeded, so this one test covers
    // both.
    if (!insert_socket) {
      error = failure(why);
      return false;
    }
  }
  select = sql::Statement::prepare(db.get(), select_sql, why);
  if (!select) {
    error = failure(why);
    return false;
  }
  return true;
}

ProductionRecord::ProductionRecord(std::unique_ptr<State> state) : state_(std::move(state)) {}
// These members are defined here because State is complete only in this file, and unique_ptr needs
// the complete type to delete it. A record that was moved from has no state: it may be destroyed
// or assigned to, but its other methods would dereference null.
ProductionRecord::~ProductionRecord() = default;
ProductionRecord::ProductionRecord(ProductionRecord&&) noexcept = default;
ProductionRecord& ProductionRecord::operator=(ProductionRecord&&) noexcept = default;

std::optional<ProductionRecord> ProductionRecord::open(const fs::path& path, std::string& error) {
  auto state = std::make_unique<State>();
  state->path = path;
  std::error_code ec;
  if (path.empty()) {
    error = "production record: no path";
    return std::nullopt;
  }
  if (fs::is_directory(path, ec)) {
    error = state->failure("is a directory");
    return std::nullopt;
  }
  // A bare file name has no parent and means the current directory, so there is nothing to make.
  if (const fs::path parent = path.parent_path(); !parent.empty() && !fs::is_directory(parent, ec)) {
    fs::create_directories(parent, ec);
    if (ec) {
      error = state->failure("cannot make its directory: " + ec.message());
      return std::nullopt;
    }
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite usually hands out a handle even when opening fails. The state takes it before `rc` is
  // looked at, so that it is closed on each way out and can still be asked for the error; a null
  // handle means there was no memory for one.
  state->db.reset(db);
  if (rc != SQLITE_OK) {
    error = db != nullptr ? state->failure() : state->failure("out of memory");
    return std::nullopt;
  }
  std::string why;
  std::string mode;
  // The timeout first, so that the schema waits for another kordex too.
  sqlite3_busy_timeout(db, busy_timeout_ms);
  // In WAL mode, FULL syncs the log at every commit, so a committed operation also survives a loss
  // of power.
  if (!switch_to_wal(db, mode, why) || !sql::execute(db, "PRAGMA synchronous = FULL", why)) {
    error = state->failure(why);
    return std::nullopt;
  }
  if (mode != "wal") {
    error = state->failure("cannot keep its journal in WAL mode (it is in " + host::quoted(mode) + " mode)");
    return std::nullopt;
  }
  // The schema comes first, since the prepared statements name its tables.
  if (!state->make_schema(error) || !state->prepare(true, error)) return std::nullopt;
  return ProductionRecord(std::move(state));
}

std::optional<ProductionRecord> ProductionRecord::open_read_only(const fs::path& path, std::string& error) {
  auto state = std::make_unique<State>();
  state->path = path;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Other failures of status() are left to sqlite3_open_v2() below, which reports them in its own
  // words.
  if (status.type() == fs::file_type::not_found) {
    error = state->failure("does not exist");
    return std::nullopt;
  }
  if (status.type() == fs::file_type::directory) {
    error = state->failure("is a directory");
    return std::nullopt;
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  state->db.reset(db);
  if (rc != SQLITE_OK) {
    error = db != nullptr ? state->failure() : state->failure("out of memory");
    return std::nullopt;
  }
  sqlite3_busy_timeout(db, busy_timeout_ms);
  bool fresh = false;
  if (!state->check_marks(fresh, error)) return std::nullopt;
  // A fresh file has no tables to prepare the query against, so `select` stays empty and
  // each_operation() has to look at this flag before using it.
  state->empty = fresh;
  if (!fresh && !state->prepare(false, error)) return std::nullopt;
  return ProductionRecord(std::move(state));
}

bool ProductionRecord::check_appendable(std::string& error) {
  State& s = *state_;
  sqlite3* db = s.db.get();
  // SQLite may fall back to a read-only connection for a write-protected file although writing was
  // asked for, so a prepared insert alone does not prove that the record can be written.
  if (!s.insert_operation || sqlite3_db_readonly(db, "main") == 1) {
    error = s.failure("is read-only: the operations could not be recorded");
    return false;
  }
  std::string why;
  std::optional<sql::Statement> check = sql::Statement::prepare(db, "PRAGMA quick_check", why);
  if (!check) {
    error = s.failure(why);
    return false;
  }
  const int step = check->step();
  // quick_check answers the single row "ok", or else rows that each name a problem; the first of
  // them goes into the message.
  if (step != SQLITE_ROW || check->text(0) != "ok") {
    error = s.failure("is damaged: " +
                      (step == SQLITE_ROW ? host::printable(check->text(0)) : sql::last_error(db)));
    return false;
  }
  // This is the reset of the optional: it destroys the statement and so ends its read before the
  // write lock is asked for.
  check.reset();
  // The write lock, as an append takes it; rolled back unused.
  {
    sql::WriteTransaction lock(db);
    if (!lock.begin(why)) {
      error = s.failure(why);
      return false;
    }
  }
  // Room for the journal to grow by more than an append writes.
  constexpr std::uint64_t room_needed = std::uint64_t{1024} * 1024;
  struct statvfs disk {};
  // A path without a directory part is looked up in the current directory, which statvfs() needs
  // by name.
  const fs::path where = s.path.has_parent_path() ? s.path.parent_path() : fs::path(".");
  // f_bavail counts the blocks an unprivileged user may still take, in units of f_frsize: 200
  // blocks of 4096 bytes are 819200, less than 1048576, and are reported as 800 KB. When statvfs()
  // itself fails, the check is passed over and does not fail the record.
  if (::statvfs(where.c_str(), &disk) == 0 && std::uint64_t{disk.f_bavail} * disk.f_frsize < room_needed) {
    error = s.failure(
        "has no room to grow: " + std::to_string(std::uint64_t{disk.f_bavail} * disk.f_frsize / 1024) +
        " KB free on its disk, an operation could not be recorded");
    return false;
  }
  return true;
}

bool ProductionRecord::append(const OperationEntry& given, std::string& error) {
  State& s = *state_;
  if (!s.insert_operation) {
    error = s.failure("opened for reading only");
    return false;
  }
  // Done before the transaction, so a refused entry does not wait for the write lock.
  if (std::string why = refusal(given); !why.empty()) {
    error = s.failure(why);
    return false;
  }
  sql::WriteTransaction transaction(s.db.get());
  std::string why;
  if (!transaction.begin(why)) {
    error = s.failure(why);
    return false;
  }
  sql::Statement& op = *s.insert_operation;
  {
    // The inner block ends the use of this statement before the socket rows and the commit.
    const Reset done{op};
    op.bind(":time_utc", given.time_utc.empty() ? now_utc() : given.time_utc);
    op.bind(":operation", given.operation);
    op.bind(":source", given.source);
    op.bind_text_or_null(":lot", given.lot);
    op.bind_text_or_null(":operator_name", given.operator_name);
    op.bind_text_or_null(":device", given.device);
    op.bind_text_or_null(":algorithm", given.algorithm);
    op.bind_text_or_null(":mode", given.mode);
    op.bind_text_or_null(":zone", given.zone);
    op.bind_text_or_null(":file_name", given.file_name);
    op.bind_text_or_null(":file_sha256", given.file_sha256);
    if (op.step() != SQLITE_DONE) {
      error = s.failure();
      return false;
    }
  }
  // Read on the same connection inside the transaction, so an insert by another writer cannot
  // supply the number.
  const std::int64_t id = sqlite3_last_insert_rowid(s.db.get());
  sql::Statement& row = *s.insert_socket;
  // A row is written for unused sockets too. The query joins the two tables, so an operation
  // without socket rows would not show up when read.
  for (std::size_t n = 0; n < given.sockets.size(); ++n) {
    const SocketEntry& socket = given.sockets[n];
    // Runs at the end of each turn, since SQLite refuses new values for a statement that was
    // stepped and not reset.
    const Reset done{row};
    row.bind(":operation_id", id);
    row.bind(":socket", static_cast<std::int64_t>(n + 1));
    row.bind(":in_use", std::int64_t{socket.in_use ? 1 : 0});
    // An unused socket must keep a NULL result: the table's last CHECK ties in_use = 1 to a result
    // being there, and a used socket without one is refused likewise.
    if (socket.in_use) {
      row.bind(":result", result_name(socket.result));
      row.bind_or_null(":first_failing_address", widened(socket.first_failing_address));
      row.bind_or_null(":expected", widened(socket.expected));
      row.bind_or_null(":actual", widened(socket.actual));
      row.bind_text_or_null(":share_sha256", socket.share_sha256);
      // The four counts are bound together or not at all; each_operation() relies on that and
      // tests only the first for NULL. refusal() has already kept them within the signed range.
      if (socket.pulses) {
        row.bind(":pulses_first_try", static_cast<std::int64_t>(socket.pulses->first_try));
        row.bind(":pulses_two_to_five", static_cast<std::int64_t>(socket.pulses->two_to_five));
        row.bind(":pulses_six_to_25", static_cast<std::int64_t>(socket.pulses->six_to_25));
        row.bind(":pulses_more", static_cast<std::int64_t>(socket.pulses->more));
      }
    }
    // What is not bound is NULL.
    if (row.step() != SQLITE_DONE) {
      error = s.failure();
      return false;
    }
  }
  if (!transaction.commit(why)) {
    error = s.failure(why);
    return false;
  }
  return true;
}

bool ProductionRecord::each_operation(const std::optional<std::string>& since,
                                      const std::function<void(std::int64_t, const OperationEntry&)>& visit,
                                      std::string& error) {
  State& s = *state_;
  // The flag is set once at opening: a record opened while the file was empty goes on reading as
  // empty, even after another process has made the tables, until it is opened again.
  if (s.empty) return true;
  sql::Statement& q = *s.select;
  // Ends the read on every way out, an exception from `visit` included; otherwise its snapshot
  // would stay open.
  const Reset done{q};
  if (since) {
    // A text sorts after its own prefix, so "2026-12-23T00:00:00Z" is not less than "2026-12-23"
    // and the whole of that day is included.
    q.bind(":since", *since);
  } else {
    q.bind_null(":since");
  }
  std::optional<std::int64_t> current;
  OperationEntry entry;
  int rc = SQLITE_ROW;
  while ((rc = q.step()) == SQLITE_ROW) {
    const std::int64_t id = q.integer(0);
    // Rows of one operation stand together because the query sorts by id. An empty `current`
    // equals no id, so the first row starts an entry without a visit.
    if (current != id) {
      // An operation is complete only when the next id appears. An error in a later row therefore
      // comes after earlier operations have been visited, and the caller must not take those
      // visits for a full read.
      if (current) visit(*current, entry);
      current = id;
      // A whole new entry, sockets included, so that nothing of the previous operation stays in
      // fields the next rows leave alone.
      entry = OperationEntry{q.text(1), q.text(2), q.text(3), q.text(4),  q.text(5),  q.text(6),
                             q.text(7), q.text(8), q.text(9), q.text(10), q.text(11), {}};
    }
    const std::int64_t number = q.integer(12);
    // Keeps the array index below within 0 to 3, whatever the file holds.
    if (number < 1 || number > 4) {
      error = s.failure("operation " + std::to_string(id) + " has a row of socket " + std::to_string(number));
      return false;
    }
    SocketEntry& socket = entry.sockets[static_cast<std::size_t>(number - 1)];
    socket.in_use = q.integer(13) != 0;
    if (!socket.in_use) continue;
    const auto result = result_named(q.text(14));
    if (!result) {
      error = s.failure("operation " + std::to_string(id) + ", socket " + std::to_string(number) +
                        ": unknown result " + host::quoted(q.text(14)));
      return false;
    }
    socket.result = *result;
    if (!q.is_null(15)) socket.first_failing_address = static_cast<std::uint32_t>(q.integer(15));
    if (!q.is_null(16)) socket.expected = static_cast<std::uint8_t>(q.integer(16));
    if (!q.is_null(17)) socket.actual = static_cast<std::uint8_t>(q.integer(17));
    socket.share_sha256 = q.text(18);
    // Zero is a count and NULL is none: a programmed socket with 0 cells here still gets its
    // PulseCounts.
    if (!q.is_null(19)) {
      socket.pulses =
          PulseCounts{static_cast<std::uint64_t>(q.integer(19)), static_cast<std::uint64_t>(q.integer(20)),
                      static_cast<std::uint64_t>(q.integer(21)), static_cast<std::uint64_t>(q.integer(22))};
    }
  }
  // The loop ends on anything that is not a row; only SQLITE_DONE means that all rows were read.
  if (rc != SQLITE_DONE) {
    error = s.failure();
    return false;
  }
  // The last operation has no following id to trigger its visit. With no rows at all, `current` is
  // still empty and nothing is visited.
  if (current) visit(*current, entry);
  return true;
}

std::optional<std::vector<OperationEntry>> ProductionRecord::operations(
    const std::optional<std::string>& since, std::string& error) {
  std::vector<OperationEntry> all;
  // When the walk fails, the entries collected so far are dropped, so the caller gets the full
  // list or none.
  if (!each_operation(
          since, [&all](std::int64_t, const OperationEntry& e) { all.push_back(e); }, error))
    return std::nullopt;
  return all;
}

ConnectionSettings ProductionRecord::connection_settings() const {
  sqlite3* db = state_->db.get();
  ConnectionSettings settings;
  std::string why;
  // Errors are not passed on: a question that fails leaves its field at the default, so a
  // `synchronous` of 0 can also mean that no answer came.
  if (const auto row = one_row(db, "PRAGMA journal_mode", why)) settings.journal_mode = row->text(0);
  std::int64_t value = 0;
  if (integer_of(db, "PRAGMA synchronous", value, why)) settings.synchronous = static_cast<int>(value);
  if (integer_of(db, "PRAGMA busy_timeout", value, why)) settings.busy_timeout_ms = static_cast<int>(value);
  return settings;
}

const fs::path& ProductionRecord::path() const { return state_->path; }

fs::path default_record_path() {
  const fs::path state = host::kordex_state_directory();
  // The empty path is passed on as it is; adding the file name would turn it into a relative path
  // in the current directory. open() answers an empty path with an error.
  return state.empty() ? state : state / "record.sqlite";
}

}  // namespace kordex::record
