/*
 * Implements the SQLite wrapper. Db prepares each distinct SQL text once and caches the statement
 * under that text. query() hands out a Query that borrows the cached statement, and the Query's
 * destructor resets it and clears its bindings so the next query() of the same text starts fresh.
 * SQLite error codes become DbError through fail(), carrying the connection's message.
 */
#include "sandbox/db.h"

namespace quorvel::sandbox {

Query::~Query() {
  // Cached statements are shared by text, so without this reset the next user of the same SQL
  // would resume a half-run statement with stale bindings.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Query& Query::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may die right after
  // binding.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    db_.fail("binding a value");
  }
  return *this;
}

Query& Query::bind(int index, int64_t number) {
  if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) db_.fail("binding a value");
  return *this;
}

Query& Query::bind(int index, const std::optional<std::string>& text) {
  if (text) return bind(index, std::string_view(*text));
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.fail("binding a value");
  return *this;
}

bool Query::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  // Any other code, such as busy or a constraint error, goes to fail(), which throws and never
  // returns.
  if (rc == SQLITE_DONE) return false;
  db_.fail("running a statement");
}

std::string Query::text(int column) const { return std::string(view(column)); }

std::string_view Query::view(int column) const {
  const unsigned char* data = sqlite3_column_text(stmt_, column);
  // A NULL column reads as an empty view, so NULL and "" look alike here; isNull() tells them
  // apart.
  if (data == nullptr) return {};
  return {reinterpret_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

int64_t Query::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Query::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Db::Db(const std::string& path) {
  // With NOMUTEX the connection takes no locks of its own, so one Db must not be used from two
  // threads at once.
  int rc = sqlite3_open_v2(path.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still hand back a handle that carries the message and must be closed;
    // without a handle, only the code can be described.
    std::string message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(rc);
    sqlite3_close(handle_);
    handle_ = nullptr;
    throw DbError("could not open " + path + ": " + message);
  }
  // Waits up to 5000 ms on a locked database before a statement reports busy.
  sqlite3_busy_timeout(handle_, 5000);
}

Db::~Db() {
  // Every cached statement is finalized first, since sqlite3_close refuses to close a connection
  // with unfinalized statements.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(handle_);
}

Query Db::query(const std::string& sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return Query(*this, found->second);
  sqlite3_stmt* stmt = nullptr;
  // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused for a long time.
  if (sqlite3_prepare_v3(handle_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    fail("preparing a statement");
  }
  statements_.emplace(sql, stmt);
  return Query(*this, stmt);
}

void Db::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(handle_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw DbError(std::string("the database refused a statement: ") + text);
  }
}

void Db::fail(std::string_view what) const {
  throw DbError("the database failed " + std::string(what) + ": " + sqlite3_errmsg(handle_));
}

}  // namespace quorvel::sandbox
