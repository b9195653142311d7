// Trace channels: the development-stage switch, lines by level to a sink or to the output,
// the active flag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "KelTrace.h"

namespace {

struct Line {
  int level;
  std::string text;
  // Compares level and text together, so a test can check a whole recording with one EXPECT_EQ on
  // two vectors, order and count included.
  friend bool operator==(const Line&, const Line&) = default;
};

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is set on the class, not on one channel, and it captures this fixture; TearDown has
    // to take it out before `lines` is gone.
    KelTrace::SetSink([this](int level, const char* text) { lines.push_back({level, text}); });
  }
  void TearDown() override { KelTrace::SetSink(nullptr); }
  std::vector<Line> lines;
};

TEST(DevelopmentStage, ReadsTheEnvironment) {
  // Text after the number spoils it: "2x" gives 0, not 2, while the leading blank in " 1" is
  // accepted. 99999999999 does not fit an int and is expected to give 1.
  struct Case {
    const char* value;  // null: unset
    int expected;
  } cases[] = {{nullptr, 0}, {"", 0},   {"0", 0},  {"1", 1},   {"3", 3},
               {"-2", -2},   {"abc", 0}, {"2x", 0}, {" 1", 1}, {"99999999999", 1}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("KEL_DEVELOPMENT_STAGE", c.value, 1);
    else
      unsetenv("KEL_DEVELOPMENT_STAGE");
    EXPECT_EQ(KelDevelopmentStage(0), c.expected) << (c.value ? c.value : "unset");
  }
  // Leaves the variable unset, so that later tests in this process do not see the value of the
  // last case.
  unsetenv("KEL_DEVELOPMENT_STAGE");
}

TEST_F(TraceTest, LinesGoToTheSinkWithTheirLevel) {
  KelTrace channel("Material", "Traces for materials", 0, "STDERR", 1024);
  EXPECT_STREQ(channel.GetName(), "Material");
  EXPECT_EQ(channel.IsActive(), 1);
  channel.TraPrint(2, "(%s::%s) Constructor\n", "KelX", "KelX");
  channel.TraPrint(4, "value %d of %s\n", 7, "Key");
  // A switched-off channel drops its line for good: switching it on again does not bring "not
  // written" back, so four prints leave three lines.
  channel.SetActive(0);
  channel.TraPrint(3, "not written\n");
  channel.SetActive(1);
  channel.TraPrint(5, "%s", "no line end");
  EXPECT_EQ(lines, (std::vector<Line>{{2, "(KelX::KelX) Constructor\n"}, {4, "value 7 of Key\n"}, {5, "no line end"}}));
}

TEST_F(TraceTest, LinesLongerThanTheBufferAreWrittenWhole) {
  KelTrace channel("Small", "", 0, "STDERR", 8);
  // The finished line has 5 + 3000 + 5 = 3010 characters, against a buffer size of 8.
  std::string path(3000, 'p');
  channel.TraPrint(4, "path %s end\n", path.c_str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "path " + path + " end\n");
}

TEST(TraceOutput, WithoutSinkLinesGoToTheOutput) {
  // Standard error, with the channel and level in front.
  {
    KelTrace channel("Material", "Traces for materials", 0, "STDERR", 1024);
    testing::internal::CaptureStderr();
    channel.TraPrint(3, "(KelA::B) Commit modifications\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Material:3] (KelA::B) Commit modifications\n");
  }
  // A file, appended to.
  std::filesystem::path file = std::filesystem::temp_directory_path() / ("kel_trace_" + std::to_string(getpid()));
  // The channel appends, so a file left under this name would put its old lines in front of the
  // expected ones.
  std::filesystem::remove(file);
  {
    KelTrace channel("File", "", 0, file.c_str(), 64);
    channel.TraPrint(2, "one\n");
    channel.TraPrint(5, "two\n");
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[File:2] one\n[File:5] two\n");
  std::filesystem::remove(file);
}

}  // namespace
