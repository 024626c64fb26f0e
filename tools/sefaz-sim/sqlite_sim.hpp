/*
 * Wraps one prepared SQLite statement: the constructor prepares it and throws std::runtime_error
 * on failure, chained operator() calls bind texts or 64-bit integers by parameter index, Passo
 * steps, and Texto and Inteiro read the current row, with the destructor finalizing. Exec runs SQL
 * that returns no rows.
 */
#pragma once
// The simulator's SQLite statements: bind texts and numbers, step, read columns.
#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace zeb::sim {

struct Sql {
  sqlite3* db;
  sqlite3_stmt* st = nullptr;
  Sql(sqlite3* d, const char* sql) : db(d) {
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
  ~Sql() { sqlite3_finalize(st); }
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;
  Sql& operator()(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so v may go away before the statement is
    // stepped.
    sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Sql& operator()(int i, long long v) {
    sqlite3_bind_int64(st, i, v);
    return *this;
  }
  // True while a row is available, false once the statement is done, and a throw on any other
  // result.
  bool Passo() {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
    return false;
  }
  std::string Texto(int c) {
    auto p = sqlite3_column_text(st, c);
    // A NULL column reads as an empty string.
    return p ? reinterpret_cast<const char*>(p) : "";
  }
  long long Inteiro(int c) { return sqlite3_column_int64(st, c); }
};

inline void Exec(sqlite3* db, const char* sql) {
  char* erro = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &erro) != SQLITE_OK) {
    std::string m = erro ? erro : "?";
    sqlite3_free(erro);
    throw std::runtime_error("SQLite: " + m);
  }
}

}  // namespace zeb::sim
