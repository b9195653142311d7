#pragma once
// The SQLite side of the settings: where the two databases live, how they are opened and
// checked, and how a repository's rows are read and written. Private to platform/settings.
//
// settings.sqlite (one per user, WAL mode) holds one table:
//   settings(repository, key, type, int_value, real_value, text_value), primary key
//   (repository, key), type one of 'int', 'double', 'string'.
// admin.sqlite (the administrator's, rollback journal so that users can open it read-only):
//   admin_settings(repository, key, type, int_value, real_value, text_value, locked); a NULL
//   type is a lock without a value.
// Both carry user_version 1; any other version, a foreign table layout or a file SQLite cannot
// read makes the database "unreadable".
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "KelStatus.h"

struct sqlite3;

namespace kel_settings {

// One stored value. The variant's index is its type; doubles are never NaN (SQLite would
// turn a NaN into NULL).
using Value = std::variant<int, double, std::string>;
using ValueMap = std::map<std::string, Value>;
// A change to save: a value to store, or none for a key that is to have no value.
using ChangeMap = std::map<std::string, std::optional<Value>>;

struct AdminEntry {
  std::optional<Value> value;
  bool locked = false;
};
using AdminMap = std::map<std::string, AdminEntry>;

inline constexpr int kBusyTimeoutMs = 2000;

// The user's settings directory (the framework's one rule: kel_files::UserSettingsDirectory).
std::optional<std::filesystem::path> UserSettingsDirectory();
// $KEL_ADMIN_SETTINGS_DIR; none when it is not set (there is no administrator store).
std::optional<std::filesystem::path> AdminSettingsDirectory();

// Writes one line to standard error, prefixed with "Settings: ".
void ReportProblem(const std::string& text);

// The user's settings.sqlite, opened for reading and writing.
class UserDatabase {
 public:
  // Opens settings.sqlite in `directory`, creating both when missing. A file that cannot be
  // read as a settings database is moved aside (with its -wal and -shm) under a new name,
  // reported in one line on standard error, and replaced by an empty database. Null, after a
  // line on standard error, when no usable database can be had; a file is never overwritten.
  static std::unique_ptr<UserDatabase> Open(const std::filesystem::path& directory);
  ~UserDatabase();
  UserDatabase(const UserDatabase&) = delete;
  UserDatabase& operator=(const UserDatabase&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Every readable row of the repository. Rows whose type and value do not agree are skipped
  // (and, never being rewritten unless the user sets the key, left as they are).
  KelStatus Load(const std::string& repository, ValueMap& values);
  // Applies the changes in one transaction (BEGIN IMMEDIATE, waiting up to the busy timeout
  // for other writers). On failure nothing is written and LastError() says why.
  KelStatus Save(const std::string& repository, const ChangeMap& changes);
  const std::string& LastError() const { return lastError_; }

 private:
  UserDatabase(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
  KelStatus Fail(int rc);

  sqlite3* db_;
  std::filesystem::path path_;
  std::string lastError_;
};

// Reads the administrator's entries of one repository from admin.sqlite, opened read-only.
// False when there is no administrator store: no directory configured, no file, or a file
// that cannot be read (reported once on standard error).
bool LoadAdminEntries(const std::string& repository, AdminMap& entries);

// The administration tool's writes to admin.sqlite (created when missing). `lock` true locks
// the key; false keeps the lock it had. Failures are reported on standard error.
KelStatus WriteAdminEntry(const std::string& repository, const std::string& key, const Value& value, bool lock);
// Unlocks a key of an existing admin.sqlite; KEL_S_FALSE when the administrator has no entry
// for it.
KelStatus UnlockAdminEntry(const std::string& repository, const std::string& key);

}  // namespace kel_settings
