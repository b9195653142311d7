// kelmat vault: adding, listing and removing documents, and its refusals.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "DocumentsTestSupport.h"

namespace fs = std::filesystem;

namespace {

using VaultCommand = DocumentsFixture;

// The three documents go in in a different order from the one expected back, so a listing in order
// of adding would fail. Two of the files are reached through links. The last column of each line
// must equal what AddToVault returned for that document.
TEST_F(VaultCommand, ListShowsWhatEarlierRunsAdded) {
  const std::string wall = AddToVault({"Quarry", File("link.jpg"), "--name", "Front wall"});
  const std::string catalogue = AddToVault({"Crewbase", File("linkdir/lib.KelMaterial")});
  // sub/notes has no extension, so the type has to be given here; without --type the same file is
  // refused.
  const std::string ledger = AddToVault({"Ledger", File("sub/notes"), "--type", "txt"});
  KelmatRun list = RunKelmat({"vault", "list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // By environment, then name; files as real paths.
  EXPECT_EQ(Lines(list.out), (std::vector<std::string>{
                                 "Crewbase\tlib.KelMaterial\tKelMaterial\t" + File("sub/lib.KelMaterial") + "\t" + catalogue,
                                 "Ledger\tnotes\ttxt\t" + File("sub/notes") + "\t" + ledger,
                                 "Quarry\tFront wall\tjpg\t" + File("sub/pic.jpg") + "\t" + wall,
                             }));
  EXPECT_NE(wall, catalogue);
}

TEST_F(VaultCommand, ListOfNoVaultIsEmpty) {
  KelmatRun list = RunKelmat({"vault", "list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, "");
  // Listing only reads: it must not leave a new database behind as a side effect.
  EXPECT_FALSE(fs::exists(VaultPath()));
}

// All three documents come from one file, so only the pair of environment and name can tell them
// apart. The two survivors each share one half of that pair with the removed document.
TEST_F(VaultCommand, RemoveTakesOnlyTheNamedDocument) {
  AddToVault({"Quarry", File("sub/pic.jpg"), "--name", "a"});
  const std::string keptQuarry = AddToVault({"Quarry", File("sub/pic.jpg"), "--name", "b"});
  const std::string keptLedger = AddToVault({"Ledger", File("sub/pic.jpg"), "--name", "a"});
  KelmatRun remove = RunKelmat({"vault", "remove", "Quarry", "a"});
  ASSERT_EQ(remove.exitCode, 0) << remove.err;
  std::vector<std::string> lines = Lines(RunKelmat({"vault", "list"}).out);
  // An assertion, because the next lines index both entries.
  ASSERT_EQ(lines.size(), 2u);
  // The identifier is the text after the last tab. Ledger sorts before Quarry, so the Ledger
  // document comes first although it was added last.
  EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), keptLedger);
  EXPECT_EQ(lines[1].substr(lines[1].rfind('\t') + 1), keptQuarry);

  // Removing the same document again is a failure, not a silent success. It exits with 1, while an
  // unknown environment exits with 2.
  KelmatRun again = RunKelmat({"vault", "remove", "Quarry", "a"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "kelmat vault: Quarry holds no document named \"a\"\n");
}

TEST_F(VaultCommand, RefusesWrongArgumentsWithAReason) {
  // This document gives the duplicate-name case something to collide with, and it is the single
  // line the final listing must still show.
  AddToVault({"Quarry", File("sub/pic.jpg")});
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"vault", "add", "Vault", File("sub/pic.jpg")}, 2,
       "kelmat vault: \"Vault\" is not a vault environment (Ledger, Quarry or Crewbase)\n"},
      {{"vault", "add", "quarry", File("sub/pic.jpg")}, 2,
       "kelmat vault: \"quarry\" is not a vault environment (Ledger, Quarry or Crewbase)\n"},
      {{"vault", "add", "Quarry", File("absent.jpg")}, 2,
       "kelmat vault: \"" + File("absent.jpg") + "\" is not an existing file\n"},
      {{"vault", "add", "Quarry", File("sub")}, 2, "kelmat vault: \"" + File("sub") + "\" is not an existing file\n"},
      {{"vault", "add", "Quarry", File("sub/notes")}, 2,
       "kelmat vault: \"" + File("sub/notes") + "\" has no extension to take the type from; give --type\n"},
      {{"vault", "add", "Quarry", File("linkdir/pic.jpg")}, 2,
       "kelmat vault: Quarry already holds a document named \"pic.jpg\"\n"},
      {{"vault", "add", "Quarry", File("sub/pic.jpg"), "--name", "two\nlines"}, 2,
       // One message is one line: the line break is shown as a space.
       "kelmat vault: the name \"two lines\" is empty or holds control characters\n"},
      // Given empty, --name and --type would quietly mean their defaults.
      {{"vault", "add", "Quarry", File("sub/pic.jpg"), "--name", ""}, 2,
       "kelmat vault: --name is empty; leave it out to name the document after the file\n"},
      {{"vault", "add", "Quarry", File("sub/pic.jpg"), "--name", "other", "--type", ""}, 2,
       "kelmat vault: --type is empty; leave it out to take the file's extension\n"},
      {{"vault", "remove", "Nowhere", "pic.jpg"}, 2,
       "kelmat vault: \"Nowhere\" is not a vault environment (Ledger, Quarry or Crewbase)\n"},
  };
  for (const Case& c : cases) {
    KelmatRun run = RunKelmat(c.arguments);
    // Every row has its environment at index 2, which labels a failure here; a new row needs at
    // least three words.
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[2];
    // The whole error output is compared, so the wording, the quoting and the closing line break
    // are all fixed by the table.
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Lines(RunKelmat({"vault", "list"}).out).size(), 1u);  // nothing was added
  EXPECT_NE(RunKelmat({"vault", "add", "Quarry"}).exitCode, 0);  // FILE is required
}

TEST_F(VaultCommand, SameNameInAnotherEnvironmentIsAnotherDocument) {
  const std::string quarry = AddToVault({"Quarry", File("sub/pic.jpg")});
  const std::string ledger = AddToVault({"Ledger", File("sub/pic.jpg")});
  EXPECT_NE(quarry, ledger);
  // rfind with start position 0 can match only at the front, so this checks that the identifier
  // begins with its environment.
  EXPECT_EQ(ledger.rfind("kelvault:Ledger:", 0), 0u);
}

// The second content is a prefix of the real SQLite header, cut off after 13 of its 16 bytes, so a
// file that merely starts correctly must be refused too.
TEST_F(VaultCommand, LeavesAForeignFileUntouched) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"text", "my notes, not a database\n"},
      {"truncated header", "SQLite format"},
  };
  for (const Case& c : cases) {
    WriteBytes(VaultPath(), c.bytes);
    KelmatRun add = RunKelmat({"vault", "add", "Quarry", File("sub/pic.jpg")});
    EXPECT_EQ(add.exitCode, 1) << c.what;
    EXPECT_NE(add.err.find("is not a vault database"), std::string::npos) << add.err;
    // Listing has to fail as well; an empty list would look the same as having no vault at all.
    KelmatRun list = RunKelmat({"vault", "list"});
    EXPECT_EQ(list.exitCode, 1) << c.what;
    EXPECT_EQ(ReadBytes(VaultPath()), c.bytes) << c.what;
  }
}

TEST_F(VaultCommand, LeavesADatabaseOfAnotherProgramUntouched) {
  // An SQLite database with a table of its own, as another program would leave it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(VaultPath().c_str(), &db), SQLITE_OK);
  // SQLite writes the file only when something is stored, so creating the table is what makes this
  // a real database with a valid header.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES (7);", nullptr, nullptr, nullptr), SQLITE_OK);
  // Closed before the bytes are read, so that the copy is the finished file and kelmat meets no
  // open connection.
  sqlite3_close(db);
  const std::string before = ReadBytes(VaultPath());
  KelmatRun add = RunKelmat({"vault", "add", "Quarry", File("sub/pic.jpg")});
  EXPECT_EQ(add.exitCode, 1);
  EXPECT_NE(add.err.find("holds tables of another program"), std::string::npos) << add.err;
  EXPECT_EQ(ReadBytes(VaultPath()), before);
}

}  // namespace
