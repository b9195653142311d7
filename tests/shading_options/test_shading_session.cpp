// The Shading page driven end to end as a person would, through `kelmat session`, with the saved
// settings read back by another kelmat process.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ShadingTestSupport.h"

namespace {

std::string RunSession(const std::string& script, int* status) {
  std::string path = std::string(std::getenv("KEL_SETTINGS_DIR")) + "/session.txt";
  std::ofstream(path) << script;
  return KelRunKelmatLine("session " + path, status);
}

// The dump's line of one viewer window, e.g. `window "window1" viewer "viewer1" ... draws=1`.
std::string WindowLine(const std::string& dump, const std::string& window) {
  std::string::size_type at = dump.rfind("window \"" + window + "\"");
  if (at == std::string::npos) return "";
  return dump.substr(at, dump.find('\n', at) - at);
}

TEST(ShadingSessionThroughKelmat, OkSavesTheShininessAndAppliesItToBothViewers) {
  KelTempSettingsStore store;
  int status = -1;
  std::string out = RunSession("open Shading\ndrag roughnessSlider 0.25\nok\ndump\n", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(KelRunKelmatLine("settings get VisualizationSettings DefaultShininess"), "0.75\n");
  for (const char* window : {"window1", "window2"}) {
    std::string line = WindowLine(out, window);
    EXPECT_NE(line.find("shininess=0.75"), std::string::npos) << line;
    EXPECT_NE(line.find("draws=1"), std::string::npos) << line;
  }
}

TEST(ShadingSessionThroughKelmat, CancelChangesNeitherTheSettingsNorTheViewers) {
  KelTempSettingsStore store;
  int status = -1;
  std::string out = RunSession("open Shading\ndrag roughnessSlider 0.25\ncancel\ndump\n", &status);
  ASSERT_EQ(status, 0) << out;
  int getStatus = -1;
  std::string saved = KelRunKelmatLine("settings get VisualizationSettings DefaultShininess", &getStatus);
  EXPECT_TRUE(getStatus != 0 || saved == "0.64\n") << saved;  // nothing saved, or the default
  for (const char* window : {"window1", "window2"}) {
    std::string line = WindowLine(out, window);
    EXPECT_NE(line.find("shininess=0.64"), std::string::npos) << line;
    EXPECT_NE(line.find("draws=0"), std::string::npos) << line;
  }
}

}  // namespace
