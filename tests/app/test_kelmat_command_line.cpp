// kelmat as a user runs it: command lines that do not parse, scripts and output names that
// cannot be used, and where a relative KEL_MODULE_PATH is looked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KelTestProcess.h"

namespace fs = std::filesystem;

namespace {

using Outcome = KelProcessRun;

class KelmatCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kelmat-command-line-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "settings");
    fs::create_directories(root_ / "work");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs kelmat in root_/work with this test's settings; `environment` adds VAR=VALUE words.
  Outcome Kelmat(const std::vector<std::string>& arguments, const std::string& environment = "") {
    return KelRunKelmat(arguments, "cd " + KelShellQuote((root_ / "work").string()) +
                                       " && env -u KEL_ADMIN_SETTINGS_DIR -u KEL_DEVELOPMENT_STAGE -u KEL_MODULE_PATH"
                                       " KEL_SETTINGS_DIR=" + KelShellQuote((root_ / "settings").string()) + " " +
                                       environment);
  }

  fs::path root_;
};

TEST_F(KelmatCommandLine, ACommandLineThatDoesNotParseIsOneLineNamingTheCommand) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{}, "kelmat: A subcommand is required (kelmat --help shows the usage)"},
      {{"bogus"}, "kelmat: \"bogus\" is not a subcommand of kelmat (kelmat --help shows the usage)"},
      {{"settings", "get", "Page"}, "kelmat settings get: KEY is required (kelmat settings get --help shows the usage)"},
      {{"settings", "admin", "lock", "Page", "Key"},
       "kelmat settings admin: \"lock\" is not a subcommand of kelmat settings admin "
       "(kelmat settings admin --help shows the usage)"},
      {{"settings", "set", "Page", "Key", "1", "--int", "--string"},
       "kelmat settings set: --int excludes --string (kelmat settings set --help shows the usage)"},
      {{"image", "info", "a.bmp", "b.bmp"},
       "kelmat image info: The following argument was not expected: b.bmp (kelmat image info --help shows the usage)"},
      {{"vault", "add", "Quarry"}, "kelmat vault add: FILE is required (kelmat vault add --help shows the usage)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    Outcome run = Kelmat(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, c.error + "\n");
    EXPECT_EQ(run.out, "");
  }

  Outcome help = Kelmat({"settings", "get", "--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_NE(help.out.find("Usage: kelmat settings get"), std::string::npos) << help.out;
}

TEST_F(KelmatCommandLine, ASessionScriptThatCannotBeReadIsNamedWithTheReason) {
  const std::string folder = (root_ / "work").string();
  const std::string missing = (root_ / "absent.txt").string();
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
  Outcome run = Kelmat({"envmap", "--size", "128", "--output", ""});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "kelmat envmap: --output names no file\n");
  EXPECT_TRUE(fs::is_empty(root_ / "work"));
}

TEST_F(KelmatCommandLine, ARelativeModulePathIsTakenFromTheWorkingDirectory) {
  // A bare file name: the module is the file of that name here, not one on the library path.
  fs::create_symlink(fs::path(KEL_BIN_DIR) / "libKelMaterial.so", root_ / "work" / "material.so");
  Outcome loaded = Kelmat({"editors"}, "KEL_MODULE_PATH=material.so");
  EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
  EXPECT_EQ(loaded.out,
            "KelMatOptionsPageEditor  (factory KelMatOptionsPageEditorFactory)\n"
            "KelMatShadingPageEditor  (factory KelMatShadingPageEditorFactory)\n");

  // A module that is not there is named by the full path tried.
  Outcome missing = Kelmat({"editors"}, "KEL_MODULE_PATH=absent.so");
  EXPECT_EQ(missing.exitCode, 2);
  const std::string tried = (root_ / "work" / "absent.so").string();
  EXPECT_EQ(missing.err.rfind("kelmat: cannot load the material module " + tried + ": ", 0), 0u) << missing.err;
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);
}

}  // namespace
