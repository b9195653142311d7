#pragma once
// 3D models read from part files, as the renderer sees them: triangles in the scene's frame
// (every node's transform of the file applied), with the file's normals, vertex colours and
// material colour where it has them. Files are parsed by a separate, contained process, so a
// malformed file can never take the host down; what comes back is checked before it is used.
#include <cstdint>
#include <string>
#include <vector>

// One mesh of a part.
struct KelMeshPart {
  std::vector<float> positions;   // x, y, z per vertex
  std::vector<float> normals;     // x, y, z per vertex, or empty: the renderer makes its own
  std::vector<float> colors;      // red, green, blue in 0..1 per vertex, or empty
  std::vector<std::uint32_t> indices;  // three per triangle, each below the vertex count
  bool hasMaterialColor = false;  // the file gave this mesh a material colour
  float materialColor[3] = {0.0f, 0.0f, 0.0f};
};

struct KelModel {
  std::vector<KelMeshPart> parts;
};

// Reads the model file at `path`. 0 on success with `model` filled (at least one triangle);
// otherwise a negative status, `model` left empty and `error` one line naming the file and what
// happened (the reader refused it, crashed, took too long, needed too much memory).
int KelReadModelFile(const std::string& path, KelModel& model, std::string& error);
