#pragma once
// The body of the Shading page: the ambient switch and the diffuse-ambient, specular and
// roughness sliders of the default material, each under a lock widget. The page reads and
// writes the four visualisation values through the settings controller only; every change of
// the user is written at once and stays pending until the page editor keeps or drops it.
#include "KelDialog.h"
#include "KelDlgWidgets.h"

class OrrinVisualizationSettingAtt;

class KelMatShadingFrame : public KelDlgFrame {
  KEL_DECLARE_CLASS(KelMatShadingFrame)
  // Builds the page under `parent` and shows the present values. Without the settings
  // controller the page stays empty.
  KelMatShadingFrame(KelDialog* parent, const KelString& name, unsigned long style);
  ~KelMatShadingFrame() override;
  KelMatShadingFrame(const KelMatShadingFrame&) = delete;
  KelMatShadingFrame& operator=(const KelMatShadingFrame&) = delete;

  // "KelMatShadingFrame" for index 0; the base's answer for index - 1 beyond.
  const char* GetResourceFilename(int index) const override;
  // Shows the present values again. Does nothing on an empty page.
  virtual void Init();

 private:
  void AmbientModeModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void DiffuseAmbientModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void SpecularModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void RoughnessModifiedCB(KelCommand* sender, KelNotification* notification, void* data);

  OrrinVisualizationSettingAtt* settingAtt_ = nullptr;  // one reference, owned
  KelDlgCheckButton* ambientCheck_ = nullptr;           // widgets belong to the widget tree
  KelDlgSlider* diffuseAmbientSlider_ = nullptr;
  KelDlgSlider* specularSlider_ = nullptr;
  KelDlgSlider* roughnessSlider_ = nullptr;
};
