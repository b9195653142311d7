// kelmat envmap with the face sets people have: a folder of six upright faces under any of the
// usual namings, a cross of each layout, an equirectangular panorama, an id-Tech skybox. The
// faces are gradients of the direction they look at, so a map made right shows at every pixel
// the colour of the direction the mirror ball reflects there, smoothly across every wall border,
// and one made with a face the wrong way round is off over whole walls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "EnvmapTestSupport.h"

namespace {

using namespace kel_generator_test;

constexpr int kSide = 64;  // of each synthetic face
const char* const kFaces[6] = {"up", "down", "right", "left", "front", "back"};

// A direction in the frame of a person in the room facing the front: right, up, forward.
struct Direction {
  double right, up, forward;
};

// The colour seen in a direction: each channel one component of the unit direction.
Rgb ColourOf(Direction d) {
  const double n = std::sqrt(d.right * d.right + d.up * d.up + d.forward * d.forward);
  auto channel = [n](double v) { return static_cast<unsigned char>(std::lround(127.5 * (1.0 + v / n))); };
  return {channel(d.right), channel(d.up), channel(d.forward)};
}

// What an upright face seen from inside shows at (a, b), both from -1 to 1, a to the viewer's
// right and b upwards: the front face with right and up as they are; the right face with the
// back on its right; the up face with the front below it; the down face with the front above it.
Direction FaceDirection(const std::string& face, double a, double b) {
  if (face == "front") return {a, b, 1};
  if (face == "right") return {1, b, -a};
  if (face == "back") return {-a, b, -1};
  if (face == "left") return {-1, b, a};
  if (face == "up") return {a, 1, -b};
  return {a, -1, b};  // down
}

// Pixel (c, r) of the upright face, row 0 at the bottom.
Rgb FacePixel(const std::string& face, int c, int r) {
  return ColourOf(FaceDirection(face, 2.0 * (c + 0.5) / kSide - 1.0, 2.0 * (r + 0.5) / kSide - 1.0));
}

// How far the map is from the room the faces show: for each map pixel inside 0.95 of the disc,
// the colour of the direction a mirror ball reflects there (viewed from the back, the map's
// columns running towards the left wall and its rows upwards) against the map's colour.
struct Fit {
  double mean = 0;     // mean difference of a channel, in levels
  double off = 0;      // share of pixels with a channel more than 24 levels off
};
Fit FitToTheRoom(const Picture& map) {
  Fit fit;
  int count = 0, off = 0;
  for (int r = 0; r < map.height; ++r)
    for (int c = 0; c < map.width; ++c) {
      const double x = 2.0 * c / (map.width - 1) - 1.0, y = 2.0 * r / (map.height - 1) - 1.0;
      if (x * x + y * y >= 0.95 * 0.95) continue;
      const double z = -std::sqrt(1.0 - x * x - y * y);
      // The view along the depth axis towards the front, reflected about the ball's normal.
      const Direction reflected{2 * z * x, -2 * z * y, 1 - 2 * z * z};
      const Rgb expected = ColourOf(reflected), got = map.At(c, r);
      const int worst = std::max({std::abs(expected.r - got.r), std::abs(expected.g - got.g), std::abs(expected.b - got.b)});
      fit.mean += (std::abs(expected.r - got.r) + std::abs(expected.g - got.g) + std::abs(expected.b - got.b)) / 3.0;
      off += worst > 24;
      ++count;
    }
  fit.mean /= count;
  fit.off = static_cast<double>(off) / count;
  return fit;
}

// A map that follows the room: a few levels on average (a face pixel spans 1.4 degrees), off only
// in the one-pixel bands at the walls' edges where the generator samples past a picture's last
// column. A face the wrong way round puts whole walls off.
void ExpectFollowsTheRoom(const Picture& map, const std::string& what) {
  const Fit fit = FitToTheRoom(map);
  EXPECT_LT(fit.mean, 4.0) << what;
  EXPECT_LT(fit.off, 0.03) << what;
}
void ExpectDoesNotFollowTheRoom(const Picture& map, const std::string& what) {
  const Fit fit = FitToTheRoom(map);
  EXPECT_GT(fit.off, 0.15) << what << ": mean " << fit.mean;
}

double MeanDifference(const Picture& a, const Picture& b) {
  double sum = 0;
  for (size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); ++i) sum += std::abs(a.bytes[i] - b.bytes[i]);
  return a.bytes.empty() ? 1e9 : sum / a.bytes.size();
}

class FaceSets : public Envmap {
 protected:
  // Writes the six upright faces into `folder` as <names[face]> in a lossless format.
  void WriteSet(const std::string& folder, const std::vector<std::string>& names, const char* format = "PNG") {
    fs::create_directories(dir_ / folder);
    for (int face = 0; face < 6; ++face)
      ASSERT_TRUE(WritePicture(dir_ / folder / names[face], kSide, kSide,
                               [&](int c, int r) { return FacePixel(kFaces[face], c, r); }, format));
  }

  // The map of a run, which must succeed.
  Picture MapOf(const std::string& arguments, const std::string& output) {
    const Outcome run = Run(arguments + " --size 256 --output " + output);
    EXPECT_EQ(run.exitStatus, 0) << arguments << "\n" << run.err;
    EXPECT_EQ(run.err, "") << arguments;
    return ReadPicture(dir_ / output);
  }

  const std::vector<std::string> kUsual{"posy.png", "negy.png", "posx.png", "negx.png", "posz.png", "negz.png"};
};

TEST_F(FaceSets, AnUprightSetGivesAContinuousMapUnderEveryNaming) {
  WriteSet("set", kUsual);
  const Picture map = MapOf("--cubemap set", "set.bmp");
  ExpectFollowsTheRoom(map, "--cubemap");

  // The same faces as wall pictures, untouched, give the seams the set was made to remove.
  std::string raw;
  for (int face = 0; face < 6; ++face) raw += std::string(" --") + kFaces[face] + " set/" + kUsual[face];
  ExpectDoesNotFollowTheRoom(MapOf(raw, "raw.bmp"), "untouched faces");

  // Every naming, in any case, whole or after a common prefix, in any lossless format.
  struct Naming {
    std::vector<std::string> names;  // up, down, right, left, front, back
    const char* format;
  };
  const Naming namings[] = {
      {{"py.png", "ny.png", "px.png", "nx.png", "pz.png", "nz.png"}, "PNG"},
      {{"TOP.tif", "Bottom.tif", "Right.tif", "LEFT.tif", "front.tif", "back.tif"}, "TIFF"},
      {{"up.bmp", "down.bmp", "right.bmp", "left.bmp", "front.bmp", "back.bmp"}, "BMP"},
      {{"sky_up.png", "sky_dn.png", "sky_rt.png", "sky_lf.png", "sky_ft.png", "sky_bk.png"}, "PNG"},
      {{"miramar-UP.rgb", "miramar-DN.rgb", "miramar-RT.rgb", "miramar-LF.rgb", "miramar-FT.rgb", "miramar-BK.rgb"}, "RGB"},
      {{"Bridge2.posy.png", "Bridge2.negy.png", "Bridge2.posx.png", "Bridge2.negx.png", "Bridge2.posz.png",
        "Bridge2.negz.png"},
       "PNG"},
  };
  int index = 0;
  for (const Naming& naming : namings) {
    const std::string folder = "naming" + std::to_string(index++);
    WriteSet(folder, naming.names, naming.format);
    EXPECT_EQ(MapOf("--cubemap " + folder, folder + ".bmp").bytes, map.bytes) << naming.names[0];
  }
}

// Lays the faces out in a picture of across x down squares; `place` gives each face's square
// (from the top left) and whether it stands upside down there.
struct Square {
  int column, row;
  bool upsideDown;
};
void WriteCross(const fs::path& file, int across, int down, const std::function<Square(int face)>& place) {
  const int height = down * kSide;
  ASSERT_TRUE(WritePicture(file, across * kSide, height, [&](int c, int r) {
    const int fromTop = height - 1 - r;
    for (int face = 0; face < 6; ++face) {
      const Square s = place(face);
      if (c / kSide != s.column || fromTop / kSide != s.row) continue;
      int fc = c % kSide, fr = kSide - 1 - fromTop % kSide;  // in the face, row 0 at the bottom
      if (s.upsideDown) fc = kSide - 1 - fc, fr = kSide - 1 - fr;
      return FacePixel(kFaces[face], fc, fr);
    }
    return Rgb{0, 0, 0};
  }, "PNG"));
}

TEST_F(FaceSets, CrossesOfEveryLayoutAndAPanoramaGiveTheSetsMap) {
  WriteSet("set", kUsual);
  const Picture map = MapOf("--cubemap set", "set.bmp");
  // Face order: up, down, right, left, front, back.
  const Square horizontal[6] = {{1, 0, false}, {1, 2, false}, {2, 1, false}, {0, 1, false}, {1, 1, false}, {3, 1, false}};
  const Square vertical[6] = {{1, 0, false}, {1, 2, false}, {2, 1, false}, {0, 1, false}, {1, 1, false}, {1, 3, true}};
  // Strips and grid in the order right, left, up, down, front, back.
  const int order[6] = {2, 3, 0, 1, 4, 5};
  struct Layout {
    const char* name;
    int across, down;
    std::function<Square(int)> place;
  };
  const Layout layouts[] = {
      {"horizontal", 4, 3, [&](int f) { return horizontal[f]; }},
      {"vertical", 3, 4, [&](int f) { return vertical[f]; }},
      {"strip", 6, 1, [&](int f) { return Square{order[f], 0, false}; }},
      {"column", 1, 6, [&](int f) { return Square{0, order[f], false}; }},
      {"grid", 3, 2, [&](int f) { return Square{order[f] % 3, order[f] / 3, false}; }},
  };
  for (const Layout& layout : layouts) {
    const std::string file = std::string(layout.name) + ".png";
    WriteCross(dir_ / file, layout.across, layout.down, layout.place);
    EXPECT_EQ(MapOf("--cross " + file, std::string(layout.name) + ".bmp").bytes, map.bytes) << layout.name;
  }

  // The panorama of the same room: its centre column looks at the front, the column a quarter
  // across at the left, its top row straight up.
  const int width = 4 * kSide, height = 2 * kSide;
  ASSERT_TRUE(WritePicture(dir_ / "panorama.png", width, height, [&](int c, int r) {
    const double longitude = ((c + 0.5) / width - 0.5) * 2 * M_PI;
    const double latitude = ((r + 0.5) / height - 0.5) * M_PI;  // row 0 is the bottom
    return ColourOf({std::cos(latitude) * std::sin(longitude), std::sin(latitude),
                     std::cos(latitude) * std::cos(longitude)});
  }, "PNG"));
  const Picture fromPanorama = MapOf("--panorama panorama.png", "panorama.bmp");
  EXPECT_LT(MeanDifference(fromPanorama, map), 1.5);
  ExpectFollowsTheRoom(fromPanorama, "--panorama");
}

TEST_F(FaceSets, AQuakeSkyboxIsContinuousOnlyWithItsConvention) {
  WriteSet("set", kUsual);
  const Picture map = MapOf("--cubemap set", "set.bmp");
  // The skybox stores its up face a quarter turn counter-clockwise, its down face a quarter
  // turn clockwise; the other four as usual.
  fs::create_directories(dir_ / "sky");
  const char* names[6] = {"sky_up.png", "sky_dn.png", "sky_rt.png", "sky_lf.png", "sky_ft.png", "sky_bk.png"};
  for (int face = 0; face < 6; ++face)
    ASSERT_TRUE(WritePicture(dir_ / "sky" / names[face], kSide, kSide, [&](int c, int r) {
      if (face == 0) return FacePixel("up", r, kSide - 1 - c);
      if (face == 1) return FacePixel("down", kSide - 1 - r, c);
      return FacePixel(kFaces[face], c, r);
    }, "PNG"));
  EXPECT_EQ(MapOf("--cubemap sky --convention quake", "quake.bmp").bytes, map.bytes);
  ExpectDoesNotFollowTheRoom(MapOf("--cubemap sky", "usual.bmp"), "a skybox taken as usual");
}

TEST_F(FaceSets, ASetCombinesWithTheOtherOptionsAndAFaceReplacedAlone) {
  WriteSet("set", kUsual);
  // As large as the set's up face: the up wall's size sets the room's width and depth.
  ASSERT_TRUE(WriteSolidPicture(dir_ / "sky.png", kSide, kSide, {20, 40, 250}, "PNG"));
  // Faces may differ in size: a down face smaller than the others.
  ASSERT_TRUE(WriteSolidPicture(dir_ / "floor.tif", 40, 24, {90, 60, 30}, "TIFF"));
  const Outcome run = Run("--cubemap set --up sky.png --down floor.tif --size 128 --output map.jpg --snapshot shots");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "wrote a 128 \u00d7 128 JPEG map to map.jpg\n");
  // The up viewer shows the replacing face, the front viewer the set's front face mirrored.
  EXPECT_EQ(ReadPicture(dir_ / "shots" / "upViewer.png").At(50, 50), (Rgb{20, 40, 250}));
  const Picture front = ReadPicture(dir_ / "shots" / "frontViewer.png");
  const Rgb leftOfFront = front.At(10, 50), rightOfFront = front.At(90, 50);
  EXPECT_GT(leftOfFront.r, rightOfFront.r);  // the face's right side, mirrored to the left
  // The top of the map is the sky; the temporary faces are gone.
  const Picture map = ReadPicture(dir_ / "map.jpg");
  const Rgb top = map.At(64, 120), bottom = map.At(64, 7);
  EXPECT_LT(std::abs(top.b - 250), 12);
  EXPECT_LT(std::abs(top.r - 20), 12);
  EXPECT_LT(std::abs(bottom.r - 90), 12);
  EXPECT_LT(std::abs(bottom.b - 30), 12);
  EXPECT_EQ(Files(), (std::vector<std::string>{"floor.tif", "map.jpg", "set", "shots", "sky.png"}));
  // Declined, the map stays and the temporary faces go all the same; --overwrite replaces it.
  const std::string before = KelReadBytes(dir_ / "map.jpg");
  EXPECT_EQ(Run("--cubemap set --size 128 --output map.jpg").exitStatus, 1);
  EXPECT_EQ(KelReadBytes(dir_ / "map.jpg"), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"floor.tif", "map.jpg", "set", "shots", "sky.png"}));
  EXPECT_EQ(Run("--cubemap set --size 128 --output map.jpg --overwrite").exitStatus, 0);
  EXPECT_NE(KelReadBytes(dir_ / "map.jpg"), before);
}

TEST_F(FaceSets, AFaceTheFolderLacksMayBeGivenAlone) {
  // Skyboxes often come without a floor: the folder's five faces and the one given.
  WriteSet("set", kUsual);
  WriteSet("five", kUsual);
  fs::remove(dir_ / "five" / "negy.png");
  ASSERT_TRUE(WriteSolidPicture(dir_ / "floor.tif", 40, 24, {90, 60, 30}, "TIFF"));
  EXPECT_EQ(MapOf("--cubemap five --down floor.tif", "five.bmp").bytes,
            MapOf("--cubemap set --down floor.tif", "six.bmp").bytes);
}

TEST_F(FaceSets, SetsThatCannotBeUsedAreRefusedAndNothingIsWritten) {
  WriteSet("missing", kUsual);
  fs::remove(dir_ / "missing" / "negz.png");
  WriteSet("doubled", kUsual);
  ASSERT_TRUE(WriteSolidPicture(dir_ / "doubled" / "PX.bmp", 8, 8, {1, 2, 3}, "BMP"));
  ASSERT_TRUE(WriteSolidPicture(dir_ / "odd.png", 5 * 8, 3 * 8, {1, 2, 3}, "PNG"));
  ASSERT_TRUE(WriteSolidPicture(dir_ / "wide.png", 300, 128, {1, 2, 3}, "PNG"));
  const std::vector<std::string> before = Files();
  struct Case {
    std::string arguments;
    int exitStatus;
    std::string message;
  };
  const Case cases[] = {
      {"--cubemap missing", 1,
       "--cubemap: no back face in missing (names such as posx, px, right, rt, for each face)"},
      {"--cubemap doubled", 1, "--cubemap: more than one file for the right face in doubled: PX.bmp, posx.png"},
      {"--cubemap nowhere", 1, "--cubemap: cannot read the folder nowhere: No such file or directory"},
      {"--cross odd.png", 1,
       "--cross odd.png: a cross of 40 x 24 pixels has none of the accepted layouts: squares 4 x 3 (horizontal cross), "
       "3 x 4 (vertical cross), 6 x 1 or 1 x 6 (strips), 3 x 2 (grid: right, left, up; down, front, back)"},
      {"--panorama wide.png", 1,
       "--panorama wide.png: a panorama must be twice as wide as it is high (2 : 1, at least 4 x 2 pixels); this one "
       "is 300 x 128"},
      {"--cross odd.png --panorama wide.png", 2, "give one face set: --cubemap, --cross or --panorama, not several"},
      {"--cross odd.png --convention quake", 2, "--convention quake goes with --cubemap (the faces of a skybox folder)"},
      {"--cubemap doubled --convention doom", 2, "--convention knows only \"quake\", not \"doom\""},
      {"--cubemap ''", 2, "--cubemap names no folder"},
      {"--panorama ''", 2, "--panorama names no picture"},
      {"--cross odd.png --back ''", 2, "--back names no picture"},
  };
  for (const Case& c : cases) {
    const Outcome run = Run(c.arguments + " --output map.tif");
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.arguments;
    EXPECT_EQ(run.err, "kelmat envmap: " + c.message + "\n") << c.arguments;
    EXPECT_EQ(Files(), before) << c.arguments;
  }
}

// The temporary folders of runs in the test's folder (the runs' temporary directory).
std::set<std::string> ScratchFolders(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("kelmat-envmap-", 0) == 0) names.insert(entry.path().filename().string());
  return names;
}

TEST_F(FaceSets, FoldersOfKilledRunsDoNotAccumulate) {
  WriteSet("set", kUsual);
  // Real kills, each once the run's six temporary faces are written: every run removes the
  // folders that killed runs before it left, so at most the last one stays.
  int killed = 0;
  for (int trial = 0; trial < 12 && killed < 4; ++trial) {
    const std::set<std::string> before = ScratchFolders(dir_);
    const pid_t run = Start("--cubemap set --size 2048 --output killed.bmp --overwrite");
    ASSERT_GT(run, 0);
    bool written = false;
    for (int poll = 0; poll < 20000 && !written; ++poll) {
      for (const std::string& folder : ScratchFolders(dir_))
        written = written || (!before.count(folder) && fs::exists(dir_ / folder / "back.bmp"));
      if (!written) usleep(500);
    }
    kill(run, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    killed += written && WIFSIGNALED(status);
  }
  ASSERT_GT(killed, 1) << "the runs ended before they could be killed";
  EXPECT_EQ(ScratchFolders(dir_).size(), 1u);

  // Beside it, what no run may remove: the folder of a process that runs (this one), one whose
  // lock is held (a run this process cannot see), a link of that name, a name of another shape.
  // A dead process's folder goes, the links in it removed as links.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string alive = "kelmat-envmap-" + std::to_string(getpid()) + "-Alive1";
  const std::string gone = "kelmat-envmap-" + std::to_string(dead) + "-Abc123";
  const std::string locked = "kelmat-envmap-" + std::to_string(dead) + "-Locked";
  const std::string link = "kelmat-envmap-" + std::to_string(dead) + "-Linked";
  const std::string other = "kelmat-envmap-" + std::to_string(dead) + "-toolong1";
  fs::create_directories(dir_ / "keep");
  ASSERT_TRUE(WriteSolidPicture(dir_ / "keep" / "precious.bmp", 4, 4, {1, 2, 3}, "BMP"));
  for (const std::string& folder : {alive, gone, locked, other}) {
    fs::create_directories(dir_ / folder);
    ASSERT_TRUE(WriteSolidPicture(dir_ / folder / "up.bmp", 4, 4, {1, 2, 3}, "BMP"));
  }
  fs::create_directory_symlink(dir_ / "keep", dir_ / gone / "folder");
  fs::create_symlink(dir_ / "keep" / "precious.bmp", dir_ / gone / "down.bmp");
  fs::create_directory_symlink("keep", dir_ / link);
  const int lock = open((dir_ / locked).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  const Outcome run = Run("--size 128 --output after.tif");
  close(lock);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ScratchFolders(dir_), (std::set<std::string>{alive, link, locked, other}));
  EXPECT_TRUE(fs::exists(dir_ / "keep" / "precious.bmp"));
  EXPECT_TRUE(fs::exists(dir_ / alive / "up.bmp"));
}

}  // namespace

namespace {

TEST(OrientationPicture, TheCommittedPictureIsWhatTheToolPaints) {
  const KelTestTempDir dir("kel-orientation");
  const fs::path painted = dir.path() / "orientation.png";
  const KelProcessRun run =
      KelRunProcess(KelShellQuote(KEL_BIN_DIR "/make_orientation_picture") + " " + KelShellQuote(painted.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Picture committed = ReadPicture(KEL_SOURCE_DIR "/docs/envmap-orientation.png");
  const Picture fresh = ReadPicture(painted);
  ASSERT_GT(committed.width, 0);
  EXPECT_EQ(committed.width, fresh.width);
  EXPECT_EQ(committed.bytes, fresh.bytes);
}

}  // namespace
