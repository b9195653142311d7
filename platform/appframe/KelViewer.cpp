// Viewers and their visualisation viewers.
#include "KelViewer.h"

#include "KelVisualization.h"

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

void KelViewer::Draw() {
  ++draws_;
  NotifyDrawn();
}

void KelViewer::SetSize(int width, int height) {
  width_ = width < 1 ? 1 : width;
  height_ = height < 1 ? 1 : height;
}

std::vector<unsigned char>& KelViewer::PictureToFill() {
  pictureWidth_ = width_;
  pictureHeight_ = height_;
  picture_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3u);
  return picture_;
}

int KelViewer::AddDrawObserver(DrawObserver observer) {
  const int handle = nextObserver_++;
  observers_.emplace(handle, std::move(observer));
  return handle;
}

void KelViewer::RemoveDrawObserver(int handle) { observers_.erase(handle); }

void KelViewer::NotifyDrawn() {
  // A copy, so that an observer may remove itself or another while it is told.
  const std::map<int, DrawObserver> observers = observers_;
  for (const auto& [handle, observer] : observers)
    if (observers_.count(handle)) observer(*this);
}
