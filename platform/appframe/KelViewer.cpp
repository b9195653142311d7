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

void KelViewer::Draw() { ++draws_; }
