#pragma once
// The camera of a 3D viewer: where it looks from and to, which way is up, and how wide it sees.
// The scene's frame: +x right, +y up, +z toward the viewer of the front view.
#include <string>
#include <vector>

struct KelCamera {
  double eye[3] = {0.0, 0.0, 5.0};
  double target[3] = {0.0, 0.0, 0.0};
  double up[3] = {0.0, 1.0, 0.0};
  double fovY = 35.0;          // degrees, full vertical opening of a perspective view
  bool orthographic = false;   // parallel rays
  double orthoHeight = 2.0;    // scene units the picture's height covers in a parallel view
  std::string view = "iso";    // the standard view it was last set to, "custom" once moved
};

// The share of the picture's width or height a fitted part spans at most.
inline constexpr double KelCameraFitMargin = 0.9;

// The standard views, in the order menus show them: front, back, top, bottom, right, left, iso.
const std::vector<std::string>& KelStandardViewNames();

// Looks at the box lo..hi from the direction of a standard view and fits it into a picture of
// `aspect` (width / height), keeping the camera's projection. False for an unknown name, the
// camera unchanged.
bool KelSetStandardView(KelCamera& camera, const std::string& name, const double lo[3], const double hi[3], double aspect);
// Fits the box into the picture from the camera's present direction.
void KelReframe(KelCamera& camera, const double lo[3], const double hi[3], double aspect);

// A camera the renderer can draw from: every number finite and at most 1e15 from the origin,
// the eye at least 1e-9 from the target, an up direction, a sensible opening.
bool KelCameraIsUsable(const KelCamera& camera);

// Each move below returns false and leaves the camera as it was when it would make the camera
// unusable (a zoom out so far that the eye runs off to infinity, say).
// Moves by a drag of dx, dy pixels (right and down positive, as a mouse moves) in a picture
// `height` pixels high: orbit turns about the target (a drag across the picture's height turns
// half a turn), pan slides the view so that the target follows the pointer.
bool KelOrbit(KelCamera& camera, double dx, double dy, int height);
bool KelPan(KelCamera& camera, double dx, double dy, int height);
// Factor above 1 comes closer (the target looks that many times larger); 0 or less is ignored.
bool KelZoom(KelCamera& camera, double factor);
// Turns the camera about the scene's up axis through the target by `degrees`.
bool KelTurnAboutUp(KelCamera& camera, double degrees);

// One text line for dumps: view=front eye=(0,0,5) target=(0,0,0) up=(0,1,0) fov=35
std::string KelDescribeCamera(const KelCamera& camera);
