// A thin layer over one SQLite connection: prepared statements kept for reuse, values always bound as
// parameters (never spliced into the SQL text), and a transaction that rolls back unless committed.
// SQLite failures are thrown as DbError and turned into a 500 answer by the router.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvel::sandbox {

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Db;

// One execution of a prepared statement. Bind values with bind(), walk rows with step(), read columns by index.
// The statement is reset (and its bindings cleared) when the Query ends.
class Query {
 public:
  Query(Db& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query();

  Query& bind(int index, std::string_view text);
  Query& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Query& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Query& bind(int index, int64_t number);
  Query& bind(int index, int number) { return bind(index, static_cast<int64_t>(number)); }
  Query& bind(int index, bool flag) { return bind(index, static_cast<int64_t>(flag ? 1 : 0)); }
  Query& bind(int index, const std::optional<std::string>& text);  // null when absent

  // Binds the arguments to parameters 1, 2, ... in order.
  template <class... Args>
  Query& with(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // Moves to the next row; false when there is none.
  bool step();
  // Runs a statement that gives no rows.
  void run() {
    while (step()) {
    }
  }

  std::string text(int column) const;
  // The text of a column without a copy; it lasts until the next step().
  std::string_view view(int column) const;
  int64_t integer(int column) const;
  bool flag(int column) const { return integer(column) != 0; }
  bool isNull(int column) const;

 private:
  Db& db_;
  sqlite3_stmt* stmt_;
};

class Db {
 public:
  // Opens (creating when missing) the database file, or an in-memory database for ":memory:".
  explicit Db(const std::string& path);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // A prepared statement for sql, compiled once and kept.
  Query query(const std::string& sql);
  // Runs SQL text without parameters (schema, pragmas, transaction control).
  void exec(const char* sql);
  int64_t lastInsertId() const { return sqlite3_last_insert_rowid(handle_); }
  int changes() const { return sqlite3_changes(handle_); }
  sqlite3* handle() const { return handle_; }

  [[noreturn]] void fail(std::string_view what) const;

 private:
  sqlite3* handle_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// BEGIN IMMEDIATE at construction; ROLLBACK at destruction unless commit() was called. The three statements are
// kept prepared: a small read spends a good part of its time on them otherwise.
class Transaction {
 public:
  explicit Transaction(Db& db) : db_(db) { db_.query("BEGIN IMMEDIATE").run(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (done_) return;
    try {
      db_.query("ROLLBACK").run();
    } catch (const DbError&) {
      // SQLite has rolled back already when a statement failed that way.
    }
  }
  void commit() {
    db_.query("COMMIT").run();
    done_ = true;
  }

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace quorvel::sandbox
