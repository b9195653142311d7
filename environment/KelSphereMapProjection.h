#pragma once
// Sphere-map projection of the room: the six wall pictures as seen in a small mirror ball
// hanging in the middle of the room, looked at along the depth axis with parallel rays.
//
// This core depends on the standard library only. The room hands it the walls' dimensions and
// pixel buffers; it returns the map buffer, which the room gives to a new pixel image.
//
// Arithmetic is exact: every single- and double-precision step is carried out as the room's
// projection defines it, so the map is the same bit for bit whatever path computes it (plain,
// vector unit, any number of threads, with or without a cached plan).
//
// Edge band: where a sampled column or row equals the picture's width or height (a hit on a
// face's edge at the positive end of the plain formula, at the negative end of a mirrored one),
// the index is kept as computed: it addresses the first pixel of the next picture row, or a
// place past the end of the picture, which gives black. It is not held to the last column/row.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One wall as the projection sees it. width/height are the wall's stored dimensions (200 x 200
// for a wall without picture). pixels null: the wall has no picture and its rays give black.
// Pixel (column c, row r) starts at byte (r * width + c) * bytesPerPixel; its first three bytes
// are copied to the map.
struct KelWallPicture {
  int width;
  int height;
  int bytesPerPixel;
  const unsigned char* pixels;
};

// Positions in the walls[] array: wall index n (1 up, 2 down, 3 right, 4 left, 5 front, 6 back)
// is walls[n - 1].
inline constexpr int KelSphereMapWallCount = 6;

// Sizes up to this one (the dialog's 200-pixel preview, the smaller map sizes) are projected
// through a cached plan: the hit wall and hit coordinates of every map pixel, 9 bytes a pixel.
// Larger maps are traced and sampled in one pass and keep nothing, so that a 2048 map needs
// little more memory than the map itself.
inline constexpr int KelSphereMapMaxPlannedSize = 256;

struct KelSphereMapPlan;

// How a wall picture is sampled where a ray lands: the pixel it lands in, or the four nearest
// pixels weighed by distance (edges held to the picture's border).
enum class KelSphereMapFilter { Nearest, Bilinear };

// Antialiased maps take at most this many samples a side of a pixel.
inline constexpr int KelSphereMapMaxSamples = 8;

struct KelSphereMapOptions {
  // Worker threads, the calling thread included; 0 means one per hardware thread.
  int threads = 0;
  // False selects the portable per-pixel kernel even where the vector unit is available
  // (the result is the same).
  bool useVectorUnit = true;
  // Antialiasing on request: samples x samples rays a pixel, on a stratified grid whose rows and
  // columns are sheared so that no two samples share a row or a column (a rotated grid), their
  // colours averaged. 1 with the Nearest filter is the exact map; anything else is a filtered
  // map, traced and sampled by the same kernels and threads, and never planned or cached.
  int samples = 1;
  KelSphereMapFilter filter = KelSphereMapFilter::Nearest;
};

// Plans of recent (size, room box) pairs. A plan depends only on the map size and the three
// box dimensions (up wall width and height, front wall height), never on the pictures, so a
// wall whose picture changes costs only the sampling. Thread-safe.
class KelSphereMapPlanCache {
 public:
  // At most `capacity` plans are kept; the least recently used one goes first.
  explicit KelSphereMapPlanCache(std::size_t capacity = 4);
  ~KelSphereMapPlanCache();
  KelSphereMapPlanCache(const KelSphereMapPlanCache&) = delete;
  KelSphereMapPlanCache& operator=(const KelSphereMapPlanCache&) = delete;

  void Clear();
  std::size_t PlanCount() const;
  // Bytes held by the kept plans.
  std::size_t MemoryBytes() const;

  // The cache used by the two-argument KelProjectSphereMap.
  static KelSphereMapPlanCache& Shared();

  friend unsigned char* KelProjectSphereMap(int size, const KelWallPicture walls[],
                                            KelSphereMapPlanCache* cache,
                                            const KelSphereMapOptions& options) noexcept;

 private:
  // The plan for (size, box), built and kept when missing. Null when no plan is kept for that
  // size or it cannot be built; the caller then computes without a plan.
  std::shared_ptr<const KelSphereMapPlan> Acquire(int size, int upWidth, int upHeight,
                                                  int frontHeight,
                                                  const KelSphereMapOptions& options) noexcept;

  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::vector<std::shared_ptr<const KelSphereMapPlan>> plans_;  // most recent last
};

// The size x size map, 3 bytes per pixel, rows packed, row 0 first, in a buffer allocated with
// new (std::nothrow) unsigned char[] that the caller owns. Null when size < 2, when a box
// dimension (up width, up height, front height) is zero while some pixel lies inside the disc
// (every size of 3 or more), or when the buffer cannot be allocated (its byte count is computed
// without overflow, so a huge size gives null). Uses the shared plan cache and all threads.
unsigned char* KelProjectSphereMap(int size,
                                   const KelWallPicture walls[KelSphereMapWallCount]) noexcept;

// The same with an explicit plan cache (null: nothing is looked up or kept) and options.
unsigned char* KelProjectSphereMap(int size, const KelWallPicture walls[KelSphereMapWallCount],
                                   KelSphereMapPlanCache* cache,
                                   const KelSphereMapOptions& options) noexcept;
