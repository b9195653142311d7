// Light, highlight, reflection and background.
#include "KelRenderShading.h"

#include <cmath>

namespace {

KelRenderVec Add(const KelRenderVec& a, const KelRenderVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
KelRenderVec Scale(const KelRenderVec& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const KelRenderVec& a, const KelRenderVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
KelRenderVec Unit(const KelRenderVec& a) {
  const float length = std::sqrt(Dot(a, a));
  return length > 0.0f ? Scale(a, 1.0f / length) : a;
}
KelRenderVec Mix(const KelRenderVec& a, const KelRenderVec& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
KelRenderVec Corner(const std::vector<float>& values, std::uint32_t index) {
  return {values[3 * index], values[3 * index + 1], values[3 * index + 2]};
}

// The viewer's graduated background: a deep slate at the top to a pale grey-blue at the bottom.
constexpr KelRenderVec kBackgroundTop{0.16f, 0.20f, 0.29f};
constexpr KelRenderVec kBackgroundBottom{0.66f, 0.70f, 0.76f};

}  // namespace

KelRenderShader::KelRenderShader(const KelRenderRequest& request, const KelRenderVec& right, const KelRenderVec& up,
                                 const KelRenderVec& forward)
    : environment_(request.environment),
      values_(request.shading),
      exponent_(128.0f * request.shading.shininess),
      faint_(exponent_ > 0.0f ? std::pow(1e-3f, 1.0f / exponent_) : 0.0f),
      key_(Unit(Add(Add(Scale(right, 0.35f), up), Scale(forward, -1.0f)))),
      height_(request.height) {
  if (!environment_.rgb || environment_.width < 1 || environment_.height < 1) environment_ = KelRenderEnvironment();
}

KelRenderVec KelRenderShader::Background(int row) const {
  const float t = height_ > 1 ? (static_cast<float>(row) + 0.5f) / static_cast<float>(height_) : 0.5f;
  return Mix(kBackgroundBottom, kBackgroundTop, t);
}

// The room is fixed in the scene: its up wall is the scene's +y, its front wall what the front
// view looks at (-z), its right wall +x. The map is the generator's: for the reflected direction
// (right, up, front) in the room, n = normalize(-right, up, front - 1) gives the column
// (n.x + 1) / 2 * (width - 1) from the left and the row (n.y + 1) / 2 * (height - 1) from the
// bottom.
KelRenderVec KelRenderShader::Environment(const KelRenderVec& reflected) const {
  KelRenderVec n{-reflected.x, reflected.y, -reflected.z - 1.0f};
  const float length = std::sqrt(Dot(n, n));
  n = length > 0.0f ? Scale(n, 1.0f / length) : KelRenderVec{1.0f, 0.0f, 0.0f};
  const float column = (n.x + 1.0f) * 0.5f * static_cast<float>(environment_.width - 1);
  const float row = (n.y + 1.0f) * 0.5f * static_cast<float>(environment_.height - 1);
  const int c0 = static_cast<int>(std::floor(column)), r0 = static_cast<int>(std::floor(row));
  const float fc = column - static_cast<float>(c0), fr = row - static_cast<float>(r0);
  auto texel = [&](int c, int r) {
    c = c < 0 ? 0 : (c >= environment_.width ? environment_.width - 1 : c);
    r = r < 0 ? 0 : (r >= environment_.height ? environment_.height - 1 : r);
    const unsigned char* p = environment_.rgb + 3 * (static_cast<std::size_t>(r) * static_cast<std::size_t>(environment_.width) +
                                                     static_cast<std::size_t>(c));
    constexpr float kByte = 1.0f / 255.0f;
    return KelRenderVec{p[0] * kByte, p[1] * kByte, p[2] * kByte};
  };
  const KelRenderVec bottom = Mix(texel(c0, r0), texel(c0 + 1, r0), fc);
  const KelRenderVec top = Mix(texel(c0, r0 + 1), texel(c0 + 1, r0 + 1), fc);
  return Mix(bottom, top, fr);
}

KelRenderVec KelRenderShader::Shade(const KelRenderScene& scene, unsigned geometry, unsigned primitive, float u, float v,
                                    const KelRenderVec& ray) const {
  const KelRenderMesh& mesh = scene.meshes[geometry];
  const std::uint32_t* corner = &mesh.indices[3 * static_cast<std::size_t>(primitive)];
  const float w = 1.0f - u - v;
  KelRenderVec normal = Unit(Add(Add(Scale(Corner(mesh.normals, corner[0]), w), Scale(Corner(mesh.normals, corner[1]), u)),
                                 Scale(Corner(mesh.normals, corner[2]), v)));
  if (Dot(normal, ray) > 0.0f) normal = Scale(normal, -1.0f);  // the side that faces the eye
  KelRenderVec color{mesh.color[0], mesh.color[1], mesh.color[2]};
  if (!mesh.colors.empty())
    color = Add(Add(Scale(Corner(mesh.colors, corner[0]), w), Scale(Corner(mesh.colors, corner[1]), u)),
                Scale(Corner(mesh.colors, corner[2]), v));

  const KelRenderVec toEye = Scale(ray, -1.0f);
  float diffuse = 0.0f, highlight = 0.0f;
  const KelRenderVec lights[2] = {toEye, key_};
  const float strengths[2] = {KelHeadlightStrength, KelKeyLightStrength};
  for (int i = 0; i < 2; ++i) {
    const float lit = Dot(normal, lights[i]);
    if (lit <= 0.0f) continue;
    diffuse += strengths[i] * lit;
    if (values_.specular > 0.0f) {
      // The headlight comes from the eye, so its half vector is the direction to the eye.
      const float facing = i == 0 ? lit : Dot(normal, Unit(Add(lights[i], toEye)));
      if (facing > faint_) highlight += strengths[i] * std::pow(facing, exponent_);
    }
  }
  float surface = values_.diffuse * diffuse;
  if (values_.ambientOn) surface += values_.diffuse * KelAmbientLight;
  KelRenderVec result = Scale(color, surface);
  if (values_.specular > 0.0f && environment_.rgb) {
    const KelRenderVec reflected = Add(ray, Scale(normal, -2.0f * Dot(ray, normal)));
    float share = values_.specular * values_.reflectivity;
    share = share < 0.0f ? 0.0f : (share > 1.0f ? 1.0f : share);
    result = Mix(result, Environment(reflected), share);
  }
  const float specular = values_.specular * highlight;
  return Add(result, {specular, specular, specular});
}
