// The component "KelVizVisualizationSettingCtrl": one object that offers both interfaces of the
// visualisation settings, the values (OrrinVisualizationSettingAtt) and their setting
// information for lock widgets (KelIVizVisualizationSettingAtt).
#include "KelVisualization.h"
#include "KelVisualizationStore.h"

KEL_IMPLEMENT_INTERFACE(OrrinVisualizationSettingAtt, KelBaseUnknown)
KEL_IMPLEMENT_INTERFACE(KelIVizVisualizationSettingAtt, KelBaseUnknown)

// Each interface is a single-inheritance chain from KelBaseUnknown, so a pointer to either one
// is a valid KelBaseUnknown*. The class keeps the two base reference counts equal, so that either
// interface pointer reports the object's count, and deletes itself on the last release.
class KelVizVisualizationSettingCtrl final : public OrrinVisualizationSettingAtt,
                                             public KelIVizVisualizationSettingAtt {
  KEL_DECLARE_CLASS(KelVizVisualizationSettingCtrl)
  KelVizVisualizationSettingCtrl() = default;

  KelStatus QueryInterface(const KelIID& iid, void** out) override {
    if (!out) return KEL_E_POINTER;
    *out = nullptr;
    if (iid == IID_KelBaseUnknown || iid == IID_OrrinVisualizationSettingAtt) {
      *out = static_cast<OrrinVisualizationSettingAtt*>(this);
    } else if (iid == IID_KelIVizVisualizationSettingAtt) {
      *out = static_cast<KelIVizVisualizationSettingAtt*>(this);
    } else {
      return KEL_E_NOINTERFACE;
    }
    AddRef();
    return KEL_S_OK;
  }
  unsigned long AddRef() override {
    KelIVizVisualizationSettingAtt::AddRef();
    return OrrinVisualizationSettingAtt::AddRef();
  }
  unsigned long Release() override {
    if (OrrinVisualizationSettingAtt::GetReferenceCount() <= 1) {
      delete this;
      return 0;
    }
    KelIVizVisualizationSettingAtt::Release();
    return OrrinVisualizationSettingAtt::Release();
  }

  KelStatus GetAmbientActivation(int& value) override {
    return kel::viz::ReadInteger(KelVizAmbientActivationKey, KelVizDefaultAmbientActivation, value);
  }
  KelStatus SetAmbientActivation(int value) override {
    return kel::viz::WriteInteger(KelVizAmbientActivationKey, value);
  }
  KelStatus GetDefaultDiffuseAmbientCoefficient(double& value) override {
    return kel::viz::ReadDouble(KelVizDiffuseAmbientKey, KelVizDefaultDiffuseAmbientCoefficient, value);
  }
  KelStatus SetDefaultDiffuseAmbientCoefficient(double value) override {
    return kel::viz::WriteDouble(KelVizDiffuseAmbientKey, value);
  }
  KelStatus GetDefaultSpecularCoefficient(double& value) override {
    return kel::viz::ReadDouble(KelVizSpecularKey, KelVizDefaultSpecularCoefficient, value);
  }
  KelStatus SetDefaultSpecularCoefficient(double value) override {
    return kel::viz::WriteDouble(KelVizSpecularKey, value);
  }
  KelStatus GetDefaultShininess(double& value) override {
    return kel::viz::ReadDouble(KelVizShininessKey, KelVizDefaultShininess, value);
  }
  KelStatus SetDefaultShininess(double value) override { return kel::viz::WriteDouble(KelVizShininessKey, value); }

  KelStatus GetAmbientActivationInfo(KelSettingInfo* info) override {
    return kel::viz::FillInfo(KelVizAmbientActivationKey, info);
  }
  KelStatus GetDefaultDiffuseAmbientCoefficientInfo(KelSettingInfo* info) override {
    return kel::viz::FillInfo(KelVizDiffuseAmbientKey, info);
  }
  KelStatus GetDefaultSpecularCoefficientInfo(KelSettingInfo* info) override {
    return kel::viz::FillInfo(KelVizSpecularKey, info);
  }
  KelStatus GetDefaultShininessInfo(KelSettingInfo* info) override {
    return kel::viz::FillInfo(KelVizShininessKey, info);
  }
};

KEL_IMPLEMENT_CLASS(KelVizVisualizationSettingCtrl, KelClassKindComponent, KelBaseUnknown, "KelNull", "Kel",
                    static_cast<OrrinVisualizationSettingAtt*>(new KelVizVisualizationSettingCtrl))

namespace {
// The framework offers the controller by name from the moment it is loaded.
[[maybe_unused]] const bool registered = (KelRegisterComponent(KelVizControllerComponentName,
                                              &KelVizVisualizationSettingCtrl::CreateItself),
                         true);
}  // namespace
