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

// The reader program and its limits for one read; a zero or empty field takes its default.
struct KelModelReadOptions {
  std::string readerProgram;           // default: KelModelReaderProgram()
  double timeLimitSeconds = 0;         // default: 10 s, plus 1 s for every 4 MiB of the file
  std::uint64_t memoryLimitBytes = 0;  // default: 2 GiB plus 16 bytes for each byte of the file,
                                       // at most 16 GiB (the reader's address space)
};

int KelReadModelFile(const std::string& path, KelModel& model, std::string& error,
                     const KelModelReadOptions& options);

// Where the model reader program is: $KEL_MODEL_READER when set; else kelmat-model-reader beside
// the running program; else ../lib/kelmat/kelmat-model-reader from the running program's folder
// (the installed layout), or beside the framework library (the build tree, for programs that
// live elsewhere). Empty when none of these exists.
std::string KelModelReaderProgram();
