// The settings store under faults: writers killed in the middle of a save, administrator stores
// that users cannot read, files that are no database, folders that cannot be entered or written,
// and stored rows of the wrong type. Kills are real: forked writers get SIGKILL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "KelSettingRepository.h"
#include "KelSettingsAdministration.h"
#include "KelSettingsTestHooks.h"
#include "SettingsTestSupport.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// How long `body` takes in a forked child that is left to finish.
std::chrono::microseconds ChildDuration(const std::function<void()>& body) {
  // The measured time covers the fork and the wait for the child as well as `body`. The 20 seconds
  // are a ceiling for a body that hangs. The tests below derive the range of their kill delays
  // from the result.
  auto start = std::chrono::steady_clock::now();
  KillAfter(body, std::chrono::seconds(20));
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// The names in a directory that a settings store may leave there for good: no hidden
// temporary files, nothing moved aside.
std::vector<std::string> LeftOver(const fs::path& directory, const std::vector<std::string>& allowed) {
  std::vector<std::string> left;
  // directory_iterator also yields names that begin with a dot and does not descend into
  // subfolders, so a hidden temporary file beside the database is found.
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) left.push_back(name);
  }
  return left;
}

using SettingsFaultTest = SettingsFixture;

// ---------------------------------------------------------------- killed writers
TEST_F(SettingsFaultTest, AnInterruptedWriteIsRolledBackWhenTheStoreIsOpened) {
  // A store in rollback-journal mode, as an older program or another tool may leave it.
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  ASSERT_EQ(WriteInt(repository, "Kept", 7), KEL_S_OK);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  Restart();
  ExecuteOn(UserDatabasePath(), "PRAGMA journal_mode = DELETE");
  // The recursive query counts i from 1 to 3000 and so inserts the keys k1 to k3000, each with 200
  // characters of text. That is about 600,000 characters spread over many pages, all of which the
  // rollback must take out again.
  LeaveHotJournal(UserDatabasePath(),
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                  " INSERT INTO settings SELECT 'TestSettings', 'k' || i, 'string', NULL, NULL, printf('%.200c', 'x')"
                  " FROM n");

  ::testing::internal::CaptureStderr();
  repository = Repository();
  // Rolling back is ordinary recovery, so opening the store must not print anything.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(ReadInt(repository, "Kept"), 7);
  // -999 is what ReadInt gives here for a key without a usable value. The row k1 belonged to the
  // interrupted insert and must be gone, while "Kept" was committed before it and must stay.
  EXPECT_EQ(ReadInt(repository, "k1"), -999);
  ASSERT_EQ(WriteInt(repository, "New", 1), KEL_S_OK);
  EXPECT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  // The database must be recovered where it stands. A settings.sqlite.corrupt- file would mean
  // that it had been taken for damaged and moved aside, losing "Kept".
  EXPECT_THAT(FilesStartingWith("settings.sqlite.corrupt-"), IsEmpty());
  EXPECT_FALSE(fs::exists(UserDatabasePath().string() + "-journal"));
}

// Each trial starts from an empty folder, kills a forked first save after a random delay, then
// opens, writes, saves and reopens the store in this process. Whatever moment the kill hits,
// including the creation of the database, the next start must work silently.
TEST_F(SettingsFaultTest, KillsDuringTheFirstSaveNeverLeaveAnUnusableStore) {
  auto firstSave = [] {
    // A forked child inherits copies of the parent's repositories, and an SQLite connection must
    // not be used across a fork. Dropping them makes the child open the store itself.
    KelSettingsStoreTestHooks::DropAllRepositories();
    KelSettingRepository* repository = Repository();
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // copied from the test process.
    if (!repository) _exit(1);
    WriteInt(repository, "Key", 1);
    repository->SaveRepository(nullptr);
  };
  fs::create_directories(userDir_);
  const std::chrono::microseconds whole = ChildDuration(firstSave);
  std::mt19937 random(12345);
  // Delays reach one and a half times the measured length, so that kills fall all over the save
  // and some children may finish. A save of 10,000 microseconds gives delays from 0 to 15,000. The
  // seed is fixed, but the kill points still shift with the measured time.
  std::uniform_int_distribution<long> delay(0, whole.count() * 3 / 2);
  int killed = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Without an empty folder only the first trial would test the creation of the store; later
    // ones would find the database of the trial before.
    fs::remove_all(userDir_);
    fs::create_directories(userDir_);
    Restart();
    killed += KillAfter(firstSave, std::chrono::microseconds(delay(random))) ? 1 : 0;

    ::testing::internal::CaptureStderr();
    KelSettingRepository* repository = Repository();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(repository, nullptr) << err;
    EXPECT_EQ(err, "");
    const int found = ReadInt(repository, "Key");
    // The save is all or nothing: either the key is absent (-999) or it has the value 1 that the
    // child wrote.
    EXPECT_TRUE(found == -999 || found == 1) << found;
    ASSERT_EQ(WriteInt(repository, "Key", 2), KEL_S_OK);
    ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
    // Reading 2 after a restart proves that the value came from the file and not from the memory
    // of the repository that wrote it.
    Restart();
    EXPECT_EQ(ReadInt(Repository(), "Key"), 2);
    Restart();
    // SQLite may keep its -wal and -shm files beside the database, so these are allowed. Any other
    // name is something the killed writer left and the later opening and saving did not clear
    // away.
    EXPECT_THAT(LeftOver(userDir_, {"settings.sqlite", "settings.sqlite-wal", "settings.sqlite-shm"}), IsEmpty());
  }
  // If every child had finished before its kill, the trials would have passed without testing an
  // interruption.
  EXPECT_GT(killed, 0) << "no kill came before the save ended";
}

TEST_F(SettingsFaultTest, KilledAdministratorWritesKeepTheLocksReadable) {
  UseAdminStore();
  ASSERT_EQ(KelSettingsAdministration::WriteSetting("TestSettings", "Locked", 5, true), KEL_S_OK);
  int round = 0;
  // `round` is captured by reference, so each forked child writes the number of its own trial.
  // "Locked" is rewritten with the same value and lock, so the checks after a kill are the same
  // whichever of the two writes it struck.
  auto adminWrite = [&round] {
    KelSettingsAdministration::WriteSetting("TestSettings", "Other", round, true);
    KelSettingsAdministration::WriteSetting("TestSettings", "Locked", 5, true);
  };
  const std::chrono::microseconds whole = ChildDuration(adminWrite);
  std::mt19937 random(54321);
  std::uniform_int_distribution<long> delay(0, whole.count() * 3 / 2);
  int killed = 0;
  for (round = 1; round <= 30; ++round) {
    SCOPED_TRACE("trial " + std::to_string(round));
    killed += KillAfter(adminWrite, std::chrono::microseconds(delay(random))) ? 1 : 0;
    // A user process that reads the administrator's store read-only, as one that may not
    // write there does.
    Restart();
    ::testing::internal::CaptureStderr();
    KelSettingRepository* repository = Repository();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(repository, nullptr);
    EXPECT_EQ(err, "");
    // No kill may open a gap in the lock: it must still be reported, still supply the value 5 and
    // still refuse the user's 6.
    EXPECT_EQ(repository->IsLocked("Locked"), 1);
    EXPECT_EQ(ReadInt(repository, "Locked"), 5);
    EXPECT_EQ(WriteInt(repository, "Locked", 6), KEL_E_ACCESSDENIED);
    EXPECT_EQ(ReadInt(repository, "Locked"), 5);
  }
  EXPECT_GT(killed, 0) << "no kill came before the write ended";
  // The next write takes away what killed writers left.
  ASSERT_EQ(KelSettingsAdministration::WriteSetting("TestSettings", "Other", 0, false), KEL_S_OK);
  // This is stricter than for the user's store: not even -wal or -shm files may stay beside
  // admin.sqlite.
  EXPECT_THAT(LeftOver(adminDir_, {"admin.sqlite"}), IsEmpty());
}

// ---------------------------------------------------------------- administrator store unreadable
struct AdminFaultCase {
  const char* name;
  // Damages the store at the given path. It runs after a real lock has been written, so there is
  // something to protect.
  void (*make)(const fs::path& database);
  bool repairable;  // the administration tool can bring it back
  // Text that the user's process must include in its single line on stderr.
  const char* reason;
  // GoogleTest finds this function by argument-dependent lookup and prints the case name instead
  // of the raw bytes of the struct.
  friend void PrintTo(const AdminFaultCase& c, std::ostream* out) { *out << c.name; }
};

// Takes seven values a row where the user's table takes six. None of the 3000 rows may survive the
// repair, which the tests check through the lock count and the key k1.
void KilledInPlaceWrite(const fs::path& database) {
  LeaveHotJournal(database,
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                  " INSERT INTO admin_settings SELECT 'TestSettings', 'k' || i, 'string', NULL, NULL,"
                  " printf('%.200c', 'x'), 1 FROM n");
}

// An SQLite database starts with a fixed header text, which these 3000 equal bytes lack, so SQLite
// rejects the file as no database.
void Garbage(const fs::path& database) { WriteBytes(database, std::string(3000, '\x5a')); }

void Fifo(const fs::path& database) {
  // mkfifo fails if the name exists, so the real database goes first. A plain blocking open of a
  // FIFO for reading waits until a writer comes, so code that opened it unchecked would hang.
  fs::remove(database);
  ASSERT_EQ(mkfifo(database.c_str(), 0644), 0);
}

// The fixture already derives from a GoogleTest test class, so only the parameter interface is
// added to it.
class AdminFaultTest : public SettingsFixture, public ::testing::WithParamInterface<AdminFaultCase> {};

// While the locks cannot be read, a process cannot tell which settings are locked, so it must
// refuse every change. The test then runs the administration tool on the same store and expects
// either a repair, after which the waiting process recovers, or a clear failure that leaves the
// file alone.
TEST_P(AdminFaultTest, UsersCannotChangeAnySettingUntilTheLocksCanBeRead) {
  UseAdminStore();
  ASSERT_EQ(KelSettingsAdministration::WriteSetting("TestSettings", "Locked", 5, true), KEL_S_OK);
  GetParam().make(AdminDatabasePath());
  // The FIFO is excluded from the byte comparisons, because reading it would block.
  const bool regular = fs::is_regular_file(AdminDatabasePath());
  const std::string before = regular ? ReadBytes(AdminDatabasePath()) : "";

  ::testing::internal::CaptureStderr();
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  KelSettingRepository* other = Repository("OtherSettings");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(WriteInt(repository, "Locked", 6), KEL_E_ACCESSDENIED);
  EXPECT_EQ(WriteInt(repository, "Free", 1), KEL_E_ACCESSDENIED);
  // The lock belongs to "TestSettings", yet another repository must be refused as well, since its
  // locks are just as unknown.
  EXPECT_EQ(WriteInt(other, "Free", 1), KEL_E_ACCESSDENIED);
  char key[] = "Free";
  char* keys[] = {key};
  EXPECT_LT(repository->ResetToAdminValues(keys, 1), 0);
  EXPECT_EQ(ReadInt(repository, "Free"), -999);
  const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
  // Three refused writes and a refused reset, over two repositories, share one line.
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], HasSubstr(AdminDatabasePath().string()));
  EXPECT_THAT(lines[0], HasSubstr(GetParam().reason));
  EXPECT_THAT(lines[0], HasSubstr("no setting can be changed"));
  if (regular) {
    // A user's process may neither roll back nor replace the administrator's file, even where the
    // tool could repair it.
    EXPECT_EQ(ReadBytes(AdminDatabasePath()), before);
  }

  ::testing::internal::CaptureStderr();
  std::string summary;
  const long checked = KelSettingsAdministration::Check(summary);
  const std::string checkErr = ::testing::internal::GetCapturedStderr();
  if (!GetParam().repairable) {
    EXPECT_LT(checked, 0);
    EXPECT_THAT(checkErr, HasSubstr(AdminDatabasePath().string()));
    // The tool must not start a new store over one it cannot read, because the locks in it would
    // be lost silently.
    EXPECT_LT(KelSettingsAdministration::WriteSetting("TestSettings", "Locked", 6, true), 0);
    if (regular) {
      EXPECT_EQ(ReadBytes(AdminDatabasePath()), before);
    }
    return;
  }
  ASSERT_EQ(checked, KEL_S_OK) << checkErr;
  EXPECT_THAT(summary, HasSubstr("interrupted write was rolled back"));
  EXPECT_THAT(summary, HasSubstr("1 lock"));
  // The refusing process sees the repaired store at its next write.
  EXPECT_EQ(WriteInt(repository, "Free", 1), KEL_S_OK);
  // Once the locks are readable the refusal narrows from every setting to the locked one.
  EXPECT_EQ(WriteInt(repository, "Locked", 6), KEL_E_ACCESSDENIED);
  EXPECT_EQ(ReadInt(repository, "Locked"), 5);
}

// Here no Check() comes first: an ordinary administrator write has to roll back the journal itself
// and then add its own value, without a message.
TEST_F(SettingsFaultTest, TheAdministratorsNextWriteRepairsAnInterruptedOne) {
  UseAdminStore();
  ASSERT_EQ(KelSettingsAdministration::WriteSetting("TestSettings", "Locked", 5, true), KEL_S_OK);
  KilledInPlaceWrite(AdminDatabasePath());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(KelSettingsAdministration::WriteSetting("TestSettings", "Size", 9, false), KEL_S_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(AdminDatabasePath().string() + "-journal"));
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(repository->IsLocked("Locked"), 1);
  EXPECT_EQ(repository->IsLocked("k1"), 0);  // the killed write left nothing
  EXPECT_EQ(ReadInt(repository, "Size"), 9);
  // "Size" was written without a lock, so the administrator's 9 is only a default that the user
  // may replace.
  EXPECT_EQ(WriteInt(repository, "Size", 10), KEL_S_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdminFaultTest,
                         ::testing::Values(AdminFaultCase{"KilledInPlaceWrite", KilledInPlaceWrite, true,
                                                          "interrupted write left admin.sqlite-journal"},
                                           AdminFaultCase{"Garbage", Garbage, false, "not a database"},
                                           AdminFaultCase{"Fifo", Fifo, false, "FIFO"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- folders and files
TEST_F(SettingsFaultTest, AFolderThatCannotBeEnteredIsReportedOnceWithoutAbort) {
  const fs::path closed = root_ / "closed";
  fs::create_directories(closed / "user");
  // root_ is opened to everyone so that the refusal comes from `closed` and not from a folder
  // above it.
  fs::permissions(root_, fs::perms(0755));
  fs::permissions(closed, fs::perms::none);  // nobody but root may enter it
  setenv("KEL_SETTINGS_DIR", (closed / "user").c_str(), 1);
  ChildRun run = RunInChild(
      [] {
        // Asking for "A" twice and for new names in between covers both a repeated and a first
        // request. All four must give null and together print one line.
        for (const char* name : {"A", "B", "A", "C"})
          if (Repository(name)) return 1;
        return 0;
      },
      true);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_THAT(lines[0], HasSubstr((closed / "user").string()));
  EXPECT_THAT(lines[0], HasSubstr("Permission denied"));
  fs::permissions(closed, fs::perms(0700));  // so that the fixture can remove it
}

TEST_F(SettingsFaultTest, AReadOnlyFolderIsReadAndOnlySavingFailsOnce) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  ASSERT_EQ(WriteInt(repository, "Key", 5), KEL_S_OK);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  ASSERT_EQ(WriteInt(Repository("Other"), "Key", 6), KEL_S_OK);
  ASSERT_EQ(Repository("Other")->SaveRepository(nullptr), KEL_S_OK);
  Restart();
  const std::string before = ReadBytes(UserDatabasePath());
  fs::permissions(root_, fs::perms(0755));
  // SQLite creates its journal files beside the database, so a folder without write permission
  // prevents saving even if the file itself could be written.
  fs::permissions(userDir_, fs::perms(0555));
  fs::permissions(UserDatabasePath(), fs::perms(0644));
  ChildRun run = RunInChild(
      [] {
        // Each step has its own exit code, which tells the parent where the child stopped: 4, for
        // example, means that the first save wrongly succeeded.
        KelSettingRepository* first = Repository();
        KelSettingRepository* second = Repository("Other");
        if (!first || !second) return 1;
        if (ReadInt(first, "Key") != 5 || ReadInt(second, "Key") != 6) return 2;
        // A write changes the repository in memory and must succeed and be readable at once; the
        // read-only folder shows only in SaveRepository.
        if (WriteInt(first, "Key", 7) != KEL_S_OK || ReadInt(first, "Key") != 7) return 3;
        if (first->SaveRepository(nullptr) >= 0) return 4;
        if (WriteInt(second, "Key", 8) != KEL_S_OK || second->SaveRepository(nullptr) >= 0) return 5;
        if (first->SaveRepository(nullptr) >= 0) return 6;
        return 0;
      },
      true);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  // Three failed saves in two repositories are reported once.
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_THAT(lines[0], HasSubstr(UserDatabasePath().string()));
  EXPECT_THAT(lines[0], HasSubstr("cannot be written"));
  EXPECT_EQ(ReadBytes(UserDatabasePath()), before);
  // Names can be removed only from a writable folder, so the mode is restored for the cleanup.
  fs::permissions(userDir_, fs::perms(0755));
}

TEST_F(SettingsFaultTest, AFolderThatIsAFileIsReportedOncePerSession) {
  WriteBytes(root_ / "file", "a plain file");
  // No folder can be made below a plain file, not even by root, so this test needs no child
  // process. The 20 requests that follow must print one line.
  setenv("KEL_SETTINGS_DIR", (root_ / "file" / "kelmat").c_str(), 1);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Repository("MaterialOptionsSettings"), nullptr);
    EXPECT_EQ(Repository("RenderingOptionsSettings"), nullptr);
  }
  const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], HasSubstr((root_ / "file").string()));
}

TEST_F(SettingsFaultTest, RowsOfTheWrongTypeAreSkippedAndSaidOnce) {
  KelSettingRepository* repository = Repository();
  ASSERT_NE(repository, nullptr);
  ASSERT_EQ(WriteInt(repository, "Good", 1), KEL_S_OK);
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  Restart();
  // SQLite lets a column of an ordinary table hold a value of another type, so other tools can
  // leave such rows. Each of the four breaks what its type column declares: text or too large a
  // number for an int, a blob for a string, and nothing at all for a double.
  ExecuteOn(UserDatabasePath(),
            "INSERT INTO settings VALUES ('TestSettings', 'TextInInt', 'int', 'abc', NULL, NULL);"
            "INSERT INTO settings VALUES ('TestSettings', 'Beyond32Bits', 'int', 1099511627776, NULL, NULL);"
            "INSERT INTO settings VALUES ('TestSettings', 'Blob', 'string', NULL, NULL, x'00ff');"
            "INSERT INTO settings VALUES ('TestSettings', 'Null', 'double', NULL, NULL, NULL);");
  ::testing::internal::CaptureStderr();
  repository = Repository();
  // A second request must not repeat the message.
  Repository();
  const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(ReadInt(repository, "Good"), 1);
  // 1099511627776 is 2 to the power of 40; cut to 32 bits it would read as 0. Getting -999 shows
  // that the row was skipped and not truncated.
  EXPECT_EQ(ReadInt(repository, "Beyond32Bits"), -999);
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  for (const char* key : {"TextInInt", "Beyond32Bits", "Blob", "Null", "4 stored values"})
    EXPECT_THAT(lines[0], HasSubstr(key));
  EXPECT_THAT(lines[0], Not(HasSubstr("Good")));
}

}  // namespace
