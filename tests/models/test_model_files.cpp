// Model files read through the contained reader: the public corpus, the files that crash or
// stall the importer library, and what comes back from good files (transforms, colours, normals).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "KelModel.h"

namespace {

const std::string kModels = std::string(KEL_SHARED_DATA_DIR) + "/models/";

KelModelReadOptions RealReader() {
  KelModelReadOptions options;
  options.readerProgram = std::string(KEL_BIN_DIR) + "/kelmat-model-reader";
  return options;
}

struct Read {
  int status = 0;
  KelModel model;
  std::string error;
  double seconds = 0;
};

Read ReadModel(const std::string& path) {
  Read read;
  const auto start = std::chrono::steady_clock::now();
  read.status = KelReadModelFile(path, read.model, read.error, RealReader());
  read.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return read;
}

std::size_t Triangles(const KelModel& model) {
  std::size_t triangles = 0;
  for (const KelMeshPart& part : model.parts) triangles += part.indices.size() / 3;
  return triangles;
}

struct Bound {
  float low[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  float high[3] = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
};

Bound BoundOf(const KelModel& model) {
  Bound bound;
  for (const KelMeshPart& part : model.parts)
    for (std::size_t i = 0; i < part.positions.size(); ++i) {
      bound.low[i % 3] = std::min(bound.low[i % 3], part.positions[i]);
      bound.high[i % 3] = std::max(bound.high[i % 3], part.positions[i]);
    }
  return bound;
}

// What the renderer relies on in every model that reads.
void ExpectWellFormed(const KelModel& model, const std::string& name) {
  ASSERT_FALSE(model.parts.empty()) << name;
  for (const KelMeshPart& part : model.parts) {
    const std::size_t vertices = part.positions.size() / 3;
    EXPECT_EQ(part.positions.size() % 3, 0u) << name;
    EXPECT_TRUE(part.normals.empty() || part.normals.size() == part.positions.size()) << name;
    EXPECT_TRUE(part.colors.empty() || part.colors.size() == part.positions.size()) << name;
    EXPECT_FALSE(part.indices.empty()) << name;
    EXPECT_EQ(part.indices.size() % 3, 0u) << name;
    for (std::uint32_t corner : part.indices) ASSERT_LT(corner, vertices) << name;
    for (float value : part.positions) ASSERT_TRUE(std::isfinite(value)) << name;
    for (float value : part.colors) ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << name;
  }
}

// The files that crash or stall the importer: each is refused with the cause, the file named, in
// bounded time, and the process goes on to read a good model.
struct Crasher {
  const char* file;
  const char* cause;
};

void PrintTo(const Crasher& crasher, std::ostream* out) { *out << crasher.file; }

class ModelCrashers : public testing::TestWithParam<Crasher> {};

TEST_P(ModelCrashers, AreRefusedWithTheirCauseAndTheProcessGoesOn) {
  const std::string path = kModels + GetParam().file;
  const Read read = ReadModel(path);
  EXPECT_LT(read.status, 0);
  EXPECT_TRUE(read.model.parts.empty());
  EXPECT_EQ(read.error, std::string("the model reader ") + GetParam().cause + " on " + path);
  EXPECT_LT(read.seconds, 15.0) << "the time limit is 10 s for files this small";

  const Read good = ReadModel(kModels + "PLY/Wuson.ply");
  EXPECT_EQ(good.status, 0) << good.error;
  EXPECT_EQ(Triangles(good.model), 3732u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ModelCrashers,
    testing::Values(Crasher{"crashers/segv-01.ply", "crashed (signal 11)"},
                    Crasher{"crashers/segv-02.ply", "crashed (signal 11)"},
                    Crasher{"crashers/segv-03.ply", "crashed (signal 11)"},
                    Crasher{"crashers/segv-04.ply", "crashed (signal 11)"},
                    Crasher{"crashers/segv-05.ply", "crashed (signal 11)"},
                    Crasher{"crashers/segv-06.ply", "crashed (signal 11)"},
                    Crasher{"crashers/hang-01.ply", "took more than 10 s"},
                    Crasher{"crashers/hang-02.ply", "took more than 10 s"},
                    Crasher{"invalid/OutOfMemory.off", "needed more than 2 GiB"}),
    [](const testing::TestParamInfo<Crasher>& info) {
      std::string name = std::filesystem::path(info.param.file).stem().string();
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// Every file of the corpus but the crashers above: it reads into well-formed parts, or it is
// refused with one line that names it.
TEST(ModelCorpus, EveryFileReadsOrIsRefusedOnOneLine) {
  const std::vector<std::string> notModels = {".jpg", ".png", ".bin", ".mtl", ".txt", ".assimp-testmodels"};
  std::size_t read = 0, refused = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kModels)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.find("/crashers/") != std::string::npos) continue;
    if (std::find(notModels.begin(), notModels.end(), entry.path().extension().string()) != notModels.end()) continue;
    const Read result = ReadModel(path);
    if (result.status == 0) {
      ExpectWellFormed(result.model, path);
      ++read;
    } else {
      EXPECT_TRUE(result.model.parts.empty()) << path;
      EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
      EXPECT_EQ(result.error.find_first_of("\r\n"), std::string::npos) << result.error;
      ++refused;
    }
  }
  // The corpus holds good files of every format and broken ones: both outcomes must occur.
  EXPECT_GE(read, 20u);
  EXPECT_GE(refused, 15u);
}

// What known files give. Triangle counts are the files' own (quads count twice); "the file's
// normals" are smooth normals, which STL (facet normals only) never has.
struct Expected {
  const char* file;
  std::size_t triangles;  // 0: refused, with `refusal` in the message
  const char* refusal;
  bool normals;
  bool colors;
  bool materialColor;
};

void PrintTo(const Expected& expected, std::ostream* out) { *out << expected.file; }

class ModelFiles : public testing::TestWithParam<Expected> {};

TEST_P(ModelFiles, GiveWhatTheFileHolds) {
  const Expected& expected = GetParam();
  const std::string path = kModels + expected.file;
  const Read read = ReadModel(path);
  if (expected.triangles == 0) {
    EXPECT_LT(read.status, 0);
    EXPECT_NE(read.error.find(expected.refusal), std::string::npos) << read.error;
    return;
  }
  ASSERT_EQ(read.status, 0) << read.error;
  ExpectWellFormed(read.model, path);
  EXPECT_EQ(Triangles(read.model), expected.triangles);
  const auto any = [&](auto has) { return std::any_of(read.model.parts.begin(), read.model.parts.end(), has); };
  EXPECT_EQ(any([](const KelMeshPart& p) { return !p.normals.empty(); }), expected.normals);
  EXPECT_EQ(any([](const KelMeshPart& p) { return !p.colors.empty(); }), expected.colors);
  EXPECT_EQ(any([](const KelMeshPart& p) { return p.hasMaterialColor; }), expected.materialColor);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, ModelFiles,
    testing::Values(
        Expected{"STL/triangle.stl", 1, "", false, false, false},
        Expected{"STL/Spider_binary.stl", 1368, "", false, false, false},
        Expected{"STL/Spider_ascii.stl", 1368, "", false, false, false},
        Expected{"STL/triangle_with_two_solids.stl", 2, "", false, false, false},
        Expected{"STL/formatDetection", 1, "", false, false, false},  // no extension: told by content
        Expected{"OBJ/spider.obj", 1368, "", true, false, true},
        Expected{"OBJ/cube_with_vertexcolors.obj", 12, "", false, true, false},
        Expected{"PLY/cube.ply", 12, "", false, false, false},
        Expected{"PLY/cube_binary.ply", 12, "", false, false, false},
        Expected{"PLY/float-color.ply", 1, "", false, true, false},
        Expected{"OFF/Cube.off", 12, "", false, false, false},
        Expected{"glTF2/BoxTextured-glTF/BoxTextured.gltf", 12, "", false, false, true},
        // Normals of zero length are left out: the renderer makes its own.
        Expected{"glTF2/BoxBadNormals-glTF-Binary/BoxBadNormals.glb", 12, "", false, false, true},
        Expected{"glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", 0, "not a finite number", false, false, false},
        Expected{"glTF2/MissingBin/BoxTextured.gltf", 0, "BoxTextured0.bin", false, false, false},
        Expected{"OBJ/testline.obj", 0, "holds no triangles", false, false, false},
        Expected{"invalid/malformed.obj", 0, "Invalid face index", false, false, false},
        Expected{"invalid/empty.ply", 0, "is empty", false, false, false},
        Expected{"invalid/emptyIrrMesh.xml", 0, "not in a format kelmat reads", false, false, false}),
    [](const testing::TestParamInfo<Expected>& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The same solid in three formats comes back the same.
TEST(ModelFiles, OneSolidInThreeFormatsGivesOneShape) {
  const Read stl = ReadModel(kModels + "STL/Wuson.stl");
  const Read ply = ReadModel(kModels + "PLY/Wuson.ply");
  const Read off = ReadModel(kModels + "OFF/Wuson.off");
  ASSERT_EQ(stl.status, 0) << stl.error;
  ASSERT_EQ(ply.status, 0) << ply.error;
  ASSERT_EQ(off.status, 0) << off.error;
  EXPECT_EQ(Triangles(stl.model), 3732u);
  EXPECT_EQ(Triangles(ply.model), 3732u);
  EXPECT_EQ(Triangles(off.model), 3732u);
  const Bound a = BoundOf(stl.model), b = BoundOf(ply.model), c = BoundOf(off.model);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(a.low[axis], b.low[axis], 1e-4f);
    EXPECT_NEAR(a.high[axis], b.high[axis], 1e-4f);
    EXPECT_NEAR(a.low[axis], c.low[axis], 1e-4f);
    EXPECT_NEAR(a.high[axis], c.high[axis], 1e-4f);
  }
}

// An OBJ's colours come from its MTL file, which sits beside it.
TEST(ModelFiles, ObjMaterialColourComesFromItsMtl) {
  const Read read = ReadModel(kModels + "OBJ/concave_polygon.obj");
  ASSERT_EQ(read.status, 0) << read.error;
  ASSERT_EQ(read.model.parts.size(), 1u);
  const KelMeshPart& part = read.model.parts[0];
  ASSERT_TRUE(part.hasMaterialColor);
  // "Kd 0.141176 0.184314 0.411765" in concave_polygon.mtl
  EXPECT_FLOAT_EQ(part.materialColor[0], 0.141176f);
  EXPECT_FLOAT_EQ(part.materialColor[1], 0.184314f);
  EXPECT_FLOAT_EQ(part.materialColor[2], 0.411765f);
}

// The engine is an assembly whose parts are placed by their nodes' transforms: without them its
// bound would be about (-330, -199, -230)..(211, 470, 148). The expected bound was worked out
// from the file's vertex data through its node matrices, apart from this code.
TEST(ModelFiles, EngineComesBackWithItsNodeTransformsApplied) {
  const Read read = ReadModel(kModels + "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb");
  ASSERT_EQ(read.status, 0) << read.error;
  ExpectWellFormed(read.model, "2CylinderEngine");
  EXPECT_EQ(read.model.parts.size(), 115u);  // one per primitive of each node that shows a mesh
  EXPECT_EQ(Triangles(read.model), 121496u);
  const Bound bound = BoundOf(read.model);
  const float low[3] = {-371.692f, -180.972f, -140.0f};
  const float high[3] = {371.692f, 92.0416f, 128.0f};
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(bound.low[axis], low[axis], 0.01f) << "axis " << axis;
    EXPECT_NEAR(bound.high[axis], high[axis], 0.01f) << "axis " << axis;
  }
  for (const KelMeshPart& part : read.model.parts) {
    EXPECT_TRUE(part.hasMaterialColor);
    EXPECT_FALSE(part.normals.empty());
    for (std::size_t i = 0; i + 2 < part.normals.size(); i += 3) {
      const float length = std::hypot(part.normals[i], part.normals[i + 1], part.normals[i + 2]);
      ASSERT_NEAR(length, 1.0f, 1e-3f);
    }
  }
}

TEST(ModelFiles, MissingFileAndFolderAreNamed) {
  Read read = ReadModel(kModels + "STL/no-such-model.stl");
  EXPECT_LT(read.status, 0);
  EXPECT_EQ(read.error, "cannot open the model " + kModels + "STL/no-such-model.stl: No such file or directory");
  read = ReadModel(kModels + "STL");
  EXPECT_LT(read.status, 0);
  EXPECT_EQ(read.error, "the model " + kModels + "STL is not a file");
}

}  // namespace
