// Antialiased maps on request: the exact map stays what it is unless antialiasing is asked for;
// N x N samples soften the steps across a wall border and stay close to the exact map; the
// command's --samples and --filter reach the map and refuse what they do not take.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EnvmapTestSupport.h"
#include "KelPixelImage.h"
#include "environment/KelSphereMapProjection.h"
#include "environment/ProjectionReference.h"

namespace {

using Map = std::unique_ptr<unsigned char[]>;

struct Walls {
  std::array<std::vector<unsigned char>, 6> pixels;
  std::array<KelWallPicture, 6> walls{};
};

// Every wall one flat colour of its own (none black), so that a map pixel that is none of the
// six colours can only come from averaging across a border.
Walls FlatWalls(int side) {
  static const unsigned char kColours[6][3] = {{230, 40, 40},  {40, 200, 60},  {50, 70, 230},
                                               {240, 220, 40}, {250, 250, 250}, {140, 60, 200}};
  Walls room;
  for (int w = 0; w < 6; ++w) {
    std::vector<unsigned char>& bytes = room.pixels[static_cast<size_t>(w)];
    bytes.resize(static_cast<size_t>(side) * side * 3);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = kColours[w][k % 3];
    room.walls[static_cast<size_t>(w)] = KelWallPicture{side, side, 3, bytes.data()};
  }
  return room;
}

// The six faces of a real room (128 x 128 photographs).
Walls PhotographWalls() {
  const char* names[6] = {"posy", "negy", "posx", "negx", "posz", "negz"};
  Walls room;
  for (int w = 0; w < 6; ++w) {
    const std::string path = std::string(KEL_SHARED_DATA_DIR) + "/cubemaps/Bridge2-128-allformats/" + names[w] + ".bmp";
    KelPixelImage* image = KelPixelImage::CreateFromFile(KelString(path.c_str()), KelReadOnly, 0);
    EXPECT_NE(image, nullptr) << path;
    if (!image) continue;
    EXPECT_EQ(image->ChangeFormat(KelPixelFormatRGB8), 0);
    int width = 0, height = 0;
    image->GetSize(width, height);
    const unsigned char* p = image->GetPixelsToRead();
    room.pixels[static_cast<size_t>(w)].assign(p, p + static_cast<size_t>(width) * height * 3);
    image->Release();
    room.walls[static_cast<size_t>(w)] =
        KelWallPicture{width, height, 3, room.pixels[static_cast<size_t>(w)].data()};
  }
  return room;
}

Map Project(int size, const Walls& room, int samples, KelSphereMapFilter filter, int threads = 0,
            bool vector = true) {
  KelSphereMapOptions options;
  options.samples = samples;
  options.filter = filter;
  options.threads = threads;
  options.useVectorUnit = vector;
  return Map(KelProjectSphereMap(size, room.walls.data(), nullptr, options));
}

bool Same(const Map& a, const Map& b, int size) {
  return std::memcmp(a.get(), b.get(), 3 * static_cast<size_t>(size) * size) == 0;
}

double MeanDifference(const Map& a, const Map& b, int size) {
  const size_t bytes = 3 * static_cast<size_t>(size) * size;
  double total = 0;
  for (size_t k = 0; k < bytes; ++k) total += std::abs(static_cast<int>(a[k]) - static_cast<int>(b[k]));
  return total / static_cast<double>(bytes);
}

int Step(const unsigned char* a, const unsigned char* b) {
  int step = 0;
  for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c])));
  return step;
}

// Where the exact map crosses from one wall to another along a row (well inside the disc, away
// from its rim), the largest step between neighbours of `map` within two pixels of the
// crossing, averaged over all crossings.
double MeanStepAtBorders(const Map& exact, const Map& map, int size, int* crossings) {
  double total = 0;
  *crossings = 0;
  const double centre = (size - 1) / 2.0;
  for (int r = 0; r < size; ++r) {
    for (int c = 2; c + 3 < size; ++c) {
      const double dx = (c - centre) / centre, dy = (r - centre) / centre;
      if (dx * dx + dy * dy > 0.75 * 0.75) continue;
      const unsigned char* row = exact.get() + static_cast<size_t>(r) * size * 3;
      if (Step(row + 3 * c, row + 3 * (c + 1)) == 0) continue;
      const unsigned char* other = map.get() + static_cast<size_t>(r) * size * 3;
      int largest = 0;
      for (int k = c - 2; k <= c + 2; ++k) largest = std::max(largest, Step(other + 3 * k, other + 3 * (k + 1)));
      total += largest;
      ++*crossings;
    }
  }
  return *crossings ? total / *crossings : 0.0;
}

TEST(Antialiasing, OneSampleAndTheNearestFilterAreTheExactMapBitForBit) {
  const Walls room = PhotographWalls();
  // Sizes on the cached plan's side of the threshold and beyond it; samples below 1 count as 1.
  for (int size : {37, 200, 301}) {
    Map reference(KelReferenceProjectSphereMap(size, room.walls.data()));
    ASSERT_TRUE(reference);
    for (int samples : {1, 0, -3}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", samples " + std::to_string(samples));
      Map map = Project(size, room, samples, KelSphereMapFilter::Nearest);
      ASSERT_TRUE(map);
      EXPECT_TRUE(Same(map, reference, size));
    }
  }
}

TEST(Antialiasing, SamplesSoftenTheStepsAcrossWallBordersAndNeverDependOnThreadsOrKernel) {
  constexpr int kSize = 256;
  const Walls room = FlatWalls(64);
  Map exact = Project(kSize, room, 1, KelSphereMapFilter::Nearest);
  ASSERT_TRUE(exact);
  int crossings = 0;
  const double exactStep = MeanStepAtBorders(exact, exact, kSize, &crossings);
  ASSERT_GT(crossings, 200);  // the borders of five walls run through the disc

  for (KelSphereMapFilter filter : {KelSphereMapFilter::Nearest, KelSphereMapFilter::Bilinear}) {
    SCOPED_TRACE(filter == KelSphereMapFilter::Nearest ? "nearest" : "bilinear");
    Map smooth = Project(kSize, room, 4, filter);
    ASSERT_TRUE(smooth);
    const double step = MeanStepAtBorders(exact, smooth, kSize, &crossings);
    EXPECT_LT(step, 0.8 * exactStep) << "exact " << exactStep << ", antialiased " << step;
    // Blended colours appear where the exact map has only the six wall colours.
    EXPECT_FALSE(Same(exact, smooth, kSize));
    EXPECT_LT(MeanDifference(exact, smooth, kSize), 3.0);
    // One thread and the portable kernel give the same antialiased map.
    Map single = Project(kSize, room, 4, filter, 1, false);
    ASSERT_TRUE(single);
    EXPECT_TRUE(Same(single, smooth, kSize));
  }
}

TEST(Antialiasing, PhotographsStayCloseToTheExactMap) {
  constexpr int kSize = 256;
  const Walls room = PhotographWalls();
  Map exact = Project(kSize, room, 1, KelSphereMapFilter::Nearest);
  ASSERT_TRUE(exact);
  struct Case {
    int samples;
    KelSphereMapFilter filter;
  };
  for (const Case& c : {Case{4, KelSphereMapFilter::Nearest}, Case{4, KelSphereMapFilter::Bilinear},
                        Case{1, KelSphereMapFilter::Bilinear}, Case{8, KelSphereMapFilter::Bilinear}}) {
    SCOPED_TRACE(std::to_string(c.samples) + (c.filter == KelSphereMapFilter::Nearest ? " nearest" : " bilinear"));
    Map map = Project(kSize, room, c.samples, c.filter);
    ASSERT_TRUE(map);
    const double mean = MeanDifference(exact, map, kSize);
    EXPECT_GT(mean, 0.0);
    EXPECT_LT(mean, 6.0);
    // Pictures of their own at every pixel: the vector kernel reads the same pixels, with the
    // same weights, as the portable one on one thread.
    Map portable = Project(kSize, room, c.samples, c.filter, 1, false);
    ASSERT_TRUE(portable);
    EXPECT_TRUE(Same(portable, map, kSize));
  }
}

// ---------------------------------------------------------------- the command
using kel_generator_test::Envmap;
using kel_generator_test::Outcome;

TEST_F(Envmap, SamplesOneWritesTheExactMapAndSamplesFourAFilteredOne) {
  const std::string faces = std::string(KEL_SHARED_DATA_DIR) + "/cubemaps/Bridge2-128-allformats/";
  std::string walls;
  const char* options[6][2] = {{"--up", "posy"},  {"--down", "negy"}, {"--right", "posx"},
                               {"--left", "negx"}, {"--front", "posz"}, {"--back", "negz"}};
  for (const auto& option : options) walls += std::string(" ") + option[0] + " " + KelShellQuote(faces + option[1] + ".bmp");
  walls += " --size 256 --output ";
  ASSERT_EQ(Run(walls + "exact.bmp").exitStatus, 0);
  ASSERT_EQ(Run(walls + "one.bmp --samples 1 --filter nearest").exitStatus, 0);
  const Outcome filtered = Run(walls + "four.bmp --samples 4 --filter bilinear");
  ASSERT_EQ(filtered.exitStatus, 0) << filtered.err;
  const std::string exact = KelReadBytes(dir_ / "exact.bmp");
  ASSERT_FALSE(exact.empty());
  EXPECT_EQ(KelReadBytes(dir_ / "one.bmp"), exact);
  const std::string four = KelReadBytes(dir_ / "four.bmp");
  EXPECT_EQ(four.size(), exact.size());
  EXPECT_NE(four, exact);
}

TEST_F(Envmap, SamplesAndFilterOutsideWhatTheyTakeAreRefusedAndWriteNothing) {
  struct Refusal {
    const char* arguments;
    const char* message;
  };
  const Refusal refusals[] = {
      {"--samples 9", "--samples takes a whole number from 1 to 8"},
      {"--samples 0", "--samples takes a whole number from 1 to 8"},
      {"--samples four", "not \"four\""},
      {"--filter cubic", "--filter is nearest or bilinear, not \"cubic\""},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.arguments);
    const Outcome outcome = Run(std::string(refusal.arguments) + " --output map.bmp");
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find(refusal.message), std::string::npos) << outcome.err;
    EXPECT_TRUE(Files().empty());
  }
}

}  // namespace
