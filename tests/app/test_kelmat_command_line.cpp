// kelmat as a user runs it: command lines that do not parse, scripts and output names that
// cannot be used, and where a relative KEL_MODULE_PATH is looked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KelTestProcess.h"
#include "TempDirTestSupport.h"

namespace fs = std::filesystem;

namespace {

using Outcome = KelProcessRun;

// The subcommand names listed under "Subcommands:" in a help text.
std::vector<std::string> SubcommandsIn(const std::string& help) {
  // Walks the help text once. Only the exact line "Subcommands:" switches the list on, and the
  // first line that is not indented switches it off again, so options and usage lines are never
  // taken for names. A text without that heading gives an empty vector.
  std::vector<std::string> names;
  bool inList = false;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // The test for three blanks comes before the one for two, because a wrapped description starts
    // with two blanks as well and would otherwise be read as a name. In "  get   Print a value"
    // the next blank is at 5, so substr(2, 3) gives "get"; a name with nothing after it runs to
    // the end of the line.
    if (line == "Subcommands:") inList = true;
    else if (inList && line.rfind("   ", 0) == 0) continue;  // a description's next line
    else if (inList && line.size() > 2 && line[0] == ' ' && line[1] == ' ')
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    else inList = false;
  }
  return names;
}


class KelmatCommandLine : public ::testing::Test {
 protected:
  // Both directories must exist before the first run: the command line begins with cd into work
  // and goes on only if that succeeds.
  void SetUp() override {
    fs::create_directories(root_ / "settings");
    fs::create_directories(root_ / "work");
  }

  // Runs kelmat in root_/work with this test's settings; `environment` adds VAR=VALUE words.
  Outcome Kelmat(const std::vector<std::string>& arguments, const std::string& environment = "") {
    // The shell text clears the developer's own KEL_ variables and then sets this test's settings
    // directory. `environment` follows last, so a KEL_SETTINGS_DIR given there replaces the
    // fixture's one. It is pasted in unquoted, unlike the two paths, so several words make several
    // variables and a value with blanks would be split.
    return KelRunKelmat(arguments, "cd " + KelShellQuote((root_ / "work").string()) +
                                       " && env -u KEL_ADMIN_SETTINGS_DIR -u KEL_DEVELOPMENT_STAGE -u KEL_MODULE_PATH"
                                       " KEL_SETTINGS_DIR=" + KelShellQuote((root_ / "settings").string()) + " " +
                                       environment);
  }

  // Declared before root_, whose initializer reads its path; swapping the two would read an object
  // not yet built.
  KelTestTempDir temp_{"kelmat-command-line"};
  const fs::path root_ = temp_.path();
};

TEST_F(KelmatCommandLine, ACommandLineThatDoesNotParseIsOneLineNamingTheCommand) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The program's commands as its help lists them: "editors, envmap, ... or vault".
  std::string commands;
  const std::vector<std::string> names = SubcommandsIn(Kelmat({"--help"}).out);
  // Stops here if the help could not be parsed, rather than letting the first two cases below fail
  // with a puzzling empty list.
  ASSERT_GT(names.size(), 5u);
  // The first name gets no separator, the last one " or " and those between ", ": three names a,
  // b, c become "a, b or c".
  for (size_t i = 0; i < names.size(); ++i) commands += (i ? i + 1 == names.size() ? " or " : ", " : "") + names[i];
  // Built after `commands`, which the first two rows copy into their text. The prefix names the
  // top command only, while the hint in brackets names the deepest command reached, as in the
  // settings admin row. The "c d" row also needs the blank to arrive inside a single argument.
  const Case cases[] = {
      {{}, "kelmat: kelmat needs one of its commands: " + commands + " (kelmat --help shows the usage)"},
      {{"bogus"}, "kelmat: \"bogus\" is not a command of kelmat; it has " + commands + " (kelmat --help shows the usage)"},
      {{"settings", "get", "Page"}, "kelmat settings: KEY is missing (kelmat settings get --help shows the usage)"},
      {{"settings", "admin", "lock", "Page", "Key"},
       "kelmat settings: \"lock\" is not a command of kelmat settings admin; it has set, unlock or check "
       "(kelmat settings admin --help shows the usage)"},
      {{"settings", "set", "Page", "Key", "1", "--int", "--string"},
       "kelmat settings: --int and --string cannot be given together (kelmat settings set --help shows the usage)"},
      {{"image", "info", "a.bmp", "b.bmp"},
       "kelmat image: unexpected argument \"b.bmp\" (kelmat image info --help shows the usage)"},
      {{"image", "convert", "a.bmp", "b.bmp", "c d"},
       "kelmat image: unexpected argument \"c d\" (kelmat image convert --help shows the usage)"},
      {{"vault", "add", "Quarry"}, "kelmat vault: FILE is missing (kelmat vault add --help shows the usage)"},
      {{"session", "--document", "a", "--document", "b"},
       "kelmat session: --document can be given only once, but it was given 2 times "
       "(kelmat session --help shows the usage)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    Outcome run = Kelmat(c.arguments);
    // Status 2 and an empty standard output hold for every way of failing to parse. The checks are
    // EXPECT, so one bad row does not hide the rest.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, c.error + "\n");
    EXPECT_EQ(run.out, "");
  }

  // The same command without its arguments is an error, but --help is answered first: status 0,
  // with the usage on standard output.
  Outcome help = Kelmat({"settings", "get", "--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_NE(help.out.find("Usage: kelmat settings get"), std::string::npos) << help.out;
}

TEST_F(KelmatCommandLine, ASessionScriptThatCannotBeReadIsNamedWithTheReason) {
  const std::string folder = (root_ / "work").string();
  const std::string missing = (root_ / "absent.txt").string();
  // Both paths are absolute, so the messages can be compared whole. The folder exists thanks to
  // SetUp and fails for what it is; the other path was never created.
  struct Case {
    std::string script;
    std::string error;
  } cases[] = {
      {folder, "kelmat session: cannot read " + folder + ": it is a directory\n"},
      {missing, "kelmat session: cannot read " + missing + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    Outcome run = Kelmat({"session", c.script});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, c.error);
  }
}

TEST_F(KelmatCommandLine, AnEmptyMapNameIsRefusedAndWritesNothing) {
  // The empty string has to reach kelmat as an argument of its own. If it were lost on the way,
  // --output would lack its value and a different error would appear.
  Outcome run = Kelmat({"envmap", "--size", "128", "--output", ""});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "kelmat envmap: --output names no file\n");
  // kelmat runs in work, so a map written under any relative name would show up here.
  EXPECT_TRUE(fs::is_empty(root_ / "work"));
}

TEST_F(KelmatCommandLine, ARelativeModulePathIsTakenFromTheWorkingDirectory) {
  // A bare file name: the module is the file of that name here, not one on the library path.
  fs::create_symlink(fs::path(KEL_BIN_DIR) / "libKelMaterial.so", root_ / "work" / "material.so");
  // The link has a different name from the library, so a successful load can only have come
  // through the working directory.
  Outcome loaded = Kelmat({"editors"}, "KEL_MODULE_PATH=material.so");
  EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
  EXPECT_EQ(loaded.out,
            "KelMatOptionsPageEditor  (factory KelMatOptionsPageEditorFactory)\n"
            "KelMatShadingPageEditor  (factory KelMatShadingPageEditorFactory)\n");

  // A module that is not there is named by the full path tried.
  Outcome missing = Kelmat({"editors"}, "KEL_MODULE_PATH=absent.so");
  EXPECT_EQ(missing.exitCode, 2);
  const std::string tried = (root_ / "work" / "absent.so").string();
  // Only the start is compared, since what follows the path is the loader's own reason. The count
  // of line ends then checks that this reason did not spread the message over several lines.
  EXPECT_EQ(missing.err.rfind("kelmat editors: cannot load the material module " + tried + ": ", 0), 0u) << missing.err;
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);
}

}  // namespace

TEST_F(KelmatCommandLine, VersionComesFromTheProject) {
  Outcome run = Kelmat({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  // KEL_PROJECT_VERSION has to be a string literal: the compiler joins it to its neighbours.
  EXPECT_EQ(run.out, "kelmat " KEL_PROJECT_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(KelmatCommandLine, EveryArgumentOfEveryCommandIsDescribed) {
  // Starts with one empty word list, which stands for plain kelmat --help. Each help text adds its
  // subcommands as longer lists, for example {"settings"} and then {"settings", "get"}, and a
  // command without a subcommand list adds nothing, so the walk ends.
  std::vector<std::vector<std::string>> pending{{}};
  int positionals = 0;
  while (!pending.empty()) {
    std::vector<std::string> words = pending.back();
    pending.pop_back();
    std::vector<std::string> arguments = words;
    arguments.push_back("--help");
    Outcome help = Kelmat(arguments);
    ASSERT_EQ(help.exitCode, 0) << ::testing::PrintToString(words);
    for (const std::string& name : SubcommandsIn(help.out)) {
      std::vector<std::string> deeper = words;
      deeper.push_back(name);
      pending.push_back(deeper);
    }
    // Each positional line is "  NAME TYPE [REQUIRED]   description".
    bool inPositionals = false;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      if (line == "Positionals:") {
        inPositionals = true;
        continue;
      }
      // A blank line closes the section, so option lines further down are not counted.
      if (!inPositionals || line.empty()) {
        inPositionals = false;
        continue;
      }
      ++positionals;
      // The search starts at 2 to skip the indent. In "  KEY TEXT REQUIRED   The key" the gap is
      // at 19 and the description at 22; without a description there is either no gap or nothing
      // but blanks after it.
      const size_t gap = line.find("   ", 2);
      EXPECT_TRUE(gap != std::string::npos && line.find_first_not_of(' ', gap) != std::string::npos)
          << ::testing::PrintToString(words) << ": " << line;
    }
  }
  // Guards the walk itself: if the headings of the help changed, no line would be checked above
  // and the test would pass without having looked at anything.
  EXPECT_GT(positionals, 10);
}

TEST_F(KelmatCommandLine, EveryMessageStartsWithTheCommandItComesFrom) {
  // A regular file, so the path "file/kelmat" used below can be neither opened nor created as a
  // settings directory.
  const std::string noDirectory = (root_ / "work" / "file").string();
  // The unnamed stream is destroyed at the end of the statement, which closes the file before
  // kelmat runs.
  std::ofstream(noDirectory) << "a file where a directory should be";
  std::ofstream(root_ / "work" / "open.txt") << "open Material\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string environment;
    std::string prefix;
  } cases[] = {
      {{"settings", "get", "Page", "Key"}, "", "kelmat settings: "},
      {{"settings", "get", "Page", "Key"}, "KEL_SETTINGS_DIR=" + noDirectory + "/kelmat", "kelmat settings: "},
      {{"image", "info", "absent.bmp"}, "", "kelmat image: "},
      {{"vault", "remove", "Quarry", "absent"}, "", "kelmat vault: "},
      {{"editors"}, "KEL_MODULE_PATH=absent.so", "kelmat editors: "},
      {{"session", "absent.txt"}, "", "kelmat session: "},
      {{"session", "open.txt"}, "KEL_SETTINGS_DIR=" + noDirectory + "/kelmat", "kelmat session: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " " + c.environment);
    Outcome run = Kelmat(c.arguments, c.environment);
    // Without this check a silent run would pass, because the loop below would have no line to
    // compare.
    EXPECT_FALSE(run.err.empty());
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind(c.prefix, 0), 0u) << line;
  }
}
