// SQLite's C API under handles that let go of themselves: a connection, a
// prepared statement whose values are all bound (never written into the SQL
// text), and a write transaction that rolls back unless committed. Internal
// to the production record.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kordex::record::sql {

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// What SQLite says went wrong last on `db`.
[[nodiscard]] std::string last_error(sqlite3* db);

// A statement with named parameters (":name"). A value bound to a name the
// statement lacks, or one SQLite refuses, makes the next step() fail with
// that error rather than run with the parameter left NULL.
class Statement {
 public:
  // nullopt with `error` when the SQL does not compile.
  static std::optional<Statement> prepare(sqlite3* db, std::string_view text, std::string& error);

  void bind(const char* name, std::string_view text);
  void bind(const char* name, std::int64_t value);
  void bind_null(const char* name);
  // Empty text and no value are NULL.
  void bind_text_or_null(const char* name, std::string_view text);
  void bind_or_null(const char* name, std::optional<std::int64_t> value);

  // SQLITE_ROW, SQLITE_DONE, or the error (see last_error).
  int step();
  // Ready to run again with new values.
  void reset();

  [[nodiscard]] bool is_null(int column) const;
  [[nodiscard]] std::int64_t integer(int column) const;
  // NULL reads as empty text.
  [[nodiscard]] std::string text(int column) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  explicit Statement(sqlite3_stmt* s) : statement_(s) {}
  int slot(const char* name);

  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
  int bind_status_ = SQLITE_OK;
};

// SQL without values (pragmas, BEGIN, COMMIT); false with `error`.
bool execute(sqlite3* db, const char* text, std::string& error);

// BEGIN IMMEDIATE: the write lock is taken at once (waiting out the busy
// timeout behind another writer), so the transaction never has to give up
// half-way for a lock a reader holds.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db) {}
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  bool begin(std::string& error);
  bool commit(std::string& error);

 private:
  sqlite3* db_;
  bool open_ = false;
};

}  // namespace kordex::record::sql
