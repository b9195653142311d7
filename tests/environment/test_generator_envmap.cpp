// kelmat envmap as a user runs it: the map file it writes (size, format, what the walls show),
// the refusals that leave no map behind, the overwrite rule, snapshots of the viewers, and the
// settings store it is pointed at.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "environment/KelEnvironmentRoom.h"
#include "KelTestProcess.h"
#include "GeneratorTestSupport.h"

namespace {

using namespace kel_generator_test;

struct Outcome {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Envmap : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kel-envmap-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "settings");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs kelmat envmap in the test's folder, with its own settings store and temporary folder.
  Outcome Run(const std::string& arguments, const fs::path& settings = {}) const {
    const fs::path store = settings.empty() ? dir_ / "settings" : settings;
    const KelProcessRun run = KelRunProcess(
        "cd " + KelShellQuote(dir_.string()) +
        " && env -u KEL_ADMIN_SETTINGS_DIR -u KEL_DEVELOPMENT_STAGE -u KEL_MODULE_PATH KEL_SETTINGS_DIR=" +
        KelShellQuote(store.string()) + " TMPDIR=" + KelShellQuote(dir_.string()) + " " +
        KelShellQuote(KEL_BIN_DIR "/kelmat") + " envmap " + arguments);
    return Outcome{run.exitCode, run.out, run.err};
  }

  // The files of the test's folder, other than the settings store.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != "settings") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Mean colour of the map's pixels at radius `radius` of the disc (1 is the rim) within ±10° of
// the direction `degrees` (0 towards the last columns, 90 towards the last rows).
Rgb MeanAt(const Picture& map, double radius, double degrees) {
  double sum[3] = {0, 0, 0};
  int count = 0;
  for (double d = degrees - 10; d <= degrees + 10; d += 1.0) {
    const double a = d * M_PI / 180.0;
    const int c = static_cast<int>(std::lround((radius * std::cos(a) + 1.0) / 2.0 * (map.width - 1)));
    const int r = static_cast<int>(std::lround((radius * std::sin(a) + 1.0) / 2.0 * (map.height - 1)));
    const Rgb p = map.At(c, r);
    sum[0] += p.r;
    sum[1] += p.g;
    sum[2] += p.b;
    ++count;
  }
  return {static_cast<unsigned char>(sum[0] / count), static_cast<unsigned char>(sum[1] / count),
          static_cast<unsigned char>(sum[2] / count)};
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST_F(Envmap, FrontPictureShowsOnTheRimOfA1024JpegMap) {
  // Four quadrants, so that the rim also shows which way the picture stands.
  const Rgb quadrant[2][2] = {{{220, 30, 30}, {30, 200, 40}}, {{40, 60, 220}, {230, 220, 40}}};  // [top][right]
  ASSERT_TRUE(WritePicture(dir_ / "a.jpg", 200, 200,
                           [&](int c, int r) { return quadrant[r >= 100][c >= 100]; }, "JPEG_HIGH"));
  const Outcome run = Run("--size 1024 --front a.jpg --output map.jpg");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "map.jpg\n");
  const Picture map = ReadPicture(dir_ / "map.jpg");
  EXPECT_EQ(map.format, "JPEG");
  ASSERT_EQ(map.width, 1024);
  ASSERT_EQ(map.height, 1024);
  // The rim mirrors the front wall as it stands: its top right towards the last rows and columns.
  struct Case {
    double degrees;
    int top, right;
  };
  for (const Case& c : {Case{45, 1, 1}, Case{135, 1, 0}, Case{225, 0, 0}, Case{315, 0, 1}}) {
    const Rgb expected = quadrant[c.top][c.right];
    EXPECT_TRUE(Near(MeanAt(map, 0.985, c.degrees), expected, 12))
        << c.degrees << "°: " << MeanAt(map, 0.985, c.degrees) << " expected " << expected;
  }
  // Outside the disc the map is black.
  EXPECT_TRUE(Near(map.At(2, 2), {0, 0, 0}, 6));
}

TEST_F(Envmap, OtherExtensionsAreWrittenAsTiff) {
  const Outcome run = Run("--size 128 --output map.png");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "map.tif\n");
  EXPECT_EQ(ReadPicture(dir_ / "map.tif").format, "TIFF");
  EXPECT_EQ(Files(), std::vector<std::string>{"map.tif"});
}

TEST_F(Envmap, CubeFacesOfABridgeGiveTheSkyAtTheTop) {
  const std::string faces = KEL_SHARED_DATA_DIR "/cubemaps/Bridge2/";
  const Outcome run = Run("--right " + faces + "posx.jpg --left " + faces + "negx.jpg --up " + faces +
                          "posy.jpg --down " + faces + "negy.jpg --front " + faces + "posz.jpg --back " + faces +
                          "negz.jpg --size 256 --output bridge.bmp");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const Picture map = ReadPicture(dir_ / "bridge.bmp");
  ASSERT_EQ(map.width, 256);
  // Mean brightness and blueness of the disc's top and bottom bands (rows counted from the
  // bottom: the last rows are the top of the picture).
  auto band = [&](int fromRow, int toRow, double& brightness, double& blueness) {
    double sum = 0, blue = 0;
    int count = 0;
    for (int r = fromRow; r < toRow; ++r)
      for (int c = 0; c < map.width; ++c) {
        const double x = c / 127.5 - 1.0, y = r / 127.5 - 1.0;
        if (x * x + y * y > 0.9) continue;
        const Rgb p = map.At(c, r);
        sum += p.r + p.g + p.b;
        blue += p.b - (p.r + p.g) / 2.0;
        ++count;
      }
    brightness = sum / count;
    blueness = blue / count;
  };
  double topBright, topBlue, bottomBright, bottomBlue;
  band(192, 240, topBright, topBlue);
  band(16, 64, bottomBright, bottomBlue);
  EXPECT_GT(topBright, bottomBright);
  EXPECT_GT(topBlue, bottomBlue);
}

TEST_F(Envmap, WithoutOptionsTheDefaultRoomGoesToTheDefaultFile) {
  const Outcome run = Run("");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const fs::path file = dir_ / "OrrinEnvironment.bmp";
  EXPECT_EQ(run.out, file.string() + "\n");
  const Picture map = ReadPicture(file);
  EXPECT_EQ(map.format, "BMP");
  KelEnvironmentRoom room;
  EXPECT_EQ(map.bytes, MapOf(room, 128));
}

TEST_F(Envmap, RefusedOrUnloadablePicturesFailTheRunAndWriteNoMap) {
  ASSERT_TRUE(WriteSolidPicture(dir_ / "wall.png", 16, 16, {9, 9, 9}, "PNG"));
  { std::ofstream(dir_ / "broken.jpg") << "not a picture"; }
  struct Case {
    std::string arguments;
    std::string message;  // on standard error
  };
  const Case cases[] = {
      {"--up wall.png", "Error: File cannot be loaded: "},  // a refused extension
      {"--back broken.jpg", "Error: File cannot be loaded: " + (fs::canonical(dir_) / "broken.jpg").string()},
      {"--left missing.jpg", "Error: File cannot be loaded: "},
      {"--down no/such/folder.jpg", "the down wall did not take no/such/folder.jpg"},
  };
  for (const Case& c : cases) {
    const Outcome run = Run(c.arguments + " --output map.tif");
    EXPECT_EQ(run.exitStatus, 1) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
    EXPECT_TRUE(run.out.empty()) << c.arguments;
    EXPECT_FALSE(fs::exists(dir_ / "map.tif")) << c.arguments;
  }
}

TEST_F(Envmap, AnExistingMapIsReplacedOnlyWithOverwrite) {
  { std::ofstream(dir_ / "map.rgb") << "old"; }
  Outcome run = Run("--size 128 --output map.rgb");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("The image file already exists"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("map.rgb"), std::string::npos) << run.err;
  EXPECT_EQ(Slurp(dir_ / "map.rgb"), "old");

  run = Run("--size 128 --output map.rgb --overwrite");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "map.rgb").format, "RGB");
  EXPECT_EQ(Files(), std::vector<std::string>{"map.rgb"});
}

TEST_F(Envmap, AFailedWriteIsReported) {
  const Outcome run = Run("--size 128 --output missing/map.jpg");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("cannot write missing/map.jpg"), std::string::npos) << run.err;
  EXPECT_TRUE(Files().empty());
}

TEST_F(Envmap, SnapshotSavesTheSevenViewersAsPng) {
  ASSERT_TRUE(WriteSolidPicture(dir_ / "front.bmp", 50, 25, {250, 120, 0}, "BMP"));
  const Outcome run = Run("--front front.bmp --size 256 --output map.jpg --snapshot shots");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  for (const char* name : {"upViewer", "downViewer", "rightViewer", "leftViewer", "frontViewer", "backViewer",
                           "mapViewer"}) {
    const Picture shot = ReadPicture(dir_ / "shots" / (std::string(name) + ".png"));
    EXPECT_EQ(shot.format, "PNG") << name;
    EXPECT_EQ(shot.width, std::string(name) == "mapViewer" ? 200 : 100) << name;
  }
  // The front viewer: the 50 x 25 picture fitted across, on black above and below.
  const Picture front = ReadPicture(dir_ / "shots" / "frontViewer.png");
  EXPECT_EQ(front.At(50, 50), (Rgb{250, 120, 0}));
  EXPECT_EQ(front.At(50, 95), (Rgb{0, 0, 0}));
}

TEST_F(Envmap, SizesGoThroughTheComboOrTheStoreOfTheRun) {
  Outcome run = Run("--size 512 --output a.tif");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  run = Run("--output b.tif");  // the size picked before was saved in this run's store
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "b.tif").width, 512);

  run = Run("--size 37 --output c.tif");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "c.tif").width, 37);

  // Another store knows nothing of those: the default size.
  fs::create_directories(dir_ / "other");
  run = Run("--output d.tif", dir_ / "other");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "d.tif").width, 128);
}

}  // namespace
