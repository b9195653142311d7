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
#include <vector>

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

// Writes one line to standard error with the program's prefix, once per text: a message names
// its store and cause, so one session says each thing once however often it is met.
void ReportProblem(const std::string& text);
// Forgets which messages were written (a test's stand-in for a new process).
void ForgetReportedProblems();

// The user's settings.sqlite: read and written, or only read when its folder or file cannot be
// written (every save then fails with the reason).
class UserDatabase {
 public:
  // Opens settings.sqlite in `directory`, creating both when missing; a new database appears
  // whole (made beside it and linked into place), so a kill never leaves half of one. A file
  // left with an interrupted write is recovered by opening it for writing. A file that cannot
  // be used as a settings database is moved aside byte for byte (with its -wal, -shm and
  // -journal) under a new name, reported in one line, and replaced by an empty database.
  // Anything that is not a regular file is refused at once. Null, after a line on standard
  // error, when no usable database can be had; a file is never overwritten.
  static std::unique_ptr<UserDatabase> Open(const std::filesystem::path& directory);
  ~UserDatabase();
  UserDatabase(const UserDatabase&) = delete;
  UserDatabase& operator=(const UserDatabase&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Why saves fail in a store that can only be read; empty when it can be written.
  const std::string& ReadOnlyReason() const { return readOnlyReason_; }
  // Every readable row of the repository. Rows whose type and value do not agree are skipped,
  // said once, and left as they are unless the user sets the key.
  KelStatus Load(const std::string& repository, ValueMap& values);
  // Applies the changes in one transaction (BEGIN IMMEDIATE, waiting up to the busy timeout
  // for other writers). On failure nothing is written and LastError() says why.
  KelStatus Save(const std::string& repository, const ChangeMap& changes);
  const std::string& LastError() const { return lastError_; }
  // The repositories that hold at least one row, sorted.
  std::vector<std::string> Repositories();

 private:
  UserDatabase(sqlite3* db, std::filesystem::path path, std::string readOnlyReason)
      : db_(db), path_(std::move(path)), readOnlyReason_(std::move(readOnlyReason)) {}
  KelStatus Fail(int rc);

  sqlite3* db_;  // none for a store that can only be read and has no table yet
  std::filesystem::path path_;
  std::string readOnlyReason_;
  std::string lastError_;
};

// What a reader found of the administrator's store.
enum class AdminState {
  None,        // no store: no directory configured, or no admin.sqlite in it
  Loaded,      // the entries were read
  Unreadable,  // it is there but cannot be read: no user write may be accepted (said once)
};
// Which administrator's store a reader saw: its path and the file's identity, from one stat.
// The administration tool replaces admin.sqlite whole (a new file renamed into place), so any
// write gives a new identity; a reader that finds another one reads the store again.
struct AdminStamp {
  std::string path;  // empty when no administrator directory is configured
  int error = 0;     // the errno of stat (ENOENT: no store yet)
  unsigned long long device = 0, inode = 0;
  long long size = 0, modifiedNs = 0, changedNs = 0;
  bool operator==(const AdminStamp&) const = default;
};
AdminStamp StampAdminStore();
// Reads the administrator's entries of one repository from admin.sqlite, opened read-only.
AdminState LoadAdminEntries(const std::string& repository, AdminMap& entries);
// Every administrator entry of a repository (for listing); false when none can be read.
bool ReadAdminEntries(const std::string& repository, AdminMap& entries);

// The administration tool's writes to admin.sqlite (created when missing). Each write makes
// the whole new store beside the old one, syncs it and renames it into place, so that readers
// see the old or the new store and never a half-written one; a store left by an interrupted
// write of an older tool is repaired first. `lock` true locks the key; false keeps the lock it
// had. Failures are reported on standard error.
KelStatus WriteAdminEntry(const std::string& repository, const std::string& key, const Value& value, bool lock);
// Unlocks a key of an existing admin.sqlite; KEL_S_FALSE when the administrator has no entry
// for it.
KelStatus UnlockAdminEntry(const std::string& repository, const std::string& key);
// Repairs and checks admin.sqlite: an interrupted write is rolled back and left temporary files
// are removed. KEL_S_OK with `summary` describing the store, or negative after a message.
KelStatus CheckAdminStore(std::string& summary);

}  // namespace kel_settings
