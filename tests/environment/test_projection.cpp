// The sphere-map projection: known hits, refusals, missing pictures, and the fast path against
// the plain reference, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "environment/KelSphereMapProjection.h"
#include "environment/ProjectionReference.h"

#if defined(__SANITIZE_ADDRESS__)
// The refusal of huge maps relies on a failed allocation giving null, as it does without the
// sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

using Map = std::unique_ptr<unsigned char[]>;
using Rgb = std::array<int, 3>;

struct WallShape {
  int width = 200;
  int height = 200;
  int bytesPerPixel = 3;
  bool picture = true;
};

// Six walls in wall-index order (1 up, 2 down, 3 right, 4 left, 5 front, 6 back). With
// `encoded` pixels, picture pixel (c, r) of wall w is (c mod 256, r mod 256, w), so a map
// pixel tells which wall pixel it took; otherwise the bytes are a hash of wall and offset.
class Room {
 public:
  explicit Room(const std::array<WallShape, 6>& shapes, bool encoded = true) {
    for (int i = 0; i < 6; ++i) {
      const WallShape& shape = shapes[static_cast<std::size_t>(i)];
      std::vector<unsigned char>& bytes = pixels_[static_cast<std::size_t>(i)];
      if (shape.picture) {
        bytes.resize(static_cast<std::size_t>(shape.width) * shape.height * shape.bytesPerPixel);
        for (std::size_t k = 0; k < bytes.size(); ++k) {
          std::size_t pixel = k / shape.bytesPerPixel;
          std::size_t channel = k % shape.bytesPerPixel;
          unsigned hash = static_cast<unsigned>((k + 1) * 2654435761u) ^ (i * 0x9E3779B9u);
          unsigned value = hash >> 24;
          if (encoded && shape.bytesPerPixel >= 3) {
            value = channel == 0   ? pixel % shape.width
                    : channel == 1 ? pixel / shape.width
                    : channel == 2 ? i + 1
                                   : 0xEE;
          }
          bytes[k] = static_cast<unsigned char>(value & 0xFF);
        }
      }
      walls_[static_cast<std::size_t>(i)] = KelWallPicture{
          shape.width, shape.height, shape.bytesPerPixel, shape.picture ? bytes.data() : nullptr};
    }
  }
  static Room Uniform(int width = 200, int height = 200) {
    WallShape shape{width, height, 3, true};
    return Room({shape, shape, shape, shape, shape, shape});
  }

  const KelWallPicture* walls() const { return walls_.data(); }
  KelWallPicture& wall(int index) { return walls_[static_cast<std::size_t>(index - 1)]; }
  std::vector<unsigned char>& pixels(int index) {
    return pixels_[static_cast<std::size_t>(index - 1)];
  }

 private:
  std::array<std::vector<unsigned char>, 6> pixels_;
  std::array<KelWallPicture, 6> walls_{};
};

Rgb PixelAt(const Map& map, int size, int row, int column) {
  const unsigned char* p = map.get() + (static_cast<std::size_t>(row) * size + column) * 3;
  return {p[0], p[1], p[2]};
}

// Byte offset of the first difference between two maps, or -1.
long long FirstDifference(const Map& a, const Map& b, int size) {
  const std::size_t bytes = 3 * static_cast<std::size_t>(size) * size;
  for (std::size_t k = 0; k < bytes; ++k) {
    if (a[k] != b[k]) return static_cast<long long>(k);
  }
  return -1;
}

std::string Where(long long byte, int size) {
  if (byte < 0) return "identical";
  long long pixel = byte / 3;
  return "first difference at row " + std::to_string(pixel / size) + ", column " +
         std::to_string(pixel % size);
}

Map Fast(int size, const Room& room, KelSphereMapPlanCache* cache, int threads = 0,
         bool vector = true) {
  KelSphereMapOptions options;
  options.threads = threads;
  options.useVectorUnit = vector;
  return Map(KelProjectSphereMap(size, room.walls(), cache, options));
}

Map Reference(int size, const Room& room) {
  return Map(KelReferenceProjectSphereMap(size, room.walls()));
}

// ---- Known hits in a room of 200 x 200 pictures (every half-size 2.0) ---------------------

struct KnownHit {
  int size, row, column;
  int wall;  // 0: black
  int pictureColumn, pictureRow;
};

const KnownHit kKnownHits[] = {
    {3, 1, 1, 6, 100, 100},  // centre: straight back
    {3, 0, 1, 5, 100, 99},   // rim: on to the front wall, just below its middle
    {3, 2, 1, 5, 100, 100},
    {3, 1, 0, 5, 99, 100},
    {3, 0, 0, 0, 0, 0},  // corners lie outside the disc
    {3, 0, 2, 0, 0, 0},
    {3, 2, 0, 0, 0, 0},
    {3, 2, 2, 0, 0, 0},
    {5, 3, 2, 1, 100, 42},   // y = 0.5: up wall
    {5, 1, 2, 2, 100, 158},  // y = -0.5: down wall
    {5, 2, 1, 3, 42, 100},   // x = -0.5: right wall
    {5, 2, 3, 4, 158, 100},  // x = 0.5: left wall
    // The diagonals meet the up and down faces exactly on their side edges: the first face
    // tried takes the hit. Column 200 equals the width and, kept as it is, addresses the first
    // pixel of the next picture row.
    {5, 3, 1, 1, 0, 99},
    {5, 3, 3, 1, 200, 99},
    {5, 1, 1, 2, 0, 101},
    {5, 1, 3, 2, 200, 101},
};

TEST(Projection, KnownPixelsHitTheirWallPixels) {
  Room room = Room::Uniform();
  for (const KnownHit& known : kKnownHits) {
    SCOPED_TRACE("size " + std::to_string(known.size) + ", row " + std::to_string(known.row) +
                 ", column " + std::to_string(known.column));
    KelReferenceHit hit;
    ASSERT_TRUE(KelReferenceTracePixel(known.size, room.walls(), known.row, known.column, hit));
    EXPECT_EQ(hit.wall, known.wall);
    Rgb expected{0, 0, 0};
    if (known.wall != 0) {
      EXPECT_EQ(hit.column, known.pictureColumn);
      EXPECT_EQ(hit.row, known.pictureRow);
      const int k = known.pictureRow * 200 + known.pictureColumn;  // picture pixel taken
      expected = {k % 200, k / 200, known.wall};
    }
    for (bool vector : {true, false}) {
      KelSphereMapPlanCache cache;
      for (KelSphereMapPlanCache* c : {&cache, static_cast<KelSphereMapPlanCache*>(nullptr)}) {
        Map map = Fast(known.size, room, c, 0, vector);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(PixelAt(map, known.size, known.row, known.column), expected)
            << (vector ? "vector" : "portable") << (c ? ", planned" : ", direct");
      }
    }
    Map reference = Reference(known.size, room);
    EXPECT_EQ(PixelAt(reference, known.size, known.row, known.column), expected) << "reference";
  }
}

// Every pixel's (wall, column, row) of one map as a digest. The golden values were computed
// once by a separate transcription of the projection (binary32 arithmetic emulated step by
// step), so they pin the reference's own single- and double-precision steps: a reference and
// fast path that drift together still fail here.
std::uint64_t HitDigest(int size, const KelWallPicture walls[KelSphereMapWallCount]) {
  std::uint64_t h = 0xcbf29ce484222325u;  // FNV-1a over little-endian int32 triples
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      KelReferenceHit hit;
      if (!KelReferenceTracePixel(size, walls, r, c, hit)) return 0;
      const std::int32_t values[3] = {hit.insideDisc ? hit.wall : -1,
                                      static_cast<std::int32_t>(hit.insideDisc ? hit.column : 0),
                                      static_cast<std::int32_t>(hit.insideDisc ? hit.row : 0)};
      for (std::int32_t value : values) {
        for (int byte = 0; byte < 4; ++byte) {
          h ^= static_cast<std::uint32_t>(value) >> (8 * byte) & 0xFFu;
          h *= 0x100000001b3u;
        }
      }
    }
  }
  return h;
}

TEST(Projection, ReferenceHitsMatchTheirGoldenDigests) {
  struct Golden {
    const char* name;
    int size;
    std::array<WallShape, 6> walls;
    std::uint64_t digest;
  };
  const Golden goldens[] = {
      // Sizes 6 and 84 have pixels whose hits move when the ray origin's factor or the face
      // parameter t is taken in double precision, or a product and sum are fused.
      {"uniform 200, size 6", 6, {{{}, {}, {}, {}, {}, {}}}, 0x2e9dd6e9d400d425u},
      {"uniform 200, size 84", 84, {{{}, {}, {}, {}, {}, {}}}, 0xd3fb1144df25acf9u},
      {"uniform 200", 200, {{{}, {}, {}, {}, {}, {}}}, 0x4de2e1fb0464fe63u},
      {"unequal walls", 129, {{{640, 480}, {200, 150}, {37, 91}, {320, 240}, {37, 91}, {200, 150}}},
       0xba7f47ce2c86d850u},
      {"shallow box", 64, {{{200, 2}, {200, 150}, {37, 91}, {320, 240}, {37, 91}, {200, 150}}},
       0xf62a29bfa4b26eafu},
      {"room of odd pictures", 257, {{{300, 120}, {64, 48}, {50, 90}, {200, 200}, {160, 240}, {37, 23}}},
       0x0d7193e418353c1au},
  };
  for (const Golden& golden : goldens) {
    std::array<KelWallPicture, 6> walls{};
    for (int i = 0; i < 6; ++i) {
      const WallShape& shape = golden.walls[static_cast<std::size_t>(i)];
      walls[static_cast<std::size_t>(i)] = KelWallPicture{shape.width, shape.height, 3, nullptr};
    }
    EXPECT_EQ(HitDigest(golden.size, walls.data()), golden.digest) << golden.name;
  }
}

TEST(Projection, SharedCacheEntryPointGivesTheSameMap) {
  Room room = Room::Uniform();
  Map reference = Reference(5, room);
  Map map(KelProjectSphereMap(5, room.walls()));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(FirstDifference(map, reference, 5), -1);
}

// ---- Refusals -------------------------------------------------------------------------------

TEST(Projection, SizesBelowTwoGiveNull) {
  Room room = Room::Uniform();
  KelSphereMapPlanCache cache;
  for (int size : {1, 0, -5, INT_MIN}) {
    EXPECT_EQ(Fast(size, room, &cache), nullptr) << size;
    EXPECT_EQ(Fast(size, room, nullptr), nullptr) << size;
    EXPECT_EQ(Reference(size, room), nullptr) << size;
  }
  EXPECT_EQ(cache.PlanCount(), 0u);
}

TEST(Projection, ZeroBoxDimensionGivesNullOnceAPixelIsInsideTheDisc) {
  // Zero up width, zero up height, zero front height.
  const std::array<std::pair<int, bool>, 3> zeroed = {{{1, true}, {1, false}, {5, false}}};
  for (auto [wall, width] : zeroed) {
    Room room = Room::Uniform();
    (width ? room.wall(wall).width : room.wall(wall).height) = 0;
    SCOPED_TRACE("wall " + std::to_string(wall) + (width ? " width" : " height") + " 0");
    KelSphereMapPlanCache cache;
    for (int size : {3, 4, 5, 200, 600}) {
      EXPECT_EQ(Fast(size, room, &cache), nullptr) << size;
      EXPECT_EQ(Fast(size, room, nullptr, 1, false), nullptr) << size;
      EXPECT_EQ(Reference(size, room), nullptr) << size;
    }
    EXPECT_EQ(cache.PlanCount(), 0u);

    // Size 2 has no pixel inside the disc, so no dimension is read: a black 2 x 2 map.
    for (KelSphereMapPlanCache* c : {&cache, static_cast<KelSphereMapPlanCache*>(nullptr)}) {
      Map map = Fast(2, room, c);
      ASSERT_NE(map, nullptr);
      for (int k = 0; k < 12; ++k) EXPECT_EQ(map[k], 0) << k;
    }
  }
}

TEST(Projection, ZeroDimensionOfAWallOutsideTheBoxOnlyBlackensThatWall) {
  Room room = Room::Uniform();
  Map full = Reference(37, room);
  room.wall(6).width = 0;  // back wall: not a box dimension
  Map map = Fast(37, room, nullptr);
  ASSERT_NE(map, nullptr);
  int backPixels = 0;
  for (int r = 0; r < 37; ++r) {
    for (int c = 0; c < 37; ++c) {
      KelReferenceHit hit;
      ASSERT_TRUE(KelReferenceTracePixel(37, room.walls(), r, c, hit));
      Rgb expected = hit.wall == 6 ? Rgb{0, 0, 0} : PixelAt(full, 37, r, c);
      backPixels += hit.wall == 6;
      EXPECT_EQ(PixelAt(map, 37, r, c), expected) << r << ", " << c;
    }
  }
  EXPECT_GT(backPixels, 0);
}

TEST(Projection, HugeSizesGiveNullInsteadOfOverflowing) {
  // 3 * size * size overflows 32 bits for all of these; the buffers cannot be allocated.
  Room room = Room::Uniform();
  KelSphereMapPlanCache cache;
  for (int size : {INT_MAX, 1 << 20}) {
    EXPECT_EQ(Fast(size, room, &cache), nullptr) << size;
    EXPECT_EQ(Fast(size, room, nullptr), nullptr) << size;
  }
  EXPECT_EQ(cache.PlanCount(), 0u);
}

// ---- Missing pictures and changed walls -------------------------------------------------------

TEST(Projection, WallWithoutPictureIsBlackWhereItIsHitOnly) {
  for (int missing = 1; missing <= 6; ++missing) {
    SCOPED_TRACE("wall " + std::to_string(missing) + " without picture");
    Room room = Room::Uniform();
    const int size = 41;
    Map full = Reference(size, room);
    room.wall(missing).pixels = nullptr;
    Map reference = Reference(size, room);
    Map fast = Fast(size, room, nullptr);
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(FirstDifference(fast, reference, size), -1);
    int hits = 0;
    for (int r = 0; r < size; ++r) {
      for (int c = 0; c < size; ++c) {
        KelReferenceHit hit;
        ASSERT_TRUE(KelReferenceTracePixel(size, room.walls(), r, c, hit));
        const bool onMissing = hit.wall == missing;
        hits += onMissing;
        const Rgb expected = onMissing ? Rgb{0, 0, 0} : PixelAt(full, size, r, c);
        EXPECT_EQ(PixelAt(fast, size, r, c), expected) << r << ", " << c;
      }
    }
    EXPECT_GT(hits, 0);
  }
}

TEST(Projection, UpWallHeightChangesTheBoxAndEverySampling) {
  const int size = 41;
  Room room = Room::Uniform();
  Map before = Fast(size, room, nullptr);
  // Half-depth 3 instead of 2; the other five pictures are unchanged.
  Room deeper({WallShape{200, 300}, {}, {}, {}, {}, {}});
  Map after = Fast(size, deeper, nullptr);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(FirstDifference(after, Reference(size, deeper), size), -1);
  std::array<int, 7> changedOnWall{};
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      KelReferenceHit hit;
      ASSERT_TRUE(KelReferenceTracePixel(size, deeper.walls(), r, c, hit));
      changedOnWall[static_cast<std::size_t>(hit.wall)] +=
          PixelAt(after, size, r, c) != PixelAt(before, size, r, c);
    }
  }
  for (int wall = 1; wall <= 6; ++wall) {
    EXPECT_GT(changedOnWall[static_cast<std::size_t>(wall)], 0) << "wall " << wall;
  }
}

TEST(Projection, BackPictureSizeChangesOnlyTheBackWallPixels) {
  const int size = 64;
  Room room = Room::Uniform();
  Map before = Fast(size, room, nullptr);
  Room resized({WallShape{}, {}, {}, {}, {}, WallShape{150, 120}});
  KelSphereMapPlanCache cache;
  Map after = Fast(size, resized, &cache);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(FirstDifference(after, Reference(size, resized), size), -1);
  int changed = 0;
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      KelReferenceHit hit;
      ASSERT_TRUE(KelReferenceTracePixel(size, resized.walls(), r, c, hit));
      bool differs = PixelAt(after, size, r, c) != PixelAt(before, size, r, c);
      changed += differs;
      if (hit.wall != 6) {
        EXPECT_FALSE(differs) << r << ", " << c;
      }
    }
  }
  EXPECT_GT(changed, 0);
}

// ---- Fast path against the reference ----------------------------------------------------------

struct IdentityRoom {
  const char* name;
  std::array<WallShape, 6> walls;
};

const IdentityRoom kIdentityRooms[] = {
    {"uniform 200", {{{}, {}, {}, {}, {}, {}}}},
    {"unequal walls", {{{640, 480}, {200, 150}, {37, 91}, {320, 240}, {37, 91}, {200, 150}}}},
    {"flat wide box", {{{640, 91}, {37, 91}, {200, 150}, {91, 37}, {200, 37}, {640, 480}}}},
    {"tall narrow box", {{{37, 480}, {200, 200}, {640, 480}, {37, 91}, {320, 640}, {91, 37}}}},
    {"other pixel sizes",
     {{{200, 150, 4}, {37, 91, 1}, {200, 200, 4}, {91, 37, 1}, {640, 480, 3}, {150, 200, 4}}}},
    // One-pixel-thin pictures of 2^20 pixels: sampling resolves u to a millionth, so any
    // deviation of the traced coordinates shows in the colours.
    {"fine sampling", {{{}, {1, 1 << 20}, {1 << 20, 1}, {1 << 20, 1}, {}, {1 << 20, 1}}}},
    {"fine sampling, other axis",
     {{{}, {1 << 20, 1}, {1, 1 << 20}, {1, 1 << 20}, {}, {1, 1 << 20}}}},
    // Pixels wider than the vector sampler takes: the scalar sampler serves the whole map.
    {"wide pixels", {{{}, {9, 7, 65}, {37, 91}, {200, 150}, {}, {64, 64, 4}}}},
    {"shallow box", {{{200, 2}, {200, 150}, {37, 91}, {320, 240}, {37, 91}, {200, 150}}}},
    {"missing pictures",
     {{{200, 150}, {200, 150, 3, false}, {37, 91}, {37, 91, 3, false}, {91, 37}, {64, 64}}}},
};

class ProjectionIdentity : public ::testing::TestWithParam<int> {};

TEST_P(ProjectionIdentity, FastPathMatchesReferenceBitForBit) {
  const int size = GetParam();
  for (const IdentityRoom& shape : kIdentityRooms) {
    SCOPED_TRACE(shape.name);
    Room room(shape.walls, false);
    Map reference = Reference(size, room);
    ASSERT_NE(reference, nullptr);
    KelSphereMapPlanCache cache;
    struct Variant {
      KelSphereMapPlanCache* cache;
      int threads;
      bool vector;
    };
    const Variant variants[] = {
        {nullptr, 1, true}, {nullptr, 7, true}, {nullptr, 3, false},
        {&cache, 1, true},  {&cache, 5, true},  {&cache, 0, false},  // the last reuses the plan
    };
    for (const Variant& v : variants) {
      Map map = Fast(size, room, v.cache, v.threads, v.vector);
      ASSERT_NE(map, nullptr);
      EXPECT_EQ(FirstDifference(map, reference, size), -1)
          << Where(FirstDifference(map, reference, size), size) << " (threads " << v.threads
          << (v.vector ? ", vector" : ", portable") << (v.cache ? ", planned)" : ", direct)");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProjectionIdentity,
                         ::testing::Values(2, 3, 4, 5, 8, 9, 37, 128, 200, 256, 300, 513));

// The documented edge rule: a sampled column or row equal to the picture's width or height
// keeps its plain index. A column equal to the width addresses the first pixel of the next
// picture row; past the last row the pixel is black.
TEST(Projection, EdgeBandKeepsThePlainIndex) {
  Room room({WallShape{640, 480}, {200, 150}, {37, 91}, {320, 240}, {37, 91}, {200, 150}});
  const int size = 700;
  Map map = Fast(size, room, nullptr);
  ASSERT_NE(map, nullptr);
  int nextRow = 0, pastEnd = 0;
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      KelReferenceHit hit;
      ASSERT_TRUE(KelReferenceTracePixel(size, room.walls(), r, c, hit));
      if (hit.wall == 0) continue;
      const KelWallPicture& wall = room.walls()[hit.wall - 1];
      if (hit.column < wall.width && hit.row < wall.height) continue;
      const long long k = hit.row * wall.width + hit.column;
      Rgb expected{0, 0, 0};
      if (k < static_cast<long long>(wall.width) * wall.height) {
        ++nextRow;
        expected = {static_cast<int>(k % wall.width % 256), static_cast<int>(k / wall.width % 256),
                    hit.wall};
      } else {
        ++pastEnd;
      }
      EXPECT_EQ(PixelAt(map, size, r, c), expected) << r << ", " << c << " on wall " << hit.wall;
    }
  }
  EXPECT_GT(nextRow, 0);
  EXPECT_GT(pastEnd, 0);
}

// ---- Plan cache --------------------------------------------------------------------------------

TEST(ProjectionPlanCache, PictureChangeReusesThePlanBoxChangeAddsOne) {
  KelSphereMapPlanCache cache(2);
  Room room = Room::Uniform();
  Map first = Fast(200, room, &cache);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.PlanCount(), 1u);
  // One wall's picture changes (same size): same plan, new colours.
  for (unsigned char& byte : room.pixels(5)) byte = static_cast<unsigned char>(255 - byte);
  Map second = Fast(200, room, &cache);
  EXPECT_EQ(cache.PlanCount(), 1u);
  EXPECT_EQ(FirstDifference(second, Reference(200, room), 200), -1);
  EXPECT_NE(FirstDifference(second, first, 200), -1);
  const std::size_t onePlan = cache.MemoryBytes();
  EXPECT_GE(onePlan, 200u * 200u * 9u);
  EXPECT_LT(onePlan, 200u * 200u * 10u);

  // Other box (front height): a second plan; a third box evicts the oldest.
  Room taller({WallShape{}, {}, {}, {}, {200, 300}, {}});
  Map third = Fast(200, taller, &cache);
  EXPECT_EQ(FirstDifference(third, Reference(200, taller), 200), -1);
  EXPECT_EQ(cache.PlanCount(), 2u);
  Room wider({WallShape{300, 200}, {}, {}, {}, {}, {}});
  Map fourth = Fast(200, wider, &cache);
  EXPECT_EQ(FirstDifference(fourth, Reference(200, wider), 200), -1);
  EXPECT_EQ(cache.PlanCount(), 2u);

  // Maps larger than the planned sizes keep nothing.
  Map large = Fast(KelSphereMapMaxPlannedSize + 1, room, &cache);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(cache.PlanCount(), 2u);

  cache.Clear();
  EXPECT_EQ(cache.PlanCount(), 0u);
  EXPECT_EQ(cache.MemoryBytes(), 0u);
}

}  // namespace
