// kelmat render: the picture it writes, its messages, and what it refuses.
#include <gtest/gtest.h>

#include "ViewerTestSupport.h"

namespace {

// Runs kelmat through the shell and judges it by exit code, printed text and the bytes of the
// pictures it writes. Each test makes its own KelViewerTestDir, which is both working directory
// and settings store, so what "settings set" writes reaches the later render commands of that
// test. Pictures are compared with one another, equal or different, and not with stored
// references, so a baseline has to be drawn before the setting under test changes.
TEST(RenderCommand, TheSampleSceneDrawsTheSameBytesEveryTimeAtTheSizeAsked) {
  KelViewerTestDir dir;
  const KelProcessRun first = dir.Kelmat({"render", "--size", "200x120", "--view", "front", "--output", dir.Path("a.png")});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The whole text is compared, so the new settings directory must name no environment image and
  // this must be the only message.
  EXPECT_EQ(first.err, "kelmat render: no environment image is set: the viewers show no reflection\n");
  const KelProcessRun second = dir.Kelmat({"render", "--size", "200x120", "--view", "front", "--output", dir.Path("b.png")});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // The files are compared, not just their pixels, so the PNG must hold nothing that changes from
  // run to run, such as a time.
  EXPECT_EQ(KelReadBytes(dir.Path("a.png")), KelReadBytes(dir.Path("b.png")));
  int width = 0, height = 0;
  EXPECT_FALSE(KelReadRGB(dir.Path("a.png"), &width, &height).empty());
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 120);

  const KelProcessRun other = dir.Kelmat({"render", "--size", "200x120", "--view", "top", "--output", dir.Path("c.png")});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_NE(KelReadBytes(dir.Path("a.png")), KelReadBytes(dir.Path("c.png"))) << "the top view draws as the front";
}

TEST(RenderCommand, RepeatDrawsTurnedFramesAndPrintsTheMedianFrameTime) {
  KelViewerTestDir dir;
  const KelProcessRun once = dir.Kelmat({"render", "--size", "96x64", "--output", dir.Path("once.png")});
  const KelProcessRun turned = dir.Kelmat({"render", "--size", "96x64", "--repeat", "4", "--output", dir.Path("turned.png")});
  ASSERT_EQ(turned.exitCode, 0) << turned.err;
  EXPECT_EQ(turned.out.rfind("median frame time: ", 0), 0u) << turned.out;
  EXPECT_NE(turned.out.find(" ms over 4 frames of 96x64\n"), std::string::npos) << turned.out;
  EXPECT_EQ(once.out, "");
  // Four frames drawn without turning would end in the picture of the single run, and the timing
  // text alone would not show it.
  EXPECT_NE(KelReadBytes(dir.Path("once.png")), KelReadBytes(dir.Path("turned.png"))) << "the last frame is not turned";
}

TEST(RenderCommand, WrongArgumentsAreOneLineAndWriteNothing) {
  KelViewerTestDir dir;
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  // The values with line breaks would split the message in two if they were echoed as they are;
  // their expected texts leave the value out.
  for (const Case& c : std::vector<Case>{{{"--size", "0x10"}, "--size 0x10 is not WIDTHxHEIGHT"},
                                         {{"--size", "wide"}, "--size wide is not"},
                                         {{"--size", "20000x20000"}, "--size 20000x20000"},
                                         {{"--view", "sideways"}, "--view sideways is not a standard view"},
                                         {{"--view", "side\nways"}, "is not a standard view"},
                                         {{"--size", "2\r\n0x10"}, "is not WIDTHxHEIGHT"},
                                         {{"--repeat", "0"}, "--repeat 0 is not a number of frames"},
                                         {{"--output", dir.Path("x.gif")}, "the extension must be"}}) {
    std::vector<std::string> arguments{"render"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Apart from the --output case, a good path is added so that the argument under test is the
    // only thing wrong, and a picture written in spite of it would be found after the loop.
    if (c.arguments[0] != "--output") arguments.insert(arguments.end(), {"--output", dir.Path("never.png")});
    const KelProcessRun run = dir.Kelmat(arguments);
    EXPECT_EQ(run.exitCode, 2) << c.says;
    const std::vector<std::string> lines = KelLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("kelmat render: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("never.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("x.gif")));
}

// The Material settings' environment image: reflected when it reads, one message and no
// reflection when it does not.
TEST(RenderCommand, TheEnvironmentImageIsReflectedAndAnUnreadableOneIsToldOnce) {
  KelViewerTestDir dir;
  const std::vector<std::string> render{"render", "--size", "160x100", "--view", "front", "--repeat", "2", "--output"};
  auto draw = [&](const std::string& name) {
    std::vector<std::string> arguments = render;
    arguments.push_back(dir.Path(name));
    return dir.Kelmat(arguments);
  };
  // Drawn before any image is set: the baseline for both the missing and the reflecting map.
  ASSERT_EQ(draw("plain.png").exitCode, 0);

  const std::string missing = dir.Path("nowhere.bmp");
  ASSERT_EQ(dir.Kelmat({"settings", "set", "MaterialOptionsSettings", "EnvImagePath", missing, "--string"}).exitCode, 0);
  const KelProcessRun unreadable = draw("missing.png");
  ASSERT_EQ(unreadable.exitCode, 0) << unreadable.err;
  const std::vector<std::string> lines = KelLines(unreadable.err);
  ASSERT_EQ(lines.size(), 1u) << unreadable.err;  // two frames drawn, one message
  EXPECT_EQ(lines[0].rfind("kelmat render: the environment image " + missing + " cannot be read", 0), 0u) << lines[0];
  // An image that cannot be read must leave no trace in the picture, not even a black or grey
  // reflection.
  EXPECT_EQ(KelReadBytes(dir.Path("missing.png")), KelReadBytes(dir.Path("plain.png")));

  const std::string map = dir.GenerateMap();
  ASSERT_EQ(dir.Kelmat({"settings", "set", "MaterialOptionsSettings", "EnvImagePath", map, "--string"}).exitCode, 0);
  const KelProcessRun reflecting = draw("reflecting.png");
  ASSERT_EQ(reflecting.exitCode, 0) << reflecting.err;
  EXPECT_EQ(reflecting.err, "");
  EXPECT_NE(KelReadBytes(dir.Path("reflecting.png")), KelReadBytes(dir.Path("plain.png")));

  // The map is still set here, so a difference from reflecting.png comes from the specular
  // coefficient read from the settings.
  ASSERT_EQ(dir.Kelmat({"settings", "set", "VisualizationSettings", "DefaultSpecularCoefficient", "0", "--double"}).exitCode, 0);
  const KelProcessRun matte = draw("matte.png");
  ASSERT_EQ(matte.exitCode, 0) << matte.err;
  EXPECT_NE(KelReadBytes(dir.Path("matte.png")), KelReadBytes(dir.Path("reflecting.png")));
}

}  // namespace
