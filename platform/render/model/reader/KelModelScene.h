#pragma once
// Reading a model with the importer library and laying its meshes out as the renderer wants
// them: one part per mesh per node that shows it, in the scene's frame (every node's transform
// applied), triangles only. Used by the model reader program, and by the benchmark that measures
// what the containment costs against reading in the same process.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstdint>
#include <string>
#include <vector>

// Leaves only the importers of the formats kelmat reads (STL, OBJ with MTL, PLY, OFF, glTF 2):
// a file of any other kind, whatever its name, is refused rather than parsed by code nobody here
// looked at.
void KelKeepModelImporters(Assimp::Importer& importer);

// The importer's post-processing for models: polygons cut into triangles, and the scene's
// structure checked (indices in range, arrays present) before anything walks it.
unsigned KelModelImportSteps();

// One mesh as a node shows it.
struct KelScenePart {
  const aiMesh* mesh = nullptr;
  aiMatrix4x4 transform;           // node to scene
  aiMatrix3x3 normalTransform;     // its inverse transpose, for normals
  bool identity = true;            // transform is the identity: positions can be taken as they are
  std::uint32_t triangleCount = 0; // faces with three corners; points and lines are left out
  bool sequential = false;         // the triangles are 0 1 2, 3 4 5, ... over all the vertices
  bool hasNormals = false;         // the file's normals, usable and not merely per facet
  bool hasColors = false;
  bool hasMaterialColor = false;
  float materialColor[3] = {0.0f, 0.0f, 0.0f};
};

// Whether the format of the file of this name gives materials colours (OBJ through its MTL, glTF);
// told by the extension, as the importer is first chosen by it.
bool KelFormatHasMaterialColors(const std::string& name);

// The parts of the scene with at least one triangle, in node order, with their material colours
// when `materialColors`. An empty `reason` on success; otherwise why the scene cannot be used
// (one line): an index out of range, a position or a transform that is not finite.
std::vector<KelScenePart> KelCollectParts(const aiScene& scene, bool materialColors, std::string& reason);

// Fills `out` (3 floats a vertex) for vertices [first, first + count) of a part.
void KelPartPositions(const KelScenePart& part, std::size_t first, std::size_t count, float* out);
void KelPartNormals(const KelScenePart& part, std::size_t first, std::size_t count, float* out);
void KelPartColors(const KelScenePart& part, std::size_t first, std::size_t count, float* out);
// Fills `out` with the corners of faces [first, first + count) that are triangles; returns how
// many triangles it wrote.
std::size_t KelPartTriangles(const KelScenePart& part, std::size_t firstFace, std::size_t faceCount,
                             std::uint32_t* out);
