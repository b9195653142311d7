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
#include "EnvmapTestSupport.h"

namespace {

using namespace kel_generator_test;

// Mean colour of the map's pixels at radius `radius` of the disc (1 is the rim) within ±10° of
// the direction `degrees` (0 towards the last columns, 90 towards the last rows).
Rgb MeanAt(const Picture& map, double radius, double degrees) {
  // The mean runs over whole-degree steps with both ends included, so 21 samples for a
  // whole-number direction. One sample would be at the mercy of a single pixel's compression
  // noise.
  double sum[3] = {0, 0, 0};
  int count = 0;
  for (double d = degrees - 10; d <= degrees + 10; d += 1.0) {
    const double a = d * M_PI / 180.0;
    // Takes disc coordinates from -1..1 to pixel indexes 0..width-1. On a 1024 map, radius 0.985
    // at 0 degrees gives 0.9925 * 1023 = 1015.3, so column 1015. Radius must not exceed 1, or the
    // index can leave the picture.
    const int c = static_cast<int>(std::lround((radius * std::cos(a) + 1.0) / 2.0 * (map.width - 1)));
    const int r = static_cast<int>(std::lround((radius * std::sin(a) + 1.0) / 2.0 * (map.height - 1)));
    const Rgb p = map.At(c, r);
    sum[0] += p.r;
    sum[1] += p.g;
    sum[2] += p.b;
    ++count;
  }
  // The casts cut off the fraction, so a mean of 219.9 becomes 219. Callers have to compare with a
  // tolerance of at least 1.
  return {static_cast<unsigned char>(sum[0] / count), static_cast<unsigned char>(sum[1] / count),
          static_cast<unsigned char>(sum[2] / count)};
}

// Compares channel by channel, bounds included. The unsigned char channels are promoted to int
// before the subtraction, so 10 - 20 gives -10 and not a wrapped value.
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The stored picture and the map are both JPEG, so colours pass through lossy compression twice.
// That is why the comparisons here allow a difference instead of asking for equal pixels.
TEST_F(Envmap, FrontPictureShowsOnTheRimOfA1024JpegMap) {
  // Four quadrants, so that the rim also shows which way the picture stands.
  const Rgb quadrant[2][2] = {{{220, 30, 30}, {30, 200, 40}}, {{40, 60, 220}, {230, 220, 40}}};  // [top][right]
  // Rows count from the bottom, so r >= 100 selects the upper half of the 200-row picture and
  // index 1 in the first dimension means top. Swapping the index order would exchange the top left
  // and bottom right colours.
  ASSERT_TRUE(WritePicture(dir_ / "a.jpg", 200, 200,
                           [&](int c, int r) { return quadrant[r >= 100][c >= 100]; }, "JPEG_HIGH"));
  const Outcome run = Run("--size 1024 --front a.jpg --output map.jpg");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "wrote a 1024 \u00d7 1024 JPEG map to map.jpg\n");
  const Picture map = ReadPicture(dir_ / "map.jpg");
  EXPECT_EQ(map.format, "JPEG");
  ASSERT_EQ(map.width, 1024);
  ASSERT_EQ(map.height, 1024);
  // The rim mirrors the front wall as it stands: its top right towards the last rows and columns.
  struct Case {
    double degrees;
    // Used directly as indexes into quadrant, so they must stay 0 or 1.
    int top, right;
  };
  // At 135 degrees the cosine is negative and the sine positive: first columns, last rows, hence
  // top left and {40, 60, 220}. Each direction is the middle of its quarter, so the 10 degrees
  // sampled on either side stay 35 degrees away from the borders between colours.
  for (const Case& c : {Case{45, 1, 1}, Case{135, 1, 0}, Case{225, 0, 0}, Case{315, 0, 1}}) {
    const Rgb expected = quadrant[c.top][c.right];
    EXPECT_TRUE(Near(MeanAt(map, 0.985, c.degrees), expected, 12))
        << c.degrees << "°: " << MeanAt(map, 0.985, c.degrees) << " expected " << expected;
  }
  // Outside the disc the map is black.
  EXPECT_TRUE(Near(map.At(2, 2), {0, 0, 0}, 6));
}

// The unsupported extension is replaced, not kept in front of a new one: map.png becomes map.tif.
// The message must name the file really written, and the folder listing shows that no map.png was
// left beside it.
TEST_F(Envmap, OtherExtensionsAreWrittenAsTiff) {
  const Outcome run = Run("--size 128 --output map.png");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "wrote a 128 \u00d7 128 TIFF map to map.tif\n");
  EXPECT_EQ(ReadPicture(dir_ / "map.tif").format, "TIFF");
  EXPECT_EQ(Files(), std::vector<std::string>{"map.tif"});
}

TEST_F(Envmap, CubeFacesOfABridgeGiveTheSkyAtTheTop) {
  // The macro has to expand to a string literal, since it is joined to the path by literal
  // concatenation. The faces pair up as x for right and left, y for up and down, z for front and
  // back, with the positive face first in each pair.
  const std::string faces = KEL_SHARED_DATA_DIR "/cubemaps/Bridge2/";
  const Outcome run = Run("--right " + faces + "posx.jpg --left " + faces + "negx.jpg --up " + faces +
                          "posy.jpg --down " + faces + "negy.jpg --front " + faces + "posz.jpg --back " + faces +
                          "negz.jpg --size 256 --output bridge.bmp");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const Picture map = ReadPicture(dir_ / "bridge.bmp");
  // A precondition for the band calculation, whose divisor 127.5 is half of 255 and so fits a map
  // 256 pixels wide and no other.
  ASSERT_EQ(map.width, 256);
  // Mean brightness and blueness of the disc's top and bottom bands (rows counted from the
  // bottom: the last rows are the top of the picture).
  auto band = [&](int fromRow, int toRow, double& brightness, double& blueness) {
    double sum = 0, blue = 0;
    int count = 0;
    for (int r = fromRow; r < toRow; ++r)
      for (int c = 0; c < map.width; ++c) {
        // Maps pixels 0 to 255 onto -1 to 1. Cutting at a squared radius of 0.9, about 0.95 of the
        // disc's radius, drops the black corners, which would darken the mean, along with the
        // outermost ring.
        const double x = c / 127.5 - 1.0, y = r / 127.5 - 1.0;
        if (x * x + y * y > 0.9) continue;
        const Rgb p = map.At(c, r);
        sum += p.r + p.g + p.b;
        // Blue measured against the mean of red and green, so that brightness alone does not
        // count: a grey (100, 100, 100) gives 0, while (120, 160, 220) gives 80.
        blue += p.b - (p.r + p.g) / 2.0;
        ++count;
      }
    brightness = sum / count;
    blueness = blue / count;
  };
  double topBright, topBlue, bottomBright, bottomBlue;
  // The two bands mirror each other about the centre: rows 192 to 239 cover y from 0.51 to 0.87,
  // rows 16 to 63 cover -0.87 to -0.51. Both therefore average the same number of pixels, and only
  // their order is tested, not exact colours.
  band(192, 240, topBright, topBlue);
  band(16, 64, bottomBright, bottomBlue);
  EXPECT_GT(topBright, bottomBright);
  EXPECT_GT(topBlue, bottomBlue);
}

// The default name is a file in the temporary directory, which for this run is the test's own
// folder; the message therefore shows a full path. BMP keeps pixels exactly, so the map can be
// compared byte for byte with one computed in this process from a default room.
TEST_F(Envmap, WithoutOptionsTheDefaultRoomGoesToTheDefaultFile) {
  const Outcome run = Run("");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const fs::path file = dir_ / "OrrinEnvironment.bmp";
  EXPECT_EQ(run.out, "wrote a 128 \u00d7 128 BMP map to " + file.string() + "\n");
  const Picture map = ReadPicture(file);
  EXPECT_EQ(map.format, "BMP");
  KelEnvironmentRoom room;
  EXPECT_EQ(map.bytes, MapOf(room, 128));
}

TEST_F(Envmap, APictureThatCannotBeReadIsRefusedWithTheReasonBeforeAnythingIsWritten) {
  { std::ofstream(dir_ / "broken.jpg") << "not a picture"; }
  // A real picture with a readable beginning and missing data. It shows that a wall is decoded in
  // full before it is accepted, not just recognised by its first bytes.
  const std::string truncated = KEL_SHARED_DATA_DIR "/images/truncated/Bridge2-posz-trunc60pct.jpg";
  struct Case {
    std::string arguments;
    std::string message;  // the whole line on standard error
  };
  // The arguments go through a shell, which is how printf can put a real line feed and carriage
  // return into a name. They stand in the middle because command substitution strips line feeds at
  // the end. The expected message has them as backslash escapes.
  const Case cases[] = {
      {"--back broken.jpg",
       "the back wall's picture broken.jpg cannot be read: not a picture format this program reads: unknown first bytes"},
      {"--left missing.png", "the left wall's picture missing.png cannot be read: cannot open the file: No such file or directory"},
      // A line break in a name stays inside the message's one line.
      {"--left \"$(printf 'a\\nb\\r.png')\"",
       "the left wall's picture a\\nb\\r.png cannot be read: cannot open the file: No such file or directory"},
      {"--down no/such/folder.jpg",
       "the down wall's picture no/such/folder.jpg cannot be read: cannot open the file: No such file or directory"},
      {"--front " + truncated,
       "the front wall's picture " + truncated + " cannot be read: file is truncated: the data ends before the picture does"},
      // Vault documents by their name; environments in any case; Crewbase is no picture source.
      {"--up quarry:absent.png", "the up wall's picture quarry:absent.png: the vault has no document named \"absent.png\" in Quarry"},
      {"--up CREWBASE:wall.jpg",
       "the up wall's picture CREWBASE:wall.jpg is refused: the generator takes pictures from Quarry and Ledger only, not from Crewbase"},
  };
  // Every case also asks for a map and a snapshot, so the folder listing proves that the refusal
  // came before either was started. Exit status 1 stands for a run that failed; badly formed
  // options give 2.
  for (const Case& c : cases) {
    const Outcome run = Run(c.arguments + " --output map.tif --snapshot shots");
    EXPECT_EQ(run.exitStatus, 1) << c.arguments;
    EXPECT_EQ(run.err, "kelmat envmap: " + c.message + "\n") << c.arguments;
    EXPECT_TRUE(run.out.empty()) << c.arguments;
    EXPECT_EQ(Files(), std::vector<std::string>{"broken.jpg"}) << c.arguments;  // no map, no snapshot, no copy
  }
}

// Widths run from 24 to 29 and each wall has its own colour, so walls given to the wrong side
// would change the map.
TEST_F(Envmap, WallsTakeEveryPictureTheReadersReadWhateverItsName) {
  // Four walls in names the dialog's chooser refuses, two in names it takes: the map is the one
  // the same pixels give under accepted names, bit for bit, and no temporary copy stays.
  const Rgb colours[6] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {200, 200, 30}, {30, 200, 200}, {200, 30, 200}};
  const char* walls[6] = {"up", "down", "right", "left", "front", "back"};
  const char* names[6] = {"x.png", "x.jpeg", "UP.JPG", "F.TIFF", "plain.bmp", "plain.tif"};
  // Four of these contradict the file name, for example BMP data in x.jpeg. JPEG data is left out
  // because its loss would spoil the exact comparison with the BMP copies.
  const char* formats[6] = {"PNG", "BMP", "TIFF", "BMP", "BMP", "TIFF"};  // by content, not by name
  fs::create_directories(dir_ / "given");
  fs::create_directories(dir_ / "accepted");
  std::string given, accepted;
  for (int wall = 0; wall < 6; ++wall) {
    auto gradient = [&](int c, int r) {
      // The gradient makes a flipped or turned picture visible. No channel drops below zero and
      // wraps: the lowest red is 30 - 27 = 3 on the 28-pixel-wide front wall, the lowest green 30
      // - 19 = 11.
      return Rgb{static_cast<unsigned char>(colours[wall].r - c), static_cast<unsigned char>(colours[wall].g - r),
                 colours[wall].b};
    };
    const fs::path file = dir_ / "given" / (std::string(walls[wall]) + "-" + names[wall]);
    ASSERT_TRUE(WritePicture(file, 24 + wall, 20, gradient, formats[wall]));
    ASSERT_TRUE(WritePicture(dir_ / "accepted" / (std::string(walls[wall]) + ".bmp"), 24 + wall, 20, gradient, "BMP"));
    given += std::string(" --") + walls[wall] + " " + file.string();
    accepted += std::string(" --") + walls[wall] + " accepted/" + walls[wall] + ".bmp";
  }
  Outcome run = Run(given + " --size 64 --output given.bmp");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  run = Run(accepted + " --size 64 --output accepted.bmp");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "given.bmp").bytes, ReadPicture(dir_ / "accepted.bmp").bytes);
  // The listing holds the names directly in the test's folder, so a temporary copy left there
  // would show up as an extra entry.
  EXPECT_EQ(Files(), (std::vector<std::string>{"accepted", "accepted.bmp", "given", "given.bmp"}));
}

// The vault entries are added by separate processes and found again by the run, so both must work
// on the same vault. The document's name, front.png, differs from the file it came from, wall.png,
// so a lookup by the original file name would fail.
TEST_F(Envmap, AVaultPictureIsChosenByItsNameInAnyCaseOfItsEnvironment) {
  ASSERT_TRUE(WriteSolidPicture(dir_ / "wall.png", 20, 20, {250, 120, 0}, "PNG"));
  ASSERT_TRUE(WriteSolidPicture(dir_ / "wall.bmp", 20, 20, {250, 120, 0}, "BMP"));
  const KelProcessRun added = Kelmat({"vault", "add", "Quarry", (dir_ / "wall.png").string(), "--name", "front.png"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  ASSERT_TRUE(WriteSolidPicture(dir_ / "back.bmp", 20, 20, {10, 200, 90}, "BMP"));
  const KelProcessRun ledger = Kelmat({"vault", "add", "Ledger", (dir_ / "back.bmp").string(), "--name", "back.bmp"});
  ASSERT_EQ(ledger.exitCode, 0) << ledger.err;
  // A name the chooser refuses (front.png) goes as a copy, one it takes (back.bmp) as the document.
  Outcome run = Run("--front qUaRrY:front.png --back ledger:back.bmp --size 64 --output vault.bmp");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The reference map uses plain files with the same pixels. Equal bytes mean that neither the
  // vault nor the format of the stored picture affects the result.
  run = Run("--front wall.bmp --back back.bmp --size 64 --output file.bmp");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "vault.bmp").bytes, ReadPicture(dir_ / "file.bmp").bytes);
}

TEST_F(Envmap, EveryMessageBoxGoesToStandardErrorAndAWallWithoutPictureWritesNothing) {
  // A resource folder without the front wall's default picture, and one without anything.
  const fs::path resources = dir_ / "resources";
  // Works on a copy because the next step deletes a picture from it; the source tree's resources
  // have to stay whole for the other tests.
  fs::copy(KEL_SOURCE_DIR "/resources", resources, fs::copy_options::recursive);
  fs::remove(resources / "bitmaps" / "frontEng.bmp");
  fs::create_directories(dir_ / "empty");
  struct Case {
    std::string resources;
    std::vector<std::string> lines;  // expected among the lines of standard error
  };
  // With the catalogues present the message ends in the picture's name; with an empty folder the
  // program falls back on its built-in wording. In the second case several walls lack a picture,
  // and the expected lines include the first and last of them.
  const Case cases[] = {
      {resources.string(),
       {"kelmat envmap: Error: File cannot be loaded: frontEng.bmp",
        "kelmat envmap: the front wall has no picture (its default picture cannot be loaded either); no map is written"}},
      {(dir_ / "empty").string(),
       {"kelmat envmap: Error: File cannot be loaded, default image is set",
        "kelmat envmap: the up wall has no picture (its default picture cannot be loaded either); no map is written",
        "kelmat envmap: the back wall has no picture (its default picture cannot be loaded either); no map is written"}},
  };
  for (const Case& c : cases) {
    // The empty second argument keeps the usual settings store; the third sets a variable for the
    // run. Its value is quoted because it passes through the shell.
    const Outcome run = Run("--size 128 --output map.tif --snapshot shots", {}, "KEL_RESOURCE_DIR=" + KelShellQuote(c.resources));
    EXPECT_EQ(run.exitStatus, 1) << c.resources;
    // Looks for single lines, as other messages may stand around them. The added line feed makes
    // sure that nothing follows the expected text on its line.
    for (const std::string& line : c.lines)
      EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << line << "\n" << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(fs::exists(dir_ / "map.tif"));
    EXPECT_FALSE(fs::exists(dir_ / "shots"));
  }
}

// These are mistakes in the command line itself, so the exit status is 2.
TEST_F(Envmap, SizesAndOutputNamesNoMapCanHaveAreRefusedAtOnceAndNotStored) {
  fs::create_directories(dir_ / "sub");
  struct Case {
    std::string arguments;
    std::string message;
  };
  // The number must fill the whole argument, so 12x is not taken as 12. The values 1 and 16385 lie
  // one step outside the range on either side. The path sub/.. is refused although it does not end
  // in a slash, because it leads to a folder.
  const Case cases[] = {
      {"--size abc", "--size takes a whole number of pixels from 2 to 16384, not \"abc\""},
      {"--size 12x", "--size takes a whole number of pixels from 2 to 16384, not \"12x\""},
      {"--size 1",
       "--size 1 is outside 2 to 16384 pixels (the largest map the picture readers take is 16384 x 16384); nothing is stored"},
      {"--size 16385",
       "--size 16385 is outside 2 to 16384 pixels (the largest map the picture readers take is 16384 x 16384); nothing is stored"},
      {"--size 100000",
       "--size 100000 is outside 2 to 16384 pixels (the largest map the picture readers take is 16384 x 16384); nothing is stored"},
      {"--output \"$(printf 'a\\nb.tif')\"", "--output must be one line: the name holds a line break"},
      {"--output sub/", "--output \"sub/\" names a folder, not a file; give the map's file name"},
      {"--output sub/..", "--output \"sub/..\" names a folder, not a file; give the map's file name"},
      {"--output ''", "--output names no file"},
  };
  for (const Case& c : cases) {
    const Outcome run = Run(c.arguments);
    EXPECT_EQ(run.exitStatus, 2) << c.arguments;
    EXPECT_EQ(run.err, "kelmat envmap: " + c.message + "\n") << c.arguments;
    EXPECT_EQ(Files(), std::vector<std::string>{"sub"}) << c.arguments;
  }
  // Nothing of those was stored: the next run has the default size.
  const Outcome run = Run("--output sub/m.tif");
  // Had the refused size of 1 been stored, this run would stop with an error instead of falling
  // back on 128.
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "sub" / "m.tif").width, 128);
}

// The size is put in the store by the settings command, which bypasses the range check of --size.
// The command line of the failing run is in order, so the exit status is 1 and not 2.
TEST_F(Envmap, AStoredSizeNoMapCanHaveIsNamedWithTheWayOut) {
  const KelProcessRun stored = Kelmat({"settings", "set", "RenderingOptionsSettings", "EnvironmentMapSize", "1"});
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
  Outcome run = Run("--output map.tif");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "kelmat envmap: no map can be made at the stored size of 1 \u00d7 1 pixels (EnvironmentMapSize); "
                     "--size sets another from 2 to 16384, remembered for the next run\n");
  EXPECT_TRUE(Files().empty());
  // One run with --size mends it.
  ASSERT_EQ(Run("--size 64 --output map.tif").exitStatus, 0);
  // Gives no size, so a width of 64 can only come from what the previous run stored. It needs a
  // new file name because map.tif now exists and would not be replaced.
  run = Run("--output again.tif");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "again.tif").width, 64);
}

TEST_F(Envmap, TheExtensionRuleLooksAtTheFileNameOnlyAndExistsNamesTheFileThatExists) {
  fs::create_directories(dir_ / "d.x" / "sub");
  struct Case {
    const char* output;
    const char* written;
  };
  // A dot in a folder's name is no extension: d.x/map gets .tif added and does not turn into
  // d.tif. The path is otherwise kept as typed, so sub/.. is still in the message although the
  // file ends up in d.x.
  for (const Case& c : {Case{"./map", "./map.tif"}, Case{"d.x/sub/../map2", "d.x/sub/../map2.tif"},
                        Case{"d.x/map", "d.x/map.tif"}, Case{"D.png", "D.tif"}}) {
    const Outcome run = Run(std::string("--size 128 --output ") + c.output);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, std::string("wrote a 128 \u00d7 128 TIFF map to ") + c.written + "\n");
    EXPECT_EQ(ReadPicture(dir_ / c.written).format, "TIFF") << c.output;
  }
  // Capitals sort before small letters, which puts D.tif ahead of d.x. Contents of folders are not
  // listed, hence the separate check for map2.tif.
  EXPECT_EQ(Files(), (std::vector<std::string>{"D.tif", "d.x", "map.tif"}));
  EXPECT_TRUE(fs::exists(dir_ / "d.x" / "map2.tif"));
  // D.BMP is written as D.tif, which exists.
  const Outcome run = Run("--size 128 --output D.BMP");
  // The extension is compared with regard to case, so BMP in capitals counts as another extension.
  // The existence check has to follow the renaming: tested as D.BMP, the file would seem new and
  // D.tif would be at risk.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("kelmat envmap: the map file \"D.tif\" exists and was left as it was; --overwrite replaces it\n"),
            std::string::npos)
      << run.err;
}

TEST_F(Envmap, HelpSaysWhatIsRememberedAndHowTheWallPicturesStand) {
  const Outcome run = Run("--help");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Some texts contain a line feed, so they fix where the help breaks its lines. Rewrapping the
  // help means changing them here too.
  for (const char* text : {"The size and the output name are remembered for the next run", "--cubemap", "--cross",
                           "--panorama", "the right, left and front pictures\nmirrored left for right",
                           "the up and down pictures turned half a turn, the back picture as it is",
                           "wrote a 2048 \u00d7 2048 BMP map to PATH"})
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

// The old file holds three bytes that are no picture, so any write to it is noticed. Replacing it
// must leave a single file behind, with no backup or temporary name next to it.
TEST_F(Envmap, AnExistingMapIsReplacedOnlyWithOverwrite) {
  { std::ofstream(dir_ / "map.rgb") << "old"; }
  Outcome run = Run("--size 128 --output map.rgb");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("The image file already exists"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("map.rgb"), std::string::npos) << run.err;
  EXPECT_EQ(KelReadBytes(dir_ / "map.rgb"), "old");

  run = Run("--size 128 --output map.rgb --overwrite");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "map.rgb").format, "RGB");
  EXPECT_EQ(Files(), std::vector<std::string>{"map.rgb"});
}

// One output lies in a folder that does not exist, the other treats a plain file as a folder. The
// reasons are the system's English messages, so the run needs a locale that gives them.
TEST_F(Envmap, AFailedWriteSaysWhyInWords) {
  { std::ofstream(dir_ / "plain.txt") << "a file, not a folder"; }
  struct Case {
    const char* output;
    const char* reason;  // the system's words
  };
  for (const Case& c : {Case{"missing/map.jpg", "No such file or directory"}, Case{"plain.txt/map.tif", "Not a directory"}}) {
    const Outcome run = Run(std::string("--size 128 --output ") + c.output);
    EXPECT_EQ(run.exitStatus, 1) << c.output;
    // Searching backwards from position 0 can match at the very start or not at all, so this tests
    // how the message begins.
    EXPECT_EQ(run.err.rfind(std::string("kelmat envmap: cannot write ") + c.output + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(std::string(c.reason) + "\n"), std::string::npos) << run.err;
    // No hexadecimal error code may reach the user, and the whole failure has to fit on one line.
    EXPECT_EQ(run.err.find("0x"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"plain.txt"}) << c.output;
  }
}

TEST_F(Envmap, SnapshotSavesTheSevenViewersAsPng) {
  ASSERT_TRUE(WriteSolidPicture(dir_ / "front.bmp", 50, 25, {250, 120, 0}, "BMP"));
  const Outcome run = Run("--front front.bmp --size 256 --output map.jpg --snapshot shots");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  for (const char* name : {"upViewer", "downViewer", "rightViewer", "leftViewer", "frontViewer", "backViewer",
                           "mapViewer"}) {
    // The map viewer shows its own 200-pixel preview, so its picture stays that size although the
    // map is written at 256.
    const Picture shot = ReadPicture(dir_ / "shots" / (std::string(name) + ".png"));
    EXPECT_EQ(shot.format, "PNG") << name;
    EXPECT_EQ(shot.width, std::string(name) == "mapViewer" ? 200 : 100) << name;
  }
  // The front viewer: the 50 x 25 picture fitted across, on black above and below.
  const Picture front = ReadPicture(dir_ / "shots" / "frontViewer.png");
  // The picture is scaled by 2 to 100 x 50 and centred, covering rows 25 to 74. Row 50 therefore
  // lies inside it and row 95 in the black band. PNG is lossless, so the colours must match
  // exactly.
  EXPECT_EQ(front.At(50, 50), (Rgb{250, 120, 0}));
  EXPECT_EQ(front.At(50, 95), (Rgb{0, 0, 0}));
}

TEST_F(Envmap, SizesGoThroughTheComboOrTheStoreOfTheRun) {
  // 512 is one of the sizes the combo offers, so it can be picked there as a user would.
  Outcome run = Run("--size 512 --output a.tif");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  run = Run("--output b.tif");  // the size picked before was saved in this run's store
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "b.tif").width, 512);

  // No line of the combo offers 37, so this size has to go in through the store; it must be used
  // as it is, not rounded to an offered one.
  run = Run("--size 37 --output c.tif");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "c.tif").width, 37);

  // Another store knows nothing of those: the default size.
  fs::create_directories(dir_ / "other");
  // The second argument names the settings store for this run. The output still lands in the
  // test's folder, so just the store differs from the runs before.
  run = Run("--output d.tif", dir_ / "other");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir_ / "d.tif").width, 128);
}

}  // namespace
