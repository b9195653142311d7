// kelmat settings, run as separate processes against this test's stores.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "KelSettingRepository.h"
#include "SettingsTestSupport.h"

// Nearly all of these tests run the kelmat binary as a child process and judge it by its exit
// code, its two output streams and what its stores hold afterwards. Start spawns the child with
// both streams sent to files, Finish waits for it and reads those files back, and Kelmat and
// Succeed chain the two for the usual one-at-a-time run. Tests that need administrator entries
// call UseAdminStore before the commands that depend on them. Several tests also open the stores
// from this process, through KelSettingRepository or a plain SQLite connection, to check a result
// or to get in the command's way.
extern char** environ;

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// The result of one finished run. exitCode stays -1 until Finish fills it, and a child ended by a
// signal gets 128 plus the signal number, so it can't pass for a success.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The index ties a Start to its Finish: both derive the output file names from it, so children
// that run at the same time need different indexes. The child gets this process's environment as
// it is at the moment of the spawn, so any change to it must come before Start.
class SettingsCommandTest : public SettingsFixture {
 protected:
  // Starts kelmat with the arguments; stdout and stderr go to files of this test.
  pid_t Start(const std::vector<std::string>& args, int index = 0) {
    // The full path is built at compile time, and posix_spawn does no PATH search, so an installed
    // kelmat can't be picked up by mistake.
    std::vector<std::string> all{KEL_BIN_DIR "/kelmat"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must not grow or go away between here and the
    // spawn. The null pointer added last is what marks the end of the arguments.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = OutPath(index), err = ErrPath(index);
    // With /dev/null as stdin, a read gives end of file at once instead of waiting on the terminal
    // of whoever runs the tests.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Successive runs reuse index 0, so O_TRUNC is needed: without it a short output would be
    // followed by the tail of a longer earlier one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns its error number directly instead of setting errno, so 0 is the only
    // good result.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Takes the index that was given to Start. The files are read only after waitpid has returned,
  // when the child can write no more to them. The wait has no time limit.
  Outcome Finish(pid_t pid, int index = 0) {
    Outcome outcome;
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    // A child killed by SIGKILL, signal 9, is reported as 137.
    outcome.exitCode = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    outcome.out = ReadBytes(OutPath(index));
    outcome.err = ReadBytes(ErrPath(index));
    return outcome;
  }

  // Uses index 0 for both halves, so each call overwrites the output files of the one before; what
  // must be kept is in the returned Outcome.
  Outcome Kelmat(const std::vector<std::string>& args) { return Finish(Start(args)); }

  // Runs a command that must succeed and gives its output.
  std::string Succeed(const std::vector<std::string>& args) {
    // A failing exit code is recorded with the arguments and the error text, but the test goes on
    // and the caller still gets whatever was printed.
    Outcome outcome = Kelmat(args);
    EXPECT_EQ(outcome.exitCode, 0) << ::testing::PrintToString(args) << "\n" << outcome.err;
    return outcome.out;
  }

 private:
  std::string OutPath(int index) const { return (root_ / ("out" + std::to_string(index))).string(); }
  std::string ErrPath(int index) const { return (root_ / ("err" + std::to_string(index))).string(); }
};

// All cases write the same key, so apart from the first each one also has to replace the value,
// and often the type, that the previous case left.
TEST_F(SettingsCommandTest, SetStoresTheTypeTheValueReadsAsAndGetPrintsIt) {
  struct Case {
    const char* value;
    const char* flag;  // null: no flag
    const char* printed;
    char type;  // 'i', 'd' or 's', as the repository reads it back
  } cases[] = {
      {"42", nullptr, "42", 'i'},
      {"-7", nullptr, "-7", 'i'},
      {"0.75", nullptr, "0.75", 'd'},
      {"2.5e-3", nullptr, "0.0025", 'd'},
      {"99999999999", nullptr, "99999999999.0", 'd'},  // beyond 32 bits: a double
      {"2", "--double", "2.0", 'd'},
      {"42", "--string", "42", 's'},
      {"1e999", nullptr, "1e999", 's'},  // not a finite number
      {"/maps/room one.bmp", nullptr, "/maps/room one.bmp", 's'},
      {"7", "--int", "7", 'i'},
      {"+5", nullptr, "5", 'i'},  // a leading plus sign is still a number
      {"+0.5", nullptr, "0.5", 'd'},
      {"+12", "--int", "12", 'i'},
      {"+-5", nullptr, "+-5", 's'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + (c.flag ? c.flag : ""));
    std::vector<std::string> args{"settings", "set", "Typed", "Key", c.value};
    if (c.flag) args.push_back(c.flag);
    Succeed(args);
    EXPECT_EQ(Succeed({"settings", "get", "Typed", "Key"}), std::string(c.printed) + "\n");

    // The value was written by another process, so the repository is fetched anew after Restart in
    // every round.
    Restart();
    KelSettingRepository* repository = KelSettingRepository::GetRepository("Typed");
    ASSERT_NE(repository, nullptr);
    int i = 0;
    double d = 0;
    KelUnicodeString s;
    // The key is read as all three types, and just the expected one may succeed. For 99999999999,
    // which is above 2147483647, the int read must fail and the double read must work.
    EXPECT_EQ(KelSucceeded(repository->ReadSetting("Key", &i, 1)), c.type == 'i');
    EXPECT_EQ(KelSucceeded(repository->ReadSetting("Key", &d, 1)), c.type == 'd');
    EXPECT_EQ(KelSucceeded(repository->ReadSetting("Key", &s)), c.type == 's');
  }
}

TEST_F(SettingsCommandTest, RefusedValuesAndMissingKeysFailWithAMessage) {
  Outcome notInt = Kelmat({"settings", "set", "R", "Key", "abc", "--int"});
  EXPECT_NE(notInt.exitCode, 0);
  EXPECT_THAT(notInt.err, HasSubstr("abc"));
  Outcome notDouble = Kelmat({"settings", "set", "R", "Key", "1.5x", "--double"});
  EXPECT_NE(notDouble.exitCode, 0);
  Outcome twoFlags = Kelmat({"settings", "set", "R", "Key", "1", "--int", "--string"});
  EXPECT_NE(twoFlags.exitCode, 0);

  // The three refused commands above all aimed at this key, so finding it missing, and the list
  // below empty, shows that none of them stored anything.
  Outcome missing = Kelmat({"settings", "get", "R", "Key"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_EQ(missing.out, "");
  EXPECT_THAT(missing.err, HasSubstr("Key"));
  EXPECT_EQ(Succeed({"settings", "list", "R"}), "");
}

TEST_F(SettingsCommandTest, EmptyNamesAreRefusedByEverySubcommand) {
  // With an administrator directory in place, the admin commands can't fail for lack of one, so
  // the empty name is what they must complain about.
  UseAdminStore();
  const std::vector<std::string> commands[] = {
      {"settings", "list", ""},
      {"settings", "get", "", "Key"},
      {"settings", "get", "Page", ""},
      {"settings", "set", "", "Key", "1"},
      {"settings", "set", "Page", "", "1"},
      {"settings", "admin", "set", "", "Key", "1", "--lock"},
      {"settings", "admin", "set", "Page", "", "1"},
      {"settings", "admin", "unlock", "Page", ""},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome outcome = Kelmat(args);
    // Exit code 2 stands for arguments that are refused, as opposed to the 1 that other tests here
    // expect for a store that can't be opened or a locked key.
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("is empty"));
  }
  EXPECT_FALSE(fs::exists(AdminDatabasePath()));  // no administrator entry was made
}

TEST_F(SettingsCommandTest, AStoreThatCannotBeOpenedIsReportedOnOneLine) {
  // The settings directory is taken by a file.
  fs::remove_all(userDir_);
  // A plain file at this path makes opening anything beneath it fail whatever the user's
  // permissions, so the test also holds when run as root.
  WriteBytes(userDir_, "not a directory\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"settings", "get", "Page", "Key"},
                                               std::vector<std::string>{"settings", "set", "Page", "Key", "1"}}) {
    Outcome outcome = Kelmat(args);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(userDir_.string()));
  }
  // Neither the read nor the write may clear the obstacle out of the way to make room for a
  // directory.
  EXPECT_EQ(ReadBytes(userDir_), "not a directory\n");
}

TEST_F(SettingsCommandTest, AnythingButAFileInPlaceOfTheDatabaseIsNamedAtOnceAndLeftAlone) {
  struct Case {
    const char* kind;
    // A plain function pointer is enough because the lambdas capture nothing. They return void,
    // which the ASSERT macros inside them require.
    void (*make)(const fs::path& path);
  };
  const Case cases[] = {
      {"a directory", [](const fs::path& path) { fs::create_directories(path); }},
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a socket",
       [](const fs::path& path) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path is a small fixed array. The strict comparison leaves room for the terminating
         // null that strcpy writes.
         ASSERT_LT(path.string().size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, path.c_str());
         // It is bind that creates the socket's entry in the file system, and the entry stays
         // after the descriptor is closed.
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
       }},
      {"a character device", [](const fs::path& path) { fs::create_symlink("/dev/null", path); }},
  };
  const fs::path database = userDir_ / "settings.sqlite";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Clears what the previous case left. remove_all deletes a symbolic link itself and does not
    // follow it, so /dev/null is not touched.
    fs::remove_all(userDir_);
    fs::create_directories(userDir_);
    c.make(database);
    // symlink_status does not follow links, so in the /dev/null case it is the link whose type is
    // compared, and replacing it with a regular file would be noticed.
    const auto type = fs::symlink_status(database).type();
    pid_t pid = Start({"settings", "get", "Page", "Key"});
    // A command that waits on the file never ends by itself.
    int waited = 0;
    // waitpid with WNOHANG returns 0 while the child still runs, so this polls up to 200 times at
    // 50 ms, which is 10 seconds. Once the child ends the loop stops before the next increment, so
    // waited reaches 200 only on a timeout. The FIFO is the likely case, since opening one for
    // reading blocks until a writer appears.
    for (int status = 0; waited < 200 && waitpid(pid, &status, WNOHANG) == 0; ++waited) usleep(50000);
    if (waited == 200) {
      // The child is killed and then waited for, so that it neither lingers nor writes into the
      // next case's files.
      kill(pid, SIGKILL);
      ADD_FAILURE() << "kelmat did not end within 10 s";
      waitpid(pid, nullptr, 0);
      continue;
    }
    // The loop above has already reaped the child, so Finish could not wait for it again; the
    // error file of index 0 is read directly.
    const std::string err = ReadBytes(root_ / "err0");
    EXPECT_EQ(Lines(err).size(), 1u) << err;
    EXPECT_THAT(err, HasSubstr(database.string() + ": it is " + c.kind));
    EXPECT_EQ(fs::symlink_status(database).type(), type);
  }
}

TEST_F(SettingsCommandTest, ListPrintsEveryKeySortedAndMarksLockedOnes) {
  UseAdminStore();
  // b is written before a, and user and administrator entries are mixed, so the expected order
  // can't come from the order of writing. The key in Other must not show up in the list.
  Succeed({"settings", "set", "Page", "b", "2"});
  Succeed({"settings", "set", "Page", "a", "some text"});
  Succeed({"settings", "admin", "set", "Page", "c", "0.5", "--lock"});
  Succeed({"settings", "admin", "set", "Page", "d", "admin default"});
  Succeed({"settings", "set", "Other", "z", "1"});
  EXPECT_EQ(Succeed({"settings", "list", "Page"}), "a = some text\nb = 2\nc = 0.5 (locked)\nd = admin default\n");
}

TEST_F(SettingsCommandTest, SetOnALockedKeyNamesTheLockAndLeavesTheValue) {
  UseAdminStore();
  Succeed({"settings", "set", "Page", "Mode", "3"});
  Succeed({"settings", "admin", "set", "Page", "Mode", "1", "--lock"});
  Outcome refused = Kelmat({"settings", "set", "Page", "Mode", "5"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_THAT(refused.err, HasSubstr("locked"));
  // The user's own 3 is still stored, but the locked administrator value 1 hides it.
  EXPECT_EQ(Succeed({"settings", "get", "Page", "Mode"}), "1\n");

  // A new administrator value without --lock keeps the lock.
  Succeed({"settings", "admin", "set", "Page", "Mode", "2"});
  EXPECT_NE(Kelmat({"settings", "set", "Page", "Mode", "5"}).exitCode, 0);
  EXPECT_EQ(Succeed({"settings", "get", "Page", "Mode"}), "2\n");

  Succeed({"settings", "admin", "unlock", "Page", "Mode"});
  EXPECT_EQ(Succeed({"settings", "get", "Page", "Mode"}), "3\n");  // the user's own value again
  Succeed({"settings", "set", "Page", "Mode", "5"});
  EXPECT_EQ(Succeed({"settings", "get", "Page", "Mode"}), "5\n");
  EXPECT_NE(Kelmat({"settings", "admin", "unlock", "Page", "NoSuchKey"}).exitCode, 0);
}

TEST_F(SettingsCommandTest, AdminCommandsNeedAnAdministratorDirectory) {
  Outcome outcome = Kelmat({"settings", "admin", "set", "Page", "Mode", "1"});
  EXPECT_NE(outcome.exitCode, 0);
  EXPECT_THAT(outcome.err, HasSubstr("KEL_ADMIN_SETTINGS_DIR"));
  UseAdminStore();
  // Unlocking with no administrator database yet must fail, and must not create one on the way.
  EXPECT_NE(Kelmat({"settings", "admin", "unlock", "Page", "Mode"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(AdminDatabasePath()));
}

TEST_F(SettingsCommandTest, TwoProcessesSavingDifferentKeysKeepBoth) {
  // This process reads the repository, then another one saves a key before this one saves.
  Succeed({"settings", "set", "Shared", "Before", "0"});
  KelSettingRepository* repository = KelSettingRepository::GetRepository("Shared");
  ASSERT_NE(repository, nullptr);
  int mine = 1;
  ASSERT_EQ(repository->WriteSetting("Mine", &mine, 1, 0), KEL_S_OK);
  Succeed({"settings", "set", "Shared", "Theirs", "2"});
  ASSERT_EQ(repository->SaveRepository(nullptr), KEL_S_OK);
  // Theirs was saved after this process had read the repository, so a save that wrote back only
  // what this process knew would lose it.
  EXPECT_EQ(Succeed({"settings", "list", "Shared"}), "Before = 0\nMine = 1\nTheirs = 2\n");

  // Eight processes at once, on a database none of them has seen yet.
  Restart();
  // With the directory gone, the eight children compete to create it and the database as well as
  // to write their keys.
  fs::remove_all(userDir_);
  std::vector<pid_t> running;
  for (int i = 0; i < 8; ++i)
    running.push_back(Start({"settings", "set", "Crowd", "key" + std::to_string(i), std::to_string(i)}, i));
  // The children may end in any order: one that has ended stays available to waitpid until it is
  // collected here.
  for (int i = 0; i < 8; ++i) {
    Outcome outcome = Finish(running[i], i);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  }
  // Each key takes one line, so a save that overwrote another process's key would show as fewer
  // than eight.
  EXPECT_EQ(Lines(Succeed({"settings", "list", "Crowd"})).size(), 8u);
}

TEST_F(SettingsCommandTest, AnUnreadableDatabaseIsReportedOnceAndMovedAside) {
  // An SQLite database begins with a fixed header text. These bytes lack it, so SQLite refuses the
  // file as not being a database.
  const std::string garbage(4096, '\x01');
  WriteBytes(UserDatabasePath(), garbage);
  Outcome first = Kelmat({"settings", "set", "MaterialOptionsSettings", "SynchroMode", "1"});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(Lines(first.err).size(), 1u) << first.err;
  EXPECT_THAT(first.err, HasSubstr("moved"));
  std::vector<fs::path> moved = FilesStartingWith("settings.sqlite.corrupt-");
  ASSERT_EQ(moved.size(), 1u);
  // The damaged file must survive byte for byte, so that its contents are not lost by moving it.
  EXPECT_EQ(ReadBytes(moved[0]), garbage);
  // This run meets the fresh database made by the first one, so it finds the value and has nothing
  // left to report.
  Outcome second = Kelmat({"settings", "get", "MaterialOptionsSettings", "SynchroMode"});
  EXPECT_EQ(second.out, "1\n");
  EXPECT_EQ(second.err, "");
}

TEST_F(SettingsCommandTest, ASaveBlockedByAnotherWriterFailsAndStoresNothing) {
  Succeed({"settings", "set", "Page", "Key", "1"});
  sqlite3* other = OpenOther(UserDatabasePath());
  // The transaction keeps the database locked until the COMMIT below, and Kelmat returns only when
  // the child has ended, so the whole command runs against the lock.
  Execute(other, "BEGIN EXCLUSIVE");
  Outcome blocked = Kelmat({"settings", "set", "Page", "Key", "2"});
  Execute(other, "COMMIT");
  sqlite3_close(other);
  EXPECT_NE(blocked.exitCode, 0);
  // One line, naming the database and why the save failed.
  EXPECT_EQ(Lines(blocked.err).size(), 1u) << blocked.err;
  EXPECT_THAT(blocked.err, HasSubstr(UserDatabasePath().string()));
  EXPECT_THAT(blocked.err, HasSubstr("locked"));
  EXPECT_THAT(blocked.err, HasSubstr("unsaved"));
  EXPECT_EQ(Succeed({"settings", "get", "Page", "Key"}), "1\n");
}

}  // namespace

namespace {

// A table printed in columns two or more spaces apart, as rows of cells.
std::vector<std::vector<std::string>> Cells(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Lines(out)) {
    std::vector<std::string> row;
    size_t start = 0;
    while (start < line.size()) {
      // Only two spaces in a row end a cell, so texts with single spaces such as "KNOWN KEYS" stay
      // whole.
      size_t gap = line.find("  ", start);
      row.push_back(line.substr(start, gap == std::string::npos ? std::string::npos : gap - start));
      if (gap == std::string::npos) break;
      // Skips the rest of the gap, however wide. For "SynchroMode  integer" the gap is at 11 and
      // the next cell starts at 13. After trailing spaces the result is npos, which ends the loop.
      start = line.find_first_not_of(' ', gap);
    }
    rows.push_back(row);
  }
  return rows;
}

// Gives the first row whose first cell matches, or an empty row if there is none, so a missing key
// shows up as a failed comparison with the expected row.
std::vector<std::string> RowOf(const std::vector<std::vector<std::string>>& rows, const std::string& first) {
  for (const auto& row : rows)
    if (!row.empty() && row[0] == first) return row;
  return {};
}

}  // namespace

TEST_F(SettingsCommandTest, ListAllShowsEveryKnownKeyWithWhereItsValueComesFrom) {
  UseAdminStore();
  Succeed({"settings", "set", "MaterialOptionsSettings", "SynchroMode", "1"});
  Succeed({"settings", "set", "MaterialOptionsSettings", "Custom", "x"});
  Succeed({"settings", "admin", "set", "MaterialOptionsSettings", "SpecWarningMode", "0", "--lock"});
  Succeed({"settings", "admin", "set", "MaterialOptionsSettings", "ApplyLinkMode", "1"});
  EXPECT_EQ(Kelmat({"settings", "set", "MaterialOptionsSettings", "SpecWarningMode", "1"}).exitCode, 1);  // locked

  const auto rows = Cells(Succeed({"settings", "list", "MaterialOptionsSettings", "--all"}));
  using Row = std::vector<std::string>;
  EXPECT_EQ(rows.at(0), (Row{"KEY", "TYPE", "DEFAULT", "ADMINISTRATOR", "LOCKED", "VALUE", "FROM"}));
  EXPECT_EQ(RowOf(rows, "SynchroMode"), (Row{"SynchroMode", "integer", "0", "-", "no", "1", "user"}));
  // The default is 1 and the administrator's locked 0 wins over it; the refused set above must
  // leave no trace.
  EXPECT_EQ(RowOf(rows, "SpecWarningMode"), (Row{"SpecWarningMode", "integer", "1", "0", "yes", "0", "administrator"}));
  // An administrator value takes effect without a lock too, as long as the user has stored none.
  EXPECT_EQ(RowOf(rows, "ApplyLinkMode"), (Row{"ApplyLinkMode", "integer", "0", "1", "no", "1", "administrator"}));
  EXPECT_EQ(RowOf(rows, "ReadOnlyCatalog"), (Row{"ReadOnlyCatalog", "integer", "0", "-", "no", "0", "default"}));
  // An empty string is shown as a pair of quotes, which also keeps the column from vanishing when
  // Cells splits the line.
  EXPECT_EQ(RowOf(rows, "EnvImagePath"), (Row{"EnvImagePath", "string", "\"\"", "-", "no", "\"\"", "default"}));
  EXPECT_EQ(RowOf(rows, "Custom"), (Row{"Custom", "(unknown key)", "-", "-", "no", "x", "user"}));
  EXPECT_EQ(rows.size(), 1u + 14u + 1u);  // the header, the page's 14 keys and the unknown one

  // Without a repository: the repositories known or stored.
  Succeed({"settings", "set", "Elsewhere", "k", "1"});
  const auto repositories = Cells(Succeed({"settings", "list"}));
  EXPECT_EQ(repositories.at(0), (Row{"REPOSITORY", "KNOWN KEYS", "STORED VALUES"}));
  // Four values were written for this repository across both stores, so the 2 is not their total.
  EXPECT_EQ(RowOf(repositories, "MaterialOptionsSettings"), (Row{"MaterialOptionsSettings", "14", "2"}));
  EXPECT_EQ(RowOf(repositories, "RenderingOptionsSettings"), (Row{"RenderingOptionsSettings", "2", "0"}));
  EXPECT_EQ(RowOf(repositories, "VisualizationSettings"), (Row{"VisualizationSettings", "4", "0"}));
  EXPECT_EQ(RowOf(repositories, "Elsewhere"), (Row{"Elsewhere", "0", "1"}));
}

TEST_F(SettingsCommandTest, SetGivesAKnownKeyItsTypeAndNamesAnUnknownOne) {
  struct Case {
    std::vector<std::string> words;  // after "settings set"
    int exitCode;
    std::string stored;  // the row afterwards ("" for none)
    std::string message;
  } cases[] = {
      {{"MaterialOptionsSettings", "EnvImagePath", "123"}, 0, "string 123", ""},
      {{"VisualizationSettings", "DefaultShininess", "1"}, 0, "double 1.0", ""},
      {{"MaterialOptionsSettings", "SynchroMode", "abc"}, 2, "", "\"abc\" is not a 32-bit integer"},
      {{"MaterialOptionsSettings", "SynchroMode", "1", "--string"}, 2, "", "holds an integer"},
      {{"MaterialOptionsSettings", "Synchromode", "1"}, 0, "int 1", "\"Synchromode\" is not a key that the module"},
  };
  // The cases share one store and their order matters: both refused SynchroMode cases expect no
  // row, so no earlier case may store that key. The first case shows a known type overriding the
  // look of the value, as 123 is kept as a string. The last key differs from a known one only in a
  // capital letter and is stored with a warning, as an integer.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::vector<std::string> args{"settings", "set"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    Outcome outcome = Kelmat(args);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    if (c.message.empty()) {
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
      EXPECT_THAT(outcome.err, HasSubstr("kelmat settings: "));
      EXPECT_THAT(outcome.err, HasSubstr(c.message));
    }
    if (fs::exists(UserDatabasePath())) {
      std::map<std::string, std::string> rows = StoredRows(UserDatabasePath(), c.words[0]);
      auto row = rows.find(c.words[1]);
      // A refused set must leave no row, which find reports as end and the comparison treats as
      // the empty string.
      EXPECT_EQ(row == rows.end() ? "" : row->second, c.stored);
    }
  }
}

TEST_F(SettingsCommandTest, AdminCheckRepairsAnInterruptedWriteAndSaysWhatTheStoreHolds) {
  UseAdminStore();
  Succeed({"settings", "admin", "set", "Page", "Mode", "1", "--lock"});
  // The interrupted write clears every lock and adds 3000 rows. It leaves a journal behind from
  // which SQLite can restore the earlier contents.
  LeaveHotJournal(AdminDatabasePath(), "UPDATE admin_settings SET locked = 0; " + std::string(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
      " INSERT INTO admin_settings SELECT 'Page', 'k' || i, 'int', i, NULL, NULL, 0 FROM n"));
  // Other is not a locked key, yet the command is refused: while the administrator store can't be
  // read, there is no telling which keys are locked.
  Outcome refused = Kelmat({"settings", "set", "Page", "Other", "2"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(Lines(refused.err).size(), 1u) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("no setting can be changed until they can be read"));

  Outcome check = Kelmat({"settings", "admin", "check"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  // One value and one lock are what the store held before the interrupted write, so the counts
  // show that both the added rows and the cleared lock were undone.
  EXPECT_EQ(check.out, AdminDatabasePath().string() +
                           " can be read: 1 value, 1 lock; an interrupted write was rolled back\n");
  Succeed({"settings", "set", "Page", "Other", "2"});
  // The lock on Mode, which the interrupted write had cleared, is in force again, while the
  // unlocked key above can be set.
  EXPECT_NE(Kelmat({"settings", "set", "Page", "Mode", "2"}).exitCode, 0);
}
