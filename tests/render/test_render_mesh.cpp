// Meshes as the renderer builds them from a model: what it refuses, and the normals it makes
// where the file gives none (smooth across edges under 30 degrees, creased above).
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "KelRenderMesh.h"
#include "RenderTestSupport.h"

namespace {

TEST(RenderMesh, MalformedPartsAreRefusedWithTheReason) {
  struct Case {
    const char* what;
    KelMeshPart part;
    const char* reason;
  };
  KelMeshPart good;
  good.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  good.indices = {0, 1, 2};
  std::vector<Case> cases;
  cases.push_back({"index past the vertices", good, "names vertex 3 of 3"});
  cases.back().part.indices = {0, 1, 3};
  cases.push_back({"coordinates not in threes", good, "do not come in threes"});
  cases.back().part.positions.push_back(1.0f);
  cases.push_back({"indices not in threes", good, "indices do not come in threes"});
  cases.back().part.indices.push_back(0);
  cases.push_back({"normals of another count", good, "normals do not match"});
  cases.back().part.normals = {0, 0, 1};
  cases.push_back({"colours of another count", good, "colours do not match"});
  cases.back().part.colors = {1, 1, 1, 1, 1, 1};
  cases.push_back({"a coordinate that is no number", good, "not a finite number"});
  cases.back().part.positions[4] = std::nanf("");
  for (const Case& c : cases) {
    KelRenderMesh mesh;
    std::string error;
    EXPECT_FALSE(KelBuildRenderMesh(c.part, mesh, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  KelRenderMesh mesh;
  std::string error;
  EXPECT_TRUE(KelBuildRenderMesh(good, mesh, error)) << error;
}

TEST(RenderMesh, AModelWithoutTrianglesMakesNoScene) {
  KelModel empty;
  KelTestScene none(empty);
  EXPECT_EQ(none.scene, nullptr);
  EXPECT_EQ(none.error, "it holds no triangles");
  KelModel points;
  points.parts.emplace_back();
  points.parts.back().positions = {0, 0, 0, 1, 1, 1};
  KelTestScene pointsOnly(points);
  EXPECT_EQ(pointsOnly.scene, nullptr);
}

// A box soup: every corner of a face takes the face's own normal (faces meet at 90 degrees), so
// each face keeps four vertices of its own.
TEST(RenderMesh, BoxEdgesStayCreased) {
  const float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
  KelRenderMesh mesh;
  std::string error;
  ASSERT_TRUE(KelBuildRenderMesh(KelTestBoxSoup(lo, hi), mesh, error)) << error;
  EXPECT_EQ(mesh.TriangleCount(), 12u);
  EXPECT_EQ(mesh.VertexCount(), 24u);
  for (size_t v = 0; v < mesh.VertexCount(); ++v) {
    int axes = 0;
    for (int k = 0; k < 3; ++k) axes += std::fabs(mesh.normals[3 * v + k]) > 0.999f ? 1 : 0;
    EXPECT_EQ(axes, 1) << "vertex " << v << " has a normal off the axes";
  }
}

// Two strips of triangles folded along the x axis by `fold` degrees: below 30 degrees the
// vertices on the fold are shared with one normal between the faces' normals; above, each side
// keeps its own.
TEST(RenderMesh, FoldsUnderThirtyDegreesAreSmoothAndAboveAreCreased) {
  for (auto [fold, smooth] : {std::tuple{10.0f, true}, std::tuple{25.0f, true}, std::tuple{35.0f, false}, std::tuple{90.0f, false}}) {
    const float radians = fold * 3.14159265f / 180.0f;
    KelMeshPart part;  // a soup: each triangle has its own three vertices
    auto triangle = [&](std::vector<float> p) {
      for (int i = 0; i < 3; ++i) part.indices.push_back(static_cast<std::uint32_t>(part.positions.size() / 3 + i));
      part.positions.insert(part.positions.end(), p.begin(), p.end());
    };
    const float y = std::cos(radians), z = std::sin(radians);
    triangle({0, 0, 0, 1, 0, 0, 1, -1, 0});  // flat side, below the fold
    triangle({0, 0, 0, 1, -1, 0, 0, -1, 0});
    triangle({0, 0, 0, 1, y, z, 1, 0, 0});  // folded side, above
    triangle({0, 0, 0, 0, y, z, 1, y, z});
    KelRenderMesh mesh;
    std::string error;
    ASSERT_TRUE(KelBuildRenderMesh(part, mesh, error)) << error;
    // Six places; the two on the fold count twice when the fold stays sharp.
    EXPECT_EQ(mesh.VertexCount(), smooth ? 6u : 8u) << fold << " degrees";
    for (size_t v = 0; v < mesh.VertexCount(); ++v) {
      const bool atFold = mesh.positions[3 * v + 1] == 0.0f && mesh.positions[3 * v + 2] == 0.0f;
      const float ny = mesh.normals[3 * v + 1];
      // Shared normals lie between the two faces' normals (0, 0, -1) and (0, sin, -cos).
      if (!atFold) continue;
      if (smooth) {
        EXPECT_GT(ny, 0.01f) << fold << " degrees, vertex " << v;
      } else {
        EXPECT_TRUE(ny == 0.0f || std::fabs(ny - z) < 1e-5f) << fold << " degrees, vertex " << v;
      }
    }
  }
}

TEST(RenderMesh, TheFilesNormalsAreKeptAndItsColoursUsed) {
  KelMeshPart part = KelTestColoured(KelTestSphere(1.0f, 0, 0, 0, 8, 4), 0.1f, 0.2f, 0.3f);
  KelRenderMesh mesh;
  std::string error;
  ASSERT_TRUE(KelBuildRenderMesh(part, mesh, error)) << error;
  ASSERT_EQ(mesh.normals.size(), part.normals.size());
  for (size_t i = 0; i < part.normals.size(); ++i) EXPECT_NEAR(mesh.normals[i], part.normals[i], 1e-6f);
  EXPECT_FLOAT_EQ(mesh.color[2], 0.3f);
  KelMeshPart plain = KelTestSphere(1.0f, 0, 0, 0, 8, 4);
  ASSERT_TRUE(KelBuildRenderMesh(plain, mesh, error)) << error;
  EXPECT_FLOAT_EQ(mesh.color[0], KelNeutralGrey[0]);
}

}  // namespace
