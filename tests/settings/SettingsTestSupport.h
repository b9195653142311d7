#pragma once
// A fixture that gives each test its own settings and administrator directories, and the
// tools to look at the databases as another process would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Points KEL_ADMIN_SETTINGS_DIR at this test's administrator directory.
  void UseAdminStore();
  // Forgets every repository, as if this process ended and a new one started.
  void Restart();

  std::filesystem::path UserDatabasePath() const { return userDir_ / "settings.sqlite"; }
  std::filesystem::path AdminDatabasePath() const { return adminDir_ / "admin.sqlite"; }
  // Files of the user directory whose names start with `prefix`, sorted.
  std::vector<std::filesystem::path> FilesStartingWith(const std::string& prefix) const;

  std::filesystem::path root_;
  std::filesystem::path userDir_;
  std::filesystem::path adminDir_;

 private:
  std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

// The repository of that name, and its values read and written as the pages do; a read that
// fails gives `start` (-999 unless said).
class KelSettingRepository;
KelSettingRepository* Repository(const char* name = "TestSettings");
int ReadInt(KelSettingRepository* repository, const char* key, int start = -999);
long WriteInt(KelSettingRepository* repository, const char* key, int value);

// The stored rows of a repository as "type value" texts, read with a connection of its own.
std::map<std::string, std::string> StoredRows(const std::filesystem::path& database, const std::string& repository);
// Runs statements on a connection of its own; fails the test on an error.
void ExecuteOn(const std::filesystem::path& database, const std::string& sql);
// Opens a connection of its own (the caller closes it).
sqlite3* OpenOther(const std::filesystem::path& database);
void Execute(sqlite3* db, const char* sql);

// What a forked child of the test did: its exit status (-1 when it did not exit) and what it
// wrote on standard error.
struct ChildRun {
  int exitCode = -1;
  std::string err;
};
// Runs `body` in a forked child and waits for it; its return value is the exit status. With
// `asOtherUser`, a child of root gives up root first (to "nobody"), so that file permissions
// hold for it as they do for a user.
ChildRun RunInChild(const std::function<int()>& body, bool asOtherUser = false);
// Leaves `database` as a writer killed in the middle of a transaction leaves it: a child runs
// `sql` in one transaction big enough to reach the file, then kills itself before the commit.
// The database is in rollback-journal mode; the -journal file is left "hot".
void LeaveHotJournal(const std::filesystem::path& database, const std::string& sql);
// Forks a child running `body`, kills it with SIGKILL after `delay`, and waits for it.
// True when the kill came before the child ended.
bool KillAfter(const std::function<void()>& body, std::chrono::microseconds delay);

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::vector<std::string> Lines(const std::string& text);
