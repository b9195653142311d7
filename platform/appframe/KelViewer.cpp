// Viewers and their visualisation viewers: cameras, and drawing through the renderer.
#include "KelViewer.h"

#include <cmath>
#include <utility>

#include "KelFrmEditor.h"
#include "KelFrmLayout.h"
#include "KelNotification.h"
#include "KelViewerScene.h"
#include "KelVisualization.h"

// The library-wide defaults are read once, at construction; changing them later does not reach
// this viewer.
KelVizViewer::KelVizViewer()
    : KelVizViewer(static_cast<unsigned int>(KelGetAmbientActivation()), KelGetDefaultDiffuseAmbientCoefficient(),
                   KelGetDefaultSpecularCoefficient(), KelGetDefaultShininess()) {}

KelVizViewer::KelVizViewer(unsigned int ambientActivation, float diffuseAmbient, float specular, float shininess)
    : ambientActivation_(ambientActivation), diffuseAmbient_(diffuseAmbient), specular_(specular), shininess_(shininess) {}

KelVizViewer::~KelVizViewer() = default;

void KelVizViewer::SetAmbientActivation(unsigned int activation) { ambientActivation_ = activation; }

void KelVizViewer::SetDefaultMaterialProperties(float diffuseAmbient, float specular, float shininess) {
  diffuseAmbient_ = diffuseAmbient;
  specular_ = specular;
  shininess_ = shininess;
}

KelViewer::KelViewer(const KelString& name, bool withVizViewer)
    : name_(name), vizViewer_(withVizViewer ? std::make_unique<KelVizViewer>() : nullptr) {}

KelViewer::~KelViewer() = default;

namespace {

KelRenderView ViewOf(const KelCamera& camera) {
  KelRenderView view;
  double forward[3], length = 0.0;
  for (int k = 0; k < 3; ++k) {
    forward[k] = camera.target[k] - camera.eye[k];
    length += forward[k] * forward[k];
  }
  // With eye and target at one point, dividing by 1 leaves a zero direction instead of NaN.
  length = length > 0.0 ? std::sqrt(length) : 1.0;
  for (int k = 0; k < 3; ++k) {
    view.eye[k] = static_cast<float>(camera.eye[k]);
    view.forward[k] = static_cast<float>(forward[k] / length);
    view.up[k] = static_cast<float>(camera.up[k]);
  }
  view.fovY = static_cast<float>(camera.fovY);
  view.orthographic = camera.orthographic ? 1 : 0;
  view.orthoHeight = static_cast<float>(camera.orthoHeight);
  return view;
}

// A viewer without a visualisation viewer draws with the built-in defaults.
KelRenderShading ShadingOf(const KelVizViewer* viz) {
  KelRenderShading shading;
  // The sense is inverted: activation 0 turns ambient light on, and other values turn it off.
  shading.ambientOn = (viz ? viz->GetAmbientActivation() : static_cast<unsigned int>(KelVizDefaultAmbientActivation)) == 0;
  shading.diffuse = viz ? viz->GetDefaultDiffuseAmbient() : static_cast<float>(KelVizDefaultDiffuseAmbientCoefficient);
  shading.specular = viz ? viz->GetDefaultSpecular() : static_cast<float>(KelVizDefaultSpecularCoefficient);
  shading.shininess = viz ? viz->GetDefaultShininess() : static_cast<float>(KelVizDefaultShininess);
  return shading;
}

// Fits the camera from its present direction: to the box around the part, then, when there is a
// part, to its vertices, which an elongated part seen from the side fills much more tightly.
void FitToPart(KelCamera& camera, double aspect) {
  double lo[3], hi[3];
  KelViewerScene::Bounds(lo, hi);
  // Must come first: the code below reads the direction and the squared-up up vector that this
  // leaves in the camera, and the box fit is the result when there is no part.
  KelReframe(camera, lo, hi, aspect);
  const KelRenderScene* scene = KelViewerScene::Scene();
  if (!scene) return;
  KelRenderFit fit{};
  double length = 0.0;
  for (int k = 0; k < 3; ++k) {
    fit.toward[k] = camera.eye[k] - camera.target[k];
    length += fit.toward[k] * fit.toward[k];
  }
  // Relies on KelReframe having just set the eye apart from the target; otherwise the next loop
  // would divide by zero.
  length = std::sqrt(length);
  for (int k = 0; k < 3; ++k) {
    fit.toward[k] /= length;
    fit.up[k] = camera.up[k];
  }
  // Up cross toward-eye, the same right axis as in KelReframe.
  fit.right[0] = fit.up[1] * fit.toward[2] - fit.up[2] * fit.toward[1];
  fit.right[1] = fit.up[2] * fit.toward[0] - fit.up[0] * fit.toward[2];
  fit.right[2] = fit.up[0] * fit.toward[1] - fit.up[1] * fit.toward[0];
  // Dividing by 360 rather than 180 halves the angle: a field of 60 degrees gives pi / 6. The
  // margin is folded in as in KelReframe.
  fit.tanY = std::tan(camera.fovY * 3.14159265358979323846 / 360.0) * KelCameraFitMargin;
  fit.tanX = fit.tanY * aspect;
  fit.aspect = aspect;
  KelViewerScene::Api()->fit(*scene, fit);
  if (!(fit.distance > 0.0) || !(fit.halfHeight > 0.0)) return;  // a flat or empty extent: keep the box fit
  // Only target, distance and parallel height are replaced; direction and up stay as the box fit
  // left them.
  for (int k = 0; k < 3; ++k) {
    camera.target[k] = fit.target[k];
    camera.eye[k] = fit.target[k] + fit.toward[k] * fit.distance;
  }
  // The margin is applied here because the fit is given it only through the tangents, which do not
  // bear on a parallel height.
  camera.orthoHeight = 2.0 * fit.halfHeight / KelCameraFitMargin;
}

}  // namespace

void KelViewer::Draw() {
  // Without a renderer the draw is still counted and the observers are still told; only the
  // picture is left as it was.
  ++draws_;
  if (const KelRenderApi* api = KelViewerScene::Api()) {
    // The camera has to be fitted before ViewOf copies it into the request.
    Frame();
    KelRenderRequest request;
    request.width = width_;
    request.height = height_;
    request.view = ViewOf(camera_);
    request.shading = ShadingOf(vizViewer_.get());
    const KelRenderScene* scene = KelViewerScene::Scene();
    // The environment map is asked for only when there is a part and it has some specular
    // reflection to show.
    if (scene && request.shading.specular > 0.0f)
      if (const KelViewerScene::Environment* map = KelViewerScene::EnvironmentMap()) {
        // A borrowed pointer: the map must stay alive until render returns.
        request.environment.rgb = map->rgb.data();
        request.environment.width = map->width;
        request.environment.height = map->height;
      }
    // The renderer is called without a part too, with a null scene.
    api->render(scene, request, PictureToFill().data());
  }
  NotifyDrawn();
}

void KelViewer::Frame() const {
  const unsigned long scene = KelViewerScene::Generation();
  // The generation number tells whether the scene changed since the last fit. If it did not, the
  // camera is left alone, which preserves the user's orbit, pan and zoom.
  if (framed_ && framedScene_ == scene) return;
  double lo[3], hi[3];
  KelViewerScene::Bounds(lo, hi);
  const double aspect = static_cast<double>(width_) / static_cast<double>(height_);
  // Only a viewer that was not yet framed is turned to its named view. "custom" is not in the
  // table of views, so iso stands in for it. After a scene change the present direction is kept
  // and just refitted.
  if (!framed_) KelSetStandardView(camera_, camera_.view == "custom" ? "iso" : camera_.view, lo, hi, aspect);
  FitToPart(camera_, aspect);
  framed_ = true;
  framedScene_ = scene;
}

const KelCamera& KelViewer::GetCamera() const {
  Frame();
  return camera_;
}

void KelViewer::SetCamera(const KelCamera& camera) {
  camera_ = camera;
  // Marks the given camera as fitted for the present scene, so the next draw uses it unchanged. A
  // later scene change still refits it from its direction.
  framed_ = true;
  framedScene_ = KelViewerScene::Generation();
}

bool KelViewer::SetStandardView(const std::string& name) {
  double lo[3], hi[3];
  KelViewerScene::Bounds(lo, hi);
  const double aspect = static_cast<double>(width_) / static_cast<double>(height_);
  // An unknown name returns before the framing state is touched.
  if (!KelSetStandardView(camera_, name, lo, hi, aspect)) return false;
  FitToPart(camera_, aspect);
  framed_ = true;
  framedScene_ = KelViewerScene::Generation();
  return true;
}

void KelViewer::Reframe() {
  // Gives a new viewer its standard view first; the fit after it then also undoes any pan or zoom
  // while keeping the direction.
  Frame();
  FitToPart(camera_, static_cast<double>(width_) / static_cast<double>(height_));
}

bool KelViewer::Orbit(double dx, double dy) {
  // Settles a pending fit first. Left until the next draw, it would override the movement made
  // here; Pan and Zoom do the same.
  Frame();
  return KelOrbit(camera_, dx, dy, height_);
}

bool KelViewer::Pan(double dx, double dy) {
  Frame();
  return KelPan(camera_, dx, dy, height_);
}

bool KelViewer::Zoom(double factor) {
  Frame();
  return KelZoom(camera_, factor);
}

void KelViewer::SetSize(int width, int height) {
  // At least 1 by 1, so the aspect never divides by zero: 0 by 200 becomes 1 by 200. A new size
  // does not refit the camera.
  width_ = width < 1 ? 1 : width;
  height_ = height < 1 ? 1 : height;
}

std::vector<unsigned char>& KelViewer::PictureToFill() {
  // Records the size the picture is drawn at, since SetSize may change the viewer's size before
  // the next draw.
  pictureWidth_ = width_;
  pictureHeight_ = height_;
  // Three bytes per pixel: 640 by 480 takes 921600. The factors are widened before multiplying so
  // that the product is not computed in int.
  picture_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3u);
  return picture_;
}

int KelViewer::AddDrawObserver(DrawObserver observer) {
  // Handles count upward and are not reused after a removal.
  const int handle = nextObserver_++;
  observers_.emplace(handle, std::move(observer));
  return handle;
}

void KelViewer::RemoveDrawObserver(int handle) { observers_.erase(handle); }

void KelViewer::NotifyDrawn() {
  // A copy, so that an observer may remove itself or another while it is told.
  const std::map<int, DrawObserver> observers = observers_;
  // The live map is checked before each call, so an observer removed earlier in this round is not
  // called; one added during it waits for the next draw.
  for (const auto& [handle, observer] : observers)
    if (observers_.count(handle)) observer(*this);
}

bool KelViewersHavePart() { return KelViewerScene::Scene() != nullptr; }

void KelOpenModelDocument(const std::string& path, KelModel model) {
  // The model must be handed over first, because opening the document redraws the current layout's
  // viewers at once.
  KelViewerScene::HandModel(path, std::move(model));
  KelFrmEditor::OpenDocument(KelUnicodeString(path.c_str()));
}

void KelDrawLayoutViewers(KelFrmLayout* layout) {
  if (!layout) return;
  KelListPtrKelFrmWindow windows = layout->GetWindowList(0, 0);
  for (int i = 1; i <= windows.Size(); ++i)
    if (KelFrmWindow* window = windows[i])
      if (KelViewer* viewer = window->GetViewer()) viewer->Draw();
}

// Returns the subscription's number, or 0 without a layout. The layout is also the receiver, so
// RemoveCallbacksOf(layout) ends it; the manager is part of the layout, so the captured pointer
// does not outlive it there.
unsigned long KelRedrawOnEnvironmentChange(KelFrmLayout* layout) {
  if (!layout) return 0;
  return layout->GetCallbackManager()->AddCallback(
      "KelMatOptionsNotification",
      [layout](KelBaseUnknown*, KelNotification*, void*) {
        // Dropped before the redraw, so that the viewers do not draw with the old image.
        KelViewerScene::ForgetEnvironment();
        KelDrawLayoutViewers(layout);
      },
      layout);
}
