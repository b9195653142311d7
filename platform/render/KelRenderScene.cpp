// Building scenes: meshes from the model's parts, then Embree's triangle geometries and the
// acceleration structure over them.
#include "KelRenderScene.h"

#include <algorithm>
#include <limits>

namespace {

// Embree reports freed memory as negative bytes, so the sum is what it holds now. It may call from
// several build threads, hence the atomic counter; returning false would cancel the allocation.
bool CountBytes(void* user, ssize_t bytes, bool) {
  static_cast<KelRenderScene*>(user)->deviceBytes += bytes;
  return true;
}

// Walks the indices rather than the positions, so vertices no triangle uses and the padding float
// stay out of the box. Without a triangle the box would stay inverted, so the caller rules that
// out first.
void Bound(KelRenderScene& scene) {
  for (int k = 0; k < 3; ++k) {
    scene.lo[k] = std::numeric_limits<float>::max();
    scene.hi[k] = -std::numeric_limits<float>::max();
  }
  for (const KelRenderMesh& mesh : scene.meshes)
    for (std::uint32_t index : mesh.indices)
      for (int k = 0; k < 3; ++k) {
        const float value = mesh.positions[3 * index + static_cast<std::size_t>(k)];
        scene.lo[k] = std::min(scene.lo[k], value);
        scene.hi[k] = std::max(scene.hi[k], value);
      }
}

// Asks for the widest packet first, since a device may support several widths.
int PacketWidth(RTCDevice device) {
  if (rtcGetDeviceProperty(device, RTC_DEVICE_PROPERTY_NATIVE_RAY16_SUPPORTED)) return 16;
  if (rtcGetDeviceProperty(device, RTC_DEVICE_PROPERTY_NATIVE_RAY8_SUPPORTED)) return 8;
  if (rtcGetDeviceProperty(device, RTC_DEVICE_PROPERTY_NATIVE_RAY4_SUPPORTED)) return 4;
  return 1;
}

}  // namespace

// Also runs on a half-built scene, hence the null tests. The meshes and the byte counter outlive
// this body, so Embree can still use them while it lets go.
KelRenderScene::~KelRenderScene() {
  if (scene) rtcReleaseScene(scene);
  if (device) rtcReleaseDevice(device);
}

// The caller owns the result and deletes it.
KelRenderScene* KelCreateRenderScene(const KelModel& model, std::string& error) {
  auto* built = new KelRenderScene;
  built->meshes.reserve(model.parts.size());
  for (std::size_t i = 0; i < model.parts.size(); ++i) {
    KelRenderMesh mesh;
    if (!KelBuildRenderMesh(model.parts[i], mesh, error)) {
      error = "mesh " + std::to_string(i + 1) + ": " + error;
      delete built;
      return nullptr;
    }
    // Empty parts are dropped, so a mesh's index can be lower than its part's.
    if (mesh.TriangleCount() == 0) continue;
    built->triangles += mesh.TriangleCount();
    built->meshes.push_back(std::move(mesh));
  }
  if (built->triangles == 0) {
    error = "it holds no triangles";
    delete built;
    return nullptr;
  }
  Bound(*built);

  // Embree builds on all hardware threads (a million triangles in about a tenth of a second).
  built->device = rtcNewDevice(nullptr);
  if (!built->device) {
    error = "the ray-casting device cannot be made";
    delete built;
    return nullptr;
  }
  // Set before the scene is made so that its memory is counted; the object must stay at this
  // address from here on.
  rtcSetDeviceMemoryMonitorFunction(built->device, CountBytes, built);
  built->packetWidth = PacketWidth(built->device);
  built->scene = rtcNewScene(built->device);
  rtcSetSceneBuildQuality(built->scene, RTC_BUILD_QUALITY_MEDIUM);
  rtcSetSceneFlags(built->scene, RTC_SCENE_FLAG_NONE);
  for (KelRenderMesh& mesh : built->meshes) {
    RTCGeometry geometry = rtcNewGeometry(built->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree reads these vectors in place, so the meshes must not be resized or moved while the
    // scene lives.
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, mesh.positions.data(), 0,
                               3 * sizeof(float), mesh.VertexCount());
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh.indices.data(), 0,
                               3 * sizeof(std::uint32_t), mesh.TriangleCount());
    rtcCommitGeometry(geometry);
    // Identifiers are handed out from 0 in order of attachment, which makes them indices into
    // meshes.
    rtcAttachGeometry(built->scene, geometry);
    // The scene keeps its own reference.
    rtcReleaseGeometry(geometry);
  }
  rtcCommitScene(built->scene);
  // The device keeps its first error until asked, so this one test covers all the calls above.
  if (rtcGetDeviceError(built->device) != RTC_ERROR_NONE) {
    error = "the acceleration structure cannot be built (out of memory?)";
    delete built;
    return nullptr;
  }
  return built;
}
