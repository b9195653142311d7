#pragma once
// Shading of one hit and of the background. Lights are fixed to the camera: a headlight at the
// eye and a key light above it. Diffuse and ambient follow the diffuse-ambient coefficient, the
// Blinn-Phong highlight and the reflection of the environment map the specular coefficient.
#include "KelRenderApi.h"
#include "KelRenderScene.h"

struct KelRenderVec {
  float x, y, z;
};

class KelRenderShader {
 public:
  KelRenderShader(const KelRenderRequest& request, const KelRenderVec& right, const KelRenderVec& up,
                  const KelRenderVec& forward);

  // The colour (0..1) of a hit on triangle `primitive` of mesh `geometry` at barycentric u, v,
  // seen along the unit direction `ray`.
  KelRenderVec Shade(const KelRenderScene& scene, unsigned geometry, unsigned primitive, float u, float v,
                     const KelRenderVec& ray) const;
  // The graduated background of picture row `row` (0 the bottom row).
  KelRenderVec Background(int row) const;
  // The environment map's colour for a reflected direction (scene frame), bilinearly sampled.
  KelRenderVec Environment(const KelRenderVec& reflected) const;

 private:
  KelRenderEnvironment environment_;
  KelRenderShading values_;
  float exponent_;
  float faint_;       // N.H below which the highlight is less than a thousandth
  KelRenderVec key_;  // direction toward the key light
  int height_;
};

// Light strengths, and the ambient light the diffuse-ambient coefficient scales.
inline constexpr float KelHeadlightStrength = 0.6f;
inline constexpr float KelKeyLightStrength = 0.4f;
inline constexpr float KelAmbientLight = 0.25f;
