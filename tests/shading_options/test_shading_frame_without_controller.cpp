// The Shading page when the visualisation settings controller is missing or incomplete: the
// page stays empty, shows nothing, and gives the controller back. The stand-in controllers
// replace the real one for this whole process, which is why these cases have their own program.
#include <gtest/gtest.h>

#include <memory>

#include "KelDialog.h"
#include "KelVisualization.h"
#include "shading_options/KelMatShadingFrame.h"

namespace {

int g_alive = 0;  // stand-in controllers alive
int g_reads = 0;  // values asked of them

// Offers the values but not their setting information.
class ValuesOnlyController : public OrrinVisualizationSettingAtt {
 public:
  ValuesOnlyController() { ++g_alive; }
  ~ValuesOnlyController() override { --g_alive; }
  KelStatus QueryInterface(const KelIID& iid, void** out) override {
    *out = nullptr;
    if (!(iid == IID_OrrinVisualizationSettingAtt || iid == IID_KelBaseUnknown)) return KEL_E_FAIL;
    AddRef();
    *out = static_cast<OrrinVisualizationSettingAtt*>(this);
    return KEL_S_OK;
  }
  KelStatus GetAmbientActivation(int&) override { return ++g_reads, KEL_S_OK; }
  KelStatus SetAmbientActivation(int) override { return KEL_S_OK; }
  KelStatus GetDefaultDiffuseAmbientCoefficient(double&) override { return ++g_reads, KEL_S_OK; }
  KelStatus SetDefaultDiffuseAmbientCoefficient(double) override { return KEL_S_OK; }
  KelStatus GetDefaultSpecularCoefficient(double&) override { return ++g_reads, KEL_S_OK; }
  KelStatus SetDefaultSpecularCoefficient(double) override { return KEL_S_OK; }
  KelStatus GetDefaultShininess(double&) override { return ++g_reads, KEL_S_OK; }
  KelStatus SetDefaultShininess(double) override { return KEL_S_OK; }
};

// Offers no interface of the visualisation settings at all.
class NoController : public KelBaseUnknown {
 public:
  NoController() { ++g_alive; }
  ~NoController() override { --g_alive; }
  KelStatus QueryInterface(const KelIID&, void** out) override {
    *out = nullptr;
    return KEL_E_NOINTERFACE;
  }
};

KelBaseUnknown* MakeValuesOnly() { return new ValuesOnlyController; }
KelBaseUnknown* MakeNone() { return new NoController; }

TEST(ShadingFrameWithoutController, PageStaysEmptyAndGivesTheControllerBack) {
  struct Case {
    const char* what;
    KelCreateFunction create;
  };
  for (const Case& c : {Case{"no controller", &MakeNone}, Case{"no setting information", &MakeValuesOnly}}) {
    KelRegisterComponent("KelVizVisualizationSettingCtrl", c.create);
    g_reads = 0;
    auto dialog = std::make_unique<KelDlgDialog>(nullptr, "settingsDialog");
    auto* frame = new KelMatShadingFrame(dialog.get(), "shadingframe", 0x80001);
    EXPECT_TRUE(frame->GetChildren().empty()) << c.what;
    frame->Init();
    EXPECT_EQ(g_reads, 0) << c.what << ": an empty page reads nothing";
    dialog.reset();
    EXPECT_EQ(g_alive, 0) << c.what << ": the page released what it was given";
  }
}

}  // namespace
