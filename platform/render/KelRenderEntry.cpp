// The one C entry point of libKelRender.so: the table of the renderer's operations.
#include "KelRenderApi.h"
#include "KelRenderFrame.h"
#include "KelRenderSample.h"
#include "KelRenderScene.h"

namespace {

KelRenderScene* CreateScene(const KelModel& model, std::string& error) { return KelCreateRenderScene(model, error); }
void DestroyScene(KelRenderScene* scene) { delete scene; }
void GetBounds(const KelRenderScene& scene, float lo[3], float hi[3]) {
  for (int k = 0; k < 3; ++k) {
    lo[k] = scene.lo[k];
    hi[k] = scene.hi[k];
  }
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

const KelRenderApi kApi = {KelRenderApiVersion, CreateScene, DestroyScene, GetBounds, GetTriangleCount,
                           GetMemoryBytes,      Render,      KelMakeSampleScene};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KelRenderApi* KelRenderGetApi() { return &kApi; }
