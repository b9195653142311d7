// Every model of the public corpus through kelmat render: it draws, or it is refused with one
// line naming the file and nothing is written. Nothing crashes, under the sanitizers too.
#include <gtest/gtest.h>

#include "ViewerTestSupport.h"

namespace {

namespace fs = std::filesystem;

bool IsModel(const fs::path& path) {
  static const std::vector<std::string> others = {".jpg", ".png", ".txt", ".mtl", ".bin"};
  const std::string extension = path.extension().string();
  if (std::find(others.begin(), others.end(), extension) != others.end()) return false;
  // The reader's time limit on the two stalling files is the reader's own tests' business.
  return path.filename().string().rfind("hang-", 0) != 0 && path.filename() != "debian-copyright.assimp-testmodels";
}

TEST(RenderDocuments, EveryModelDrawsOrIsRefusedOnOneLine) {
  KelViewerTestDir dir;
  const std::string models = std::string(KEL_SHARED_DATA_DIR) + "/models";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(models))
    if (entry.is_regular_file() && IsModel(entry.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 40u);

  // Models every reader of these formats takes, which must draw.
  const std::vector<std::string> mustDraw = {"STL/Spider_binary.stl", "STL/Wuson.stl", "OBJ/spider.obj", "PLY/cube_binary.ply",
                                             "OFF/Cube.off", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"};
  const KelProcessRun plain = dir.Kelmat({"render", "--size", "48x32", "--output", dir.Path("sample.png")});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  int drawn = 0, refused = 0;
  for (const fs::path& file : files) {
    const std::string name = file.lexically_relative(models).string();
    const std::string picture = dir.Path("picture.png");
    fs::remove(picture);
    const KelProcessRun run = dir.Kelmat({"render", "--size", "48x32", "--document", file.string(), "--output", picture});
    std::vector<std::string> lines;
    for (const std::string& line : KelLines(run.err))
      if (line.find("no environment image") == std::string::npos) lines.push_back(line);
    if (run.exitCode == 0) {
      ++drawn;
      EXPECT_TRUE(lines.empty()) << name << ": " << run.err;
      EXPECT_NE(KelReadBytes(picture), KelReadBytes(dir.Path("sample.png"))) << name << " drew the sample scene";
    } else {
      ++refused;
      EXPECT_EQ(run.exitCode, 1) << name << ": " << run.err;
      ASSERT_EQ(lines.size(), 1u) << name << ": " << run.err;
      EXPECT_EQ(lines[0].rfind("kelmat render: ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(file.string()), std::string::npos) << name << ": the message does not name the file";
      EXPECT_FALSE(fs::exists(picture)) << name;
      EXPECT_EQ(std::find(mustDraw.begin(), mustDraw.end(), name), mustDraw.end()) << name << " was refused: " << lines[0];
    }
  }
  EXPECT_GE(drawn, static_cast<int>(mustDraw.size()));
  EXPECT_GT(refused, 10);  // the empty, broken and crashing files
}

}  // namespace
