// kelmat as a user runs it: "kelmat editors" loads the module, from next to the program or from
// KEL_MODULE_PATH, and lists its page editors; a module that cannot be loaded is reported with
// the path tried and the loader's reason, and a non-zero exit.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "KelTestProcess.h"
#include "TempDirTestSupport.h"

namespace {

struct Outcome {
  int exitStatus;
  std::string output;  // standard output and standard error
};

class KelmatEditors : public ::testing::Test {
 protected:
  // `modulePath` null: KEL_MODULE_PATH unset.
  Outcome Editors(const char* modulePath) const {
    std::string command = "env -u KEL_ADMIN_SETTINGS_DIR -u KEL_DEVELOPMENT_STAGE -u KEL_MODULE_PATH KEL_SETTINGS_DIR=" +
                          KelShellQuote(directory.string()) + " ";
    if (modulePath) command += "KEL_MODULE_PATH=" + KelShellQuote(modulePath) + " ";
    command += KelShellQuote(KEL_BIN_DIR "/kelmat") + " editors 2>&1";
    KelProcessRun run = KelRunProcess(command);
    return Outcome{run.exitCode, run.out};
  }

  KelTestTempDir temp{"kel-kelmat"};
  const std::filesystem::path directory = temp.path();
};

constexpr const char* kMaterialLine = "KelMatOptionsPageEditor  (factory KelMatOptionsPageEditorFactory)\n";

TEST_F(KelmatEditors, ListsTheMaterialEditorWhereverTheModuleIsFound) {
  const std::string library = KEL_BIN_DIR "/libKelMaterial.so";
  for (const char* modulePath : {static_cast<const char*>(nullptr), KEL_BIN_DIR, library.c_str()}) {
    Outcome run = Editors(modulePath);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find(kMaterialLine), std::string::npos) << run.output;
  }
}

TEST_F(KelmatEditors, ReportsAModuleThatCannotBeLoaded) {
  struct Case {
    std::string modulePath;
    std::string named;   // the path the message must name
    std::string reason;  // part of the reason
  } cases[] = {
      {"/nonexistent/libKelMaterial.so", "/nonexistent/libKelMaterial.so", "No such file or directory"},
      // A directory without the module: the library file in it is what was tried.
      {directory.string(), (directory / "libKelMaterial.so").string(), "No such file or directory"},
      // A library that loads but is not the module.
      {KEL_BIN_DIR "/libKelFramework.so", KEL_BIN_DIR "/libKelFramework.so", "is not the material module"},
  };
  for (const Case& c : cases) {
    Outcome run = Editors(c.modulePath.c_str());
    EXPECT_NE(run.exitStatus, 0) << c.modulePath;
    EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("KelMatOptionsPageEditor"), std::string::npos) << run.output;
  }
}

}  // namespace
