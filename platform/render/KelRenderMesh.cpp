// Meshes for ray casting: the checks on what a model reader handed over, the joining of
// vertices, and the creased normals.
#include "KelRenderMesh.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "KelRenderWorkers.h"

namespace {

struct Vec3 {
  float x, y, z;
};
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Scaled(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Unit(const Vec3& a) {
  const float length = std::sqrt(Dot(a, a));
  return length > 0.0f && std::isfinite(length) ? Scaled(a, 1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
}
bool IsZero(const Vec3& a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }
bool Same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

Vec3 At(const std::vector<float>& values, std::size_t index) {
  return {values[3 * index], values[3 * index + 1], values[3 * index + 2]};
}

// The first i below count for which good(i) is false, or count; looked for on every thread.
template <class Good>
std::size_t FirstBad(std::size_t count, const Good& good) {
  std::atomic<std::size_t> first{count};
  KelParallelFor(count, 1 << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && i < first.load(std::memory_order_relaxed); ++i)
      if (!good(i)) {
        std::size_t seen = first.load();
        while (i < seen && !first.compare_exchange_weak(seen, i)) {
        }
        return;
      }
  });
  return first.load();
}

bool Check(const KelMeshPart& part, std::string& error) {
  const std::size_t floats = part.positions.size();
  if (floats % 3 != 0) return error = "the vertex coordinates do not come in threes", false;
  const std::size_t vertices = floats / 3;
  if (vertices >= std::numeric_limits<std::uint32_t>::max())
    return error = "too many vertices (" + std::to_string(vertices) + ")", false;
  if (!part.normals.empty() && part.normals.size() != floats)
    return error = "the normals do not match the vertices", false;
  if (!part.colors.empty() && part.colors.size() != floats)
    return error = "the vertex colours do not match the vertices", false;
  if (part.indices.size() % 3 != 0) return error = "the triangle indices do not come in threes", false;
  const std::size_t index = FirstBad(part.indices.size(), [&](std::size_t i) { return part.indices[i] < vertices; });
  if (index < part.indices.size())
    return error = "a triangle names vertex " + std::to_string(part.indices[index]) + " of " + std::to_string(vertices), false;
  if (FirstBad(floats, [&](std::size_t i) { return std::isfinite(part.positions[i]); }) < floats)
    return error = "a vertex coordinate is not a finite number", false;
  if (FirstBad(part.colors.size(), [&](std::size_t i) { return std::isfinite(part.colors[i]); }) < part.colors.size())
    return error = "a vertex colour is not a finite number", false;
  if (part.hasMaterialColor)
    for (float value : part.materialColor)
      if (!std::isfinite(value)) return error = "the material colour is not a finite number", false;
  return true;
}

float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

// The file's normals, normalised; false when one of them has no direction.
bool TakeNormals(const KelMeshPart& part, KelRenderMesh& mesh) {
  const std::size_t vertices = part.positions.size() / 3;
  mesh.normals.resize(3 * vertices);
  for (std::size_t v = 0; v < vertices; ++v) {
    const Vec3 n = Unit(At(part.normals, v));
    if (IsZero(n)) return false;
    std::memcpy(&mesh.normals[3 * v], &n, sizeof n);
  }
  mesh.positions.reserve(part.positions.size() + 1);
  mesh.positions.assign(part.positions.begin(), part.positions.end());
  mesh.positions.push_back(0.0f);
  mesh.indices = part.indices;
  mesh.colors = part.colors;
  return true;
}

// The bits of a coordinate, -0 counted as +0.
std::uint32_t Bits(float value) {
  if (value == 0.0f) value = 0.0f;
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::uint32_t PlaceHash(const float* p) {
  std::uint64_t h = (static_cast<std::uint64_t>(Bits(p[0])) * 0x9E3779B97F4A7C15ull) ^
                    (static_cast<std::uint64_t>(Bits(p[1])) * 0xC2B2AE3D27D4EB4Full) ^
                    (static_cast<std::uint64_t>(Bits(p[2])) * 0x165667B19E3779F9ull);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::uint32_t>(h >> 32);
}

bool SamePlace(const float* a, const float* b) {
  return Bits(a[0]) == Bits(b[0]) && Bits(a[1]) == Bits(b[1]) && Bits(a[2]) == Bits(b[2]);
}

// Joins vertices that lie at the same place: the joined index of every vertex, and how many
// places there are. Vertices are sorted into buckets by their hash's top bits and each bucket
// joined with a small table of its own, on several threads; places are numbered bucket by
// bucket and in vertex order within a bucket, whatever the number of threads.
std::vector<std::uint32_t> JoinVertices(const std::vector<float>& positions, std::uint32_t& places) {
  constexpr int kBucketBits = 8;
  constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
  const std::size_t vertices = positions.size() / 3;
  std::vector<std::uint32_t> hash(vertices);
  KelParallelFor(vertices, 1 << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v) hash[v] = PlaceHash(&positions[3 * v]);
  });
  std::vector<std::uint32_t> start(kBuckets + 1, 0), order(vertices);
  for (std::size_t v = 0; v < vertices; ++v) ++start[(hash[v] >> (32 - kBucketBits)) + 1];
  for (std::size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t v = 0; v < vertices; ++v) order[fill[hash[v] >> (32 - kBucketBits)]++] = static_cast<std::uint32_t>(v);
  }
  std::vector<std::uint32_t> joined(vertices), bucketPlaces(kBuckets + 1, 0);
  KelParallelFor(kBuckets, 1, [&](std::size_t begin, std::size_t end) {
    std::vector<std::uint32_t> table, first;
    for (std::size_t b = begin; b < end; ++b) {
      const std::size_t count = start[b + 1] - start[b];
      std::size_t slots = 16;
      while (slots < 2 * count) slots *= 2;
      table.assign(slots, std::numeric_limits<std::uint32_t>::max());
      first.clear();
      for (std::size_t i = start[b]; i < start[b + 1]; ++i) {
        const std::uint32_t v = order[i];
        for (std::size_t slot = hash[v] & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
          const std::uint32_t place = table[slot];
          if (place == std::numeric_limits<std::uint32_t>::max()) {
            table[slot] = joined[v] = static_cast<std::uint32_t>(first.size());
            first.push_back(v);
            break;
          }
          if (hash[first[place]] == hash[v] && SamePlace(&positions[3 * std::size_t{first[place]}], &positions[3 * std::size_t{v}])) {
            joined[v] = place;
            break;
          }
        }
      }
      bucketPlaces[b + 1] = static_cast<std::uint32_t>(first.size());
    }
  });
  for (std::size_t b = 0; b < kBuckets; ++b) bucketPlaces[b + 1] += bucketPlaces[b];
  KelParallelFor(kBuckets, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t b = begin; b < end; ++b)
      for (std::size_t i = start[b]; i < start[b + 1]; ++i) joined[order[i]] += bucketPlaces[b];
  });
  places = bucketPlaces[kBuckets];
  return joined;
}

// What the corners at one place become: each distinct (normal, colour) one output vertex.
struct PlaceNormals {
  const KelMeshPart& part;
  const std::vector<Vec3>& area;
  const std::vector<Vec3>& unit;
  float cosCrease;

  struct Made {
    Vec3 normal, color;
  };
  // Fills `made` with the place's output vertices and `local[i]` with the one of its i-th corner.
  void Make(const std::uint32_t* at, std::size_t count, std::vector<Made>& made, std::vector<std::uint32_t>& local,
            std::vector<Vec3>& groups) const {
    made.clear();
    local.resize(count);
    // At a crowded place (a fan of many faces) faces are grouped by the first face of each
    // direction instead of being compared pairwise.
    const bool crowded = count > 64;
    if (crowded) {
      groups.clear();
      for (std::size_t i = 0; i < count; ++i) {
        const Vec3& n = unit[at[i] / 3];
        bool found = false;
        for (const Vec3& g : groups) found = found || Dot(g, n) >= cosCrease;
        if (!found && !IsZero(n) && groups.size() < 64) groups.push_back(n);
      }
    }
    const bool withColors = !part.colors.empty();
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t corner = at[i];
      const Vec3& own = unit[corner / 3];
      Vec3 reference = own;
      if (crowded)
        for (const Vec3& g : groups)
          if (Dot(g, own) >= cosCrease) {
            reference = g;
            break;
          }
      Vec3 sum{0.0f, 0.0f, 0.0f};
      for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t other = at[j] / 3;
        if (other == corner / 3 || Dot(unit[other], reference) >= cosCrease) {
          sum.x += area[other].x;
          sum.y += area[other].y;
          sum.z += area[other].z;
        }
      }
      Vec3 normal = Unit(sum);
      if (IsZero(normal)) normal = IsZero(own) ? Vec3{0.0f, 1.0f, 0.0f} : own;
      const Vec3 color = withColors ? At(part.colors, part.indices[corner]) : Vec3{0.0f, 0.0f, 0.0f};
      std::size_t index = 0;
      while (index < made.size() && !(Same(made[index].normal, normal) && Same(made[index].color, color))) ++index;
      if (index == made.size()) made.push_back({normal, color});
      local[i] = static_cast<std::uint32_t>(index);
    }
  }
};

// Makes the normals: one output vertex per place and distinct (normal, colour). Places are
// worked on in parallel twice: once to count their output vertices, once to write them where
// the counts put them, so the mesh is the same for any number of threads.
void MakeCreasedNormals(const KelMeshPart& part, KelRenderMesh& mesh) {
  const std::size_t triangles = part.indices.size() / 3;
  std::uint32_t places = 0;
  const std::vector<std::uint32_t> joined = JoinVertices(part.positions, places);

  // Face normals: the cross product (its length is twice the area) and its direction.
  std::vector<Vec3> area(triangles), unit(triangles);
  KelParallelFor(triangles, 1 << 15, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      const Vec3 a = At(part.positions, part.indices[3 * t]);
      const Vec3 b = At(part.positions, part.indices[3 * t + 1]);
      const Vec3 c = At(part.positions, part.indices[3 * t + 2]);
      area[t] = Cross(Sub(b, a), Sub(c, a));
      if (!std::isfinite(Dot(area[t], area[t]))) area[t] = {0.0f, 0.0f, 0.0f};
      unit[t] = Unit(area[t]);
    }
  });

  // The corners at each place (corner 3t+k is corner k of triangle t), in corner order.
  std::vector<std::uint32_t> first(static_cast<std::size_t>(places) + 1, 0);
  for (std::size_t c = 0; c < 3 * triangles; ++c) ++first[joined[part.indices[c]] + 1];
  for (std::size_t p = 0; p < places; ++p) first[p + 1] += first[p];
  std::vector<std::uint32_t> corners(3 * triangles);
  {
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (std::size_t c = 0; c < 3 * triangles; ++c) corners[fill[joined[part.indices[c]]]++] = static_cast<std::uint32_t>(c);
  }

  const PlaceNormals normals{part, area, unit, std::cos(KelCreaseAngleDegrees * 3.14159265358979f / 180.0f)};
  constexpr std::size_t kPiece = 1 << 13;
  std::vector<std::uint32_t> base(static_cast<std::size_t>(places) + 1, 0);
  KelParallelFor(places, kPiece, [&](std::size_t begin, std::size_t end) {
    std::vector<PlaceNormals::Made> made;
    std::vector<std::uint32_t> local;
    std::vector<Vec3> groups;
    for (std::size_t p = begin; p < end; ++p) {
      normals.Make(corners.data() + first[p], first[p + 1] - first[p], made, local, groups);
      base[p + 1] = static_cast<std::uint32_t>(made.size());
    }
  });
  for (std::size_t p = 0; p < places; ++p) base[p + 1] += base[p];
  const std::size_t vertices = base[places];
  const bool withColors = !part.colors.empty();
  mesh.positions.assign(3 * vertices + 1, 0.0f);
  mesh.normals.assign(3 * vertices, 0.0f);
  mesh.colors.assign(withColors ? 3 * vertices : 0, 0.0f);
  mesh.indices.assign(3 * triangles, 0);
  KelParallelFor(places, kPiece, [&](std::size_t begin, std::size_t end) {
    std::vector<PlaceNormals::Made> made;
    std::vector<std::uint32_t> local;
    std::vector<Vec3> groups;
    for (std::size_t p = begin; p < end; ++p) {
      const std::uint32_t* at = corners.data() + first[p];
      const std::size_t count = first[p + 1] - first[p];
      if (count == 0) continue;  // a vertex no triangle uses
      normals.Make(at, count, made, local, groups);
      const Vec3 position = At(part.positions, part.indices[at[0]]);
      for (std::size_t m = 0; m < made.size(); ++m) {
        const std::size_t v = base[p] + m;
        std::memcpy(&mesh.positions[3 * v], &position, sizeof position);
        std::memcpy(&mesh.normals[3 * v], &made[m].normal, sizeof(Vec3));
        if (withColors) std::memcpy(&mesh.colors[3 * v], &made[m].color, sizeof(Vec3));
      }
      for (std::size_t i = 0; i < count; ++i) mesh.indices[at[i]] = base[p] + local[i];
    }
  });
}

}  // namespace

bool KelBuildRenderMesh(const KelMeshPart& part, KelRenderMesh& mesh, std::string& error) {
  mesh = KelRenderMesh();
  if (!Check(part, error)) return false;
  for (int i = 0; i < 3; ++i) mesh.color[i] = part.hasMaterialColor ? Clamp01(part.materialColor[i]) : KelNeutralGrey[i];
  if (part.indices.empty()) return true;
  if (part.normals.empty() || !TakeNormals(part, mesh)) MakeCreasedNormals(part, mesh);
  for (float& value : mesh.colors) value = Clamp01(value);
  return true;
}
