// Cameras: standard views, fitting, orbit, pan and zoom.
#include "KelCamera.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMargin = KelCameraFitMargin;

struct V {
  double x, y, z;
};
V Of(const double v[3]) { return {v[0], v[1], v[2]}; }
void Put(const V& v, double out[3]) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }
V operator+(const V& a, const V& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(const V& a, const V& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(const V& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(const V& a, const V& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(const V& a) { return std::sqrt(Dot(a, a)); }
// A zero vector comes back unchanged instead of as NaN, so callers can test the result for length
// 0.
V Unit(const V& a) {
  const double length = Length(a);
  return length > 0.0 ? a * (1.0 / length) : a;
}

// Rodrigues' rotation of v about the unit axis k.
V Rotate(const V& v, const V& k, double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return v * c + Cross(k, v) * s + k * (Dot(k, v) * (1.0 - c));
}

struct Direction {
  const char* name;
  V towardEye;
  V up;
};
// Where the eye sits seen from the target, and the picture's up, for each standard view.
constexpr Direction kViews[] = {
    {"front", {0, 0, 1}, {0, 1, 0}},  {"back", {0, 0, -1}, {0, 1, 0}}, {"top", {0, 1, 0}, {0, 0, -1}},
    {"bottom", {0, -1, 0}, {0, 0, 1}}, {"right", {1, 0, 0}, {0, 1, 0}}, {"left", {-1, 0, 0}, {0, 1, 0}},
    {"iso", {0.57735026918962573, 0.57735026918962573, 0.57735026918962573}, {0, 1, 0}},
};

// Six significant digits. Magnitudes under 5e-7 become plain 0, so a rounding residue such as
// -1e-17 does not print as noise or as "-0".
std::string Number(double value) {
  char text[32];
  if (std::fabs(value) < 5e-7) value = 0.0;
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}
std::string Triple(const double v[3]) { return "(" + Number(v[0]) + "," + Number(v[1]) + "," + Number(v[2]) + ")"; }

}  // namespace

const std::vector<std::string>& KelStandardViewNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Direction& d : kViews) all.emplace_back(d.name);
    return all;
  }();
  return names;
}

// Keeps the viewing direction, moves the target to the middle of the box, and picks the distance
// and the parallel height at which all eight corners fit. Aspect is width over height.
void KelReframe(KelCamera& camera, const double lo[3], const double hi[3], double aspect) {
  // Written as a negation so that NaN is caught too.
  if (!(aspect > 0.0)) aspect = 1.0;
  const V centre = (Of(lo) + Of(hi)) * 0.5;
  V towardEye = Unit(Of(camera.eye) - Of(camera.target));
  // An eye on the target gives no direction; the front view's is taken instead.
  if (Length(towardEye) == 0.0) towardEye = {0, 0, 1};
  V up = Of(camera.up);
  V right = Unit(Cross(up, towardEye));
  // The cross product vanishes when up is zero or lies along the viewing direction. The scene's y
  // axis is tried next, and x when the camera looks along y as well.
  if (Length(right) == 0.0) right = Unit(Cross(V{0, 1, 0}, towardEye));
  if (Length(right) == 0.0) right = {1, 0, 0};
  // Up is rebuilt from the other two axes, so the stored one is a unit vector at right angles to
  // the view.
  up = Cross(towardEye, right);

  // The eight corners in the camera's frame: how far each lies right, up and toward the eye.
  const double tanY = std::tan(camera.fovY * 0.5 * kPi / 180.0) * kMargin, tanX = tanY * aspect;
  double distance = 0.0, halfHeight = 0.0;
  for (int corner = 0; corner < 8; ++corner) {
    // Each bit of the counter picks the low or high side of one axis: corner 5 (binary 101) takes
    // high x, low y and high z.
    const V p{corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]};
    const V d = p - centre;
    const double x = std::fabs(Dot(d, right)), y = std::fabs(Dot(d, up)), z = Dot(d, towardEye);
    // A corner z nearer the eye than the centre is at depth distance - z and is visible while y <=
    // (distance - z) * tanY, hence distance >= z + y / tanY. With z = 1, y = 1 and tanY = 0.5 that
    // is 3. The z * 1.05 term keeps the eye in front of the nearest corner.
    distance = std::max({distance, z + x / tanX, z + y / tanY, z * 1.05});
    // A parallel picture has no depth term. Width is turned into height through the aspect: x = 4
    // at aspect 2 needs a half height of 2 before the margin.
    halfHeight = std::max({halfHeight, y / kMargin, x / (kMargin * aspect)});
  }
  // A box shrunk to a point leaves both values at 0; 1 keeps the eye apart from the target and the
  // picture height positive.
  if (!(distance > 0.0)) distance = 1.0;
  if (!(halfHeight > 0.0)) halfHeight = 1.0;
  Put(centre, camera.target);
  Put(centre + towardEye * distance, camera.eye);
  Put(up, camera.up);
  camera.orthoHeight = 2.0 * halfHeight;
}

bool KelSetStandardView(KelCamera& camera, const std::string& name, const double lo[3], const double hi[3], double aspect) {
  for (const Direction& view : kViews) {
    if (name != view.name) continue;
    // Only the direction counts here, since KelReframe replaces the distance. An unknown name
    // reaches the end of the loop with the camera untouched.
    Put(Of(camera.target) + view.towardEye, camera.eye);
    Put(view.up, camera.up);
    KelReframe(camera, lo, hi, aspect);
    camera.view = name;
    return true;
  }
  return false;
}

namespace {

// Dragging over the full picture height turns the camera by half a circle: at height 600, 300
// pixels give 90 degrees. For an upright camera a positive dx carries the eye to its left, so the
// scene seems to follow the pointer.
void Orbit(KelCamera& camera, double dx, double dy, int height) {
  const double perPixel = kPi / std::max(1, height);
  const V target = Of(camera.target);
  V offset = Of(camera.eye) - target;
  V up = Of(camera.up);
  // Across: about the scene's up axis; along: about the camera's right axis.
  const V sceneUp{0, 1, 0};
  offset = Rotate(offset, sceneUp, -dx * perPixel);
  up = Rotate(up, sceneUp, -dx * perPixel);
  // Taken after the first turn, so that the tilt is about the right axis the camera has now.
  const V right = Unit(Cross(up, offset));
  offset = Rotate(offset, right, -dy * perPixel);
  up = Rotate(up, right, -dy * perPixel);
  Put(target + offset, camera.eye);
  // Normalised again so that rounding does not build up over many small drags.
  Put(Unit(up), camera.up);
  camera.view = "custom";
}

// Shifts eye and target by the same amount, which keeps direction and distance. A pixel is worth
// its size at the target's depth: with a 90 degree field at distance 5 the picture is 10 units
// high, so at 500 pixels each one moves 0.02.
void Pan(KelCamera& camera, double dx, double dy, int height) {
  const V offset = Of(camera.eye) - Of(camera.target);
  const double distance = Length(offset);
  const double pictureHeight =
      camera.orthographic ? camera.orthoHeight : 2.0 * distance * std::tan(camera.fovY * 0.5 * kPi / 180.0);
  const double perPixel = pictureHeight / std::max(1, height);
  const V up = Unit(Of(camera.up));
  const V right = Unit(Cross(up, offset));
  const V move = right * (-dx * perPixel) + up * (dy * perPixel);
  Put(Of(camera.eye) + move, camera.eye);
  Put(Of(camera.target) + move, camera.target);
  camera.view = "custom";
}

// Factor 2 halves both the eye's distance and the parallel height, so the two projections zoom
// alike. The factor must already be known to be positive and finite.
void Zoom(KelCamera& camera, double factor) {
  const V target = Of(camera.target);
  Put(target + (Of(camera.eye) - target) * (1.0 / factor), camera.eye);
  camera.orthoHeight /= factor;
  camera.view = "custom";
}

// Turning the up vector along with the eye keeps the camera's tilt. Positive angles go from +z
// toward +x: 90 degrees takes the front direction to the right one.
void TurnAboutUp(KelCamera& camera, double degrees) {
  const V target = Of(camera.target), sceneUp{0, 1, 0};
  const double radians = degrees * kPi / 180.0;
  Put(target + Rotate(Of(camera.eye) - target, sceneUp, radians), camera.eye);
  Put(Rotate(Of(camera.up), sceneUp, radians), camera.up);
  camera.view = "custom";
}

// The camera moved, or left as it was when the move would take it where it cannot draw from.
bool Commit(KelCamera& camera, const KelCamera& moved) {
  if (!KelCameraIsUsable(moved)) return false;
  camera = moved;
  return true;
}

}  // namespace

bool KelCameraIsUsable(const KelCamera& camera) {
  constexpr double kFar = 1e15, kNear = 1e-9;
  auto within = [&](const double v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && Length(Of(v)) <= kFar;
  };
  if (!within(camera.eye) || !within(camera.target) || !within(camera.up) || !(Length(Of(camera.up)) > 0.0))
    return false;
  const double distance = Length(Of(camera.eye) - Of(camera.target));
  // The comparisons are phrased so that a NaN height or field of view fails. An eye closer than
  // kNear to the target would leave no reliable direction.
  return distance >= kNear && camera.orthoHeight >= kNear && camera.orthoHeight <= kFar && camera.fovY > 0.0 &&
         camera.fovY < 180.0;
}

bool KelOrbit(KelCamera& camera, double dx, double dy, int height) {
  KelCamera moved = camera;
  Orbit(moved, dx, dy, height);
  return Commit(camera, moved);
}

bool KelPan(KelCamera& camera, double dx, double dy, int height) {
  KelCamera moved = camera;
  Pan(moved, dx, dy, height);
  return Commit(camera, moved);
}

bool KelZoom(KelCamera& camera, double factor) {
  // Refused before Zoom divides by it; extreme but finite factors are left to Commit.
  if (!(factor > 0.0) || !std::isfinite(factor)) return false;
  KelCamera moved = camera;
  Zoom(moved, factor);
  // Repeated zooming in ends here: a step that would bring the distance or the parallel height
  // below 1e-9 returns false.
  return Commit(camera, moved);
}

bool KelTurnAboutUp(KelCamera& camera, double degrees) {
  KelCamera moved = camera;
  TurnAboutUp(moved, degrees);
  return Commit(camera, moved);
}

std::string KelDescribeCamera(const KelCamera& camera) {
  std::string line = "view=" + camera.view + " eye=" + Triple(camera.eye) + " target=" + Triple(camera.target) +
                     " up=" + Triple(camera.up);
  // Only the measure that the current projection uses is printed.
  if (camera.orthographic) return line + " parallel height=" + Number(camera.orthoHeight);
  return line + " fov=" + Number(camera.fovY);
}
