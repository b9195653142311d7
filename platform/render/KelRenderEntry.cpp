// The one C entry point of libKelRender.so: the table of the renderer's operations.
#include "KelRenderApi.h"

#include <algorithm>
#include <cmath>

#include "KelRenderFrame.h"
#include "KelRenderSample.h"
#include "KelRenderScene.h"

namespace {

// Fills the function table that KelRenderGetApi returns. Scene creation, drawing and the sample
// scene are passed on to other code, the small getters read the scene's fields, and Fit does its
// own arithmetic here. A scene made by createScene is owned by the caller until destroyScene
// deletes it.
KelRenderScene* CreateScene(const KelModel& model, std::string& error) { return KelCreateRenderScene(model, error); }
void DestroyScene(KelRenderScene* scene) { delete scene; }
void GetBounds(const KelRenderScene& scene, float lo[3], float hi[3]) {
  for (int k = 0; k < 3; ++k) {
    lo[k] = scene.lo[k];
    hi[k] = scene.hi[k];
  }
}
// Two walks over the vertices: the part's extent along the view's axes gives the point to look
// at, then each vertex says how far back the eye must be to see it inside the opening.
void Fit(const KelRenderScene& scene, KelRenderFit& fit) {
  auto dot = [](const float* p, const double* axis) { return p[0] * axis[0] + p[1] * axis[1] + p[2] * axis[2]; };
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const KelRenderMesh& mesh : scene.meshes)
    for (std::size_t v = 0; v < mesh.VertexCount(); ++v) {
      const float* p = &mesh.positions[3 * v];
      const double along[3] = {dot(p, fit.right), dot(p, fit.up), dot(p, fit.toward)};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], along[k]), hi[k] = std::max(hi[k], along[k]);
    }
  double centre[3];
  for (int k = 0; k < 3; ++k) centre[k] = (lo[k] + hi[k]) / 2;
  double distance = 0.0;
  for (const KelRenderMesh& mesh : scene.meshes)
    for (std::size_t v = 0; v < mesh.VertexCount(); ++v) {
      const float* p = &mesh.positions[3 * v];
      const double x = std::fabs(dot(p, fit.right) - centre[0]), y = std::fabs(dot(p, fit.up) - centre[1]);
      const double z = dot(p, fit.toward) - centre[2];
      // A vertex x off the axis and z towards the eye is inside the opening when x / (distance -
      // z) <= tanX, so distance must reach z + x / tanX. With x = 1, z = 0.2 and tanX = 0.5 that
      // is 2.2.
      distance = std::max({distance, z + x / fit.tanX, z + y / fit.tanY});
    }
  for (int k = 0; k < 3; ++k) fit.target[k] = centre[0] * fit.right[k] + centre[1] * fit.up[k] + centre[2] * fit.toward[k];
  // A nearest vertex lying on the axis would otherwise touch the eye; this leaves a gap of 5
  // percent of the half depth.
  fit.distance = std::max(distance, 1.05 * (hi[2] - centre[2]));
  // A part wider than the picture's shape sets the height through its width: half extents 3 by 1
  // at aspect 1.5 give 2.
  fit.halfHeight = std::max(hi[1] - centre[1], (hi[0] - centre[0]) / fit.aspect);
}

std::size_t GetTriangleCount(const KelRenderScene& scene) { return scene.triangles; }
std::size_t GetMemoryBytes(const KelRenderScene& scene) {
  std::size_t bytes = sizeof scene + static_cast<std::size_t>(scene.deviceBytes.load() > 0 ? scene.deviceBytes.load() : 0);
  for (const KelRenderMesh& mesh : scene.meshes) bytes += mesh.Bytes();
  return bytes;
}
void Render(const KelRenderScene* scene, const KelRenderRequest& request, unsigned char* rgb) {
  KelRenderFrame(scene, request, rgb);
}

// Positional, so the order must follow KelRenderApi; GetTriangleCount and GetMemoryBytes share a
// signature, and swapping them would still compile.
const KelRenderApi kApi = {KelRenderApiVersion, CreateScene, DestroyScene,   GetBounds, GetTriangleCount,
                           Fit,                 GetMemoryBytes, Render,   KelMakeSampleScene};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KelRenderApi* KelRenderGetApi() { return &kApi; }
