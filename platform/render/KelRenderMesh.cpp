// Meshes for ray casting: the checks on what a model reader handed over, the joining of
// vertices, and the creased normals.
#include "KelRenderMesh.h"

#include <cmath>
#include <cstring>
#include <limits>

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
  for (std::uint32_t index : part.indices)
    if (index >= vertices)
      return error = "a triangle names vertex " + std::to_string(index) + " of " + std::to_string(vertices), false;
  for (float value : part.positions)
    if (!std::isfinite(value)) return error = "a vertex coordinate is not a finite number", false;
  for (float value : part.colors)
    if (!std::isfinite(value)) return error = "a vertex colour is not a finite number", false;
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

// Joins vertices that lie at the same place: the joined index of every vertex, and how many
// places there are. Open addressing over the coordinates' bits (-0 counts as +0).
std::vector<std::uint32_t> JoinVertices(const std::vector<float>& positions, std::uint32_t& places) {
  const std::size_t vertices = positions.size() / 3;
  std::size_t slots = 16;
  while (slots < 2 * vertices) slots *= 2;
  std::vector<std::uint32_t> table(slots, std::numeric_limits<std::uint32_t>::max());
  std::vector<std::uint32_t> joined(vertices);
  std::vector<std::uint32_t> firstOfPlace;
  auto bits = [&](std::size_t v, int axis) {
    float value = positions[3 * v + static_cast<std::size_t>(axis)];
    if (value == 0.0f) value = 0.0f;
    std::uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
  };
  for (std::size_t v = 0; v < vertices; ++v) {
    const std::uint32_t x = bits(v, 0), y = bits(v, 1), z = bits(v, 2);
    std::uint64_t h = (static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull) ^
                      (static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full) ^
                      (static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull);
    h ^= h >> 29;
    for (std::size_t slot = h & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      const std::uint32_t place = table[slot];
      if (place == std::numeric_limits<std::uint32_t>::max()) {
        table[slot] = static_cast<std::uint32_t>(firstOfPlace.size());
        joined[v] = table[slot];
        firstOfPlace.push_back(static_cast<std::uint32_t>(v));
        break;
      }
      const std::size_t other = firstOfPlace[place];
      if (bits(other, 0) == x && bits(other, 1) == y && bits(other, 2) == z) {
        joined[v] = place;
        break;
      }
    }
  }
  places = static_cast<std::uint32_t>(firstOfPlace.size());
  return joined;
}

// Makes the normals: one output vertex per place and distinct (normal, colour).
void MakeCreasedNormals(const KelMeshPart& part, KelRenderMesh& mesh) {
  const std::size_t triangles = part.indices.size() / 3;
  std::uint32_t places = 0;
  const std::vector<std::uint32_t> joined = JoinVertices(part.positions, places);

  // Face normals: the cross product (its length is twice the area) and its direction.
  std::vector<Vec3> area(triangles), unit(triangles);
  for (std::size_t t = 0; t < triangles; ++t) {
    const Vec3 a = At(part.positions, part.indices[3 * t]);
    const Vec3 b = At(part.positions, part.indices[3 * t + 1]);
    const Vec3 c = At(part.positions, part.indices[3 * t + 2]);
    area[t] = Cross(Sub(b, a), Sub(c, a));
    if (!std::isfinite(Dot(area[t], area[t]))) area[t] = {0.0f, 0.0f, 0.0f};
    unit[t] = Unit(area[t]);
  }

  // The corners at each place (corner 3t+k is corner k of triangle t).
  std::vector<std::uint32_t> first(static_cast<std::size_t>(places) + 1, 0);
  for (std::size_t c = 0; c < 3 * triangles; ++c) ++first[joined[part.indices[c]] + 1];
  for (std::size_t p = 0; p < places; ++p) first[p + 1] += first[p];
  std::vector<std::uint32_t> corners(3 * triangles);
  {
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (std::size_t c = 0; c < 3 * triangles; ++c) corners[fill[joined[part.indices[c]]]++] = static_cast<std::uint32_t>(c);
  }

  const float cosCrease = std::cos(KelCreaseAngleDegrees * 3.14159265358979f / 180.0f);
  const bool withColors = !part.colors.empty();
  mesh.positions.clear();
  mesh.normals.clear();
  mesh.colors.clear();
  mesh.indices.assign(3 * triangles, 0);
  struct Made {
    Vec3 normal, color;
    std::uint32_t index;
  };
  std::vector<Made> made;
  std::vector<Vec3> groups;  // directions of the groups of faces at a crowded place
  for (std::uint32_t p = 0; p < places; ++p) {
    const std::uint32_t* at = corners.data() + first[p];
    const std::size_t count = first[p + 1] - first[p];
    made.clear();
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
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t corner = at[i];
      const Vec3& own = unit[corner / 3];
      Vec3 sum{0.0f, 0.0f, 0.0f};
      Vec3 reference = own;
      if (crowded)
        for (const Vec3& g : groups)
          if (Dot(g, own) >= cosCrease) {
            reference = g;
            break;
          }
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
      const std::uint32_t source = part.indices[corner];
      const Vec3 color = withColors ? At(part.colors, source) : Vec3{0.0f, 0.0f, 0.0f};
      std::uint32_t index = 0;
      bool reused = false;
      for (const Made& m : made)
        if (Same(m.normal, normal) && Same(m.color, color)) {
          index = m.index;
          reused = true;
          break;
        }
      if (!reused) {
        index = static_cast<std::uint32_t>(mesh.normals.size() / 3);
        const Vec3 position = At(part.positions, source);
        mesh.positions.insert(mesh.positions.end(), {position.x, position.y, position.z});
        mesh.normals.insert(mesh.normals.end(), {normal.x, normal.y, normal.z});
        if (withColors) mesh.colors.insert(mesh.colors.end(), {color.x, color.y, color.z});
        made.push_back({normal, color, index});
      }
      mesh.indices[corner] = index;
    }
  }
  mesh.positions.push_back(0.0f);
  mesh.positions.shrink_to_fit();
  mesh.normals.shrink_to_fit();
  mesh.colors.shrink_to_fit();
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
