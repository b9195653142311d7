#pragma once
// A prepared SQLite statement that finalises itself, shared by the framework's two SQLite
// stores (settings and the document vault). Private to the platform areas.
#include <sqlite3.h>

#include <string>

namespace kel_sqlite {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The result code of the preparation; Ok() when it is SQLITE_OK.
  int Prepared() const { return rc_; }
  bool Ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() const { return stmt_; }
  sqlite3_stmt* operator*() const { return stmt_; }

  // Binds a text parameter (a copy is kept by SQLite).
  void Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

}  // namespace kel_sqlite
