#pragma once
// A scene ready for ray casting: the meshes of a part and their acceleration structure, on an
// Embree device of its own (so that what it holds can be counted).
#include <embree3/rtcore.h>

#include <atomic>
#include <string>
#include <vector>

#include "KelModel.h"
#include "KelRenderMesh.h"

struct KelRenderScene {
  KelRenderScene() = default;
  ~KelRenderScene();
  KelRenderScene(const KelRenderScene&) = delete;
  KelRenderScene& operator=(const KelRenderScene&) = delete;

  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  std::vector<KelRenderMesh> meshes;  // geometry identifier = index
  float lo[3] = {0.0f, 0.0f, 0.0f};
  float hi[3] = {0.0f, 0.0f, 0.0f};
  std::size_t triangles = 0;
  std::atomic<long long> deviceBytes{0};  // what Embree holds, from its memory monitor
  int packetWidth = 1;                    // 16, 8, 4 or 1 rays at a time
};

// Null with a one-line reason when the model holds no triangle or is malformed.
KelRenderScene* KelCreateRenderScene(const KelModel& model, std::string& error);
