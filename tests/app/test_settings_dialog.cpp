// The host's settings dialog over the module's pages: opening pages through the factories,
// OK, Cancel, window close and Reset reaching every page editor, tabs, and one text tree.
#include <gtest/gtest.h>

#include <string>

#include "KelFrmLayout.h"
#include "KelSettingsDialog.h"
#include "KelSettingsTestHooks.h"
#include "KelUserInput.h"
#include "KelVisualization.h"
#include "material_options/FrameTestSupport.h"

namespace {

// Puts a settings dialog over MaterialFixture's settings and a layout with open windows. Tests
// drive it through KelUserInput as a user would, then look at the widgets, the stored values and
// the windows.
class SettingsDialog : public MaterialFixture {
 protected:
  void SetUp() override {
    // The base comes first, as the dialog and its pages work on the settings it prepares. The
    // layout has its windows and is current before the dialog is made, so a committed page finds
    // viewers to update.
    MaterialFixture::SetUp();
    KelOpenSessionWindows(&layout_);
    KelFrmLayout::SetCurrentLayout(&layout_);
    dialog_ = new KelSettingsDialog(nullptr);
  }
  void TearDown() override {
    // Undone in reverse: the dialog goes while its layout and settings still exist. Deleting null
    // does nothing, which allows a test to delete the dialog itself if it then clears the pointer.
    delete dialog_;
    // layout_ is destroyed with the fixture, so the global pointer to it must not remain set.
    KelFrmLayout::SetCurrentLayout(nullptr);
    MaterialFixture::TearDown();
  }
  template <class T>
  T* Find(const std::string& path) {
    // A missing widget is reported with its path but null is still returned, so callers that use
    // the result directly rely on the page being open.
    T* widget = KelFindWidget<T>(dialog_, path);
    EXPECT_NE(widget, nullptr) << path;
    return widget;
  }
  // The values as the next run of the application finds them.
  static std::optional<int> SavedInt(const char* key) {
    // Dropping the repositories held in memory forces the next read to load what was saved. Plain
    // ReadInt would also see a value that is still pending.
    KelSettingsStoreTestHooks::DropAllRepositories();
    return ReadInt(key);
  }

  KelFrmLayout layout_;
  KelSettingsDialog* dialog_ = nullptr;
};

TEST_F(SettingsDialog, OpensAPageInItsTabWithTheStoredValues) {
  // Written before the page opens, because the page takes its values at that moment.
  WriteInt("ApplyLinkMode", 1);
  EXPECT_EQ(dialog_->GetVisibility(), KelDlgHide);
  ASSERT_GE(dialog_->OpenPage("Material"), 0);
  EXPECT_EQ(dialog_->GetVisibility(), KelDlgShow);
  KelDlgFrame* tab = dialog_->GetPageFrame("Material");
  ASSERT_NE(tab, nullptr);
  // Makes sure there is a child before the lines below index it.
  ASSERT_EQ(tab->GetChildren().size(), 1u);
  EXPECT_STREQ(tab->GetChildren()[0]->IsA(), "KelMatOptionsFrame");
  EXPECT_EQ(Find<KelDlgCheckButton>("materialLinkMode")->GetState(), KelDlgChkBChecked);

  // Opening it again shows the same page.
  KelDialog* page = tab->GetChildren()[0];
  ASSERT_GE(dialog_->OpenPage("Material"), 0);
  EXPECT_EQ(tab->GetChildren().size(), 1u);
  // Comparing the pointers tells a page that was kept from one that was destroyed and built again.
  EXPECT_EQ(tab->GetChildren()[0], page);
}

TEST_F(SettingsDialog, AnUnknownPageIsRefusedWithItsReason) {
  std::string why;
  EXPECT_LT(dialog_->OpenPage("Rendering", &why), 0);
  EXPECT_EQ(why, "no page editor Rendering is offered by the loaded module");
  // A refusal must not leave an empty dialog on the screen.
  EXPECT_FALSE(dialog_->IsOpen());
  EXPECT_EQ(dialog_->GetVisibility(), KelDlgHide);
}

TEST_F(SettingsDialog, OnlyThePageShownTakesInput) {
  ASSERT_GE(dialog_->OpenPage("Material"), 0);
  ASSERT_GE(dialog_->OpenPage("Shading"), 0);
  EXPECT_EQ(dialog_->GetCurrentPage(), "Shading");
  // Pages are listed in the order they were opened, whichever one is shown.
  EXPECT_EQ(dialog_->GetOpenPages(), (std::vector<std::string>{"Material", "Shading"}));
  KelInputResult refused = KelUserInput::Toggle(Find<KelDlgCheckButton>("materialLinkMode"));
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.reason, "widget 'materialLinkMode' is hidden");
  // Opening a page that is already open brings it to the front, and the same toggle is then
  // accepted.
  ASSERT_GE(dialog_->OpenPage("Material"), 0);
  EXPECT_TRUE(KelUserInput::Toggle(Find<KelDlgCheckButton>("materialLinkMode")));
}

TEST_F(SettingsDialog, OkKeepsTheChangesOfEveryOpenPageAndCloses) {
  ASSERT_GE(dialog_->OpenPage("Material"), 0);
  ASSERT_TRUE(KelUserInput::Toggle(Find<KelDlgCheckButton>("materialLinkMode")));
  ASSERT_GE(dialog_->OpenPage("Shading"), 0);
  // By now the Material page is hidden behind Shading, so OK has to reach a changed page that is
  // not the one shown.
  ASSERT_TRUE(KelUserInput::Drag(Find<KelDlgSlider>("specularSlider"), 0.25));
  ASSERT_TRUE(KelUserInput::Ok(dialog_));

  EXPECT_FALSE(dialog_->IsOpen());
  EXPECT_EQ(dialog_->GetVisibility(), KelDlgHide);
  EXPECT_EQ(KelFindByName(dialog_, "optionsframe"), nullptr);  // the pages are gone
  // The Shading commit reached the viewers, and both pages saved.
  const std::vector<std::string> windows = KelDumpLayoutWindows(&layout_);
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_NE(windows[0].find("specular=0.25"), std::string::npos) << windows[0];
  // One draw in all: the commit redraws the viewer once, and neither the drag nor the Material
  // page adds another.
  EXPECT_NE(windows[0].find("draws=1"), std::string::npos) << windows[0];
  EXPECT_EQ(SavedInt("ApplyLinkMode"), 1);
  // SavedInt has just dropped the repositories, so this too is the saved value and not one left in
  // memory.
  EXPECT_FLOAT_EQ(KelGetDefaultSpecularCoefficient(), 0.25f);

  // A new opening shows what was kept, with a new editor.
  ASSERT_GE(dialog_->OpenPage("Material"), 0);
  EXPECT_EQ(Find<KelDlgCheckButton>("materialLinkMode")->GetState(), KelDlgChkBChecked);
}

TEST_F(SettingsDialog, CancelAndClosingTheWindowDropTheChanges) {
  // The second pass opens the page in the same dialog again, so it also shows that a cancelled
  // dialog can be reused.
  for (bool close : {false, true}) {
    ASSERT_GE(dialog_->OpenPage("Material"), 0);
    ASSERT_TRUE(KelUserInput::Toggle(Find<KelDlgCheckButton>("materialForceMode")));
    ASSERT_TRUE(KelUserInput::Type(Find<KelDlgEditor>("envImageEditor"), "/maps/pending.tif"));
    ASSERT_TRUE(close ? KelUserInput::Close(dialog_) : KelUserInput::Cancel(dialog_));
    EXPECT_FALSE(dialog_->IsOpen());
    // No value at all, which is stricter than 0: dropping the changes must not store a default
    // either.
    EXPECT_EQ(ReadInt("ApplyForceMode"), std::nullopt) << close;
    EXPECT_EQ(ReadText("EnvImagePath"), std::nullopt) << close;
  }
}

TEST_F(SettingsDialog, DestroyedWithAPageOpenItKeepsNothing) {
  ASSERT_GE(dialog_->OpenPage("Material"), 0);
  ASSERT_TRUE(KelUserInput::Toggle(Find<KelDlgCheckButton>("materialSynchroMode")));
  delete dialog_;
  // Keeps TearDown from deleting the dialog a second time.
  dialog_ = nullptr;
  EXPECT_EQ(ReadInt("SynchroMode"), std::nullopt);
}

TEST_F(SettingsDialog, ResetGivesThePageShownTheAdministratorsValuesAndShowsThem) {
  // The user's 0 hides the administrator's 1, so the box starts unchecked. Reset brings back the 1
  // and checks it. SynchroMode has only the user's 1, so Reset removes that and the box falls back
  // to unchecked.
  AdminInt("ApplyLinkMode", 1, false);
  WriteInt("ApplyLinkMode", 0);
  WriteInt("SynchroMode", 1);
  ASSERT_GE(dialog_->OpenPage("Material"), 0);
  ASSERT_EQ(Find<KelDlgCheckButton>("materialLinkMode")->GetState(), KelDlgChkBUnchecked);
  ASSERT_TRUE(KelUserInput::Click(dialog_->GetResetButton()));
  EXPECT_EQ(Find<KelDlgCheckButton>("materialLinkMode")->GetState(), KelDlgChkBChecked);
  EXPECT_EQ(Find<KelDlgCheckButton>("materialSynchroMode")->GetState(), KelDlgChkBUnchecked);
  EXPECT_EQ(ReadInt("SynchroMode"), std::nullopt);  // no administrator value: none
}

TEST_F(SettingsDialog, TheDialogAndItsPagesPrintAsOneTree) {
  ASSERT_GE(dialog_->OpenPage("Material"), 0);
  ASSERT_GE(dialog_->OpenPage("Shading"), 0);
  const std::string tree = KelDumpTree(dialog_);
  EXPECT_EQ(tree.rfind("KelSettingsDialog \"SettingsDialog\" visible sensitive\n", 0), 0u) << tree;
  // Each level is indented by two blanks: the Reset button is one level down, the tab frames two
  // and the pages three. Material is hidden because Shading was opened last.
  for (const char* line : {"\n    KelDlgFrame \"Material\" hidden", "\n      KelMatOptionsFrame \"optionsframe\"",
                           "\n    KelDlgFrame \"Shading\" visible", "\n      KelMatShadingFrame \"shadingframe\"",
                           "KelDlgCheckButton \"materialLinkMode\"", "KelDlgCheckButton \"ambientDisplay\"",
                           "\n  KelDlgPushButton \"resetButton\""})
    EXPECT_NE(tree.find(line), std::string::npos) << line;
}

}  // namespace
