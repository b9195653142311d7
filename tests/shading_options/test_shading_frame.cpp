// The Shading page: its widgets, what it shows of the visualisation settings, what the user's
// changes write, the locks, and its trace lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KelDialog.h"
#include "KelDlgWidgets.h"
#include "KelTrace.h"
#include "KelUserInput.h"

#include <fstream>
#include "KelVisualization.h"
#include "material_options/KelMatTrace.h"
#include "shading_options/KelMatShadingFrame.h"
#include "shading_options/ShadingTestSupport.h"

namespace {

// Fetched anew on each call, because Admin() and Restart() drop all repositories and a kept
// pointer would outlive its repository.
KelSettingRepository* VizRepository() { return KelSettingRepository::GetRepository("VisualizationSettings"); }

// The overload decides the stored type, so a coefficient has to be passed as 1.0 and not as 1.
void Store(const char* key, double value) { ASSERT_GE(VizRepository()->WriteSetting(key, &value, 1, 0), 0); }
void Store(const char* key, int value) { ASSERT_GE(VizRepository()->WriteSetting(key, &value, 1, 0), 0); }
double StoredDouble(const char* key) {
  // The result of the read is ignored. A failed read leaves -99, which no test expects, and so
  // shows up as a mismatch.
  double value = -99.0;
  VizRepository()->ReadSetting(key, &value, 1);
  return value;
}
int StoredInt(const char* key) {
  int value = -99;
  VizRepository()->ReadSetting(key, &value, 1);
  return value;
}

// Gives each test a private store and a page built on request. Tests call Build() themselves so
// that they can first store values or locks for the page to read while it is constructed.
class ShadingFrame : public ::testing::Test {
 protected:
  // The settings dialog's window, the page's parent; deleting it deletes the page.
  void Build() {
    // A second call replaces the dialog and thereby deletes the earlier page; pointers to its
    // widgets are then invalid.
    dialog = std::make_unique<KelDlgDialog>(nullptr, "settingsDialog");
    frame = new KelMatShadingFrame(dialog.get(), "shadingframe", 0x80001);
  }
  template <class T>
  T* Widget(const char* name) {
    T* widget = KelFindWidget<T>(frame, name);
    // EXPECT is used because ASSERT needs a function that returns void. The message gives the name
    // of the missing widget.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Declared before the dialog, so it is destroyed after it: the page is gone before the
  // repositories are dropped and the folders removed.
  KelTempSettingsStore store;
  std::unique_ptr<KelDlgDialog> dialog;
  // Not owned here. It dangles after dialog.reset() until the next Build().
  KelMatShadingFrame* frame = nullptr;
};

// The whole page as the toolkit prints it: names, kinds, parents, grid places, icons, locks
// and the texts from the page's resource file.
const char* const kFreshPage = R"(KelMatShadingFrame "shadingframe" visible sensitive grid=0,0 span=1x1 just=30 rows*=0,1 columns*=0 title="Shading"
  KelDlgToolsOptionsFrame "generalFrame" visible sensitive icon=I_Shading grid=0,0 span=1x1 just=30 title="Lighting"
    KelDlgFrame "optionsFrame" visible sensitive
      KelDlgCheckButton "ambientDisplay" visible sensitive lock="generalLock" unlocked grid=0,1 span=1x1 just=30 checked title="Ambient lighting"
      KelDlgLock "generalLock" visible sensitive grid=0,0 span=1x1 just=30 setting="AmbientActivation" unlocked governs=[ambientDisplay]
  KelDlgToolsOptionsFrame "defaultMaterialFrame" visible sensitive grid=1,0 span=1x1 just=30 title="Default material"
    KelDlgFrame "optionsFrame" visible sensitive
      KelDlgLabel "diffuseambientIcon" visible sensitive icon=I_MatContrast grid=0,1 span=1x1 just=94
      KelDlgLabel "diffuseambientLabel" visible sensitive grid=0,2 span=1x1 just=94 title="Diffuse and ambient"
      KelDlgSlider "diffuseambientSlider" visible sensitive lock="diffuseambientLock" unlocked grid=0,3 span=1x1 just=94 range=0.00..1.00 steps=100 value=1.00
      KelDlgLock "diffuseambientLock" visible sensitive grid=0,0 span=1x1 just=30 setting="DefaultDiffuseAmbientCoefficient" unlocked governs=[diffuseambientSlider]
      KelDlgLabel "specularIcon" visible sensitive icon=I_MatShininess grid=1,1 span=1x1 just=94
      KelDlgLabel "specularLabel" visible sensitive grid=1,2 span=1x1 just=94 title="Specular"
      KelDlgSlider "specularSlider" visible sensitive lock="specularLock" unlocked grid=1,3 span=1x1 just=94 range=0.00..1.00 steps=100 value=1.00
      KelDlgLock "specularLock" visible sensitive grid=1,0 span=1x1 just=30 setting="DefaultSpecularCoefficient" unlocked governs=[specularSlider]
      KelDlgLabel "roughnessIcon" visible sensitive icon=I_MatShininessExponent grid=2,1 span=1x1 just=94
      KelDlgLabel "roughnessLabel" visible sensitive grid=2,2 span=1x1 just=94 title="Roughness"
      KelDlgSlider "roughnessSlider" visible sensitive lock="roughnessLock" unlocked grid=2,3 span=1x1 just=94 range=0.00..1.00 steps=100 value=0.36
      KelDlgLock "roughnessLock" visible sensitive grid=2,0 span=1x1 just=30 setting="DefaultSpecularCoefficient" unlocked governs=[roughnessSlider]
)";

// With nothing stored, the page must show the presets. The roughness slider stands at 0.36 because
// it shows 1 minus the preset shininess of 0.64, and its lock follows the specular coefficient, as
// the tree text records.
TEST_F(ShadingFrame, FreshPageShowsThePresetsInItsLayout) {
  Build();
  EXPECT_EQ(KelDumpTree(frame), kFreshPage);

  // What the tree does not print: styles, slider decimals, and the frame's resource files.
  const std::pair<const char*, unsigned long> styles[] = {
      {"generalFrame", 0}, {"defaultMaterialFrame", 2}, {"ambientDisplay", 0}, {"diffuseambientSlider", 0x40000},
      {"specularSlider", 0x40000}, {"roughnessSlider", 0x40000}, {"generalLock", 0}, {"roughnessIcon", 0}};
  // The widgets are looked up by their common base class, since the list mixes frames, buttons,
  // sliders, locks and labels.
  for (const auto& [name, style] : styles) EXPECT_EQ(Widget<KelDialog>(name)->GetStyle(), style) << name;
  // The style passed in by Build() must come through the constructor unchanged.
  EXPECT_EQ(frame->GetStyle(), 0x80001u);
  EXPECT_EQ(Widget<KelDlgSlider>("roughnessSlider")->GetDecimalPoint(), 2);
  EXPECT_STREQ(frame->GetResourceFilename(0), "KelMatShadingFrame");
  // The second resource file is the one of the base frame. A plain frame is asked for its name, so
  // the test does not have to spell it out.
  EXPECT_STREQ(frame->GetResourceFilename(1), KelDlgFrame(nullptr, "probe").GetResourceFilename(0));
  // Index -1 gives the page's own file, as index 0 does. The std::string makes this a comparison
  // of text and not of pointers.
  EXPECT_EQ(frame->GetResourceFilename(-1), std::string("KelMatShadingFrame"));
  EXPECT_EQ(Widget<KelDlgLabel>("roughnessLabel")->GetTextSource(), "KelMatShadingFrame");
}

// The setting runs against the check box: 0 means checked, and any other number, negative ones
// included, means unchecked. Init() reads the setting again, so one page serves all the cases.
TEST_F(ShadingFrame, AmbientActivationZeroAloneShowsChecked) {
  const std::pair<int, int> cases[] = {{0, KelDlgChkBChecked}, {1, KelDlgChkBUnchecked}, {7, KelDlgChkBUnchecked},
                                       {-1, KelDlgChkBUnchecked}};
  Build();
  for (const auto& [stored, state] : cases) {
    Store("AmbientActivation", stored);
    frame->Init();
    EXPECT_EQ(Widget<KelDlgCheckButton>("ambientDisplay")->GetState(), state) << stored;
  }
}

TEST_F(ShadingFrame, CoefficientsOutsideZeroToOneLeaveTheSliderWhereItWas) {
  Store("DefaultDiffuseAmbientCoefficient", 0.4);
  Build();
  auto* slider = Widget<KelDlgSlider>("diffuseambientSlider");
  ASSERT_EQ(slider->GetCurrentValue(), 0.4f);
  struct Case {
    double stored;
    float shown;
  };
  // The order matters, as each case starts from the slider position left by the one before. 1.5
  // first leaves 0.4 and, after 1.0 has been shown, leaves 1.0. Clamping would fail the first two
  // cases by showing 1.0 and 0.0.
  const Case cases[] = {{1.5, 0.4f}, {-0.1, 0.4f}, {0.0, 0.0f}, {1.0, 1.0f}, {1.5, 1.0f}};
  for (const Case& c : cases) {
    Store("DefaultDiffuseAmbientCoefficient", c.stored);
    frame->Init();
    EXPECT_EQ(slider->GetCurrentValue(), c.shown) << c.stored;
  }
  // The roughness slider shows 1 - shininess, within the same bounds.
  auto* roughness = Widget<KelDlgSlider>("roughnessSlider");
  // 0.64 shows 1 - 0.64 = 0.36. The out-of-range values follow a case that tells skipping from
  // clamping: 1.2 clamped to 1 would show 0.0 but must leave 1.0, and -0.5 clamped to 0 would show
  // 1.0 but must leave 0.0.
  const Case shininess[] = {{0.64, 0.36f}, {0.0, 1.0f}, {1.2, 1.0f}, {1.0, 0.0f}, {-0.5, 0.0f}};
  for (const Case& c : shininess) {
    Store("DefaultShininess", c.stored);
    frame->Init();
    EXPECT_EQ(roughness->GetCurrentValue(), c.shown) << c.stored;
  }
}

TEST_F(ShadingFrame, UserChangesAreWrittenAtOnce) {
  Build();
  auto* ambient = Widget<KelDlgCheckButton>("ambientDisplay");
  ASSERT_TRUE(KelUserInput::Toggle(ambient));  // unchecked: ambient off
  // The fresh page is checked, so the first toggle clears the box and stores 1; the second brings
  // back 0.
  EXPECT_EQ(StoredInt("AmbientActivation"), 1);
  ASSERT_TRUE(KelUserInput::Toggle(ambient));
  EXPECT_EQ(StoredInt("AmbientActivation"), 0);

  // Every drag notification writes, not only the last.
  auto* diffuse = Widget<KelDlgSlider>("diffuseambientSlider");
  ASSERT_TRUE(KelUserInput::Drag(diffuse, 0.2));
  // The slider holds a float, and 0.2 has no exact binary form, so the stored double is the
  // widened 0.2f and differs from 0.2. The values 0.5, 0.75 and 0.25 used below are exact and need
  // no cast.
  EXPECT_EQ(StoredDouble("DefaultDiffuseAmbientCoefficient"), static_cast<double>(0.2f));
  ASSERT_TRUE(KelUserInput::Drag(diffuse, 0.5));
  EXPECT_EQ(StoredDouble("DefaultDiffuseAmbientCoefficient"), 0.5);

  ASSERT_TRUE(KelUserInput::Drag(Widget<KelDlgSlider>("specularSlider"), 0.75));
  EXPECT_EQ(StoredDouble("DefaultSpecularCoefficient"), 0.75);

  // Roughness 0.25 is a shininess of exactly 0.75.
  ASSERT_TRUE(KelUserInput::Drag(Widget<KelDlgSlider>("roughnessSlider"), 0.25));
  EXPECT_EQ(StoredDouble("DefaultShininess"), 0.75);
  EXPECT_EQ(KelGetDefaultShininess(), 0.75f);

  // A value set by the program writes nothing.
  Widget<KelDlgSlider>("roughnessSlider")->SetCurrentValue(0.5f, 0);
  // Had SetCurrentValue triggered the callback, the setting would now be 1 - 0.5 = 0.5.
  EXPECT_EQ(StoredDouble("DefaultShininess"), 0.75);
}

TEST_F(ShadingFrame, LockedSpecularCoefficientLocksTheRoughnessSliderToo) {
  // The lock is written before the page is built, so the lock widgets find it when they are
  // constructed.
  store.Admin("DefaultSpecularCoefficient", 0.5, /*lock=*/true);
  Build();
  EXPECT_EQ(Widget<KelDlgLock>("specularLock")->IsLocked(), 1);
  // Both lock widgets watch DefaultSpecularCoefficient, so one administrator lock closes two
  // sliders while the other two stay open.
  EXPECT_EQ(Widget<KelDlgLock>("roughnessLock")->IsLocked(), 1);
  EXPECT_EQ(Widget<KelDlgLock>("diffuseambientLock")->IsLocked(), 0);
  EXPECT_EQ(Widget<KelDlgLock>("generalLock")->IsLocked(), 0);
  EXPECT_EQ(Widget<KelDlgSlider>("specularSlider")->GetCurrentValue(), 0.5f);

  KelInputResult refused = KelUserInput::Drag(Widget<KelDlgSlider>("roughnessSlider"), 0.25);
  EXPECT_FALSE(refused);
  // The refusal has to name the setting that is locked, which for this slider is not the shininess
  // it edits.
  EXPECT_NE(refused.reason.find("DefaultSpecularCoefficient"), std::string::npos) << refused.reason;
  EXPECT_FALSE(KelUserInput::Drag(Widget<KelDlgSlider>("specularSlider"), 0.9));
  // Still the preset. A drag to 0.25 that got through would have stored 0.75.
  EXPECT_EQ(KelGetDefaultShininess(), 0.64f);
  EXPECT_EQ(KelGetDefaultSpecularCoefficient(), 0.5f);
  EXPECT_TRUE(KelUserInput::Drag(Widget<KelDlgSlider>("diffuseambientSlider"), 0.3));
}

// A write the store refuses although the widget's lock is open (the shininess locked alone,
// whose lock widget follows the specular coefficient; an administrator store that cannot be
// read) leaves each widget showing the stored value, not the refused one.
TEST_F(ShadingFrame, AWidgetWhoseWriteIsRefusedShowsTheStoredValueAgain) {
  struct Case {
    const char* name;
    void (*prepare)(KelTempSettingsStore& store);
    std::vector<const char*> refused;  // widgets whose writes the store refuses
  };
  const Case cases[] = {
      {"shininess locked alone",
       [](KelTempSettingsStore& store) { store.Admin("DefaultShininess", 0.64, /*lock=*/true); },
       {"roughnessSlider"}},
      {"administrator store unreadable",
       [](KelTempSettingsStore& store) {
         // Writing the value without a lock also replaces the lock left by the first case, and
         // makes sure that the store exists before it is overwritten.
         store.Admin("DefaultShininess", 0.64, /*lock=*/false);
         // The temporary stream is destroyed at the end of this statement, which flushes and
         // closes the file before Restart() makes the repositories read it again.
         std::ofstream(std::string(std::getenv("KEL_ADMIN_SETTINGS_DIR")) + "/admin.sqlite", std::ios::trunc)
             << std::string(3000, 'z');
         store.Restart();
       },
       {"ambientDisplay", "diffuseambientSlider", "specularSlider", "roughnessSlider"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    c.prepare(store);
    Build();
    for (const char* name : c.refused) {
      if (std::string(name) == "ambientDisplay") {
        KelDlgCheckButton* ambient = Widget<KelDlgCheckButton>(name);
        const int shown = ambient->GetState();
        // The input counts as accepted because the lock widget is open. The refusal comes later,
        // from the store, and the page must then set the box back.
        EXPECT_TRUE(KelUserInput::Toggle(ambient)) << name;  // the lock widget lets it through
        EXPECT_EQ(ambient->GetState(), shown) << name;
        continue;
      }
      KelDlgSlider* slider = Widget<KelDlgSlider>(name);
      const float shown = slider->GetCurrentValue();
      // 0.1 differs from each position shown before, 1.00 for two sliders and 0.36 for roughness,
      // so an unchanged value means that the slider was really put back.
      EXPECT_TRUE(KelUserInput::Drag(slider, 0.1)) << name;
      EXPECT_EQ(slider->GetCurrentValue(), shown) << name;
    }
    // An accepted drag of the roughness slider to 0.1 would have made this 0.9.
    EXPECT_EQ(KelGetDefaultShininess(), 0.64f);
    // The page goes before the next case drops the repositories, so no page is alive while its
    // settings are replaced.
    dialog.reset();
    ::testing::internal::GetCapturedStderr();
  }
}

TEST_F(ShadingFrame, TracesConstructionInitCallbacksAndDestruction) {
  std::vector<std::pair<int, std::string>> lines;
  setenv("KEL_DEVELOPMENT_STAGE", "1", 1);
  // The sink and the channel are set up before Build(), or the constructor's line would be lost.
  // The lambda refers to the local `lines`, so the sink has to be removed before the test returns.
  KelTrace::SetSink([&](int level, const char* line) { lines.emplace_back(level, line); });
  if (KelTrace* channel = KelMatGetTrace()) channel->SetActive(1);
  Build();
  KelUserInput::Toggle(Widget<KelDlgCheckButton>("ambientDisplay"));
  KelUserInput::Drag(Widget<KelDlgSlider>("diffuseambientSlider"), 0.5);
  KelUserInput::Drag(Widget<KelDlgSlider>("specularSlider"), 0.5);
  KelUserInput::Drag(Widget<KelDlgSlider>("roughnessSlider"), 0.5);
  // Deleting the dialog deletes the page while the sink is still in place, which records the two
  // destructor lines.
  dialog.reset();
  if (KelTrace* channel = KelMatGetTrace()) channel->SetActive(0);  // silent for the other tests
  KelTrace::SetSink({});
  unsetenv("KEL_DEVELOPMENT_STAGE");

  // Construction, initialisation and destruction are traced at level 2, the user's changes at
  // level 4. The ambient line ends in 1 because the first toggle of a fresh page switches the
  // light off.
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "(KelMatShadingFrame::KelMatShadingFrame) Constructor of options frame\n"},
      {2, "(KelMatShadingFrame::Init) Initialisation\n"},
      {4, "(KelMatShadingFrame::AmbientModeModifiedCB) Ambient mode modification\n"},
      {4, "(KelMatShadingFrame::AmbientModeModifiedCB) ambientMode = 1\n"},
      {4, "(KelMatShadingFrame::DiffuseAmbientModifiedCB) Diffuse & Ambient modified\n"},
      {4, "(KelMatShadingFrame::SpecularModifiedCB) Specular modified\n"},
      {4, "(KelMatShadingFrame::RoughnessModifiedCB) Roughness modified\n"},
      {2, "(KelMatShadingFrame::~KelMatShadingFrame) Destructor\n"},
      {2, "(KelMatShadingFrame::~KelMatShadingFrame) Done\n"},
  };
  // Comparing the whole list also catches extra lines, a changed order and callbacks that run more
  // than once for one drag.
  EXPECT_EQ(lines, expected);
}

}  // namespace
