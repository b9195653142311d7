// The Shading page editor as the settings dialog drives it: the factory, the KelIUserSettings
// tie, commit to the viewers of the current layout and to storage, cancel, and reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KelDialog.h"
#include "KelDlgWidgets.h"
#include "KelEditor.h"
#include "KelFrmLayout.h"
#include "KelTrace.h"
#include "KelUserInput.h"
#include "KelViewer.h"
#include "KelVisualization.h"
#include "material_options/KelMatTrace.h"
#include "registration/KelIMatOptionsPageEditorFactory.h"
#include "registration/KelIMatShadingPageEditorFactory.h"
#include "registration/KelMatOptionsPageEditorFactory.h"
#include "registration/KelMatShadingPageEditorFactory.h"
#include "shading_options/KelMatShadingFrame.h"
#include "shading_options/KelMatShadingPageEditor.h"
#include "shading_options/ShadingTestSupport.h"

namespace {

// Collects the module's trace lines while it lives; the channel is silent before and after.
class TraceLines {
 public:
  // The sink captures this object, so the object must stay in place and alive until the destructor
  // removes the sink again.
  TraceLines() {
    setenv("KEL_DEVELOPMENT_STAGE", "1", 1);
    KelTrace::SetSink([this](int level, const char* line) { lines.emplace_back(level, line); });
    if (KelTrace* channel = KelMatGetTrace()) channel->SetActive(1);
  }
  // Undoes the constructor while lines still exists: the channel goes quiet first, then the sink
  // pointing at this object is dropped, so no later trace line reaches a dead vector.
  ~TraceLines() {
    if (KelTrace* channel = KelMatGetTrace()) channel->SetActive(0);
    KelTrace::SetSink({});
    unsetenv("KEL_DEVELOPMENT_STAGE");
  }
  // Compares the level and the whole text, closing newline included, so part of a line does not
  // match. It tells nothing about order or repeats.
  bool Has(int level, const std::string& text) const {
    for (const auto& line : lines)
      if (line.first == level && line.second == text) return true;
    return false;
  }
  std::vector<std::pair<int, std::string>> lines;
};

// A factory interface made the way the settings dialog makes it.
KelIEditorFactory* MakeFactory(const KelMetaClass* factoryClass, const char* interfaceName) {
  // The reference on the new tie passes to the caller, who must release it. The downcast is
  // unchecked, so interfaceName has to name an interface derived from KelIEditorFactory.
  KelBaseUnknown* tie = KelCreateThroughDictionary(factoryClass, interfaceName);
  return tie ? static_cast<KelIEditorFactory*>(tie) : nullptr;
}

TEST(ShadingFactory, SupportsItsOwnEditorByWholeName) {
  KelIEditorFactory* shading = MakeFactory(KelMatShadingPageEditorFactory::MetaObject(), "KelIMatShadingPageEditorFactory");
  KelIEditorFactory* material = MakeFactory(KelMatOptionsPageEditorFactory::MetaObject(), "KelIMatOptionsPageEditorFactory");
  ASSERT_NE(shading, nullptr);
  ASSERT_NE(material, nullptr);
  struct Case {
    const char* name;
    bool shading, material;
  };
  // Near misses stand beside the two true names: one letter too many, all lower case, and an
  // interface the editor implements. Support takes the exact, case-sensitive class name, and
  // neither factory answers for the other's editor.
  const Case cases[] = {{"KelMatShadingPageEditor", true, false},  {"KelMatOptionsPageEditor", false, true},
                        {"", false, false},                       {"KelIUserSettings", false, false},
                        {"KelMatShadingPageEditorX", false, false}, {"kelmatshadingpageeditor", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(shading->Support(c.name) != 0, c.shading) << c.name;
    EXPECT_EQ(material->Support(c.name) != 0, c.material) << c.name;
  }
  shading->Release();
  material->Release();

  // The dialog's way finds both pages; the runtime cannot make the editor or the frame itself.
  std::vector<std::string> editors;
  for (const KelPageEditorInfo& info : KelFindPageEditors()) editors.push_back(info.editorClass.str());
  EXPECT_NE(std::find(editors.begin(), editors.end(), "KelMatShadingPageEditor"), editors.end());
  EXPECT_NE(std::find(editors.begin(), editors.end(), "KelMatOptionsPageEditor"), editors.end());
  EXPECT_EQ(KelCreateThroughDictionary(KelMatShadingPageEditor::MetaObject(), "KelIUserSettings"), nullptr);
  const KelMetaClass* frameMeta = KelMatShadingFrame::MetaObject();
  EXPECT_STREQ(frameMeta->GetName(), "KelMatShadingFrame");
  EXPECT_EQ(frameMeta->GetBase(), KelDlgFrame::MetaObject());
  EXPECT_STREQ(frameMeta->GetFramework(), "Material");
  EXPECT_EQ(KelMatShadingFrame::CreateItself(), nullptr);
  EXPECT_EQ(KelMatShadingPageEditor::MetaObject()->GetBase(), KelEditor::MetaObject());
}

TEST(ShadingFactory, CreateGivesTheTieOrDestroysTheEditorAtOnce) {
  KelTempSettingsStore store;
  TraceLines trace;
  KelIEditorFactory* factory = MakeFactory(KelMatShadingPageEditorFactory::MetaObject(), "KelIMatShadingPageEditorFactory");
  ASSERT_NE(factory, nullptr);

  // The editor does not offer the factory's own interface. Create still builds an editor, finds
  // nothing to answer with and gives back null; the destructor's closing trace line shows that the
  // editor did not leak.
  EXPECT_EQ(factory->Create("KelIMatShadingPageEditorFactory"), nullptr);
  EXPECT_TRUE(trace.Has(2, "(KelMatShadingPageEditor::~KelMatShadingPageEditor) Done\n"));
  // The failed Create traced a constructor line too; left here, it could pass for that of the next
  // editor.
  trace.lines.clear();

  KelBaseUnknown* answer = factory->Create("KelIUserSettings");
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(trace.Has(2, "(KelMatShadingPageEditor::KelMatShadingPageEditor) Constructor of properties editor\n"));
  EXPECT_STREQ(answer->GetImpl(0)->IsA(), "KelMatShadingPageEditor");
  EXPECT_STREQ(answer->GetMetaObject()->GetName(), "KelIUserSettings");
  auto* settings = static_cast<KelIUserSettings*>(answer);
  // A plain pointer that holds no reference: it is valid only while the tie is held.
  auto* editor = static_cast<KelMatShadingPageEditor*>(answer->GetImpl(0));

  // Each operation of the tie reaches the editor's own (their trace lines), and closing reaches
  // the framework's default.
  KelDlgDialog dialog(nullptr, "settingsDialog");
  settings->BuildEditor(&dialog);
  settings->SetUserSettingsValue(nullptr);
  settings->CommitModification(nullptr);
  settings->CancelModification(nullptr);
  settings->ResetUserSettingsValue();
  EXPECT_EQ(editor->GetCloseRequestCount(), 0);
  settings->CloseWindowFromEditor();
  EXPECT_EQ(editor->GetCloseRequestCount(), 1);
  // Each entry is completed by the class prefix, so the first becomes
  // "(KelMatShadingPageEditor::BuildEditor) Building dialog objects". These operations trace at
  // level 3, construction and destruction at level 2.
  for (const char* op : {"BuildEditor) Building dialog objects\n", "SetUserSettingsValue) Set default values\n",
                         "CommitModification) Commit modifications\n", "CancelModification) Cancel modifications\n",
                         "ResetUserSettingsValue) Reset default values\n"})
    EXPECT_TRUE(trace.Has(3, std::string("(KelMatShadingPageEditor::") + op)) << op;
  EXPECT_EQ(static_cast<KelDialog*>(editor->GetFrame()), KelFindByName(&dialog, "shadingframe"));

  trace.lines.clear();
  // The last reference goes here and editor dangles from now on, so the checks below look at the
  // trace and the dialog instead.
  EXPECT_EQ(settings->Release(), 0u);
  const std::vector<std::pair<int, std::string>> ending = {
      {2, "(KelMatShadingPageEditor::~KelMatShadingPageEditor) Destructor\n"},
      {2, "(KelMatShadingPageEditor::~KelMatShadingPageEditor) Done\n"}};
  EXPECT_EQ(trace.lines, ending);  // the page stays with the dialog
  EXPECT_NE(KelFindByName(&dialog, "shadingframe"), nullptr);
  factory->Release();
}

// A settings dialog showing the Shading page, over a layout of the session's three windows.
class ShadingSession : public ::testing::Test {
 protected:
  // The layout is made current before the page exists. If the page is null, the fatal assertion
  // skips the test body but TearDown still runs, hence its null check.
  void SetUp() override {
    KelOpenSessionWindows(&layout);
    KelFrmLayout::SetCurrentLayout(&layout);
    page = KelCreatePageEditor("KelMatShadingPageEditor");
    ASSERT_NE(page, nullptr);
  }
  // Runs while the members still live; without the clearing, the current-layout pointer would
  // outlast the layout it points at.
  void TearDown() override {
    if (page) page->Release();
    KelFrmLayout::SetCurrentLayout(nullptr);
  }
  // Kept out of SetUp because one case uses the page before it is built and another sets an
  // administrator value first.
  void Open() {
    page->BuildEditor(&dialog);
    page->SetUserSettingsValue(nullptr);
  }
  KelDlgSlider* Slider(const char* name) { return KelFindWidget<KelDlgSlider>(&dialog, name); }
  std::vector<std::string> Viewers() { return KelDumpLayoutWindows(&layout); }

  KelTempSettingsStore store;
  KelFrmLayout layout;
  KelDlgDialog dialog{nullptr, "settingsDialog"};
  KelIUserSettings* page = nullptr;
};

TEST_F(ShadingSession, OkAppliesTheValuesToEveryViewerAndSavesThem) {
  // This viewer has no visualisation viewer: there are no values to set in it, but the commit
  // still has to redraw it.
  auto* bare = new KelFrmWindow("window4", new KelViewer("viewer4", /*withVizViewer=*/false));
  layout.AddWindow(bare);
  Open();
  // The slider shows roughness while the setting holds shininess, one minus the other: 0.25 here
  // is committed as 0.75, and the default 0.64 corresponds to a roughness of 0.36.
  ASSERT_TRUE(KelUserInput::Drag(Slider("roughnessSlider"), 0.25));
  ASSERT_TRUE(KelUserInput::Toggle(KelFindWidget<KelDlgCheckButton>(&dialog, "ambientDisplay")));
  EXPECT_EQ(Viewers()[0], R"(window "window1" viewer "viewer1" ambient=0 diffuseAmbient=1 specular=1 shininess=0.64 draws=0)")
      << "a change on the page reaches no viewer before OK";

  page->CommitModification(nullptr);
  const std::vector<std::string> committed = {
      R"(window "window1" viewer "viewer1" ambient=1 diffuseAmbient=1 specular=1 shininess=0.75 draws=1)",
      R"(window "window2" viewer "viewer2" ambient=1 diffuseAmbient=1 specular=1 shininess=0.75 draws=1)",
      R"(window "window3" (no viewer))",
      R"(window "window4" viewer "viewer4" (no visualisation viewer) draws=1)",
  };
  EXPECT_EQ(Viewers(), committed);
  EXPECT_EQ(KelRunKelmatLine("settings get VisualizationSettings DefaultShininess"), "0.75\n");
  EXPECT_EQ(KelRunKelmatLine("settings get VisualizationSettings AmbientActivation"), "1\n");
}

TEST_F(ShadingSession, CancelLeavesViewersAndStoredValuesAsAtTheLastOk) {
  Open();
  ASSERT_TRUE(KelUserInput::Drag(Slider("specularSlider"), 0.5));
  page->CommitModification(nullptr);
  const std::vector<std::string> afterOk = Viewers();
  ASSERT_EQ(afterOk[0], R"(window "window1" viewer "viewer1" ambient=0 diffuseAmbient=1 specular=0.5 shininess=0.64 draws=1)");

  // The two pending changes have different histories: cancel takes the specular coefficient from
  // 0.2 back to the saved 0.5, and the shininess from 0.75 back to the default 0.64, which was
  // never saved.
  ASSERT_TRUE(KelUserInput::Drag(Slider("specularSlider"), 0.2));
  ASSERT_TRUE(KelUserInput::Drag(Slider("roughnessSlider"), 0.25));
  page->CancelModification(nullptr);
  // The dump holds the draw counts too, so equality also shows that cancel redraws nothing.
  EXPECT_EQ(Viewers(), afterOk);
  EXPECT_EQ(KelGetDefaultSpecularCoefficient(), 0.5f);
  EXPECT_EQ(KelGetDefaultShininess(), 0.64f);
  EXPECT_EQ(Slider("roughnessSlider")->GetCurrentValue(), 0.25f) << "cancel does not refresh the page";
  EXPECT_EQ(KelRunKelmatLine("settings get VisualizationSettings DefaultSpecularCoefficient"), "0.5\n");
  // An OK stores what was changed, not the whole page: the first commit left the shininess
  // unsaved, so this read fails although the getter answers 0.64.
  int status = 0;
  KelRunKelmatLine("settings get VisualizationSettings DefaultShininess", &status);
  EXPECT_NE(status, 0) << "nothing was ever saved for the shininess";
}

// A layout whose window list the test writes itself, empty entries included.
class ListedLayout : public KelFrmLayout {
 public:
  KelListPtrKelFrmWindow GetWindowList(int, int) const override { return list; }
  KelListPtrKelFrmWindow list;
};

// A viewer that notes, at each redraw, its name and the shininess it draws with.
class NotingViewer : public KelViewer {
 public:
  // Keeps a reference to log, so the vector must outlive the viewer; the test declares it ahead of
  // the windows.
  NotingViewer(const char* name, bool withVizViewer, std::vector<std::string>& log)
      : KelViewer(name, withVizViewer), log_(log) {}
  // Notes the value at the moment of the redraw, which tells whether the commit had set it by
  // then; a look at the viewer afterwards could not. Without a visualisation viewer the note is
  // the name alone.
  void Draw() override {
    KelViewer::Draw();
    const KelVizViewer* viz = GetVizViewer();
    log_.push_back(GetName().str() + (viz ? " shininess=" + std::to_string(viz->GetDefaultShininess()) : ""));
  }

 private:
  std::vector<std::string>& log_;
};

// Five entries give three redraws: the null and the window without a viewer drop out, and "b" is
// drawn without values. The viewer names run against the list order, so a walk sorted by name
// would fail.
TEST(ShadingCommit, WalksTheWindowListInOrderSkippingEmptyEntriesAndWindowsWithoutViewer) {
  KelTempSettingsStore store;
  std::vector<std::string> draws;
  KelFrmWindow last("last", new NotingViewer("c", true, draws));
  KelFrmWindow bare("bare", new NotingViewer("b", false, draws));
  KelFrmWindow none("none", nullptr);
  KelFrmWindow first("first", new NotingViewer("a", true, draws));
  ListedLayout layout;
  // The cast gives the null the same type as the other elements; with a bare nullptr the braced
  // list would have no single element type.
  for (KelFrmWindow* window : {&last, static_cast<KelFrmWindow*>(nullptr), &none, &bare, &first})
    layout.list.Append(window);
  KelFrmLayout::SetCurrentLayout(&layout);

  // The viewers were made with the old value; the commit gives them the present one before
  // each redraw.
  double shininess = 0.5;
  // Written straight to the repository, past the viewers, so they still hold the value they were
  // made with until the commit.
  ASSERT_GE(KelSettingRepository::GetRepository("VisualizationSettings")->WriteSetting("DefaultShininess", &shininess),
            0);
  KelIUserSettings* page = KelCreatePageEditor("KelMatShadingPageEditor");
  ASSERT_NE(page, nullptr);
  page->CommitModification(nullptr);
  page->Release();
  KelFrmLayout::SetCurrentLayout(nullptr);

  const std::vector<std::string> expected = {"c shininess=" + std::to_string(0.5f), "b",
                                             "a shininess=" + std::to_string(0.5f)};
  EXPECT_EQ(draws, expected);
}

TEST_F(ShadingSession, OkWithoutLayoutSavesAndTouchesNoViewer) {
  Open();
  // The layout goes away after the page was opened, so the commit has a change to save but no
  // windows to walk.
  KelFrmLayout::SetCurrentLayout(nullptr);
  ASSERT_TRUE(KelUserInput::Drag(Slider("diffuseambientSlider"), 0.3));
  page->CommitModification(nullptr);
  EXPECT_EQ(Viewers()[0], R"(window "window1" viewer "viewer1" ambient=0 diffuseAmbient=1 specular=1 shininess=0.64 draws=0)");
  // The value is asked for after a restart of the store, so that it has to come from what was
  // saved.
  store.Restart();
  EXPECT_EQ(KelGetDefaultDiffuseAmbientCoefficient(), 0.3f);
}

TEST_F(ShadingSession, ShowingValuesBeforeTheBuildDoesNothing) {
  page->SetUserSettingsValue(nullptr);
  EXPECT_TRUE(dialog.GetChildren().empty());
  page->CommitModification(nullptr);  // with no page, the viewers still get the present values
  // One draw with unchanged values: the commit redraws even when nothing differs.
  EXPECT_EQ(Viewers()[1], R"(window "window2" viewer "viewer2" ambient=0 diffuseAmbient=1 specular=1 shininess=0.64 draws=1)");
}

TEST_F(ShadingSession, ResetRestoresAdministratorValuesShownOnlyWhenAskedAndLeavesViewers) {
  // Not locked, so the sliders can still change it. The viewers were made in SetUp, before this
  // value existed, and still show 0.64 after the reset.
  store.Admin("DefaultShininess", 0.4, /*lock=*/false);
  Open();
  ASSERT_TRUE(KelUserInput::Drag(Slider("roughnessSlider"), 0.1));
  ASSERT_TRUE(KelUserInput::Drag(Slider("diffuseambientSlider"), 0.2));
  page->ResetUserSettingsValue();
  // The reset goes back to the administrator's value where there is one, 0.4, and to the default
  // elsewhere, 1.0. The roughness slider stays at 0.1 until the values are shown again, then
  // stands at 1 - 0.4 = 0.6.
  EXPECT_EQ(KelGetDefaultShininess(), 0.4f);
  EXPECT_EQ(KelGetDefaultDiffuseAmbientCoefficient(), 1.0f);
  EXPECT_EQ(Slider("roughnessSlider")->GetCurrentValue(), 0.1f);
  EXPECT_EQ(Viewers()[0], R"(window "window1" viewer "viewer1" ambient=0 diffuseAmbient=1 specular=1 shininess=0.64 draws=0)");

  page->SetUserSettingsValue(nullptr);
  EXPECT_EQ(Slider("roughnessSlider")->GetCurrentValue(), 0.6f);
  EXPECT_EQ(Slider("diffuseambientSlider")->GetCurrentValue(), 1.0f);
  page->CancelModification(nullptr);  // the reset is kept: it was saved
  EXPECT_EQ(KelGetDefaultShininess(), 0.4f);
  store.Restart();
  EXPECT_EQ(KelGetDefaultShininess(), 0.4f);
}

}  // namespace
