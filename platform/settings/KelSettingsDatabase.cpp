#include "KelSettingsDatabase.h"

#include "../files/KelSqliteStatement.h"
#include "../files/KelUserDirectories.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <set>

namespace fs = std::filesystem;

namespace kel_settings {
namespace {

constexpr int kSchemaVersion = 1;
constexpr const char* kUserFile = "settings.sqlite";
constexpr const char* kAdminFile = "admin.sqlite";

constexpr const char* kCreateUserTable =
    "CREATE TABLE settings ("
    " repository TEXT NOT NULL,"
    " key TEXT NOT NULL,"
    " type TEXT NOT NULL CHECK (type IN ('int', 'double', 'string')),"
    " int_value INTEGER,"
    " real_value REAL,"
    " text_value TEXT,"
    " PRIMARY KEY (repository, key)) WITHOUT ROWID";
constexpr const char* kProbeUserTable =
    "SELECT repository, key, type, int_value, real_value, text_value FROM settings LIMIT 0";

constexpr const char* kCreateAdminTable =
    "CREATE TABLE admin_settings ("
    " repository TEXT NOT NULL,"
    " key TEXT NOT NULL,"
    " type TEXT CHECK (type IS NULL OR type IN ('int', 'double', 'string')),"
    " int_value INTEGER,"
    " real_value REAL,"
    " text_value TEXT,"
    " locked INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (repository, key)) WITHOUT ROWID";
constexpr const char* kProbeAdminTable =
    "SELECT repository, key, type, int_value, real_value, text_value, locked FROM admin_settings LIMIT 0";

struct Schema {
  const char* createTable;
  const char* probe;
};
constexpr Schema kUserSchema{kCreateUserTable, kProbeUserTable};
constexpr Schema kAdminSchema{kCreateAdminTable, kProbeAdminTable};

using kel_sqlite::Statement;

int Execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

KelStatus StatusOf(int rc) { return (rc & 0xff) == SQLITE_NOMEM ? KEL_E_OUTOFMEMORY : KEL_E_FAIL; }

// --------------------------------------------------------------- values in rows
const char* TypeName(const Value& value) {
  switch (value.index()) {
    case 0: return "int";
    case 1: return "double";
    default: return "string";
  }
}

// Binds type and value to parameters first..first+3 (type, int, real, text).
void BindValue(sqlite3_stmt* stmt, int first, const Value& value) {
  sqlite3_bind_text(stmt, first, TypeName(value), -1, SQLITE_STATIC);
  sqlite3_bind_null(stmt, first + 1);
  sqlite3_bind_null(stmt, first + 2);
  sqlite3_bind_null(stmt, first + 3);
  if (const int* i = std::get_if<int>(&value)) sqlite3_bind_int(stmt, first + 1, *i);
  if (const double* d = std::get_if<double>(&value)) sqlite3_bind_double(stmt, first + 2, *d);
  if (const std::string* s = std::get_if<std::string>(&value))
    sqlite3_bind_text(stmt, first + 3, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
}

// Reads the value of columns first..first+3 (type, int, real, text); none when the type is
// NULL or unknown, or the value does not fit its type.
std::optional<Value> ColumnValue(sqlite3_stmt* stmt, int first) {
  const unsigned char* type = sqlite3_column_text(stmt, first);
  if (!type) return std::nullopt;
  const std::string name(reinterpret_cast<const char*>(type));
  if (name == "int" && sqlite3_column_type(stmt, first + 1) == SQLITE_INTEGER) {
    sqlite3_int64 v = sqlite3_column_int64(stmt, first + 1);
    if (v < INT_MIN || v > INT_MAX) return std::nullopt;
    return Value(static_cast<int>(v));
  }
  if (name == "double" && sqlite3_column_type(stmt, first + 2) == SQLITE_FLOAT)
    return Value(sqlite3_column_double(stmt, first + 2));
  if (name == "string" && sqlite3_column_type(stmt, first + 3) == SQLITE_TEXT) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, first + 3));
    return Value(std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, first + 3))));
  }
  return std::nullopt;
}

// --------------------------------------------------------------- checking a database
struct Inspection {
  enum Kind { Ready, Empty, Unreadable, Failed } kind;
  std::string reason;
};

bool IsUnreadableCode(int rc) { return (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT; }

Inspection FromError(sqlite3* db, int rc) {
  return {IsUnreadableCode(rc) ? Inspection::Unreadable : Inspection::Failed, sqlite3_errmsg(db)};
}

// Runs a one-row query and gives its first column as text.
int QueryText(sqlite3* db, const char* sql, std::string& out) {
  Statement stmt(db, sql);
  if (stmt.Prepared() != SQLITE_OK) return stmt.Prepared();
  int rc = sqlite3_step(*stmt);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_OK : rc;
  const unsigned char* text = sqlite3_column_text(*stmt, 0);
  out = text ? reinterpret_cast<const char*>(text) : "";
  return SQLITE_OK;
}

// Whether the database can be used with the schema: an empty file is "Empty" (to be given the
// schema); SQLite's own "not a database" or "corrupt", a failed quick check, another schema
// version or a foreign table layout are "Unreadable"; anything else (busy, I/O) is "Failed".
Inspection InspectInTransaction(sqlite3* db, const Schema& schema) {
  std::string version;
  if (int rc = QueryText(db, "PRAGMA user_version", version); rc != SQLITE_OK) return FromError(db, rc);
  std::string check;
  if (int rc = QueryText(db, "PRAGMA quick_check", check); rc != SQLITE_OK) return FromError(db, rc);
  if (check != "ok") {
    // The check's report runs over several lines; the message keeps to one.
    for (char& c : check)
      if (c == '\n') c = ' ';
    if (check.size() > 160) check = check.substr(0, 160) + "...";
    return {Inspection::Unreadable, "integrity check failed: " + check};
  }
  if (version == "0") {
    std::string objects;
    if (int rc = QueryText(db, "SELECT count(*) FROM sqlite_master", objects); rc != SQLITE_OK)
      return FromError(db, rc);
    if (objects == "0") return {Inspection::Empty, {}};
    return {Inspection::Unreadable, "it holds tables of another program"};
  }
  if (version != std::to_string(kSchemaVersion)) return {Inspection::Unreadable, "unknown schema version " + version};
  Statement probe(db, schema.probe);
  if (probe.Prepared() == SQLITE_ERROR) return {Inspection::Unreadable, sqlite3_errmsg(db)};
  if (probe.Prepared() != SQLITE_OK) return FromError(db, probe.Prepared());
  return {Inspection::Ready, {}};
}

Inspection Inspect(sqlite3* db, const Schema& schema) {
  // One read transaction, so that every query sees the same state even while another process
  // is giving a new database its schema.
  if (sqlite3_get_autocommit(db)) {
    if (int rc = Execute(db, "BEGIN"); rc != SQLITE_OK) return FromError(db, rc);
    Inspection inspection = InspectInTransaction(db, schema);
    Execute(db, "COMMIT");
    return inspection;
  }
  return InspectInTransaction(db, schema);
}

// Gives an empty database its schema, unless another process did so meanwhile.
Inspection CreateSchema(sqlite3* db, const Schema& schema) {
  if (int rc = Execute(db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) return FromError(db, rc);
  Inspection again = Inspect(db, schema);
  if (again.kind == Inspection::Empty) {
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    int rc = Execute(db, schema.createTable);
    if (rc == SQLITE_OK) rc = Execute(db, setVersion.c_str());
    if (rc == SQLITE_OK) rc = Execute(db, "COMMIT");
    if (rc != SQLITE_OK) {
      Inspection failed = FromError(db, rc);
      Execute(db, "ROLLBACK");
      return failed;
    }
    return {Inspection::Ready, {}};
  }
  Execute(db, "ROLLBACK");
  return again;
}

sqlite3* OpenConnection(const fs::path& path, int flags, std::string& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

// Looks at a database file without changing it: a read-only connection neither checkpoints
// nor removes a -wal file on closing, as a read-write one would. A missing or empty file is
// "Empty".
Inspection InspectFile(const fs::path& path, const Schema& schema) {
  std::error_code ec;
  if (!fs::exists(path, ec) || fs::file_size(path, ec) == 0) return {Inspection::Empty, {}};
  std::string error;
  sqlite3* db = OpenConnection(path, SQLITE_OPEN_READONLY, error);
  if (!db) return {Inspection::Failed, error};
  Inspection inspection = Inspect(db, schema);
  sqlite3_close(db);
  return inspection;
}

// --------------------------------------------------------------- moving a database aside
std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Renames `from` to `to` unless `to` exists. 0, or the errno of the failure (EEXIST when the
// target is taken).
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link fails on an existing target too.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) return errno;
  return 0;
}

// Moves the database and its -wal and -shm to "<path>.corrupt-<UTC time>[-n]", never onto an
// existing file. The new name, or none (with `error` set).
std::optional<std::string> MoveAside(const fs::path& path, std::string& error) {
  const std::string from = path.string();
  const std::string stem = from + ".corrupt-" + Timestamp();
  std::string target;
  for (int n = 0; n < 1000 && target.empty(); ++n) {
    std::string candidate = n == 0 ? stem : stem + "-" + std::to_string(n);
    int err = RenameNoReplace(from, candidate);
    if (err == 0) target = candidate;
    else if (err != EEXIST) {
      error = std::strerror(err);
      return std::nullopt;
    }
  }
  if (target.empty()) {
    error = "no free name to move it to";
    return std::nullopt;
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ec;
    if (!fs::exists(from + suffix, ec)) continue;
    if (int err = RenameNoReplace(from + suffix, target + suffix); err != 0) {
      // A write-ahead log left in place would be replayed into the new database.
      error = std::string("cannot move ") + from + suffix + ": " + std::strerror(err);
      return std::nullopt;
    }
  }
  return target;
}

bool SameFile(const fs::path& path, const struct stat& before) {
  struct stat now {};
  return stat(path.c_str(), &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino;
}

std::optional<fs::path> DirectoryFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

// `what` names the directory for the message: "settings" or "administrator's settings".
bool MakeDirectory(const fs::path& directory, const char* what) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (fs::is_directory(directory)) return true;
  ReportProblem(std::string("cannot create the ") + what + " directory " + directory.string() + ": " +
                (ec ? ec.message() : std::string("not a directory")));
  return false;
}

}  // namespace

// --------------------------------------------------------------- places
std::optional<fs::path> UserSettingsDirectory() { return kel_files::UserSettingsDirectory(); }

std::optional<fs::path> AdminSettingsDirectory() { return DirectoryFromEnvironment("KEL_ADMIN_SETTINGS_DIR"); }

void ReportProblem(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "Settings: %s\n", line.c_str());
  std::fflush(stderr);
}

// --------------------------------------------------------------- the user's database
std::unique_ptr<UserDatabase> UserDatabase::Open(const fs::path& directory) {
  if (!MakeDirectory(directory, "settings")) return nullptr;
  const fs::path path = directory / kUserFile;
  if (std::error_code ec; fs::is_directory(path, ec)) {
    ReportProblem("cannot read " + path.string() + ": it is a directory, not a settings database");
    return nullptr;
  }
  // Two rounds: the second starts from the empty database that replaces an unreadable one.
  for (int round = 0; round < 2; ++round) {
    struct stat inspected {};
    const bool existed = stat(path.c_str(), &inspected) == 0;
    std::error_code ec;
    const bool hadLog = fs::exists(path.string() + "-wal", ec);
    const bool hadShm = fs::exists(path.string() + "-shm", ec);
    Inspection inspection = InspectFile(path, kUserSchema);
    if (inspection.kind == Inspection::Failed) {
      ReportProblem("cannot read " + path.string() + ": " + inspection.reason);
      return nullptr;
    }
    if (inspection.kind == Inspection::Unreadable) {
      if (round > 0) break;
      // Another process may have moved it aside and started a new one since we looked.
      if (existed && !SameFile(path, inspected)) continue;
      // The inspection's read-only connection may have made an empty log and index of its own;
      // they belong to nothing and are not moved with the user's files.
      if (!hadLog) fs::remove(path.string() + "-wal", ec);
      if (!hadShm) fs::remove(path.string() + "-shm", ec);
      std::string error;
      std::optional<std::string> moved = MoveAside(path, error);
      if (!moved) {
        ReportProblem(path.string() + " cannot be read (" + inspection.reason + ") and cannot be moved aside (" +
                      error + "); the settings are not available");
        return nullptr;
      }
      ReportProblem(path.string() + " cannot be read (" + inspection.reason + "); it was moved to " + *moved +
                    " and the settings start from their defaults");
      continue;
    }
    std::string error;
    sqlite3* db = OpenConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!db) {
      ReportProblem("cannot open " + path.string() + ": " + error);
      return nullptr;
    }
    inspection = Inspect(db, kUserSchema);
    if (inspection.kind == Inspection::Empty) inspection = CreateSchema(db, kUserSchema);
    if (inspection.kind == Inspection::Ready) {
      // WAL lets readers go on while another process saves; on a read-only file it cannot be
      // switched on, and saves will then fail with their own status.
      Execute(db, "PRAGMA journal_mode = WAL");
      return std::unique_ptr<UserDatabase>(new UserDatabase(db, path));
    }
    sqlite3_close(db);
    ReportProblem("cannot open " + path.string() + ": " + inspection.reason);
    return nullptr;
  }
  ReportProblem("cannot make a new settings database at " + path.string());
  return nullptr;
}

UserDatabase::~UserDatabase() { sqlite3_close(db_); }

KelStatus UserDatabase::Fail(int rc) {
  lastError_ = sqlite3_errmsg(db_);
  return StatusOf(rc);
}

KelStatus UserDatabase::Load(const std::string& repository, ValueMap& values) {
  Statement stmt(db_, "SELECT key, type, int_value, real_value, text_value FROM settings WHERE repository = ?1");
  if (stmt.Prepared() != SQLITE_OK) return Fail(stmt.Prepared());
  sqlite3_bind_text(*stmt, 1, repository.data(), static_cast<int>(repository.size()), SQLITE_STATIC);
  ValueMap loaded;
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
    const unsigned char* key = sqlite3_column_text(*stmt, 0);
    std::optional<Value> value = ColumnValue(*stmt, 1);
    if (key && value) loaded.emplace(reinterpret_cast<const char*>(key), std::move(*value));
  }
  if (rc != SQLITE_DONE) return Fail(rc);
  values = std::move(loaded);
  return KEL_S_OK;
}

KelStatus UserDatabase::Save(const std::string& repository, const ChangeMap& changes) {
  if (int rc = Execute(db_, "BEGIN IMMEDIATE"); rc != SQLITE_OK) return Fail(rc);
  Statement upsert(db_,
                   "INSERT INTO settings (repository, key, type, int_value, real_value, text_value)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (repository, key) DO UPDATE SET"
                   " type = excluded.type, int_value = excluded.int_value, real_value = excluded.real_value,"
                   " text_value = excluded.text_value");
  Statement remove(db_, "DELETE FROM settings WHERE repository = ?1 AND key = ?2");
  int rc = upsert.Prepared() != SQLITE_OK ? upsert.Prepared() : remove.Prepared();
  for (auto change = changes.begin(); rc == SQLITE_OK && change != changes.end(); ++change) {
    sqlite3_stmt* stmt = change->second ? *upsert : *remove;
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, repository.data(), static_cast<int>(repository.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, change->first.data(), static_cast<int>(change->first.size()), SQLITE_STATIC);
    if (change->second) BindValue(stmt, 3, *change->second);
    rc = sqlite3_step(stmt);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  if (rc == SQLITE_OK) rc = Execute(db_, "COMMIT");
  if (rc == SQLITE_OK) return KEL_S_OK;
  KelStatus status = Fail(rc);
  Execute(db_, "ROLLBACK");
  return status;
}

// --------------------------------------------------------------- the administrator's database
bool LoadAdminEntries(const std::string& repository, AdminMap& entries) {
  std::optional<fs::path> directory = AdminSettingsDirectory();
  if (!directory) return false;
  const fs::path path = *directory / kAdminFile;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;

  // Each unreadable administrator file is reported once per process, not at every repository.
  static std::set<std::string> reported;
  auto report = [&](const std::string& reason) {
    if (reported.insert(path.string()).second)
      ReportProblem("the administrator settings " + path.string() + " cannot be read (" + reason +
                    "); no administrator values or locks apply");
    return false;
  };
  Inspection inspection = InspectFile(path, kAdminSchema);
  if (inspection.kind == Inspection::Empty) return true;  // an administrator store with nothing in it
  if (inspection.kind != Inspection::Ready) return report(inspection.reason);
  std::string error;
  sqlite3* db = OpenConnection(path, SQLITE_OPEN_READONLY, error);
  if (!db) return report(error);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);

  Statement stmt(db,
                 "SELECT key, type, int_value, real_value, text_value, locked FROM admin_settings"
                 " WHERE repository = ?1");
  if (stmt.Prepared() != SQLITE_OK) return report(sqlite3_errmsg(db));
  sqlite3_bind_text(*stmt, 1, repository.data(), static_cast<int>(repository.size()), SQLITE_STATIC);
  AdminMap loaded;
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
    const unsigned char* key = sqlite3_column_text(*stmt, 0);
    if (!key) continue;
    AdminEntry entry{ColumnValue(*stmt, 1), sqlite3_column_int(*stmt, 5) != 0};
    if (entry.value || entry.locked) loaded.emplace(reinterpret_cast<const char*>(key), std::move(entry));
  }
  if (rc != SQLITE_DONE) return report(sqlite3_errmsg(db));
  entries = std::move(loaded);
  return true;
}

namespace {

// Opens admin.sqlite for the administration tool, creating it when missing and `create` is
// true. It keeps the rollback journal, so that users' read-only connections need no write
// access beside it.
sqlite3* OpenAdminForWriting(fs::path& path, bool create) {
  std::optional<fs::path> directory = AdminSettingsDirectory();
  if (!directory) {
    ReportProblem("KEL_ADMIN_SETTINGS_DIR is not set, so there is no administrator store to write");
    return nullptr;
  }
  path = *directory / kAdminFile;
  std::error_code ec;
  if (!create && !fs::exists(path, ec)) {
    ReportProblem("there is no administrator store at " + path.string());
    return nullptr;
  }
  if (!MakeDirectory(*directory, "administrator's settings")) return nullptr;
  // The administrator's file is never moved or replaced by the tool.
  auto refuse = [&](const std::string& reason) {
    ReportProblem("the administrator settings " + path.string() + " cannot be read (" + reason +
                  "); nothing was written");
    return nullptr;
  };
  Inspection inspection = InspectFile(path, kAdminSchema);
  if (inspection.kind != Inspection::Ready && inspection.kind != Inspection::Empty) return refuse(inspection.reason);
  std::string error;
  sqlite3* db = OpenConnection(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), error);
  if (!db) {
    ReportProblem("cannot open " + path.string() + ": " + error);
    return nullptr;
  }
  inspection = Inspect(db, kAdminSchema);
  if (inspection.kind == Inspection::Empty) inspection = CreateSchema(db, kAdminSchema);
  if (inspection.kind == Inspection::Ready) return db;
  sqlite3_close(db);
  return refuse(inspection.reason);
}

KelStatus AdminWriteFailed(const fs::path& path, sqlite3* db, int rc) {
  ReportProblem("cannot write the administrator settings " + path.string() + ": " + sqlite3_errmsg(db));
  return StatusOf(rc);
}

}  // namespace

KelStatus WriteAdminEntry(const std::string& repository, const std::string& key, const Value& value, bool lock) {
  fs::path path;
  sqlite3* db = OpenAdminForWriting(path, true);
  if (!db) return KEL_E_FAIL;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
  Statement stmt(db,
                 "INSERT INTO admin_settings (repository, key, type, int_value, real_value, text_value, locked)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (repository, key) DO UPDATE SET"
                 " type = excluded.type, int_value = excluded.int_value, real_value = excluded.real_value,"
                 " text_value = excluded.text_value, locked = max(locked, excluded.locked)");
  if (stmt.Prepared() != SQLITE_OK) return AdminWriteFailed(path, db, stmt.Prepared());
  sqlite3_bind_text(*stmt, 1, repository.data(), static_cast<int>(repository.size()), SQLITE_STATIC);
  sqlite3_bind_text(*stmt, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  BindValue(*stmt, 3, value);
  sqlite3_bind_int(*stmt, 7, lock ? 1 : 0);
  int rc = sqlite3_step(*stmt);
  return rc == SQLITE_DONE ? KEL_S_OK : AdminWriteFailed(path, db, rc);
}

KelStatus UnlockAdminEntry(const std::string& repository, const std::string& key) {
  fs::path path;
  sqlite3* db = OpenAdminForWriting(path, false);
  if (!db) return KEL_E_FAIL;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
  Statement stmt(db, "UPDATE admin_settings SET locked = 0 WHERE repository = ?1 AND key = ?2");
  if (stmt.Prepared() != SQLITE_OK) return AdminWriteFailed(path, db, stmt.Prepared());
  sqlite3_bind_text(*stmt, 1, repository.data(), static_cast<int>(repository.size()), SQLITE_STATIC);
  sqlite3_bind_text(*stmt, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  int rc = sqlite3_step(*stmt);
  if (rc != SQLITE_DONE) return AdminWriteFailed(path, db, rc);
  return sqlite3_changes(db) == 0 ? KEL_S_FALSE : KEL_S_OK;
}

}  // namespace kel_settings
