/*
 * Builds the Shading page, shows the stored visualisation values in its widgets and writes each
 * change back through the settings controller. The constructor obtains the controller, builds the
 * widgets with their locks and ends with Init, which loads the values. From then on each callback
 * reads its own widget and writes one setting, reading the stored value back only when the write
 * is refused. Two values are turned round on the way: a checked ambient box is stored as 0, and
 * the roughness slider is stored as one minus its position.
 */
#include "shading_options/KelMatShadingFrame.h"

#include <string>

#include "KelVisualization.h"
#include "material_options/KelMatTrace.h"

// The meta class is defined with the module's other registrations (registration/).

namespace {

constexpr int kJustifyGroup = 30;  // the groups, the locks and the check button
constexpr int kJustifyRow = 94;    // icons, labels and sliders of the coefficient rows

// The setting information of one coefficient row, filled by the controller.
using InfoGetter = KelStatus (KelIVizVisualizationSettingAtt::*)(KelSettingInfo*);

}  // namespace

// Works in a fixed order: the controller, its lock information, the widgets, then the values. Both
// early returns come before any widget is made, so a failure leaves every widget pointer null.
KelMatShadingFrame::KelMatShadingFrame(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDlgFrame(parent, name, style) {
  KelMatCreateTrace();
  KelMatTrace(2, "(KelMatShadingFrame::KelMatShadingFrame) Constructor of options frame\n");

  KelStatus status = KelInstantiateComponent(KelVizControllerComponentName, IID_OrrinVisualizationSettingAtt,
                                             reinterpret_cast<void**>(&settingAtt_));
  if (status == KEL_E_FAIL || !settingAtt_) return;
  // A second interface of the controller, needed only to fill the locks while the page is built;
  // it is released before Init. If it is not available, settingAtt_ is already held and the
  // destructor gives it back.
  KelIVizVisualizationSettingAtt* infoAtt = nullptr;
  status = settingAtt_->QueryInterface(IID_KelIVizVisualizationSettingAtt, reinterpret_cast<void**>(&infoAtt));
  if (status == KEL_E_FAIL || !infoAtt) return;

  // The ambient switch.
  auto* general = new KelDlgToolsOptionsFrame(this, "generalFrame", "I_Shading", 0);
  KelDlgFrame* generalInner = general->GetOptionsFrame();
  ambientCheck_ = new KelDlgCheckButton(generalInner, "ambientDisplay", 0);
  AddAnalyseNotificationCB(ambientCheck_, ambientCheck_->GetChkBModifyNotification(),
                           &KelMatShadingFrame::AmbientModeModifiedCB, nullptr);
  KelSettingInfo info;
  infoAtt->GetAmbientActivationInfo(&info);
  auto* generalLock = new KelDlgLock(generalInner, "generalLock", info, 0);
  generalLock->AddAssociatedDialog(ambientCheck_);
  SetGridConstraints(0, 0, 1, 1, kJustifyGroup);
  general->SetGridConstraints(0, 0, 1, 1, kJustifyGroup);
  generalLock->SetGridConstraints(0, 0, 1, 1, kJustifyGroup);
  ambientCheck_->SetGridConstraints(0, 1, 1, 1, kJustifyGroup);
  SetGridRowResizable(0, 1);
  SetGridColumnResizable(0, 1);

  // The default material's coefficients. The roughness row shows the shininess, whose lock is
  // the specular coefficient's.
  auto* material = new KelDlgToolsOptionsFrame(this, "defaultMaterialFrame", "", 2);
  KelDlgFrame* materialInner = material->GetOptionsFrame();
  // One coefficient row as data, so that a single loop can build all three. The slider member
  // points at the frame's own field, through which the loop stores the new widget for Init and the
  // callbacks.
  struct Row {
    const char* prefix;
    const char* icon;
    InfoGetter lockInfo;
    void (KelMatShadingFrame::*callback)(KelCommand*, KelNotification*, void*);
    KelDlgSlider** slider;
  };
  const Row rows[] = {
      {"diffuseambient", "I_MatContrast", &KelIVizVisualizationSettingAtt::GetDefaultDiffuseAmbientCoefficientInfo,
       &KelMatShadingFrame::DiffuseAmbientModifiedCB, &diffuseAmbientSlider_},
      {"specular", "I_MatShininess", &KelIVizVisualizationSettingAtt::GetDefaultSpecularCoefficientInfo,
       &KelMatShadingFrame::SpecularModifiedCB, &specularSlider_},
      {"roughness", "I_MatShininessExponent", &KelIVizVisualizationSettingAtt::GetDefaultSpecularCoefficientInfo,
       &KelMatShadingFrame::RoughnessModifiedCB, &roughnessSlider_},
  };
  // Locks, icons and labels have no fields in the frame; they are kept here just long enough for
  // the layout loop below.
  struct Built {
    KelDlgLock* lock;
    KelDlgLabel* icon;
    KelDlgLabel* label;
    KelDlgSlider* slider;
  } built[3];
  // The prefix gives the widgets their names: the second row makes specularIcon, specularLabel,
  // specularSlider and specularLock.
  for (int i = 0; i < 3; ++i) {
    const Row& row = rows[i];
    const std::string prefix = row.prefix;
    built[i].icon = new KelDlgLabel(materialInner, prefix + "Icon", 0);
    built[i].icon->SetIconName(row.icon, "", "", "", 0);
    built[i].label = new KelDlgLabel(materialInner, prefix + "Label", 0);
    KelDlgSlider* slider = new KelDlgSlider(materialInner, prefix + "Slider", 0x40000);
    // The same 0 to 1 range is tested before a stored value is shown, in Init and in ShowStored.
    slider->SetRange(0.0f, 1.0f, 100);
    slider->SetDecimalPoint(2);
    AddAnalyseNotificationCB(slider, slider->GetSliderDragNotification(), row.callback, nullptr);
    *row.slider = slider;
    built[i].slider = slider;
    (infoAtt->*row.lockInfo)(&info);
    built[i].lock = new KelDlgLock(materialInner, prefix + "Lock", info, 0);
    built[i].lock->AddAssociatedDialog(slider);
  }
  material->SetGridConstraints(1, 0, 1, 1, kJustifyGroup);
  // The position in the rows table is also the grid row; the columns run lock, icon, label,
  // slider.
  for (int i = 0; i < 3; ++i) {
    built[i].lock->SetGridConstraints(i, 0, 1, 1, kJustifyGroup);
    built[i].icon->SetGridConstraints(i, 1, 1, 1, kJustifyRow);
    built[i].label->SetGridConstraints(i, 2, 1, 1, kJustifyRow);
    built[i].slider->SetGridConstraints(i, 3, 1, 1, kJustifyRow);
  }
  SetGridRowResizable(1, 1);

  infoAtt->Release();
  // Must come last, since it uses the sliders. Called from a constructor, it runs this class's
  // Init even if a derived class overrides it.
  Init();
}

// The widgets are only forgotten, because the widget tree owns them; the controller reference is
// the one thing released here.
KelMatShadingFrame::~KelMatShadingFrame() {
  KelMatTrace(2, "(KelMatShadingFrame::~KelMatShadingFrame) Destructor\n");
  ambientCheck_ = nullptr;
  diffuseAmbientSlider_ = nullptr;
  specularSlider_ = nullptr;
  roughnessSlider_ = nullptr;
  if (settingAtt_) settingAtt_->Release();
  settingAtt_ = nullptr;
  KelMatTrace(2, "(KelMatShadingFrame::~KelMatShadingFrame) Done\n");
}

// The frame puts its own name in front of the base's list: index 2 here is index 1 of the base.
const char* KelMatShadingFrame::GetResourceFilename(int index) const {
  if (index > 0) return KelDlgFrame::GetResourceFilename(index - 1);
  return "KelMatShadingFrame";
}

void KelMatShadingFrame::Init() {
  KelMatTrace(2, "(KelMatShadingFrame::Init) Initialisation\n");
  // The check button stands for all the widgets: once it exists, the constructor has no way out
  // before the sliders are made.
  if (!settingAtt_ || !ambientCheck_) return;

  // The starting values here and below are what the page shows if a getter leaves its argument
  // untouched.
  int ambient = 0;
  settingAtt_->GetAmbientActivation(ambient);
  ambientCheck_->SetState(ambient == 0 ? KelDlgChkBChecked : KelDlgChkBUnchecked, 0);

  double diffuseAmbient = 1.0;
  settingAtt_->GetDefaultDiffuseAmbientCoefficient(diffuseAmbient);
  // A value outside the range, such as 1.2, is not clamped: the slider stays where it was.
  if (diffuseAmbient >= 0.0 && diffuseAmbient <= 1.0)
    diffuseAmbientSlider_->SetCurrentValue(static_cast<float>(diffuseAmbient), 0);

  double specular = 1.0;
  settingAtt_->GetDefaultSpecularCoefficient(specular);
  if (specular >= 0.0 && specular <= 1.0) specularSlider_->SetCurrentValue(static_cast<float>(specular), 0);

  // The slider shows roughness, the complement of the stored shininess.
  double shininess = 0.64;
  settingAtt_->GetDefaultShininess(shininess);
  // A stored shininess of 0.64 shows as a roughness of 0.36. The range test applies to the result,
  // so a shininess of 1.25 would give -0.25 and leave the slider alone.
  double roughness = 1.0 - shininess;
  if (roughness >= 0.0 && roughness <= 1.0) roughnessSlider_->SetCurrentValue(static_cast<float>(roughness), 0);
}

// A write the settings refuse (a locked key) leaves the stored value: each callback then shows
// that value again, as Init would, so the widget never shows what was not kept.
void KelMatShadingFrame::AmbientModeModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatShadingFrame::AmbientModeModifiedCB) Ambient mode modification\n");
  // 0 stands for checked: ambient lighting on.
  int ambientMode = ambientCheck_->GetState() == KelDlgChkBChecked ? 0 : 1;
  if (settingAtt_ && KelFailed(settingAtt_->SetAmbientActivation(ambientMode))) {
    int stored = 0;
    settingAtt_->GetAmbientActivation(stored);
    ambientCheck_->SetState(stored == 0 ? KelDlgChkBChecked : KelDlgChkBUnchecked, 0);
  }
  // Traces the mode the user asked for, even when the write was refused and the box went back.
  KelMatTrace(4, "(KelMatShadingFrame::AmbientModeModifiedCB) ambientMode = %d\n", ambientMode);
}

namespace {
// Follows Init's rule: a value outside 0 to 1 leaves the slider as it is.
void ShowStored(KelDlgSlider* slider, double value) {
  if (value >= 0.0 && value <= 1.0) slider->SetCurrentValue(static_cast<float>(value), 0);
}
}  // namespace

void KelMatShadingFrame::DiffuseAmbientModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatShadingFrame::DiffuseAmbientModifiedCB) Diffuse & Ambient modified\n");
  double value = diffuseAmbientSlider_->GetCurrentValue();
  if (settingAtt_ && KelFailed(settingAtt_->SetDefaultDiffuseAmbientCoefficient(value))) {
    double stored = 1.0;
    settingAtt_->GetDefaultDiffuseAmbientCoefficient(stored);
    ShowStored(diffuseAmbientSlider_, stored);
  }
}

void KelMatShadingFrame::SpecularModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatShadingFrame::SpecularModifiedCB) Specular modified\n");
  double value = specularSlider_->GetCurrentValue();
  if (settingAtt_ && KelFailed(settingAtt_->SetDefaultSpecularCoefficient(value))) {
    double stored = 1.0;
    settingAtt_->GetDefaultSpecularCoefficient(stored);
    ShowStored(specularSlider_, stored);
  }
}

void KelMatShadingFrame::RoughnessModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatShadingFrame::RoughnessModifiedCB) Roughness modified\n");
  double roughness = roughnessSlider_->GetCurrentValue();
  // A slider at 0.25 writes a shininess of 0.75. If that is refused while 0.64 is stored, the
  // slider goes back to 0.36.
  if (settingAtt_ && KelFailed(settingAtt_->SetDefaultShininess(1.0 - roughness))) {
    double shininess = 0.64;
    settingAtt_->GetDefaultShininess(shininess);
    ShowStored(roughnessSlider_, 1.0 - shininess);
  }
}
