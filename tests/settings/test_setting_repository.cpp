// The settings store in one process: values and transactions, what reaches the database,
// administrator values and locks, unreadable databases and failed saves. "Restart" stands
// for a new process; raw SQLite connections stand for other processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "KelSettingRepository.h"
#include "KelSettingsAdministration.h"
#include "KelSettingsTestHooks.h"
#include "SettingsTestSupport.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

std::string ReadString(KelSettingRepository* repository, const char* key) {
  // A failed read leaves this text in place, so a missing key gives "<unset>" and a stored empty
  // string gives "".
  KelUnicodeString value("<unset>");
  repository->ReadSetting(key, &value);
  return value.str();
}

long WriteDouble(KelSettingRepository* repository, const char* key, double value) {
  return repository->WriteSetting(key, &value, 1, 0);
}

long WriteString(KelSettingRepository* repository, const char* key, const char* value) {
  KelUnicodeString text(value);
  return repository->WriteSetting(key, &text, 0);
}

// Keeps the order in which ListKeys gives the keys; the tests compare it with ElementsAre and so
// expect them sorted by name.
std::vector<std::string> Keys(KelSettingRepository* repository) {
  std::vector<std::string> keys;
  for (const KelString& key : repository->ListKeys()) keys.push_back(key.str());
  return keys;
}

using SettingsRepositoryTest = SettingsFixture;

TEST_F(SettingsRepositoryTest, EveryCallWithOneNameGivesOneRepository) {
  KelSettingRepository* a = Repository("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Repository("A"), a);
  // The name alone decides which object comes back: asking with ReadOnly gives the one already
  // opened with ReadWrite.
  EXPECT_EQ(KelSettingRepository::GetRepository("A", 0, KelSettingRepository::ReadOnly, nullptr), a);
  KelSettingRepository* b = Repository("B");
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->GetName(), "A");
  // A null or empty name gives no repository rather than one without a name.
  EXPECT_EQ(Repository(nullptr), nullptr);
  EXPECT_EQ(Repository(""), nullptr);

  // Repositories share one database but not their keys.
  ASSERT_EQ(WriteInt(a, "Key", 1), KEL_S_OK);
  EXPECT_EQ(ReadInt(Repository("A"), "Key"), 1);
  EXPECT_EQ(ReadInt(b, "Key"), -999);
  // Saving A must not save for B: one row turns up under "A" and none under "B".
  ASSERT_EQ(a->SaveRepository(nullptr), KEL_S_OK);
  EXPECT_EQ(StoredRows(UserDatabasePath(), "A").size(), 1u);
  EXPECT_THAT(StoredRows(UserDatabasePath(), "B"), IsEmpty());
}

TEST_F(SettingsRepositoryTest, ValuesOfEachTypeReadBackOnlyAsThatType) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  // The smallest int. It is written as a difference because 2147483648 does not fit an int, so a
  // plain literal would have a wider type.
  ASSERT_EQ(WriteInt(repository, "Int", -2147483647 - 1), KEL_S_OK);
  ASSERT_EQ(WriteDouble(repository, "Double", 0.1), KEL_S_OK);
  // The text holds UTF-8 bytes, slashes and an equals sign, so a store that splits or re-encodes
  // its values would show up here.
  ASSERT_EQ(WriteString(repository, "String", "caf\xc3\xa9 / path with = signs"), KEL_S_OK);
  ASSERT_EQ(WriteString(repository, "Empty", ""), KEL_S_OK);

  // Each key, read as each type: only its own type succeeds; a failed read leaves the value.
  struct Case {
    const char* key;
    bool asInt, asDouble, asString;
  } cases[] = {
      {"Int", true, false, false},     {"Double", false, true, false}, {"String", false, false, true},
      {"Empty", false, false, true},   {"Missing", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // These start values differ from what is stored, so a failed read that still touched its
    // target would be noticed below.
    int i = 12345;
    double d = 0.5;
    KelUnicodeString s("before");
    EXPECT_EQ(KelSucceeded(repository->ReadSetting(c.key, &i, 1)), c.asInt);
    EXPECT_EQ(KelSucceeded(repository->ReadSetting(c.key, &d, 1)), c.asDouble);
    EXPECT_EQ(KelSucceeded(repository->ReadSetting(c.key, &s)), c.asString);
    if (!c.asInt) {
      EXPECT_EQ(i, 12345);
    }
    if (!c.asDouble) {
      EXPECT_EQ(d, 0.5);
    }
    if (!c.asString) {
      EXPECT_EQ(s, "before");
    }
  }
  EXPECT_EQ(ReadInt(repository, "Int"), -2147483647 - 1);
  double d = 0;
  repository->ReadSetting("Double", &d, 1);
  // Exact comparison is intended: the double must come back bit for bit, not through a rounded
  // text form.
  EXPECT_EQ(d, 0.1);
  EXPECT_EQ(ReadString(repository, "String"), "caf\xc3\xa9 / path with = signs");
  EXPECT_EQ(ReadString(repository, "Empty"), "");
  // "Missing" was read three times above and is not listed, so reading a key does not create it.
  EXPECT_THAT(Keys(repository), ElementsAre("Double", "Empty", "Int", "String"));

  // A key may change its type.
  ASSERT_EQ(WriteString(repository, "Int", "now a string"), KEL_S_OK);
  // After the new write the old int is gone: the key holds one value of one type, not one for each
  // type.
  EXPECT_EQ(ReadInt(repository, "Int"), -999);
  EXPECT_EQ(ReadString(repository, "Int"), "now a string");
}

// The calls are refused one after another against one stored value, and the checks at the end show
// that the value and the key list are still the same.
TEST_F(SettingsRepositoryTest, RefusedArgumentsChangeNothing) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  ASSERT_EQ(WriteInt(repository, "Key", 3), KEL_S_OK);
  int pair[2] = {1, 2};
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Two ints are well-formed data, yet a count of 2 is refused: a key holds a single value.
  EXPECT_EQ(repository->WriteSetting("Key", pair, 2, 0), KEL_E_INVALIDARG);
  EXPECT_LT(repository->WriteSetting("Key", &nan, 1, 0), 0);
  EXPECT_LT(repository->WriteSetting("Key", static_cast<const int*>(nullptr), 1, 0), 0);
  EXPECT_LT(repository->WriteSetting(nullptr, pair, 1, 0), 0);
  EXPECT_LT(repository->WriteSetting("", pair, 1, 0), 0);
  // One byte over 16 MiB: 16 * 1048576 + 1 = 16777217 bytes.
  KelUnicodeString huge(std::string((size_t{16} << 20) + 1, 'x'));
  EXPECT_EQ(repository->WriteSetting("Key", &huge, 0), KEL_E_INVALIDARG);
  EXPECT_LT(repository->ReadSetting("Key", pair, 2), 0);
  EXPECT_LT(repository->ReadSetting("Key", static_cast<int*>(nullptr), 1), 0);
  EXPECT_EQ(ReadInt(repository, "Key"), 3);
  EXPECT_THAT(Keys(repository), ElementsAre("Key"));
  // SaveRepository accepts null for "this repository", but not the name of a different one.
  EXPECT_LT(repository->SaveRepository("AnotherRepository"), 0);
}

// Commit and Rollback work on the values in memory; no save takes part in this test.
TEST_F(SettingsRepositoryTest, RollbackReturnsToTheLastCommit) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  WriteInt(repository, "Kept", 1);
  ASSERT_EQ(repository->Commit(0), KEL_S_OK);
  WriteInt(repository, "Kept", 2);
  WriteString(repository, "Added", "new");
  EXPECT_EQ(ReadInt(repository, "Kept"), 2);  // present at once, before any commit
  // Rollback undoes both kinds of change: "Kept" goes from 2 back to 1, and "Added", which did not
  // exist at the commit, disappears.
  ASSERT_EQ(repository->Rollback(), KEL_S_OK);
  EXPECT_EQ(ReadInt(repository, "Kept"), 1);
  EXPECT_EQ(ReadString(repository, "Added"), "<unset>");
  EXPECT_THAT(Keys(repository), ElementsAre("Kept"));

  // A second commit moves the point of return, so this rollback finds nothing to undo and 5 stays.
  WriteInt(repository, "Kept", 5);
  repository->Commit(0);
  repository->Rollback();
  EXPECT_EQ(ReadInt(repository, "Kept"), 5);
}

TEST_F(SettingsRepositoryTest, SavedValuesOutliveTheProcessAndUnsavedOnesDoNot) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  WriteInt(repository, "Size", 1024);
  WriteDouble(repository, "Coefficient", 0.75);
  WriteString(repository, "Path", "/tmp/room.bmp");
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  WriteInt(repository, "Unsaved", 1);
  // "Unsaved" was written after the save and must not be in the file, although this process can
  // already read it.
  EXPECT_EQ(StoredRows(UserDatabasePath(), "TestSettings"),
            (std::map<std::string, std::string>{
                {"Coefficient", "double 0.75"}, {"Path", "string /tmp/room.bmp"}, {"Size", "int 1024"}}));

  // From here on the values can come only from the database, since the repository in memory was
  // dropped.
  Restart();
  repository = Repository();
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(ReadInt(repository, "Size"), 1024);
  double coefficient = 0;
  EXPECT_EQ(repository->ReadSetting("Coefficient", &coefficient, 1), KEL_S_OK);
  EXPECT_EQ(coefficient, 0.75);
  EXPECT_EQ(ReadString(repository, "Path"), "/tmp/room.bmp");
  EXPECT_EQ(ReadInt(repository, "Unsaved"), -999);
}

// Commit sets the point that Rollback returns to, while SaveRepository writes to disk; the test
// shows that the two are independent.
TEST_F(SettingsRepositoryTest, SaveDoesNotMoveThePointOfReturn) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  // Commits the empty state, so the rollback below takes "Key" away again even though a save has
  // written it.
  repository->Commit(0);
  WriteInt(repository, "Key", 1);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  repository->Rollback();
  EXPECT_EQ(ReadInt(repository, "Key"), -999);
  // The rolled-back state is a change against the database like any other.
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  // The second save has to delete the row the first one wrote; a save that only inserted or
  // updated would leave "int 1" behind.
  EXPECT_THAT(StoredRows(UserDatabasePath(), "TestSettings"), IsEmpty());
}

// Saves are merged key by key. A save that wrote the whole repository would overwrite what other
// processes stored in the meantime.
TEST_F(SettingsRepositoryTest, SaveWritesOnlyTheKeysThisProcessChanged) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  WriteInt(repository, "Mine", 1);
  WriteInt(repository, "Theirs", 1);
  WriteInt(repository, "RewrittenAlike", 1);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);

  // Another process saves all three keys meanwhile.
  ExecuteOn(UserDatabasePath(),
            "UPDATE settings SET int_value = 7 WHERE repository = 'TestSettings'");
  // A real change: this process knew 1 and now has 2, so the save replaces the 7 of the other
  // process.
  WriteInt(repository, "Mine", 2);
  WriteInt(repository, "RewrittenAlike", 1);  // the value this process knows: no change
  // A new key written twice before a save reaches the file once, with its last value 4.
  WriteInt(repository, "Gone", 3);
  WriteInt(repository, "Gone", 4);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  // "Theirs" and "RewrittenAlike" keep 7: the first was not written again, the second was written
  // with the value already known here.
  EXPECT_EQ(StoredRows(UserDatabasePath(), "TestSettings"),
            (std::map<std::string, std::string>{
                {"Gone", "int 4"}, {"Mine", "int 2"}, {"RewrittenAlike", "int 7"}, {"Theirs", "int 7"}}));
}

TEST_F(SettingsRepositoryTest, NothingChangedTouchesNoDiskButALockedDatabaseFailsTheSave) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  WriteInt(repository, "Key", 1);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);

  // Another process holds the write lock past the busy timeout.
  sqlite3* other = OpenOther(UserDatabasePath());
  // An exclusive transaction that stays open, so a save that has to write cannot get the lock
  // however long it waits.
  Execute(other, "BEGIN EXCLUSIVE");
  WriteInt(repository, "Key", 2);
  WriteInt(repository, "Key", 1);  // back to the saved value
  // 2 and then 1 again leaves no difference from the saved value, so the save succeeds although
  // the database is locked.
  EXPECT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  WriteInt(repository, "Key", 3);
  ::testing::internal::CaptureStderr();
  // Now 3 differs from the saved 1, the save needs the lock and fails, with a message that names
  // the cause.
  EXPECT_LT(repository->SaveRepository(nullptr), 0);
  std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(message, HasSubstr("locked"));
  // A failed save does not take back the value in memory.
  EXPECT_EQ(ReadInt(repository, "Key"), 3);
  // The lock has to go before the stored row can be read below.
  Execute(other, "COMMIT");
  sqlite3_close(other);
  EXPECT_EQ(StoredRows(UserDatabasePath(), "TestSettings").at("Key"), "int 1");

  // Still unsaved: the next save writes it.
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  EXPECT_EQ(StoredRows(UserDatabasePath(), "TestSettings").at("Key"), "int 3");
}

// The counterpart of the test above: a lock that is released soon delays a save but does not fail
// it.
TEST_F(SettingsRepositoryTest, SaveWaitsForAShortLock) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  ASSERT_EQ(WriteInt(repository, "Key", 1), KEL_S_OK);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  sqlite3* other = OpenOther(UserDatabasePath());
  // Takes the write lock at once, before the save begins, instead of at a first write.
  Execute(other, "BEGIN IMMEDIATE");
  // The thread ends the transaction after 300 ms while the save below is waiting. The main thread
  // leaves `other` alone until join, so the connection is used by one thread at a time.
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Execute(other, "COMMIT");
  });
  WriteInt(repository, "Key", 2);
  EXPECT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  release.join();
  sqlite3_close(other);
  EXPECT_EQ(StoredRows(UserDatabasePath(), "TestSettings").at("Key"), "int 2");
}

TEST_F(SettingsRepositoryTest, FailedSaveKeepsTheValuesUnsavedUntilASaveSucceeds) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  WriteString(repository, "Path", "/maps/a.bmp");
  // Makes the next save fail with this code and no later one: the second save below succeeds
  // without a reset of the hook.
  KelSettingsStoreTestHooks::FailNextSave(KEL_E_OUTOFMEMORY);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(repository->SaveRepository(nullptr), KEL_E_OUTOFMEMORY);
  // The message names the repository, so a user can tell which settings were not saved.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("TestSettings"));
  EXPECT_EQ(ReadString(repository, "Path"), "/maps/a.bmp");
  // The failed save left no row behind, so the value that survives the restart below was written
  // by the second save.
  EXPECT_THAT(StoredRows(UserDatabasePath(), "TestSettings"), IsEmpty());

  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  Restart();
  EXPECT_EQ(ReadString(Repository(), "Path"), "/maps/a.bmp");
}

// The cases set fewer variables each time and so show the precedence: KEL_SETTINGS_DIR is used as
// it stands, XDG_CONFIG_HOME gets "kelmat" added, and HOME gets ".config/kelmat". TearDown
// restores the three variables.
TEST_F(SettingsRepositoryTest, TheStoreDirectoryFollowsTheEnvironment) {
  struct Case {
    const char* settingsDir;  // relative to the test's root; null: unset
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"a/b/new", "xdg", "home", "a/b/new/settings.sqlite"},
      {nullptr, "xdg", "home", "xdg/kelmat/settings.sqlite"},
      {nullptr, nullptr, "home", "home/.config/kelmat/settings.sqlite"},
  };
  // Names are taken relative to the test's own root, so the HOME case does not reach the real home
  // directory.
  auto set = [&](const char* name, const char* relative) {
    if (relative) setenv(name, (root_ / relative).c_str(), 1);
    else unsetenv(name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    set("KEL_SETTINGS_DIR", c.settingsDir);
    set("XDG_CONFIG_HOME", c.xdg);
    set("HOME", c.home);
    // The repository of the case before still belongs to its directory; dropping it makes the next
    // call look at the environment again.
    Restart();
    KelSettingRepository* repository = Repository();
    ASSERT_NE(repository, nullptr);
    WriteInt(repository, "Key", 1);
    ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
    // None of these directories exists beforehand, so finding the row also shows that the store
    // creates them, "a/b/new" with its parents.
    EXPECT_EQ(StoredRows(root_ / c.expected, "TestSettings").at("Key"), "int 1");
  }
}

// ---------------------------------------------------------------- administrator values and locks
using SettingsAdminTest = SettingsFixture;

TEST_F(SettingsAdminTest, AdministratorValuesApplyUntilTheUserStoresOne) {
  UseAdminStore();
  // Written before the repository is opened, so the values are there at its first read. The last
  // argument, false, leaves the key unlocked.
  ASSERT_EQ(KelSettingsAdministration::WriteSetting("TestSettings", "Size", 256, false), KEL_S_OK);
  ASSERT_EQ(KelSettingsAdministration::WriteSetting("TestSettings", "Name", KelUnicodeString("admin"), false),
            KEL_S_OK);
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(ReadInt(repository, "Size"), 256);
  EXPECT_EQ(repository->IsLocked("Size"), 0);
  // Keys that have only an administrator value are listed like the user's own.
  EXPECT_THAT(Keys(repository), ElementsAre("Name", "Size"));
  // The user's 512 hides the administrator's 256 for this key alone; "Name" still gives "admin".
  ASSERT_EQ(WriteInt(repository, "Size", 512), KEL_S_OK);
  EXPECT_EQ(ReadInt(repository, "Size"), 512);
  EXPECT_EQ(ReadString(repository, "Name"), "admin");
  // Another repository does not see them.
  EXPECT_EQ(ReadInt(Repository("Other"), "Size"), -999);
}

TEST_F(SettingsAdminTest, ALockedKeyReadsTheAdministratorsValueAndRefusesEveryWrite) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  // The user's value is saved while there is no administrator store, so there is a row 3 for the
  // lock to hide.
  WriteInt(repository, "Mode", 3);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  UseAdminStore();
  ASSERT_EQ(KelSettingsAdministration::WriteSetting("TestSettings", "Mode", 1, true), KEL_S_OK);
  ASSERT_EQ(KelSettingsAdministration::WriteSetting("TestSettings", "Free", 1, false), KEL_S_OK);
  Restart();
  repository = Repository();
  ASSERT_NE(repository, nullptr);
  // Sets a point of return with the lock in place, for the Rollback further down.
  repository->Commit(0);

  EXPECT_EQ(repository->IsLocked("Mode"), 1);
  EXPECT_EQ(KelSettingInfo(repository, "Mode").IsLocked(), 1);
  EXPECT_EQ(KelSettingInfo(repository, "Free").IsLocked(), 0);
  // An info object without a repository and key answers "not locked".
  EXPECT_EQ(KelSettingInfo().IsLocked(), 0);
  // The lock puts the administrator's 1 in front of the user's saved 3. For an unlocked key it is
  // the user's value that wins.
  EXPECT_EQ(ReadInt(repository, "Mode"), 1);

  double real = 2.5;
  KelUnicodeString text("x");
  // Each of the three value types has its own WriteSetting overload, and each must refuse a locked
  // key.
  EXPECT_EQ(WriteInt(repository, "Mode", 5), KEL_E_ACCESSDENIED);
  EXPECT_EQ(repository->WriteSetting("Mode", &real, 1, 0), KEL_E_ACCESSDENIED);
  EXPECT_EQ(repository->WriteSetting("Mode", &text, 0), KEL_E_ACCESSDENIED);
  EXPECT_EQ(ReadInt(repository, "Mode"), 1);
  repository->Rollback();
  EXPECT_EQ(ReadInt(repository, "Mode"), 1);
  // ResetToAdminValues takes non-const char pointers, so the key names need writable arrays
  // instead of string literals.
  char mode[] = "Mode";
  char* keys[] = {mode};
  // A reset is allowed on a locked key, since it leads to the value the key already reads.
  EXPECT_EQ(repository->ResetToAdminValues(keys, 1), KEL_S_OK);
  EXPECT_EQ(ReadInt(repository, "Mode"), 1);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  // The user's own row stays as it was, for the day the lock is lifted.
  EXPECT_EQ(StoredRows(UserDatabasePath(), "TestSettings").at("Mode"), "int 3");

  ASSERT_EQ(KelSettingsAdministration::Unlock("TestSettings", "Mode"), KEL_S_OK);
  // Unlocking a key that the administrator store does not have is no error; KEL_S_FALSE says that
  // nothing was done.
  EXPECT_EQ(KelSettingsAdministration::Unlock("TestSettings", "NoSuchKey"), KEL_S_FALSE);
  Restart();
  // With the lock gone the user's saved 3 applies again and goes before the administrator's 1.
  EXPECT_EQ(ReadInt(Repository(), "Mode"), 3);
}

// Checks the reset first without an administrator store, then with one configured but not yet
// created, and last with a value for one of the two listed keys.
TEST_F(SettingsAdminTest, ResetGivesListedKeysTheAdministratorsValueOrNone) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  WriteInt(repository, "WithAdmin", 1);
  WriteInt(repository, "WithoutAdmin", 2);
  WriteInt(repository, "NotListed", 3);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);

  char withAdmin[] = "WithAdmin", withoutAdmin[] = "WithoutAdmin";
  char* keys[] = {withAdmin, withoutAdmin};
  // No administrator store: the reset fails and changes nothing.
  EXPECT_LT(repository->ResetToAdminValues(keys, 2), 0);
  UseAdminStore();  // configured, but no file yet
  // The variable was set after the repository had been opened, so it is reopened to take the
  // administrator store into account.
  Restart();
  repository = Repository();
  EXPECT_LT(repository->ResetToAdminValues(keys, 2), 0);
  // The failed reset must not have dropped the user's values on the way: a missing store is not
  // the same as a store without values.
  EXPECT_EQ(ReadInt(repository, "WithAdmin"), 1);
  EXPECT_EQ(ReadInt(repository, "WithoutAdmin"), 2);

  ASSERT_EQ(KelSettingsAdministration::WriteSetting("TestSettings", "WithAdmin", 10, false), KEL_S_OK);
  Restart();
  repository = Repository();
  EXPECT_EQ(repository->ResetToAdminValues(keys, 2), KEL_S_OK);
  EXPECT_EQ(ReadInt(repository, "WithAdmin"), 10);
  // With a store present but no value in it for this key, the reset removes the user's value and
  // leaves the key unset.
  EXPECT_EQ(ReadInt(repository, "WithoutAdmin"), -999);
  EXPECT_EQ(ReadInt(repository, "NotListed"), 3);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  // The reset deletes the user's rows instead of copying the 10 into them, so later changes by the
  // administrator still reach this user.
  EXPECT_EQ(StoredRows(UserDatabasePath(), "TestSettings"),
            (std::map<std::string, std::string>{{"NotListed", "int 3"}}));
}

// Another process changes the administrator's store while this one holds the repository open.
TEST_F(SettingsAdminTest, ALockSetByAnotherProcessIsHonouredByTheNextWriteAndSave) {
  UseAdminStore();
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  ASSERT_EQ(WriteInt(repository, "Written", 3), KEL_S_OK);
  ASSERT_EQ(WriteInt(repository, "Saved", 3), KEL_S_OK);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  // The change runs in a forked child, so this process can learn of it only through the
  // administrator's database and not through shared memory.
  const auto administrator = [](const std::function<long()>& change) {
    ChildRun run = RunInChild([&] { return change() == KEL_S_OK ? 0 : 1; });
    ASSERT_EQ(run.exitCode, 0) << run.err;
  };

  // A change not yet saved when the lock comes is not saved.
  ASSERT_EQ(WriteInt(repository, "Saved", 4), KEL_S_OK);
  administrator([] { return KelSettingsAdministration::WriteSetting("TestSettings", "Saved", 1, true); });
  // The save counts as successful although the pending 4 is left out: a lock is no failure of the
  // save.
  EXPECT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  // The lock was noticed without a restart: the save alone brings this repository up to date.
  EXPECT_EQ(ReadInt(repository, "Saved"), 1);
  EXPECT_EQ(repository->IsLocked("Saved"), 1);

  // A write after the lock is refused, and a save then leaves the stored value alone.
  administrator([] { return KelSettingsAdministration::WriteSetting("TestSettings", "Written", 1, true); });
  // This write comes with no save or read after the lock, so WriteSetting itself has to notice the
  // change in the store.
  EXPECT_EQ(WriteInt(repository, "Written", 5), KEL_E_ACCESSDENIED);
  EXPECT_EQ(ReadInt(repository, "Written"), 1);
  EXPECT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  // Both rows still hold the 3 from the first save: neither the dropped 4 nor the refused 5 has
  // reached the file, nor has the administrator's 1.
  EXPECT_EQ(StoredRows(UserDatabasePath(), "TestSettings"),
            (std::map<std::string, std::string>{{"Saved", "int 3"}, {"Written", "int 3"}}));

  // Unlocked by the administrator, both keys take writes again and save them.
  administrator([] { return KelSettingsAdministration::Unlock("TestSettings", "Written"); });
  administrator([] { return KelSettingsAdministration::Unlock("TestSettings", "Saved"); });
  // As with the locks, the next write notices the unlock; the repository is not reopened.
  EXPECT_EQ(WriteInt(repository, "Written", 6), KEL_S_OK);
  EXPECT_EQ(WriteInt(repository, "Saved", 7), KEL_S_OK);
  EXPECT_EQ(ReadInt(repository, "Written"), 6);
  EXPECT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  EXPECT_EQ(StoredRows(UserDatabasePath(), "TestSettings"),
            (std::map<std::string, std::string>{{"Saved", "int 7"}, {"Written", "int 6"}}));
}

// ---------------------------------------------------------------- unreadable user databases
struct UnreadableCase {
  const char* name;
  // Writes the database under test at the given path, before a repository is opened on it.
  void (*make)(const fs::path& database);
  // googletest finds this by argument lookup and prints the case by its name instead of as raw
  // bytes.
  friend void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }
};

void MakeGarbage(const fs::path& database) {
  std::string bytes;
  // Gives 10 * 26 + 90 * 27 + 100 * 28 = 5490 bytes of plain text, which does not begin with
  // SQLite's file header.
  for (int i = 0; i < 200; ++i) bytes += "not a settings database " + std::to_string(i) + "\n";
  WriteBytes(database, bytes);
  // A write-ahead log belongs to its database, so the two must be moved together. This is the one
  // case that makes such a file.
  WriteBytes(database.string() + "-wal", "a log that belongs to the file above");
}

void MakeForeignTables(const fs::path& database) {
  // A valid SQLite database, but of some other program: it has no settings table, and its contents
  // must survive.
  ExecuteOn(database, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('keep me')");
}

void MakeUnknownVersion(const fs::path& database) {
  // The table has the columns that StoredRows reads, so it is the version number 9 that sets this
  // case apart.
  ExecuteOn(database,
            "CREATE TABLE settings (repository TEXT, key TEXT, type TEXT, int_value INTEGER, real_value REAL,"
            " text_value TEXT); PRAGMA user_version = 9");
}

void MakeMissingColumns(const fs::path& database) {
  // The opposite case: the version is the one the other cases use, but the table lacks the type
  // and value columns.
  ExecuteOn(database, "CREATE TABLE settings (repository TEXT, key TEXT); PRAGMA user_version = 1");
}

// A database of the right schema whose table pages were overwritten.
void MakeDamagedPages(const fs::path& database) {
  // 400 rows with 50 characters of text each come to more than 20000 bytes, so at a page size of
  // 1024 the table reaches well beyond the part overwritten below.
  ExecuteOn(database,
            "PRAGMA page_size = 1024;"
            "CREATE TABLE settings (repository TEXT NOT NULL, key TEXT NOT NULL, type TEXT NOT NULL,"
            " int_value INTEGER, real_value REAL, text_value TEXT, PRIMARY KEY (repository, key)) WITHOUT ROWID;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
            " INSERT INTO settings SELECT 'R', 'key' || i, 'string', NULL, NULL, printf('%.50c', 'v') FROM n;"
            "PRAGMA user_version = 1");
  std::string bytes = ReadBytes(database);
  ASSERT_GT(bytes.size(), 4096u);
  // Bytes 1024 to 4095 are pages 2 to 4. Page 1, with the file header and the schema, stays
  // intact, so the damage shows only when the table itself is read.
  for (size_t i = 1024; i < 4096; ++i) bytes[i] = static_cast<char>(0xA5);
  WriteBytes(database, bytes);
}

// A row that breaks the table's CHECK rule, written past it: a read-only look does not see it.
void MakeBrokenCheckRule(const fs::path& database) {
  // ignore_check_constraints lets the INSERT store the type 'boolean', which the CHECK rule
  // forbids. Schema and version are otherwise as expected.
  ExecuteOn(database,
            "CREATE TABLE settings (repository TEXT NOT NULL, key TEXT NOT NULL,"
            " type TEXT NOT NULL CHECK (type IN ('int', 'double', 'string')), int_value INTEGER, real_value REAL,"
            " text_value TEXT, PRIMARY KEY (repository, key)) WITHOUT ROWID; PRAGMA user_version = 1;"
            "PRAGMA ignore_check_constraints = 1;"
            "INSERT INTO settings VALUES ('TestSettings', 'Key', 'boolean', 1, NULL, NULL)");
}

// Joins the settings fixture with a parameter, so each way of making an unreadable database runs
// in fresh directories.
class UnreadableDatabaseTest : public SettingsFixture, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableDatabaseTest, IsMovedAsideByteForByteAndTheSettingsStartEmpty) {
  // SetUp only names the user directory; SQLite creates a missing file but not a missing
  // directory.
  fs::create_directories(userDir_);
  GetParam().make(UserDatabasePath());
  // Copied before the repository is opened, as the file will no longer be under this name
  // afterwards.
  const std::string original = ReadBytes(UserDatabasePath());
  const bool hadLog = fs::exists(UserDatabasePath().string() + "-wal");
  const std::string log = hadLog ? ReadBytes(UserDatabasePath().string() + "-wal") : "";

  ::testing::internal::CaptureStderr();
  KelSettingRepository* repository = Repository();
  std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
  ASSERT_NE(repository, nullptr);
  // An unreadable database does not stop the program: there is a repository, just without keys.
  EXPECT_THAT(Keys(repository), IsEmpty());

  std::vector<fs::path> moved = FilesStartingWith("settings.sqlite.corrupt-");
  // The path of a log begins with that of its database, so sorting puts the database at index 0
  // and the log at 1.
  ASSERT_EQ(moved.size(), hadLog ? 2u : 1u);
  EXPECT_EQ(ReadBytes(moved[0]), original);
  if (hadLog) {
    // The log must carry the new name of the database plus "-wal", as SQLite looks for it under
    // exactly that name.
    EXPECT_EQ(moved[1], moved[0].string() + "-wal");
    EXPECT_EQ(ReadBytes(moved[1]), log);
  }
  // One line for the whole move, log included, which names both the old and the new place so that
  // a user can find the file.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr(UserDatabasePath().string()));
  EXPECT_THAT(lines[0], HasSubstr(moved[0].string()));

  // The new database works, and the moved file stays as it was.
  WriteInt(repository, "Key", 1);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  Restart();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ReadInt(Repository(), "Key"), 1);
  // The second start is silent: the replacement is a readable database and is not moved aside
  // again.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadBytes(moved[0]), original);
}

// The last argument names each test after its case, so the names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableDatabaseTest,
                         ::testing::Values(UnreadableCase{"Garbage", MakeGarbage},
                                           UnreadableCase{"ForeignTables", MakeForeignTables},
                                           UnreadableCase{"UnknownVersion", MakeUnknownVersion},
                                           UnreadableCase{"MissingColumns", MakeMissingColumns},
                                           UnreadableCase{"DamagedPages", MakeDamagedPages},
                                           UnreadableCase{"BrokenCheckRule", MakeBrokenCheckRule}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsRepositoryTest, AMovedAsideFileIsNeverOverwritten) {
  std::vector<std::string> originals;
  for (int round = 0; round < 3; ++round) {
    // The round number makes the three texts differ. It also puts them in ascending order, which
    // the comparison at the end relies on.
    originals.push_back("unreadable settings, round " + std::to_string(round) + std::string(600, '.'));
    WriteBytes(UserDatabasePath(), originals.back());
    // Makes the next Repository call open the file just written; otherwise it would return the
    // object of the round before.
    Restart();
    ::testing::internal::CaptureStderr();
    ASSERT_NE(Repository(), nullptr);
    ::testing::internal::GetCapturedStderr();
  }
  std::vector<fs::path> moved = FilesStartingWith("settings.sqlite.corrupt-");
  ASSERT_EQ(moved.size(), 3u);
  std::vector<std::string> contents;
  for (const fs::path& file : moved) contents.push_back(ReadBytes(file));
  // Nothing here fixes how the names of the moved files sort against the order of the rounds, so
  // the contents are compared as a sorted list.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, originals);
}

// A database that is locked must not be handled like a damaged one: moving it aside would take a
// good file away from the process using it.
TEST_F(SettingsRepositoryTest, ADatabaseBusyAtStartIsNotTakenForUnreadable) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  WriteInt(repository, "Key", 1);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  Restart();
  const std::string before = ReadBytes(UserDatabasePath());

  // A connection in exclusive locking mode keeps every other reader out.
  sqlite3* other = OpenOther(UserDatabasePath());
  // In this locking mode the connection keeps its lock after the COMMIT, until it is closed. The
  // changed value 2 later shows which file was opened.
  Execute(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE settings SET int_value = 2; COMMIT");
  ::testing::internal::CaptureStderr();
  // Being busy gives no repository at all, rather than an empty one whose next save could go
  // against the existing values.
  EXPECT_EQ(Repository(), nullptr);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("locked"));
  sqlite3_close(other);
  EXPECT_THAT(FilesStartingWith("settings.sqlite.corrupt-"), IsEmpty());

  KelSettingRepository* again = Repository();
  ASSERT_NE(again, nullptr);
  // Reading 2 shows that the original database is still in place, with the other connection's
  // update in it.
  EXPECT_EQ(ReadInt(again, "Key"), 2);
}

}  // namespace
