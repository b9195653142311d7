#pragma once
// Test support for the renderer: small parts with exact normals, a way to draw them, and the
// pixels that show the part rather than the background.
#include <cmath>
#include <string>
#include <vector>

#include "KelModel.h"
#include "KelRenderApi.h"

// A sphere of `radius` about (cx, cy, cz), with its exact normals.
inline KelMeshPart KelTestSphere(float radius, float cx = 0, float cy = 0, float cz = 0, int segments = 256, int rings = 128) {
  KelMeshPart part;
  const float pi = 3.14159265358979f;
  for (int r = 0; r <= rings; ++r) {
    const float theta = pi * (static_cast<float>(r) / static_cast<float>(rings) - 0.5f);
    for (int s = 0; s <= segments; ++s) {
      const float phi = 2.0f * pi * static_cast<float>(s) / static_cast<float>(segments);
      const float n[3] = {std::cos(theta) * std::sin(phi), std::sin(theta), std::cos(theta) * std::cos(phi)};
      part.positions.insert(part.positions.end(), {cx + radius * n[0], cy + radius * n[1], cz + radius * n[2]});
      part.normals.insert(part.normals.end(), {n[0], n[1], n[2]});
    }
  }
  const std::uint32_t stride = static_cast<std::uint32_t>(segments) + 1;
  for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rings); ++r)
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
      const std::uint32_t a = r * stride + s;
      part.indices.insert(part.indices.end(), {a, a + 1, a + stride + 1, a, a + stride + 1, a + stride});
    }
  return part;
}

// An axis-aligned box as a triangle soup without normals, as STL files give it.
inline KelMeshPart KelTestBoxSoup(const float lo[3], const float hi[3]) {
  KelMeshPart part;
  auto corner = [&](int i) {
    return std::vector<float>{i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
  };
  // Two triangles per face, corners named by their bits (x 1, y 2, z 4).
  const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto& f : faces)
    for (int k : {f[0], f[1], f[2], f[0], f[2], f[3]}) {
      const std::vector<float> p = corner(k);
      part.indices.push_back(static_cast<std::uint32_t>(part.positions.size() / 3));
      part.positions.insert(part.positions.end(), p.begin(), p.end());
    }
  return part;
}

inline KelMeshPart KelTestColoured(KelMeshPart part, float r, float g, float b) {
  part.hasMaterialColor = true;
  part.materialColor[0] = r, part.materialColor[1] = g, part.materialColor[2] = b;
  return part;
}

// Draws a scene (null: the background alone) and gives its pixels.
inline std::vector<unsigned char> KelTestDraw(const KelRenderScene* scene, const KelRenderRequest& request) {
  std::vector<unsigned char> rgb(static_cast<size_t>(request.width) * static_cast<size_t>(request.height) * 3u);
  KelRenderGetApi()->render(scene, request, rgb.data());
  return rgb;
}

// For each pixel, true where the picture differs from the background alone.
inline std::vector<bool> KelTestPartMask(const std::vector<unsigned char>& picture, const KelRenderRequest& request) {
  const std::vector<unsigned char> background = KelTestDraw(nullptr, request);
  std::vector<bool> mask(picture.size() / 3);
  for (size_t i = 0; i < mask.size(); ++i)
    mask[i] = picture[3 * i] != background[3 * i] || picture[3 * i + 1] != background[3 * i + 1] ||
              picture[3 * i + 2] != background[3 * i + 2];
  return mask;
}

// A front view with parallel rays, `height` scene units high, looking at the origin.
inline KelRenderRequest KelTestFrontRequest(int width, int height, float orthoHeight) {
  KelRenderRequest request;
  request.width = width;
  request.height = height;
  request.view.orthographic = 1;
  request.view.orthoHeight = orthoHeight;
  request.threads = 4;
  return request;
}

// Owns a scene made by the renderer.
struct KelTestScene {
  explicit KelTestScene(const KelModel& model) { scene = KelRenderGetApi()->createScene(model, error); }
  ~KelTestScene() {
    if (scene) KelRenderGetApi()->destroyScene(scene);
  }
  KelTestScene(const KelTestScene&) = delete;
  KelTestScene& operator=(const KelTestScene&) = delete;
  KelRenderScene* scene = nullptr;
  std::string error;
};
