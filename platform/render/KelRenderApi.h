#pragma once
// The renderer's entry point. The framework loads libKelRender.so on a viewer's first draw and
// asks it for this table through one C function, so that commands that draw nothing never link
// the ray-casting library. Everything here runs in the caller's process; pictures follow the
// framework's buffer layout (three bytes a pixel, red first, row 0 the bottom row).
#include <cstddef>
#include <string>

#include "KelModel.h"

struct KelRenderScene;  // a part made ready for ray casting; opaque to callers

// Where the picture is seen from. Vectors are in the scene's frame; `forward` and `up` are unit
// length and at right angles.
struct KelRenderView {
  float eye[3] = {0.0f, 0.0f, 5.0f};
  float forward[3] = {0.0f, 0.0f, -1.0f};
  float up[3] = {0.0f, 1.0f, 0.0f};
  float fovY = 35.0f;           // degrees, full vertical opening of a perspective view
  int orthographic = 0;         // non-zero: parallel rays
  float orthoHeight = 2.0f;     // scene units the picture's height covers in a parallel view
};

// The visualisation values a viewer draws with.
struct KelRenderShading {
  int ambientOn = 1;
  float diffuse = 1.0f;         // diffuse-ambient coefficient
  float specular = 1.0f;        // highlight and reflection strength
  float shininess = 0.64f;      // highlight exponent is 128 times this
  float reflectivity = 0.35f;   // share of the reflection at specular 1 (1: a mirror)
};

// A sphere map to reflect: width x height pixels in the buffer layout above; null: none.
struct KelRenderEnvironment {
  const unsigned char* rgb = nullptr;
  int width = 0;
  int height = 0;
};

struct KelRenderRequest {
  int width = 320;
  int height = 240;
  KelRenderView view;
  KelRenderShading shading;
  KelRenderEnvironment environment;
  int threads = 0;  // 0: one per hardware thread. The picture is the same for any count.
};

// Fitting a view to the part: the picture's axes and the direction from the part to the eye (unit,
// at right angles) and the tangents of the half openings that the part may fill go in; the point
// to look at, how far the eye must stand back from it, and the half height a parallel view needs
// come out.
struct KelRenderFit {
  double right[3], up[3], toward[3];
  double tanX, tanY, aspect;
  double target[3];
  double distance;
  double halfHeight;
};

inline constexpr int KelRenderApiVersion = 2;

struct KelRenderApi {
  int version;
  // Checks the model and builds its scene: null with a one-line reason when the model holds no
  // triangle or is malformed (a count that does not match, an index past the vertices, a
  // coordinate that is not finite).
  KelRenderScene* (*createScene)(const KelModel& model, std::string& error);
  void (*destroyScene)(KelRenderScene* scene);
  // The box around every triangle of the scene.
  void (*getBounds)(const KelRenderScene& scene, float lo[3], float hi[3]);
  std::size_t (*getTriangleCount)(const KelRenderScene& scene);
  // Fits a view to every vertex of the scene (see KelRenderFit).
  void (*fit)(const KelRenderScene& scene, KelRenderFit& fit);
  // Bytes the scene holds: meshes plus the acceleration structure.
  std::size_t (*getMemoryBytes)(const KelRenderScene& scene);
  // Draws `request.width` x `request.height` pixels into `rgb` (3 bytes a pixel); a null scene
  // draws the background alone.
  void (*render)(const KelRenderScene* scene, const KelRenderRequest& request, unsigned char* rgb);
  // The built-in sample scene: a sphere, a torus and a rounded box on a ground plane.
  void (*makeSampleScene)(KelModel& model);
};

extern "C" const KelRenderApi* KelRenderGetApi();
inline constexpr const char* KelRenderEntryName = "KelRenderGetApi";
using KelRenderGetApiFunction = const KelRenderApi* (*)();
