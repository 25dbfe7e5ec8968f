/*
 * Wraps SQLite's C calls so that a failed bind is remembered in the statement and handed out by
 * the next step(), which lets a caller bind a whole row without checking each call. The order is
 * prepare, bind by name, step, read the columns of the row, then reset before binding new values.
 * A write transaction goes begin, statements, commit; its destructor rolls back what was begun but
 * not committed.
 */
#include "record/sqlite.h"

namespace kordex::record::sql {

std::string last_error(sqlite3* db) {
  const char* message = sqlite3_errmsg(db);
  return (message != nullptr ? message : "out of memory");
}

std::optional<Statement> Statement::prepare(sqlite3* db, std::string_view text, std::string& error) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &s,
                         nullptr) != SQLITE_OK) {
    // The message is taken before the finalize, since a later call on the connection may replace
    // it.
    error = last_error(db);
    sqlite3_finalize(s);
    return std::nullopt;
  }
  return Statement(s);
}

int Statement::slot(const char* name) {
  const int index = sqlite3_bind_parameter_index(statement_.get(), name);
  // An unknown name gives index 0. The first error is kept, so a later good bind cannot hide it.
  if (index == 0 && bind_status_ == SQLITE_OK) bind_status_ = SQLITE_RANGE;
  return index;
}

void Statement::bind(const char* name, std::string_view text) {
  // A null pointer would bind NULL, not empty text.
  const char* bytes = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may be gone before step().
  const int rc =
      sqlite3_bind_text64(statement_.get(), slot(name), bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_status_ == SQLITE_OK) bind_status_ = rc;
}

void Statement::bind(const char* name, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement_.get(), slot(name), value);
  if (rc != SQLITE_OK && bind_status_ == SQLITE_OK) bind_status_ = rc;
}

void Statement::bind_null(const char* name) {
  const int rc = sqlite3_bind_null(statement_.get(), slot(name));
  if (rc != SQLITE_OK && bind_status_ == SQLITE_OK) bind_status_ = rc;
}

void Statement::bind_text_or_null(const char* name, std::string_view text) {
  if (text.empty()) {
    bind_null(name);
  } else {
    bind(name, text);
  }
}

void Statement::bind_or_null(const char* name, std::optional<std::int64_t> value) {
  if (value) {
    bind(name, *value);
  } else {
    bind_null(name);
  }
}

int Statement::step() {
  if (bind_status_ != SQLITE_OK) return bind_status_;
  return sqlite3_step(statement_.get());
}

void Statement::reset() {
  sqlite3_reset(statement_.get());
  // sqlite3_reset alone keeps the bound values; cleared, a parameter not bound again is NULL
  // rather than the last row's.
  sqlite3_clear_bindings(statement_.get());
  bind_status_ = SQLITE_OK;
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_.get(), column);
  if (bytes == nullptr) return {};
  // The byte count keeps text with a zero byte inside whole.
  return {reinterpret_cast<const char*>(bytes),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column))};
}

bool execute(sqlite3* db, const char* text, std::string& error) {
  if (sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  error = last_error(db);
  return false;
}

WriteTransaction::~WriteTransaction() {
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool WriteTransaction::begin(std::string& error) {
  open_ = execute(db_, "BEGIN IMMEDIATE", error);
  return open_;
}

bool WriteTransaction::commit(std::string& error) {
  // A failed COMMIT leaves open_ set, so the destructor still rolls back.
  if (!execute(db_, "COMMIT", error)) return false;
  open_ = false;
  return true;
}

}  // namespace kordex::record::sql
