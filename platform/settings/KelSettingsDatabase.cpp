#include "KelSettingsDatabase.h"

#include "../files/KelSqliteStatement.h"
#include "../files/KelUserDirectories.h"
#include "KelMessages.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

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

// A connection left open with a busy timeout, or none with `error` set.
sqlite3* OpenConnection(const std::string& name, int flags, std::string& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

// While a database is only being looked at, closing the connection must leave its files as
// they were: no checkpoint into the database, and a -wal file stays where it is.
void KeepFilesOnClose(sqlite3* db, bool keep) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep ? 1 : 0, nullptr);
  int persist = keep ? 1 : 0;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

// A URI for SQLite: the path with the characters a URI gives a meaning escaped.
std::string FileUri(const std::string& path, const char* query) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7f) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?" + query;
}

// A read-only connection to a database in a folder this process cannot write. A database in
// WAL mode needs its -shm index, which cannot be made there; when no -wal file exists the
// database file alone holds everything, so it is read as an unchanging file.
sqlite3* OpenForReadingOnly(const fs::path& path, std::string& error) {
  std::error_code ec;
  if (fs::exists(path.string() + "-wal", ec)) return OpenConnection(path.string(), SQLITE_OPEN_READONLY, error);
  return OpenConnection(FileUri(path.string(), "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, error);
}

// Looks at a database file read-only. A missing or empty file is "Empty".
Inspection InspectFileReadOnly(const fs::path& path, const Schema& schema) {
  std::error_code ec;
  if (!fs::exists(path, ec) || fs::file_size(path, ec) == 0) return {Inspection::Empty, {}};
  std::string error;
  sqlite3* db = OpenConnection(path.string(), SQLITE_OPEN_READONLY, error);
  if (!db) return {Inspection::Failed, error};
  Inspection inspection = Inspect(db, schema);
  sqlite3_close(db);
  return inspection;
}

// --------------------------------------------------------------- files
// What a path that is not a regular file is, for a message.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// Writes all of `bytes` to `fd`; 0 or the errno of the failure.
int WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return fsync(fd) == 0 ? 0 : errno;
}

void SyncDirectory(const fs::path& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Makes `target` appear with `bytes` as its whole content, unless it exists (EEXIST). The file
// is written and synced unnamed, then linked into place, so a kill leaves either nothing or
// the whole file. 0 or an errno.
int CreateWhole(const fs::path& target, const std::string& bytes) {
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) {
    int err = WriteAll(fd, bytes);
    if (err == 0) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) err = errno;
    }
    close(fd);
    if (err == 0) SyncDirectory(directory);
    // A file system without unnamed files, or without /proc: the named way below.
    if (err != ENOENT && err != EXDEV && err != EPERM) return err;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return errno;
  }
  std::string temporary = (directory / ("." + target.filename().string() + ".new-XXXXXX")).string();
  fd = mkstemp(temporary.data());
  if (fd < 0) return errno;
  int err = WriteAll(fd, bytes);
  close(fd);
  if (err == 0 && link(temporary.c_str(), target.c_str()) != 0) err = errno;
  unlink(temporary.c_str());
  if (err == 0) SyncDirectory(directory);
  return err;
}

// Replaces `target` by a file holding `bytes` (mode `mode`): written and synced beside it under
// a hidden name, then renamed over it. 0 or an errno.
int ReplaceWhole(const fs::path& target, const std::string& bytes, mode_t mode) {
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string temporary = (directory / ("." + target.filename().string() + ".new-XXXXXX")).string();
  int fd = mkstemp(temporary.data());
  if (fd < 0) return errno;
  int err = fchmod(fd, mode) == 0 ? WriteAll(fd, bytes) : errno;
  close(fd);
  if (err == 0 && rename(temporary.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temporary.c_str());
    return err;
  }
  SyncDirectory(directory);
  return 0;
}

// The bytes of a new, empty database with the schema. `wal` marks it as a WAL-mode database
// (bytes 18 and 19 of the header are 2), so it never needs a rollback journal to switch over.
bool NewDatabaseImage(const Schema& schema, bool wal, std::string& bytes, std::string& error) {
  sqlite3* mem = nullptr;
  if (sqlite3_open(":memory:", &mem) != SQLITE_OK) {
    error = mem ? sqlite3_errmsg(mem) : "out of memory";
    sqlite3_close(mem);
    return false;
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(mem, sqlite3_close);
  const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
  if (Execute(mem, schema.createTable) != SQLITE_OK || Execute(mem, setVersion.c_str()) != SQLITE_OK) {
    error = sqlite3_errmsg(mem);
    return false;
  }
  sqlite3_int64 size = 0;
  unsigned char* data = sqlite3_serialize(mem, "main", &size, 0);
  if (!data || size < 100) {
    sqlite3_free(data);
    error = "cannot make the database image";
    return false;
  }
  bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  sqlite3_free(data);
  if (wal) bytes[18] = bytes[19] = 2;
  return true;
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

constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// Moves the database and its -wal, -shm and -journal to "<path>.corrupt-<UTC time>[-n]", never
// onto an existing file. The new name, or none (with `error` set).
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
  for (const char* suffix : kCompanions) {
    std::error_code ec;
    if (!fs::exists(from + suffix, ec)) continue;
    if (int err = RenameNoReplace(from + suffix, target + suffix); err != 0) {
      // A write-ahead log or journal left in place would be replayed into the new database.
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

// Makes sure `directory` exists and can be entered; `what` names it for the message:
// "settings" or "administrator's settings".
bool UsableDirectory(const fs::path& directory, const char* what, bool create) {
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) {
    int err = errno;
    if (err == ENOENT && create) {
      std::error_code ec;
      fs::create_directories(directory, ec);
      if (stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
      ReportProblem(std::string("cannot create the ") + what + " directory " + directory.string() + ": " +
                    (ec ? ec.message() : std::string("not a directory")));
      return false;
    }
    ReportProblem(std::string("cannot use the ") + what + " directory " + directory.string() + ": " +
                  std::strerror(err));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    ReportProblem(std::string("cannot use the ") + what + " directory " + directory.string() + ": it is " +
                  KindOf(info.st_mode));
    return false;
  }
  if (access(directory.c_str(), X_OK) != 0) {
    ReportProblem(std::string("cannot enter the ") + what + " directory " + directory.string() + ": " +
                  std::strerror(errno));
    return false;
  }
  return true;
}

std::set<std::string>& Reported() {
  static auto* reported = new std::set<std::string>;
  return *reported;
}

std::mutex& ReportedMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

// --------------------------------------------------------------- places
std::optional<fs::path> UserSettingsDirectory() { return kel_files::UserSettingsDirectory(); }

std::optional<fs::path> AdminSettingsDirectory() { return DirectoryFromEnvironment("KEL_ADMIN_SETTINGS_DIR"); }

void ReportProblem(const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(ReportedMutex());
    if (!Reported().insert(text).second) return;
  }
  KelPrintMessage(text);
}

void ForgetReportedProblems() {
  std::lock_guard<std::mutex> hold(ReportedMutex());
  Reported().clear();
}

// --------------------------------------------------------------- the user's database
std::unique_ptr<UserDatabase> UserDatabase::Open(const fs::path& directory) {
  if (!UsableDirectory(directory, "settings", true)) return nullptr;
  const fs::path path = directory / kUserFile;
  const bool folderWritable = access(directory.c_str(), W_OK) == 0;
  const std::string folderReason =
      folderWritable ? std::string() : "the folder " + directory.string() + " cannot be written (" + std::strerror(errno) + ")";
  bool movedAside = false;
  for (int round = 0; round < 4; ++round) {
    struct stat inspected {};
    if (stat(path.c_str(), &inspected) != 0) {
      const int err = errno;
      if (err != ENOENT) {
        ReportProblem("cannot read " + path.string() + ": " + std::strerror(err));
        return nullptr;
      }
      // No database: a new one, or, where nothing can be written, the defaults.
      if (!folderWritable)
        return std::unique_ptr<UserDatabase>(new UserDatabase(nullptr, path, folderReason));
      std::string image, error;
      if (!NewDatabaseImage(kUserSchema, true, image, error)) {
        ReportProblem("cannot make a new settings database at " + path.string() + ": " + error);
        return nullptr;
      }
      if (int created = CreateWhole(path, image); created != 0 && created != EEXIST) {
        ReportProblem("cannot make a new settings database at " + path.string() + ": " + std::strerror(created));
        return nullptr;
      }
      continue;  // open what is there now, ours or another process's
    }
    if (!S_ISREG(inspected.st_mode)) {
      ReportProblem("cannot read " + path.string() + ": it is " + KindOf(inspected.st_mode) +
                    ", not a settings database");
      return nullptr;
    }
    const bool writable = folderWritable && access(path.c_str(), R_OK | W_OK) == 0;
    const std::string readOnlyReason =
        writable ? std::string()
                 : !folderReason.empty() ? folderReason : path.string() + " cannot be written (" + std::strerror(errno) + ")";
    bool had[3];
    for (int i = 0; i < 3; ++i) {
      std::error_code ec;
      had[i] = fs::exists(path.string() + kCompanions[i], ec);
    }

    // A connection that can write rolls back what an interrupted write left, and sees every
    // fault of the file (a read-only one skips the CHECK rules).
    std::string error;
    sqlite3* db = writable ? OpenConnection(path.string(), SQLITE_OPEN_READWRITE, error)
                           : OpenForReadingOnly(path, error);
    if (!db) {
      ReportProblem("cannot open " + path.string() + ": " + error);
      return nullptr;
    }
    if (writable) KeepFilesOnClose(db, true);
    Inspection inspection = Inspect(db, kUserSchema);
    if (inspection.kind == Inspection::Empty && writable) inspection = CreateSchema(db, kUserSchema);
    if (inspection.kind == Inspection::Ready || (inspection.kind == Inspection::Empty && !writable)) {
      if (writable) {
        KeepFilesOnClose(db, false);
        // WAL lets readers go on while another process saves.
        Execute(db, "PRAGMA journal_mode = WAL");
      } else if (inspection.kind == Inspection::Empty) {
        sqlite3_close(db);
        db = nullptr;
      }
      return std::unique_ptr<UserDatabase>(new UserDatabase(db, path, readOnlyReason));
    }
    sqlite3_close(db);
    if (inspection.kind == Inspection::Failed) {
      ReportProblem("cannot read " + path.string() + ": " + inspection.reason);
      return nullptr;
    }
    // Unreadable.
    if (!writable) {
      ReportProblem(path.string() + " cannot be read (" + inspection.reason + ") and " + readOnlyReason +
                    "; the settings start from their defaults");
      return std::unique_ptr<UserDatabase>(new UserDatabase(nullptr, path, readOnlyReason));
    }
    if (movedAside) break;
    // Another process may have moved it aside and started a new one since we looked.
    if (!SameFile(path, inspected)) continue;
    // The inspection's connection may have made an empty log and index of its own; they belong
    // to nothing and are not moved with the user's files.
    for (int i = 0; i < 2; ++i) {
      std::error_code ec;
      if (!had[i]) fs::remove(path.string() + kCompanions[i], ec);
    }
    std::optional<std::string> moved = MoveAside(path, error);
    if (!moved) {
      ReportProblem(path.string() + " cannot be read (" + inspection.reason + ") and cannot be moved aside (" + error +
                    "); the settings are not available");
      return nullptr;
    }
    ReportProblem(path.string() + " cannot be read (" + inspection.reason + "); it was moved to " + *moved +
                  " and the settings start from their defaults");
    movedAside = true;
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
  if (!db_) {
    values.clear();
    return KEL_S_OK;
  }
  Statement stmt(db_, "SELECT key, type, int_value, real_value, text_value FROM settings WHERE repository = ?1");
  if (stmt.Prepared() != SQLITE_OK) return Fail(stmt.Prepared());
  sqlite3_bind_text(*stmt, 1, repository.data(), static_cast<int>(repository.size()), SQLITE_STATIC);
  ValueMap loaded;
  std::string skipped;
  int skippedCount = 0;
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
    const unsigned char* key = sqlite3_column_text(*stmt, 0);
    std::optional<Value> value = ColumnValue(*stmt, 1);
    if (key && value) {
      loaded.emplace(reinterpret_cast<const char*>(key), std::move(*value));
      continue;
    }
    ++skippedCount;
    if (skippedCount <= 5) skipped += std::string(skipped.empty() ? "" : ", ") + "\"" + (key ? reinterpret_cast<const char*>(key) : "") + "\"";
  }
  if (rc != SQLITE_DONE) return Fail(rc);
  if (skippedCount > 0)
    ReportProblem(std::to_string(skippedCount) + " stored value" + (skippedCount == 1 ? "" : "s") + " of \"" +
                  repository + "\" in " + path_.string() + (skippedCount == 1 ? " is" : " are") +
                  " skipped, because the value does not fit its type: " + skipped + (skippedCount > 5 ? ", ..." : ""));
  values = std::move(loaded);
  return KEL_S_OK;
}

std::vector<std::string> UserDatabase::Repositories() {
  std::vector<std::string> names;
  if (!db_) return names;
  Statement stmt(db_, "SELECT DISTINCT repository FROM settings ORDER BY repository");
  if (stmt.Prepared() != SQLITE_OK) return names;
  while (sqlite3_step(*stmt) == SQLITE_ROW)
    if (const unsigned char* name = sqlite3_column_text(*stmt, 0)) names.emplace_back(reinterpret_cast<const char*>(name));
  return names;
}

KelStatus UserDatabase::Save(const std::string& repository, const ChangeMap& changes) {
  if (!readOnlyReason_.empty()) {
    lastError_ = readOnlyReason_;
    return KEL_E_ACCESSDENIED;
  }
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
namespace {

// Why the administrator's store cannot be read, said to users: the store and the way out.
void ReportAdminUnreadable(const fs::path& path, const std::string& reason) {
  ReportProblem("the administrator settings " + path.string() + " cannot be read (" + reason +
                "); no setting can be changed until they can be read (\"kelmat settings admin check\" repairs a"
                " store left by an interrupted write)");
}

// The reason a reader gives when admin.sqlite cannot be opened read-only.
std::string AdminReason(const fs::path& path, const std::string& reason) {
  std::error_code ec;
  if (fs::exists(path.string() + "-journal", ec))
    return reason + "; an interrupted write left " + path.filename().string() + "-journal";
  return reason;
}

// Reads the entries of one repository; `all` keeps entries with neither value nor lock.
AdminState ReadAdmin(const std::string& repository, AdminMap& entries, bool report) {
  std::optional<fs::path> directory = AdminSettingsDirectory();
  if (!directory) return AdminState::None;
  const fs::path path = *directory / kAdminFile;
  auto unreadable = [&](const std::string& reason) {
    if (report) ReportAdminUnreadable(path, reason);
    return AdminState::Unreadable;
  };
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return AdminState::None;
    return unreadable(std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) return unreadable("it is " + KindOf(info.st_mode));
  if (access(path.c_str(), R_OK) != 0) return unreadable(std::strerror(errno));

  Inspection inspection = InspectFileReadOnly(path, kAdminSchema);
  if (inspection.kind == Inspection::Empty) {
    entries.clear();
    return AdminState::Loaded;  // an administrator store with nothing in it
  }
  if (inspection.kind != Inspection::Ready) return unreadable(AdminReason(path, inspection.reason));
  std::string error;
  sqlite3* db = OpenConnection(path.string(), SQLITE_OPEN_READONLY, error);
  if (!db) return unreadable(error);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);

  Statement stmt(db,
                 "SELECT key, type, int_value, real_value, text_value, locked FROM admin_settings"
                 " WHERE repository = ?1");
  if (stmt.Prepared() != SQLITE_OK) return unreadable(AdminReason(path, sqlite3_errmsg(db)));
  sqlite3_bind_text(*stmt, 1, repository.data(), static_cast<int>(repository.size()), SQLITE_STATIC);
  AdminMap loaded;
  int skipped = 0;
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
    const unsigned char* key = sqlite3_column_text(*stmt, 0);
    if (!key) continue;
    AdminEntry entry{ColumnValue(*stmt, 1), sqlite3_column_int(*stmt, 5) != 0};
    if (!entry.value && sqlite3_column_type(*stmt, 1) != SQLITE_NULL) ++skipped;
    if (entry.value || entry.locked) loaded.emplace(reinterpret_cast<const char*>(key), std::move(entry));
  }
  if (rc != SQLITE_DONE) return unreadable(AdminReason(path, sqlite3_errmsg(db)));
  if (skipped > 0 && report)
    ReportProblem(std::to_string(skipped) + " administrator value" + (skipped == 1 ? "" : "s") + " of \"" + repository +
                  "\" in " + path.string() + (skipped == 1 ? " is" : " are") +
                  " skipped, because the value does not fit its type");
  entries = std::move(loaded);
  return AdminState::Loaded;
}

}  // namespace

AdminStamp StampAdminStore() {
  AdminStamp stamp;
  std::optional<fs::path> directory = AdminSettingsDirectory();
  if (!directory) return stamp;
  stamp.path = (*directory / kAdminFile).string();
  struct stat info {};
  if (stat(stamp.path.c_str(), &info) != 0) {
    stamp.error = errno;
    return stamp;
  }
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
  return stamp;
}

AdminState LoadAdminEntries(const std::string& repository, AdminMap& entries) {
  return ReadAdmin(repository, entries, true);
}

bool ReadAdminEntries(const std::string& repository, AdminMap& entries) {
  return ReadAdmin(repository, entries, false) != AdminState::Unreadable;
}

namespace {

// Holds the administrator directory's lock: one administration tool writes at a time, so the
// read-modify-replace of one never loses another's write.
class AdminWriteLock {
 public:
  explicit AdminWriteLock(const fs::path& directory) {
    fd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      error_ = std::strerror(errno);
      close(fd_);
      fd_ = -1;
    } else if (fd_ < 0) {
      error_ = std::strerror(errno);
    }
  }
  ~AdminWriteLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool Held() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// Removes the hidden files that a killed administration tool left while writing a new store.
// Only called with the lock held, so no other tool is writing one.
void RemoveLeftTemporaries(const fs::path& directory) {
  const std::string prefix = std::string(".") + kAdminFile + ".new-";
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(prefix, 0) == 0) fs::remove(it->path(), ec);
}

// The administrator's store in memory, for a change to be made and the whole published.
class AdminImage {
 public:
  ~AdminImage() { sqlite3_close(mem_); }
  // Loads admin.sqlite into memory (an empty store when there is none). An interrupted write
  // of an older tool is rolled back first, by a connection that may write. False after a
  // message: the administrator's file is never moved or replaced when it cannot be read.
  bool Load(const fs::path& path, bool create, bool& repaired);
  sqlite3* Db() const { return mem_; }
  // Replaces admin.sqlite by the image in memory; false after a message.
  bool Publish(const fs::path& path);

 private:
  bool Refuse(const fs::path& path, const std::string& reason) {
    ReportProblem("the administrator settings " + path.string() + " cannot be read (" + reason +
                  "); nothing was written");
    return false;
  }
  sqlite3* mem_ = nullptr;
};

bool AdminImage::Load(const fs::path& path, bool create, bool& repaired) {
  repaired = false;
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return Refuse(path, std::strerror(errno));
  if (!exists && !create) {
    ReportProblem("there is no administrator store at " + path.string());
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) return Refuse(path, "it is " + KindOf(info.st_mode));
  std::string bytes;
  if (exists && info.st_size > 0) {
    std::error_code ec;
    repaired = fs::exists(path.string() + "-journal", ec);
    std::string error;
    sqlite3* file = OpenConnection(path.string(), SQLITE_OPEN_READWRITE, error);
    if (!file) return Refuse(path, error);
    Inspection inspection = Inspect(file, kAdminSchema);
    sqlite3_close(file);
    if (inspection.kind != Inspection::Ready && inspection.kind != Inspection::Empty)
      return Refuse(path, inspection.reason);
    repaired = repaired && !fs::exists(path.string() + "-journal", ec);
    if (inspection.kind == Inspection::Ready) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      bytes = content.str();
      if (!in || bytes.size() < 100) return Refuse(path, "it cannot be read whole");
      bytes[18] = bytes[19] = 1;  // a memory database keeps no write-ahead log
    }
  }
  if (bytes.empty()) {
    std::string error;
    if (!NewDatabaseImage(kAdminSchema, false, bytes, error)) return Refuse(path, error);
  }
  if (sqlite3_open(":memory:", &mem_) != SQLITE_OK) return Refuse(path, "out of memory");
  auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
  if (!buffer) return Refuse(path, "out of memory");
  std::memcpy(buffer, bytes.data(), bytes.size());
  const auto size = static_cast<sqlite3_int64>(bytes.size());
  if (sqlite3_deserialize(mem_, "main", buffer, size, size,
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK)
    return Refuse(path, sqlite3_errmsg(mem_));
  Inspection inspection = Inspect(mem_, kAdminSchema);
  if (inspection.kind != Inspection::Ready) return Refuse(path, inspection.reason);
  return true;
}

bool AdminImage::Publish(const fs::path& path) {
  sqlite3_int64 size = 0;
  unsigned char* data = sqlite3_serialize(mem_, "main", &size, 0);
  if (!data) {
    ReportProblem("cannot write the administrator settings " + path.string() + ": out of memory");
    return false;
  }
  const std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  sqlite3_free(data);
  // Every user reads the administrator's store.
  if (int err = ReplaceWhole(path, bytes, 0644); err != 0) {
    ReportProblem("cannot write the administrator settings " + path.string() + ": " + std::strerror(err));
    return false;
  }
  return true;
}

// The administrator's store taken by one tool: the directory's lock held, what killed tools
// left removed, and the store loaded into memory.
struct AdminTake {
  std::unique_ptr<AdminWriteLock> lock;
  AdminImage image;
  bool repaired = false;  // an interrupted write was rolled back
};

bool Take(const fs::path& directory, const fs::path& path, bool create, AdminTake& taken) {
  if (!UsableDirectory(directory, "administrator's settings", create)) return false;
  taken.lock = std::make_unique<AdminWriteLock>(directory);
  if (!taken.lock->Held()) {
    ReportProblem("cannot lock the administrator's settings directory " + directory.string() + ": " +
                  taken.lock->Error());
    return false;
  }
  RemoveLeftTemporaries(directory);
  return taken.image.Load(path, create, taken.repaired);
}

// Runs `change` on the administrator's store and publishes the result. `change` returns an
// SQLite result code and sets `changed` to the number of rows it changed.
KelStatus ChangeAdminStore(bool create, const std::function<int(sqlite3*)>& change, int& changed) {
  std::optional<fs::path> directory = AdminSettingsDirectory();
  if (!directory) {
    ReportProblem("KEL_ADMIN_SETTINGS_DIR is not set, so there is no administrator store to write");
    return KEL_E_FAIL;
  }
  const fs::path path = *directory / kAdminFile;
  if (!create) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      ReportProblem("there is no administrator store at " + path.string());
      return KEL_E_FAIL;
    }
  }
  AdminTake taken;
  if (!Take(*directory, path, create, taken)) return KEL_E_FAIL;
  AdminImage& image = taken.image;
  int rc = change(image.Db());
  if (rc != SQLITE_OK) {
    ReportProblem("cannot write the administrator settings " + path.string() + ": " + sqlite3_errmsg(image.Db()));
    return StatusOf(rc);
  }
  changed = sqlite3_changes(image.Db());
  if (changed == 0) return KEL_S_FALSE;
  return image.Publish(path) ? KEL_S_OK : KEL_E_FAIL;
}

}  // namespace

KelStatus WriteAdminEntry(const std::string& repository, const std::string& key, const Value& value, bool lock) {
  int changed = 0;
  KelStatus status = ChangeAdminStore(
      true,
      [&](sqlite3* db) {
        Statement stmt(db,
                       "INSERT INTO admin_settings (repository, key, type, int_value, real_value, text_value, locked)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (repository, key) DO UPDATE SET"
                       " type = excluded.type, int_value = excluded.int_value, real_value = excluded.real_value,"
                       " text_value = excluded.text_value, locked = max(locked, excluded.locked)");
        if (stmt.Prepared() != SQLITE_OK) return stmt.Prepared();
        sqlite3_bind_text(*stmt, 1, repository.data(), static_cast<int>(repository.size()), SQLITE_STATIC);
        sqlite3_bind_text(*stmt, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        BindValue(*stmt, 3, value);
        sqlite3_bind_int(*stmt, 7, lock ? 1 : 0);
        int rc = sqlite3_step(*stmt);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
      },
      changed);
  return status == KEL_S_FALSE ? KEL_S_OK : status;
}

KelStatus UnlockAdminEntry(const std::string& repository, const std::string& key) {
  int changed = 0;
  bool found = false;
  KelStatus status = ChangeAdminStore(
      false,
      [&](sqlite3* db) {
        Statement exists(db, "SELECT 1 FROM admin_settings WHERE repository = ?1 AND key = ?2");
        Statement stmt(db, "UPDATE admin_settings SET locked = 0 WHERE repository = ?1 AND key = ?2");
        if (exists.Prepared() != SQLITE_OK) return exists.Prepared();
        if (stmt.Prepared() != SQLITE_OK) return stmt.Prepared();
        for (sqlite3_stmt* s : {*exists, *stmt}) {
          sqlite3_bind_text(s, 1, repository.data(), static_cast<int>(repository.size()), SQLITE_STATIC);
          sqlite3_bind_text(s, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        }
        found = sqlite3_step(*exists) == SQLITE_ROW;
        int rc = sqlite3_step(*stmt);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
      },
      changed);
  if (KelFailed(status)) return status;
  return found ? KEL_S_OK : KEL_S_FALSE;
}

KelStatus CheckAdminStore(std::string& summary) {
  std::optional<fs::path> directory = AdminSettingsDirectory();
  if (!directory) {
    ReportProblem("KEL_ADMIN_SETTINGS_DIR is not set, so there is no administrator store to check");
    return KEL_E_FAIL;
  }
  const fs::path path = *directory / kAdminFile;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    summary = "there is no administrator store at " + path.string() + ": no administrator values or locks apply";
    return KEL_S_OK;
  }
  AdminTake taken;
  if (!Take(*directory, path, false, taken)) return KEL_E_FAIL;
  AdminImage& image = taken.image;
  const bool repaired = taken.repaired;
  // The store is published again whole, in the form readers can always open.
  if (!image.Publish(path)) return KEL_E_FAIL;
  std::string values = "0", locks = "0";
  QueryText(image.Db(), "SELECT count(*) FROM admin_settings WHERE type IS NOT NULL", values);
  QueryText(image.Db(), "SELECT count(*) FROM admin_settings WHERE locked != 0", locks);
  summary = path.string() + " can be read: " + values + " value" + (values == "1" ? "" : "s") + ", " + locks + " lock" +
            (locks == "1" ? "" : "s") + (repaired ? "; an interrupted write was rolled back" : "");
  return KEL_S_OK;
}

}  // namespace kel_settings
