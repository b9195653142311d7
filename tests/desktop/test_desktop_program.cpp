// kelmat-desktop itself, the module loaded the application's way: --screenshot on Qt's
// offscreen platform and in a real X server (Xvfb), and kelmat left without Qt.
#include <gtest/gtest.h>

#include <QImage>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "KelTestProcess.h"
#include "LeakTestSupport.h"
#include "TempDirTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary directory of its own, so settings and pictures from one test can't
// be seen by another.
class Program : public ::testing::Test {
 protected:
  KelTestTempDir temp_{"kel-desktop"};
  // Initialised from temp_, so it has to stay declared after it: members are built in declaration
  // order.
  const fs::path root_ = temp_.path();
};

TEST_F(Program, ScreenshotsOffscreenAndInARealXServer) {
  // Xvfb's display number comes from the process id and lies between 100 and 5099. For pid 12345,
  // 12345 % 5000 is 2345, so the search for a free display starts at 2445.
  struct Case {
    const char* platform;
    std::string launch;  // put before the program
  } cases[] = {
      {"offscreen", "QT_QPA_PLATFORM=offscreen"},
      // -a alone starts looking at display 99, where servers started at the same moment collide.
      {"Xvfb", "env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb xvfb-run -a -n " + std::to_string(100 + getpid() % 5000) +
                   " -s '-screen 0 1280x1024x24'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform);
    const fs::path shots = root_ / c.platform;
    const std::string settings = (root_ / (std::string(c.platform) + "-settings")).string();
    // The variable assignments stand before the launcher, so env and xvfb-run inherit them and
    // pass them on to the program. The paths are quoted because the whole line is one command
    // string.
    const KelProcessRun run = KelRunProcess(KelLeakOptionsForChild() + " KEL_SETTINGS_DIR=" + KelShellQuote(settings) +
                                            " " + c.launch + " " +
                                            KelShellQuote(std::string(KEL_BIN_DIR) + "/kelmat-desktop") +
                                            " --screenshot " + KelShellQuote(shots.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"main-window.png", "options-material.png", "options-shading.png", "generator.png"}) {
      SCOPED_TRACE(name);
      QImage picture;
      // Naming the format makes Qt decode the file as PNG, so a file that merely exists doesn't
      // pass.
      ASSERT_TRUE(picture.load(QString::fromStdString((shots / name).string()), "PNG"));
      EXPECT_GE(picture.width(), 300);
      EXPECT_GE(picture.height(), 300);
    }
    // Nothing was stored: the dialogs were cancelled.
    EXPECT_FALSE(fs::exists(fs::path(settings) / "settings.sqlite") &&
                 KelRunProcess("KEL_SETTINGS_DIR=" + KelShellQuote(settings) + " " +
                               KelShellQuote(std::string(KEL_BIN_DIR) + "/kelmat") +
                               " settings list MaterialOptionsSettings")
                         .out.find("=") != std::string::npos);
  }
}

TEST_F(Program, AModuleThatCannotBeLoadedIsNamed) {
  // The module path points into the empty temporary directory, so the load must fail. Standard
  // error has to name the file, and no picture folder may be left behind.
  const KelProcessRun run =
      KelRunProcess(KelLeakOptionsForChild() + " QT_QPA_PLATFORM=offscreen KEL_MODULE_PATH=" + KelShellQuote((root_ / "missing.so").string()) +
                    " " + KelShellQuote(std::string(KEL_BIN_DIR) + "/kelmat-desktop") + " --screenshot " +
                    KelShellQuote((root_ / "shots").string()));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("missing.so"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(root_ / "shots"));
}

TEST_F(Program, KelmatLinksNoQt) {
  // ldd lists indirect dependencies too, so Qt pulled in through another library would also be
  // found.
  const KelProcessRun kelmat = KelRunProcess("ldd " + KelShellQuote(std::string(KEL_BIN_DIR) + "/kelmat"));
  ASSERT_EQ(kelmat.exitCode, 0) << kelmat.err;
  EXPECT_EQ(kelmat.out.find("libQt"), std::string::npos) << kelmat.out;
  // The counter-check: if ldd printed nothing useful, the search in kelmat's output would pass for
  // the wrong reason, but this one would fail.
  const KelProcessRun desktop = KelRunProcess("ldd " + KelShellQuote(std::string(KEL_BIN_DIR) + "/kelmat-desktop"));
  EXPECT_NE(desktop.out.find("libQt6Widgets"), std::string::npos) << "the check would not see Qt";
}

}  // namespace
