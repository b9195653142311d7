#pragma once
// A mesh as the renderer keeps it: shared vertices with one unit normal each, optional vertex
// colours, and the mesh's colour.
#include <cstdint>
#include <string>
#include <vector>

#include "KelModel.h"

struct KelRenderMesh {
  std::vector<float> positions;  // x, y, z per vertex, then one padding float (Embree reads 16 bytes)
  std::vector<float> normals;    // x, y, z per vertex, unit length
  std::vector<float> colors;     // red, green, blue per vertex, or empty
  std::vector<std::uint32_t> indices;
  float color[3] = {0.6f, 0.6f, 0.62f};

  std::size_t VertexCount() const { return normals.size() / 3; }
  std::size_t TriangleCount() const { return indices.size() / 3; }
  std::size_t Bytes() const {
    return positions.capacity() * sizeof(float) + normals.capacity() * sizeof(float) +
           colors.capacity() * sizeof(float) + indices.capacity() * sizeof(std::uint32_t);
  }
};

// Edges whose faces meet at more than this many degrees stay sharp when normals are made.
inline constexpr float KelCreaseAngleDegrees = 30.0f;

// The neutral grey of a part whose file gives it no colour.
inline constexpr float KelNeutralGrey[3] = {0.6f, 0.6f, 0.62f};

// Checks one part and builds its mesh. The file's normals are kept when it has usable ones;
// otherwise vertices at the same place are joined and each corner gets the area-weighted
// average of the faces around it that lie within the crease angle of its own face.
// False with a one-line reason when the part is malformed.
bool KelBuildRenderMesh(const KelMeshPart& part, KelRenderMesh& mesh, std::string& error);
