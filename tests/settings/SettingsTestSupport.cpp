/*
 * Gives settings tests a private directory tree, raw SQLite access and forked children that stand
 * in for other processes. SetUp saves the environment, makes the tree and points the store at it
 * through KEL_SETTINGS_DIR; TearDown drops the repositories, restores the environment and removes
 * the tree. Environment and repositories belong to the whole process, so a test that changes a
 * directory variable with a repository open calls Restart before it asks for one again. The SQLite
 * helpers use connections of their own and so see what is in the file, not what a repository holds
 * in memory.
 */
#include "SettingsTestSupport.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <sstream>

#include "KelSettingRepository.h"
#include "KelSettingsTestHooks.h"

namespace fs = std::filesystem;

namespace {
const char* const kVariables[] = {"KEL_SETTINGS_DIR", "KEL_ADMIN_SETTINGS_DIR", "XDG_CONFIG_HOME", "HOME"};
}

void SettingsFixture::SetUp() {
  for (const char* name : kVariables) {
    const char* value = getenv(name);
    // An unset variable is kept as nullopt and a variable set to "" as an empty string, so
    // TearDown can restore either state exactly.
    savedEnvironment_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::string pattern = (fs::temp_directory_path() / "kel-settings-XXXXXX").string();
  // mkdtemp writes the chosen name over the XXXXXX in place, so it needs the string's own writable
  // buffer, and `pattern` holds the real path afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  userDir_ = root_ / "user";
  adminDir_ = root_ / "admin";
  setenv("KEL_SETTINGS_DIR", userDir_.c_str(), 1);
  // An administrator store inherited from the environment could add values and locks to a test;
  // tests that want one call UseAdminStore.
  unsetenv("KEL_ADMIN_SETTINGS_DIR");
  // Comes after the variables are set: a repository left from an earlier test would still belong
  // to that test's directory.
  KelSettingsStoreTestHooks::DropAllRepositories();
}

void SettingsFixture::TearDown() {
  // Done while the directory still exists, before the files under the repositories are removed.
  KelSettingsStoreTestHooks::DropAllRepositories();
  for (const auto& [name, value] : savedEnvironment_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::error_code ec;
  // The overload with an error code does not throw, so a file that cannot be removed does not fail
  // the test.
  fs::remove_all(root_, ec);
}

void SettingsFixture::UseAdminStore() { setenv("KEL_ADMIN_SETTINGS_DIR", adminDir_.c_str(), 1); }

void SettingsFixture::Restart() { KelSettingsStoreTestHooks::DropAllRepositories(); }

std::vector<fs::path> SettingsFixture::FilesStartingWith(const std::string& prefix) const {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(userDir_))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  // Directory iteration has no fixed order; tests rely on the sorting when they index the result.
  std::sort(found.begin(), found.end());
  return found;
}

sqlite3* OpenOther(const fs::path& database) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK) << database;
  return db;
}

void Execute(sqlite3* db, const char* sql) {
  char* error = nullptr;
  // EXPECT rather than ASSERT lets a failure run on to the free below, which accepts null when
  // there was no message.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
  sqlite3_free(error);
}

void ExecuteOn(const fs::path& database, const std::string& sql) {
  sqlite3* db = OpenOther(database);
  // Waits up to five seconds for a lock held by another connection instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  Execute(db, sql.c_str());
  sqlite3_close(db);
}

std::map<std::string, std::string> StoredRows(const fs::path& database, const std::string& repository) {
  std::map<std::string, std::string> rows;
  sqlite3* db = nullptr;
  // Opening read-only means that this look never creates a missing database; a missing file fails
  // the check instead.
  EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << database;
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db,
                               "SELECT key, type, coalesce(int_value, real_value, text_value) FROM settings"
                               " WHERE repository = ?1",
                               -1, &stmt, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_bind_text(stmt, 1, repository.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto text = [&](int column) {
      const unsigned char* value = sqlite3_column_text(stmt, column);
      return std::string(value ? reinterpret_cast<const char*>(value) : "NULL");
    };
    // coalesce takes the first value column that is not null: type int with int_value 1024 becomes
    // "int 1024", and a row with three null columns "int NULL".
    rows[text(0)] = text(1) + " " + text(2);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ChildRun RunInChild(const std::function<int()>& body, bool asOtherUser) {
  ChildRun run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  // Text still buffered here would be copied into the child by fork and written a second time,
  // into the pipe.
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], 2);
    // Groups and group id go first: once the user id is given up, the process may no longer change
    // them. A child that cannot switch exits with 100 without running `body`.
    if (asOtherUser && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
        _exit(100);
    }
    int status = body();
    std::fflush(stderr);
    // _exit skips the exit handlers and static destructors the child inherited, which belong to
    // the test process.
    _exit(status);
  }
  // The read loop ends only when no write end is open, so the parent must close its own copy.
  close(pipeFds[1]);
  char buffer[4096];
  // The pipe is drained before waitpid. The other way round, a child that writes more than the
  // pipe holds would block while the parent waits for it to end.
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void LeaveHotJournal(const fs::path& database, const std::string& sql) {
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) _exit(1);
    // A tiny page cache spills the transaction's pages into the file before the commit.
    const std::string script = "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2; BEGIN; " + sql;
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(2);
    // SIGKILL cannot be caught, so SQLite gets no chance to roll back or to delete the journal.
    // The _exit below is reached only if the signal could not be raised.
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was to be killed in its transaction, status " << status;
  // Without this check a transaction that left no journal would let the calling test pass without
  // testing recovery.
  ASSERT_GT(fs::file_size(database.string() + "-journal"), 0u) << "no hot journal was left";
}

bool KillAfter(const std::function<void()>& body, std::chrono::microseconds delay) {
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    // The child's messages are not the test's.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    body();
    _exit(0);
  }
  // Waits for the child or the delay, whichever ends first.
  const auto deadline = std::chrono::steady_clock::now() + delay;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG returns at once: the child's id means that it has ended and is already reaped, so it
    // must not be killed or waited for again.
    if (waitpid(child, &status, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  // The child may end by itself between the last poll and the kill. Its status then shows a normal
  // exit and the result is false.
  return WIFSIGNALED(status);
}

KelSettingRepository* Repository(const char* name) {
  return KelSettingRepository::GetRepository(name, 0, KelSettingRepository::ReadWrite, nullptr);
}

int ReadInt(KelSettingRepository* repository, const char* key, int start) {
  int value = start;
  // The result code is ignored on purpose: a failed read leaves `value` alone, so `start` comes
  // back and marks the failure.
  repository->ReadSetting(key, &value, 1);
  return value;
}

long WriteInt(KelSettingRepository* repository, const char* key, int value) {
  return repository->WriteSetting(key, &value, 1, 0);
}
