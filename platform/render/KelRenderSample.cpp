// Primitives of the sample scene, tessellated with their exact normals.
#include "KelRenderSample.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// Each primitive starts from such a part, with the material colour flagged as present, its
// components within 0..1, and no vertices yet.
KelMeshPart Coloured(float r, float g, float b) {
  KelMeshPart part;
  part.hasMaterialColor = true;
  part.materialColor[0] = r;
  part.materialColor[1] = g;
  part.materialColor[2] = b;
  return part;
}

// Appends one position and one normal together, so both arrays stay the same length and
// positions.size() / 3 is the index of the next vertex.
void Vertex(KelMeshPart& part, float x, float y, float z, float nx, float ny, float nz) {
  part.positions.insert(part.positions.end(), {x, y, z});
  part.normals.insert(part.normals.end(), {nx, ny, nz});
}

// Two triangles per cell of a (columns + 1) x (rows + 1) vertex grid starting at `base`,
// turning counter-clockwise seen from outside.
void GridTriangles(KelMeshPart& part, std::uint32_t base, int columns, int rows) {
  // A row has one more vertex than it has cells. With 2 columns the stride is 3, so the first cell
  // from base 0 gives triangles 0, 1, 4 and 0, 4, 3.
  const std::uint32_t stride = static_cast<std::uint32_t>(columns) + 1;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const std::uint32_t a = base + static_cast<std::uint32_t>(r) * stride + static_cast<std::uint32_t>(c);
      part.indices.insert(part.indices.end(), {a, a + 1, a + stride + 1, a, a + stride + 1, a + stride});
    }
}

// A unit direction serves as the normal and, scaled by the radius and moved to the centre, as the
// position. The first and last vertex of a ring lie at the same place, so the grid closes without
// wrapping its indices. At each pole a whole ring falls on one point, which leaves one triangle of
// every cell there without area.
KelMeshPart Sphere(float cx, float cy, float cz, float radius, int segments, int rings) {
  KelMeshPart part = Coloured(0.78f, 0.22f, 0.16f);
  for (int r = 0; r <= rings; ++r) {
    const float theta = kPi * (static_cast<float>(r) / static_cast<float>(rings) - 0.5f);  // from the south pole
    for (int s = 0; s <= segments; ++s) {
      const float phi = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
      const float nx = std::cos(theta) * std::sin(phi), ny = std::sin(theta), nz = std::cos(theta) * std::cos(phi);
      Vertex(part, cx + radius * nx, cy + radius * ny, cz + radius * nz, nx, ny, nz);
    }
  }
  GridTriangles(part, 0, segments, rings);
  return part;
}

// A ring standing in the x-y plane, facing the front.
KelMeshPart Torus(float cx, float cy, float cz, float major, float minor, int segments, int sides) {
  KelMeshPart part = Coloured(0.86f, 0.66f, 0.22f);
  for (int s = 0; s <= segments; ++s) {
    const float u = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
    for (int k = 0; k <= sides; ++k) {
      const float v = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(sides);
      // The normal points from the tube's centre line to the surface, so the major radius has no
      // part in it. With major 0.9 and minor 0.35, v = 0 puts the vertex 1.25 from the ring's
      // centre and v = pi puts it 0.55 away.
      const float nx = std::cos(v) * std::cos(u), ny = std::cos(v) * std::sin(u), nz = std::sin(v);
      Vertex(part, cx + (major + minor * std::cos(v)) * std::cos(u), cy + (major + minor * std::cos(v)) * std::sin(u),
             cz + minor * nz, nx, ny, nz);
    }
  }
  // The tube angle runs fastest in the loops above, so sides counts the columns here and segments
  // the rows.
  GridTriangles(part, 0, sides, segments);
  return part;
}

// A box of half-extents h with edges rounded to radius r, turned about the up axis by `turn`
// radians: each face is a grid on the outer box whose points are pulled onto the rounded shape.
KelMeshPart RoundedBox(const float centre[3], const float h[3], float r, float turn, int cells) {
  // Needs 0 < r and r no larger than any half-extent: otherwise the clamp below has crossed limits
  // or the division by length can meet zero.
  KelMeshPart part = Coloured(0.22f, 0.42f, 0.80f);
  const float c = std::cos(turn), s = std::sin(turn);
  for (int axis = 0; axis < 3; ++axis)
    for (int side = -1; side <= 1; side += 2) {
      // Each face has vertices of its own, (cells + 1) squared of them, so with 48 cells the
      // second face starts at 2401. Points on a shared edge are repeated but get matching normals,
      // so no seam shows.
      const std::uint32_t base = static_cast<std::uint32_t>(part.positions.size() / 3);
      const int a = (axis + 1) % 3, b = (axis + 2) % 3;
      for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
          float q[3];
          q[axis] = static_cast<float>(side) * h[axis];
          // Denser near the edges, where the surface bends.
          auto spread = [&](int n) {
            // t runs evenly from -1 to 1 and the sine crowds the ends: with 48 cells, n = 24 gives
            // 0, n = 36 about 0.71 and n = 48 gives 1.
            const float t = 2.0f * static_cast<float>(n) / static_cast<float>(cells) - 1.0f;
            return std::sin(t * kPi / 2.0f);
          };
          // Running i backwards on the negative side mirrors the grid, which keeps its triangles
          // facing outwards there too.
          q[a] = spread(side > 0 ? i : cells - i) * h[a];
          q[b] = spread(j) * h[b];
          float d[3], length = 0.0f;
          for (int k = 0; k < 3; ++k) {
            // d is the offset from the nearest point of a box shrunk by r. Along the face's own
            // axis it is always r long, so length cannot be zero.
            const float inner = h[k] - r;
            d[k] = q[k] - std::clamp(q[k], -inner, inner);
            length += d[k] * d[k];
          }
          length = std::sqrt(length);
          float p[3], n[3];
          for (int k = 0; k < 3; ++k) {
            n[k] = d[k] / length;
            // In the middle of a face d is exactly r along the axis and the point stays put. At a
            // corner with h = 0.8 and r = 0.22, each component becomes 0.58 + 0.22 * 0.577, about
            // 0.71.
            p[k] = q[k] - d[k] + r * n[k];
          }
          // Point and normal take the same turn, and only the point is moved by the centre.
          Vertex(part, centre[0] + c * p[0] + s * p[2], centre[1] + p[1], centre[2] - s * p[0] + c * p[2],
                 c * n[0] + s * n[2], n[1], -s * n[0] + c * n[2]);
        }
      GridTriangles(part, base, cells, cells);
    }
  return part;
}

KelMeshPart Ground(float y, float halfX, float halfZ) {
  KelMeshPart part = Coloured(0.70f, 0.70f, 0.68f);
  Vertex(part, -halfX, y, halfZ, 0, 1, 0);
  Vertex(part, halfX, y, halfZ, 0, 1, 0);
  Vertex(part, halfX, y, -halfZ, 0, 1, 0);
  Vertex(part, -halfX, y, -halfZ, 0, 1, 0);
  part.indices = {0, 1, 2, 0, 2, 3};
  return part;
}

}  // namespace

// Replaces whatever the model held. Heights are chosen so that each body touches the ground at y =
// 0: the sphere's centre is at its radius, the torus's at 0.9 + 0.35 = 1.25, the box's at its
// half-height 0.7.
void KelMakeSampleScene(KelModel& model) {
  model.parts.clear();
  model.parts.push_back(Ground(0.0f, 4.6f, 2.6f));
  model.parts.push_back(Sphere(-2.5f, 1.0f, 0.0f, 1.0f, 128, 64));
  model.parts.push_back(Torus(0.0f, 1.25f, 0.0f, 0.9f, 0.35f, 128, 64));
  const float centre[3] = {2.5f, 0.7f, 0.0f}, half[3] = {0.8f, 0.7f, 0.8f};
  model.parts.push_back(RoundedBox(centre, half, 0.22f, 0.52f, 48));
}
