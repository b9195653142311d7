// The Material page end to end: scripted sessions run by kelmat, read back by another kelmat
// process as the next run of the application would find the settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "material_options/FrameTestSupport.h"

namespace {

namespace fs = std::filesystem;

class Session : public MaterialFixture {
 protected:
  // A key of "MaterialOptionsSettings" as `kelmat settings get` prints it, or its complaint.
  static std::string Saved(const char* key) {
    KelmatRun run = RunKelmat({"settings", "get", "MaterialOptionsSettings", key});
    return run.exitCode == 0 ? run.out : "unset";
  }
  // Generates a map through the generator: a picture for the front wall, the large size, and
  // the output name typed into the generator, then its OK.
  static std::string GeneratorScript(const std::string& map, const std::string& ending) {
    const std::string picture = std::string(KEL_SHARED_DATA_DIR) + "/cubemaps/Bridge2-128-allformats/posz.jpg";
    return "open Material\n"
           "toggle materialLinkMode\n"
           "click EnvPushButton\n"
           "press frontViewer 50 50\n"
           "choose " + picture + "\n"
           "pick imageSizeCombo 1\n"
           "type fileEditor " + map + "\n"
           "focusout fileEditor\n"
           "ok EnvironmentDialog\n"
           "expect EnvironmentDialog hidden\n"
           "expect envImageEditor " + map + "\n" +
           ending;
  }
};

TEST_F(Session, AGeneratedMapKeptByOkIsTheEnvironmentImageOfTheNextRun) {
  const std::string map = (root_ / "room.tif").string();
  KelmatRun run = RunSession(root_, GeneratorScript(map, "ok\n"));
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  EXPECT_TRUE(fs::is_regular_file(map));
  EXPECT_EQ(Saved("EnvImagePath"), map + "\n");
  EXPECT_EQ(Saved("EnvImageType"), "0\n");
  EXPECT_EQ(Saved("ApplyLinkMode"), "1\n");
  // The size was saved at once, with the map's name.
  KelmatRun size = RunKelmat({"settings", "get", "RenderingOptionsSettings", "EnvironmentMapSize"});
  EXPECT_EQ(size.out, "256\n");
  KelmatRun name = RunKelmat({"settings", "get", "RenderingOptionsSettings", "EnvironmentMapFilename"});
  EXPECT_EQ(name.out, map + "\n");
}

TEST_F(Session, TheSameSessionEndingInCancelLeavesTheSettingsAsTheyWere) {
  ASSERT_EQ(RunKelmat({"settings", "set", "MaterialOptionsSettings", "EnvImagePath", "/maps/before.tif"}).exitCode, 0);
  const std::string map = (root_ / "room.tif").string();
  KelmatRun run = RunSession(root_, GeneratorScript(map, "cancel\n"));
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  EXPECT_TRUE(fs::is_regular_file(map));  // the map itself was written by the generator's OK
  EXPECT_EQ(Saved("EnvImagePath"), "/maps/before.tif\n");
  EXPECT_EQ(Saved("EnvImageType"), "unset");
  EXPECT_EQ(Saved("ApplyLinkMode"), "unset");
}

// A locked image changes by no path: typing and browsing are refused at their line, the
// generator's map is not stored, and the page keeps showing the administrator's image.
TEST_F(Session, ALockedImageChangesByNoPath) {
  AdminText("EnvImagePath", "/admin/env.tif", true);
  setenv("KEL_ADMIN_SETTINGS_DIR", (root_ / "admin").c_str(), 1);
  struct Case {
    std::string line;
    std::string error;
  };
  const Case refused[] = {
      {"type envImageEditor /maps/mine.tif", "widget 'envImageEditor' is locked by the administrator ('EnvImagePath')"},
      {"click filePushButton", "widget 'filePushButton' is locked by the administrator ('EnvImagePath')"},
  };
  for (const Case& c : refused) {
    KelmatRun run = RunSession(root_, "open Material\n# the image\n" + c.line + "\nok\n");
    EXPECT_EQ(run.exitCode, 1) << c.line;
    EXPECT_EQ(run.err, "kelmat session: " + (root_ / "session.txt").string() + ":3: " + c.line + ": " + c.error + "\n");
  }

  const std::string map = (root_ / "room.bmp").string();
  KelmatRun run = RunSession(root_, "open Material\n"
                                    "expect ImageLock locked\n"
                                    "click EnvPushButton\n"
                                    "type fileEditor " + map + "\n"
                                    "focusout fileEditor\n"
                                    "ok EnvironmentDialog\n"
                                    "expect envImageEditor /admin/env.tif\n"
                                    "ok\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Saved("EnvImagePath"), "/admin/env.tif\n");
  EXPECT_EQ(Saved("EnvImageType"), "unset");
}

TEST_F(Session, DecliningToReplaceAMapKeepsTheGeneratorOpenForAnotherName) {
  const std::string existing = MakeFile("existing.tif", "old");
  const std::string other = (root_ / "other.tif").string();
  KelmatRun run = RunSession(root_,
                             "open Material\n"
                             "click EnvPushButton\n"
                             "type fileEditor " + existing + "\n"
                             "focusout fileEditor\n"
                             "answer No\n"
                             "ok EnvironmentDialog\n"
                             "expect EnvironmentDialog visible\n"
                             "type fileEditor " + other + "\n"
                             "focusout fileEditor\n"
                             "ok EnvironmentDialog\n"
                             "ok\n",
                             {"--document", "/documents/part"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "box \"warnNotify\" title=\"Warning\" message=\"The image file already exists. Do you want to "
                     "replace it?\" -> No\n");
  EXPECT_EQ(ReadBytes(existing), "old");
  EXPECT_EQ(Saved("EnvImagePath"), other + "\n");
}

}  // namespace

namespace {

// The question before an existing map is replaced: a script that does not answer it stops at
// the line that raised it, and the map stays; an answer, or a default answer, decides.
TEST_F(Session, AQuestionTheScriptDoesNotAnswerStopsTheSessionAndReplacesNothing) {
  struct Case {
    const char* before;  // script lines before the generator's OK
    int exitCode;
    const char* kept;    // the map's content afterwards
  };
  const Case cases[] = {
      {"", 1, "old"},
      {"answer Yes\n", 0, nullptr},
      {"defaultanswer Yes\n", 0, nullptr},
      {"defaultanswer No\n", 0, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    const std::string existing = MakeFile("existing.tif", "old");
    KelmatRun run = RunSession(root_,
                               "open Material\n"
                               "click EnvPushButton\n"
                               "type fileEditor " + existing + "\n"
                               "focusout fileEditor\n" +
                                   std::string(c.before) + "ok EnvironmentDialog\n",
                               {"--document", "/documents/part"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.kept) {
      EXPECT_EQ(ReadBytes(existing), c.kept);
    } else {
      EXPECT_NE(ReadBytes(existing), "old");
    }
    if (c.exitCode != 0) {
      EXPECT_EQ(run.err, "kelmat session: " + (root_ / "session.txt").string() +
                             ":5: ok EnvironmentDialog: message box \"warnNotify\" (\"Warning\": \"The image file "
                             "already exists. Do you want to replace it?\") has no answer in the script; give one with "
                             "\"answer\" before the action, or set one for every box with \"defaultanswer\"\n");
    }
  }
}

}  // namespace
