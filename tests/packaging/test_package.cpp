// The Debian package CPack makes from this build: it lists the installed files, its Depends
// names the runtime libraries the programs link, lintian finds no error in it, and unpacked
// into a scratch root (dpkg -x) its programs run with the source tree out of reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KelTestProcess.h"
#include "PackagingTestSupport.h"

namespace {

using namespace kel_packaging;

// GoogleTest builds a new fixture for each test, so cpack runs once per test and each test
// examines its own package under its own scratch directory.
class DebianPackage : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may take package_ as an
  // existing file.
  void SetUp() override {
    const fs::path out = scratch_.path() / "out";
    KelProcessRun cpack = KelRunProcess(KelShellQuote(KEL_CPACK_COMMAND) + " -G DEB -B " + KelShellQuote(out.string()) +
                                        " --config " + KelShellQuote(KEL_BUILD_DIR "/CPackConfig.cmake"));
    ASSERT_EQ(cpack.exitCode, 0) << cpack.out << cpack.err;
    // The literals join at compile time: a version of 1.2.0 would give kelmat_1.2.0_amd64.deb, the
    // name cpack must have written into out.
    package_ = out / ("kelmat_" KEL_PROJECT_VERSION "_amd64.deb");
    ASSERT_TRUE(fs::exists(package_)) << cpack.out;
  }

  // Gives the field's value with the newline dpkg-deb prints after it, which is why the exact
  // comparisons end in "\n". The check is an EXPECT because a fatal assertion cannot be used in a
  // function that returns a value.
  std::string Field(const std::string& name) {
    KelProcessRun run = KelRunProcess("dpkg-deb --field " + KelShellQuote(package_.string()) + " " + name);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  }

  KelTestTempDir scratch_{"kel-packaging"};
  fs::path package_;
};

TEST_F(DebianPackage, ListsTheFilesNamesTheLibrariesAndPassesLintian) {
  KelProcessRun contents = KelRunProcess("dpkg-deb --contents " + KelShellQuote(package_.string()));
  ASSERT_EQ(contents.exitCode, 0) << contents.err;
  for (const std::string& file : InstalledFiles())
    EXPECT_NE(contents.out.find(" ./usr/" + file), std::string::npos) << file << " is not in\n" << contents.out;

  EXPECT_EQ(Field("Package"), "kelmat\n");
  EXPECT_EQ(Field("Version"), KEL_PROJECT_VERSION "\n");
  EXPECT_EQ(Field("Architecture"), "amd64\n");
  const std::string depends = Field("Depends");
  std::vector<std::string> libraries = {"libsqlite3-0", "libtiff6", "libjpeg62-turbo", "libpng16-16",
                                        "libtomlplusplus3"};
  if (KEL_HAS_DESKTOP) libraries.push_back("libqt6widgets6");
  if (KEL_HAS_RENDER) libraries.push_back("libembree3-3");
  if (KEL_HAS_MODEL_READER) libraries.push_back("libassimp5");
  // The " (" demands a version constraint after the name, and keeps a longer package name that
  // merely starts the same from matching.
  for (const std::string& library : libraries)
    EXPECT_NE(depends.find(library + " ("), std::string::npos) << library << " is not in Depends: " << depends;

  // ldconfig through dpkg's trigger, for the framework library in /usr/lib.
  KelProcessRun triggers = KelRunProcess("dpkg-deb --info " + KelShellQuote(package_.string()) + " triggers");
  // The whole triggers file is compared, so one more trigger would fail here too.
  EXPECT_EQ(triggers.out, "activate-noawait ldconfig\n") << triggers.err;

  KelProcessRun lintian = KelRunProcess("lintian --fail-on error " + KelShellQuote(package_.string()) + " 2>&1");
  EXPECT_EQ(lintian.exitCode, 0) << lintian.out;
  // The leading newline ties the tag to the start of a line; an error on the very first line is
  // left to the exit status above.
  EXPECT_EQ(lintian.out.find("\nE: "), std::string::npos) << lintian.out;
}

TEST_F(DebianPackage, UnpackedProgramsRunFromAScratchRoot) {
  const fs::path root = scratch_.path() / "root";
  KelProcessRun unpack = KelRunProcess("dpkg -x " + KelShellQuote(package_.string()) + " " + KelShellQuote(root.string()));
  // Extraction runs no maintainer scripts and registers nothing with dpkg, so the programs must
  // work from the unpacked files alone.
  ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
  const fs::path work = scratch_.path() / "work";
  fs::create_directories(work);
  const fs::path kelmat = root / "usr/bin/kelmat";

  KelProcessRun editors = RunProgram(kelmat, {"editors"}, work);
  EXPECT_EQ(editors.exitCode, 0) << editors.err;
  EXPECT_NE(editors.out.find("KelMatShadingPageEditor"), std::string::npos) << editors.out;

  KelProcessRun envmap = RunProgram(kelmat, {"envmap", "--size", "96", "--output", "unpacked.bmp"}, work);
  ASSERT_EQ(envmap.exitCode, 0) << envmap.err;
  // Compared inside EXPECT_TRUE so that a mismatch does not print two binary images. The size must
  // equal the one given to envmap above.
  EXPECT_TRUE(ReadWholeFile(work / "unpacked.bmp") == BuildTreeMap(work, 96));

  if (KEL_HAS_RENDER) {
    KelProcessRun render = RunProgram(kelmat, {"render", "--size", "64x48", "--output", "unpacked.png"}, work);
    EXPECT_EQ(render.exitCode, 0) << render.err;
    EXPECT_TRUE(fs::exists(work / "unpacked.png"));
  }
  if (KEL_HAS_DESKTOP) {
    // The offscreen platform lets Qt start on a machine without a display.
    KelProcessRun desktop = RunProgram(root / "usr/bin/kelmat-desktop", {"--help"}, work, "QT_QPA_PLATFORM=offscreen");
    EXPECT_EQ(desktop.exitCode, 0) << desktop.err;
  }
}

}  // namespace
