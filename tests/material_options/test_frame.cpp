// The Material page: its widget tree, how it shows the stored settings, how the user's changes
// reach "MaterialOptionsSettings", and the administrator's locks on every way in.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KelDocuments.h"
#include "KelEditor.h"
#include "KelSettingsTestHooks.h"
#include "environment/KelEnvironmentGeneratorDlg.h"
#include "material_options/FrameFixture.h"
#include "material_options/KelMatOptionsPageEditor.h"

namespace {

using Frame = FrameFixture;

// The frame's text tree without the generator dialog's subtree (its own tests show it).
std::string TreeWithoutGenerator(const KelDialog* frame) {
  // Filters the dump line by line, using the indentation as the depth in the tree. With the
  // generator at indent 2, its line is shortened and the following lines at indent 4 or more are
  // dropped; the first line back at indent 2 or less ends the skipping and is kept.
  std::istringstream lines(KelDumpTree(frame));
  std::string out;
  size_t skipDeeperThan = std::string::npos;
  for (std::string line; std::getline(lines, line);) {
    size_t indent = line.find_first_not_of(' ');
    if (skipDeeperThan != std::string::npos && indent > skipDeeperThan) continue;
    // Reached when nothing is being skipped or the subtree has just ended; without the reset,
    // deeper lines of a later sibling would be dropped too.
    skipDeeperThan = std::string::npos;
    if (line.find("KelEnvironmentGeneratorDlg \"EnvironmentDialog\"") != std::string::npos) {
      skipDeeperThan = indent;
      // The 7 is the length of " hidden", so the line is cut just after that word and its
      // remaining attributes do not enter the comparison. This relies on the generator being
      // hidden when the tree is dumped.
      out += line.substr(0, line.find(" hidden") + 7) + " ...\n";
      continue;
    }
    out += line + "\n";
  }
  return out;
}

TEST_F(Frame, BuildsTheFourGroupsWithTheirLocksGridAndHiddenGenerator) {
  ASSERT_NE(Build(), nullptr);
  // Grid, icons, locks and what each governs, the widths, and the texts of the resource file.
  const std::string expected = R"(KelMatOptionsFrame "optionsframe" visible sensitive grid=0,0 span=1x1 just=30 rows*=0,1,2,3 columns*=0 title="Material"
  KelDlgToolsOptionsFrame "materialFrame" visible sensitive icon=I_WarningMaterial grid=0,0 span=1x1 just=30 title="Application modes and warnings"
    KelDlgFrame "optionsFrame" visible sensitive
      KelDlgLock "WarningLock" visible sensitive grid=0,0 span=1x1 just=30 setting="SpecWarningMode" unlocked governs=[materialWarningDisplay materialLinkMode materialForceMode materialSynchroMode catalogReadOnlyMode displayBorkenLinkMode]
      KelDlgCheckButton "materialWarningDisplay" visible sensitive lock="WarningLock" unlocked grid=0,1 span=1x1 just=30 checked title="Show material warnings"
      KelDlgCheckButton "materialLinkMode" visible sensitive lock="WarningLock" unlocked grid=1,1 span=1x1 just=30 unchecked title="Link to the catalogue material"
      KelDlgCheckButton "materialForceMode" visible sensitive lock="WarningLock" unlocked grid=2,1 span=1x1 just=30 unchecked title="Force the application"
      KelDlgCheckButton "materialSynchroMode" visible sensitive lock="WarningLock" unlocked grid=3,1 span=1x1 just=30 unchecked title="Synchronise linked materials"
      KelDlgCheckButton "catalogReadOnlyMode" visible sensitive lock="WarningLock" unlocked grid=4,1 span=1x1 just=30 unchecked title="Open catalogues read-only"
      KelDlgCheckButton "displayBorkenLinkMode" visible sensitive lock="WarningLock" unlocked grid=5,1 span=1x1 just=30 unchecked title="Show broken links in the tree"
  KelDlgToolsOptionsFrame "parameterFrame" visible sensitive icon=I_ParameterMaterial grid=1,0 span=1x1 just=30 title="Material parameters"
    KelDlgFrame "optionsFrame" visible sensitive
      KelDlgLock "ParamLock" visible sensitive grid=0,0 span=1x1 just=30 setting="MaterialParameter" unlocked governs=[materialParameterCreation materialParameterLink materialParameterUpdate]
      KelDlgCheckButton "materialParameterCreation" visible sensitive lock="ParamLock" unlocked grid=0,1 span=1x1 just=30 unchecked title="Create material parameters"
      KelDlgCheckButton "materialParameterLink" visible sensitive lock="ParamLock" unlocked grid=1,1 span=1x1 just=30 checked title="Link the parameters to the material"
      KelDlgCheckButton "materialParameterUpdate" visible sensitive lock="ParamLock" unlocked grid=2,1 span=1x1 just=30 unchecked title="Check the parameters for updates"
  KelDlgToolsOptionsFrame "pathFrame" visible sensitive icon=I_CatalogMaterial grid=2,0 span=1x1 just=30 title="Default material catalogue"
    KelDlgFrame "optionsFrame" visible sensitive
      KelDlgLock "catalogLock" visible sensitive grid=0,0 span=1x1 just=30 setting="CatalogDefault" unlocked governs=[materialCatalogEditor catalogPathButton]
      KelDlgEditor "materialCatalogEditor" visible sensitive lock="catalogLock" unlocked grid=0,1 span=1x1 just=126 width=35 max=120 text=""
      KelDlgPushButton "catalogPathButton" visible sensitive lock="catalogLock" unlocked icon=I_FileSelection grid=0,2 span=1x1 just=126
      KelDlgLabel "pathComment" visible sensitive grid=1,1 span=2x1 just=2 title="The default catalogue is the one offered first when you apply a material."
      KelDlgLabel "pathComment2" visible sensitive grid=2,1 span=2x1 just=2 title="A catalogue chosen from a document environment is kept as a reference to that document."
  KelDlgToolsOptionsFrame "envImageFrame" visible sensitive icon=I_PixelCapture grid=3,0 span=1x1 just=30 title="Environment image"
    KelDlgFrame "optionsFrame" visible sensitive
      KelDlgLock "ImageLock" visible sensitive grid=0,0 span=1x1 just=30 setting="EnvImagePath" unlocked governs=[envImageEditor filePushButton]
      KelDlgEditor "envImageEditor" visible sensitive lock="ImageLock" unlocked grid=0,1 span=1x1 just=126 width=33 max=120 text=""
      KelDlgPushButton "filePushButton" visible sensitive lock="ImageLock" unlocked icon=I_FileSelection grid=0,2 span=1x1 just=126
      KelDlgPushButton "EnvPushButton" visible sensitive icon=I_MapGenerator grid=0,3 span=1x1 just=126
  KelEnvironmentGeneratorDlg "EnvironmentDialog" hidden ...
)";
  // The whole text is compared, so a changed title, grid cell, lock or order of widgets fails
  // here, and a deliberate change to the page has to be made in the expected tree as well.
  EXPECT_EQ(TreeWithoutGenerator(frame_), expected);

  KelEnvironmentGeneratorDlg* generator = frame_->GetGeneratorDialog();
  ASSERT_NE(generator, nullptr);
  EXPECT_EQ(generator->GetParent(), frame_);
  EXPECT_EQ(generator->GetVisibility(), KelDlgHide);
  EXPECT_EQ(frame_->GetStyle(), 0x80001u);
  EXPECT_STREQ(frame_->IsA(), "KelMatOptionsFrame");
  EXPECT_TRUE(frame_->IsAKindOf("KelDlgFrame"));
  EXPECT_EQ(KelMatOptionsFrame::CreateItself(), nullptr);
}

TEST_F(Frame, ResourceFileIsItsOwnAtZeroAndBelowAndTheToolkitsBeyond) {
  ASSERT_NE(Build(), nullptr);
  // A bare toolkit dialog serves as the reference, so the test needs no knowledge of the toolkit's
  // own file names. The frame adds one level in front: its index 1 matches index 0 here, and its
  // index 2 matches index 1.
  KelDialog plain(nullptr, "plain", 0);
  EXPECT_STREQ(frame_->GetResourceFilename(0), "KelMatOptionsFrame");
  EXPECT_STREQ(frame_->GetResourceFilename(-1), "KelMatOptionsFrame");
  EXPECT_STREQ(frame_->GetResourceFilename(1), plain.GetResourceFilename(0));
  EXPECT_EQ(frame_->GetResourceFilename(2), plain.GetResourceFilename(1));
}

TEST_F(Frame, WithoutRepositoryThePageIsEmptyAndDies) {
  // A regular file stands where a directory is needed, so no settings directory can be created
  // below it. This fails whatever rights the test runs with, which removing permissions would not
  // do for a privileged user.
  std::ofstream(root_ / "blocked") << "not a directory";
  setenv("KEL_SETTINGS_DIR", (root_ / "blocked" / "settings").c_str(), 1);
  // SetUp has already dropped the repositories, but the directory has changed since; one opened in
  // between would hide the failure.
  KelSettingsStoreTestHooks::DropAllRepositories();
  ASSERT_NE(Build(), nullptr);
  EXPECT_TRUE(frame_->GetChildren().empty());
  EXPECT_EQ(frame_->GetGeneratorDialog(), nullptr);
  frame_->Init();  // nothing to show
  EXPECT_TRUE(frame_->GetChildren().empty());
  // Deleting the frame must also take it out of the window's children, since TearDown deletes the
  // window afterwards and would otherwise meet a dead child.
  delete frame_;
  EXPECT_TRUE(window_->GetChildren().empty());
}

// ---------------------------------------------------------------- check buttons
struct CheckCase {
  const char* button;
  const char* key;
};
// Pairs each check button with the setting it writes. The key spellings are irregular, as in
// "materialParamUpdateCheck", and must match the stored ones exactly. "SpecWarningMode" and
// "MaterialParameter" are also the settings of the two group locks, so locking either of them
// blocks its whole group.
const CheckCase kChecks[] = {
    {"materialWarningDisplay", "SpecWarningMode"},   {"materialLinkMode", "ApplyLinkMode"},
    {"materialForceMode", "ApplyForceMode"},         {"materialSynchroMode", "SynchroMode"},
    {"catalogReadOnlyMode", "ReadOnlyCatalog"},      {"displayBorkenLinkMode", "DisplayBrokenLinkInSpectree"},
    {"materialParameterCreation", "MaterialParameter"}, {"materialParameterLink", "MaterialParameterLink"},
    {"materialParameterUpdate", "materialParamUpdateCheck"}};

TEST_F(Frame, EmptyRepositoryShowsTheDefaults) {
  ASSERT_NE(Build(), nullptr);
  for (const CheckCase& c : kChecks) {
    // These two settings count as 1 when nothing is stored; the other seven count as 0.
    bool checkedByDefault = std::string(c.key) == "SpecWarningMode" || std::string(c.key) == "MaterialParameterLink";
    EXPECT_EQ(Checked(c.button), checkedByDefault) << c.button;
  }
  EXPECT_EQ(Text("materialCatalogEditor"), "");
  EXPECT_EQ(Text("envImageEditor"), "");
}

TEST_F(Frame, OnlyOneIsCheckedAndToggleWritesOneOrZero) {
  // The values 2 and -1 show that the test is for equality with 1, not for non-zero. A stored 2
  // shows unchecked, the first toggle writes 1 and the second writes 0, so the 2 never returns. A
  // stored 1 goes to 0 and back to 1.
  for (int stored : {1, 2, -1, 0}) {
    // Stored before the page is built, because building it reads the settings; this also
    // overwrites what the toggles of the previous round left.
    for (const CheckCase& c : kChecks) WriteInt(c.key, stored);
    ASSERT_NE(Build(), nullptr);
    for (const CheckCase& c : kChecks) {
      SCOPED_TRACE(std::string(c.button) + " stored " + std::to_string(stored));
      EXPECT_EQ(Checked(c.button), stored == 1);
      ASSERT_TRUE(KelUserInput::Toggle(Check(c.button)));
      EXPECT_EQ(ReadInt(c.key), stored == 1 ? 0 : 1);  // never the old value
      ASSERT_TRUE(KelUserInput::Toggle(Check(c.button)));
      EXPECT_EQ(ReadInt(c.key), stored == 1 ? 1 : 0);
    }
    // The next round builds another page under the same window, and two pages would give the path
    // lookup two widgets of each name.
    delete frame_;
  }
}

TEST_F(Frame, InitShowsTheRepositoryAgainAndProgramValuesSendNothing) {
  ASSERT_NE(Build(), nullptr);
  // Written straight to the repository behind the page's back, so the widgets keep showing the old
  // values until Init reads them again.
  WriteInt("ApplyLinkMode", 1);
  WriteText("EnvImagePath", "/maps/room.tif");
  WriteText("CatalogDefault", "/catalogues/a.KelMaterial");
  frame_->Init();
  EXPECT_TRUE(Checked("materialLinkMode"));
  EXPECT_EQ(Text("envImageEditor"), "/maps/room.tif");
  EXPECT_EQ(Text("materialCatalogEditor"), "/catalogues/a.KelMaterial");
  // Showing the values wrote nothing back: the types were never stored.
  EXPECT_EQ(ReadInt("EnvImageType"), std::nullopt);
  // Had setting the editors' text run the handlers for typing, both type settings would now hold 0
  // instead of being absent.
  EXPECT_EQ(ReadInt("CatalogDefaultType"), std::nullopt);
}

// ---------------------------------------------------------------- references
TEST_F(Frame, CatalogueReferenceTypes) {
  // One file is added to three environments under three names, so the text shown tells which
  // document the identifier was resolved to.
  const std::string file = MakeFile("lib.KelMaterial");
  const std::string ledger = AddToVault("Ledger", file, "Ledger catalogue");
  const std::string quarry = AddToVault("Quarry", file, "Quarry catalogue");
  const std::string crewbase = AddToVault("Crewbase", file, "Crewbase catalogue");
  struct Case {
    int type;
    std::string stored;
    std::string shown;
  };
  const Case cases[] = {
      {0, "typed text", "typed text"},
      {1, file, file},                        // the display text of the file at that path
      {1, "/no/such/lib.KelMaterial", ""},    // no identifier: empty
      {2, ledger, "Ledger catalogue"},
      {3, quarry, "Quarry catalogue"},
      {4, crewbase, "Crewbase catalogue"},
      {3, "kelvault:Quarry:00000000000000000000000000000000", "Quarry"},  // does not unstream
      {2, "not an identifier", "Quarry"},
      {5, "ignored", "before"},               // no defined content: left as it was
      {-1, "ignored", "before"},
  };
  ASSERT_NE(Build(), nullptr);
  // Counted after the page is built, so the difference covers only what showing the cases below
  // opens.
  const size_t openBefore = KelDocumentServices::CountOpenDocuments();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.stored);
    // A marker that tells "left alone" from "emptied": types 5 and -1 must keep it, while type 1
    // with a missing file must replace it with an empty text. It is set before the settings are
    // written, so it cannot disturb the stored case.
    Editor("materialCatalogEditor")->SetText("before", 0);
    WriteText("CatalogDefault", c.stored);
    WriteInt("CatalogDefaultType", c.type);
    frame_->Init();
    EXPECT_EQ(Text("materialCatalogEditor"), c.shown);
    EXPECT_EQ(ReadText("CatalogDefault"), c.stored);  // showing never rewrites the reference
    EXPECT_EQ(ReadInt("CatalogDefaultType"), c.type);
  }
  // The three vault catalogues were opened to be shown; a file catalogue (type 1) is not.
  EXPECT_EQ(KelDocumentServices::CountOpenDocuments() - openBefore, 3u);
}

// An image knows only types 0 and 1. Type 2, which names a vault document for the catalogue, has
// no meaning here and leaves the editor as it was.
TEST_F(Frame, ImageReferenceTypes) {
  const std::string file = MakeFile("room.tif");
  struct Case {
    int type;
    std::string stored;
    std::string shown;
  };
  const Case cases[] = {{0, "/maps/typed.tif", "/maps/typed.tif"},
                        {1, file, file},
                        {1, "/no/such/room.tif", ""},
                        {2, "kelvault:Quarry:whatever", "before"},
                        {-3, "ignored", "before"}};
  ASSERT_NE(Build(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.stored);
    Editor("envImageEditor")->SetText("before", 0);
    WriteText("EnvImagePath", c.stored);
    WriteInt("EnvImageType", c.type);
    frame_->Init();
    EXPECT_EQ(Text("envImageEditor"), c.shown);
  }
}

TEST_F(Frame, TypingMakesThePathPlainTextOfTypeZero) {
  // Both paths start as references of a non-zero type, so the zeros read at the end come from the
  // typing and are not left over or defaulted.
  const std::string ledger = AddToVault("Ledger", MakeFile("lib.KelMaterial"), "Ledger catalogue");
  WriteText("CatalogDefault", ledger);
  WriteInt("CatalogDefaultType", 2);
  WriteText("EnvImagePath", MakeFile("room.tif"));
  WriteInt("EnvImageType", 1);
  ASSERT_NE(Build(), nullptr);
  ASSERT_EQ(Text("materialCatalogEditor"), "Ledger catalogue");

  ASSERT_TRUE(KelUserInput::Type(Editor("materialCatalogEditor"), "Ledger catalogue 2"));
  EXPECT_EQ(ReadText("CatalogDefault"), "Ledger catalogue 2");
  // Text and type have to change together. If type 2 stayed beside the typed name, the next Init
  // would take the name for a vault identifier and fail to resolve it.
  EXPECT_EQ(ReadInt("CatalogDefaultType"), 0);
  ASSERT_TRUE(KelUserInput::Type(Editor("envImageEditor"), "/maps/typed.jpg"));
  EXPECT_EQ(ReadText("EnvImagePath"), "/maps/typed.jpg");
  EXPECT_EQ(ReadInt("EnvImageType"), 0);
}

// ---------------------------------------------------------------- locks
TEST_F(Frame, LockedImageRefusesTypingAndBrowsingButNotTheGeneratorButton) {
  // Comes before Build, since administrator values and locks are read when a repository is first
  // opened, and the page opens it while being built.
  AdminText("EnvImagePath", "/admin/env.tif", true);
  ASSERT_NE(Build(), nullptr);
  EXPECT_EQ(Text("envImageEditor"), "/admin/env.tif");
  EXPECT_FALSE(KelUserInput::Type(Editor("envImageEditor"), "/maps/mine.tif"));
  EXPECT_FALSE(KelUserInput::Click(Button("filePushButton")));
  EXPECT_EQ(Text("envImageEditor"), "/admin/env.tif");
  EXPECT_EQ(ReadText("EnvImagePath"), "/admin/env.tif");
  // The refused click must stop before the handler runs; a chooser here would mean the lock only
  // guarded the write.
  EXPECT_TRUE(Choosers().empty());
  ASSERT_TRUE(KelUserInput::Click(Button("EnvPushButton")));
  // The generator button sits in the image group but is missing from the list its lock governs, so
  // it still opens the dialog.
  EXPECT_EQ(frame_->GetGeneratorDialog()->GetVisibility(), KelDlgShow);
  // Nothing else is governed by the image's lock.
  EXPECT_TRUE(KelUserInput::Type(Editor("materialCatalogEditor"), "/catalogues/mine"));
}

TEST_F(Frame, LockedCatalogueRefusesItsEditorAndButtonOnly) {
  AdminText("CatalogDefault", "/admin/materials.KelMaterial", true);
  ASSERT_NE(Build(), nullptr);
  EXPECT_EQ(Text("materialCatalogEditor"), "/admin/materials.KelMaterial");
  EXPECT_FALSE(KelUserInput::Type(Editor("materialCatalogEditor"), "mine"));
  EXPECT_FALSE(KelUserInput::Click(Button("catalogPathButton")));
  EXPECT_EQ(ReadText("CatalogDefault"), "/admin/materials.KelMaterial");
  // Absent rather than 0: a refused entry must not store the type either, or the administrator's
  // path would be paired with a type the user caused.
  EXPECT_EQ(ReadInt("CatalogDefaultType"), std::nullopt);
  // The labels are under no lock; the image group is not affected.
  EXPECT_TRUE(Find<KelDialog>("pathComment")->GetLocks().empty());
  EXPECT_TRUE(Find<KelDialog>("pathComment2")->GetLocks().empty());
  EXPECT_TRUE(KelUserInput::Click(Button("filePushButton")));
}

TEST_F(Frame, AGroupLockGovernsEveryButtonOfItsGroup) {
  // Only this one key is locked in the store. The other buttons of the group are refused because
  // the lock widget bound to it governs them, although their own settings are free.
  AdminInt("SpecWarningMode", 0, true);
  ASSERT_NE(Build(), nullptr);
  for (const char* name : {"materialWarningDisplay", "materialLinkMode", "displayBorkenLinkMode"})
    EXPECT_FALSE(KelUserInput::Toggle(Check(name))) << name;
  // Nothing was stored under the unlocked key, so the toggle was stopped at the widget and not by
  // the store.
  EXPECT_EQ(ReadInt("ApplyLinkMode"), std::nullopt);
  // Belongs to the other lock, whose setting is free.
  EXPECT_TRUE(KelUserInput::Toggle(Check("materialParameterCreation")));
}

// A key locked by itself, outside the lock widget's own setting: the button takes the toggle,
// the store refuses it, and the button shows the stored value again.
TEST_F(Frame, ARefusedCheckButtonWriteShowsTheStoredValueAgain) {
  // The group's lock widget follows "SpecWarningMode", which stays unlocked, so the button remains
  // usable and the refusal can come only from the store.
  AdminInt("ApplyLinkMode", 1, true);
  ASSERT_NE(Build(), nullptr);
  ASSERT_TRUE(Checked("materialLinkMode"));
  // True means only that the button accepted the input; the write that follows is refused, and the
  // handler then has to bring the button back from unchecked to checked.
  ASSERT_TRUE(KelUserInput::Toggle(Check("materialLinkMode")));
  EXPECT_TRUE(Checked("materialLinkMode"));
  EXPECT_EQ(ReadInt("ApplyLinkMode"), 1);
}

// ---------------------------------------------------------------- the page editor
TEST_F(Frame, PageEditorBuildsThePageAndShowsStoredValuesOnlyAfterBuilding) {
  KelIUserSettings* editor = KelCreatePageEditor("KelMatOptionsPageEditor");
  ASSERT_NE(editor, nullptr);
  // The cast is unchecked and holds only because the editor was created under this very class
  // name; the interface itself offers no way to reach the frame.
  auto* impl = static_cast<KelMatOptionsPageEditor*>(editor->GetImpl(0));
  editor->SetUserSettingsValue(nullptr);  // no page yet: nothing happens
  EXPECT_EQ(impl->GetFrame(), nullptr);
  EXPECT_TRUE(window_->GetChildren().empty());

  editor->BuildEditor(window_);
  KelMatOptionsFrame* frame = impl->GetFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetParent(), window_);
  EXPECT_EQ(frame->GetName(), "optionsframe");
  EXPECT_EQ(frame->GetStyle(), 0x80001u);

  WriteInt("SynchroMode", 1);
  // The page does not watch the repository, so a value stored by other code stays unseen until
  // SetUserSettingsValue is called.
  EXPECT_FALSE(Checked("materialSynchroMode"));  // the page shows the stored values only when asked
  editor->SetUserSettingsValue(nullptr);
  EXPECT_TRUE(Checked("materialSynchroMode"));

  editor->BuildEditor(window_);  // a second page replaces the first in the editor only
  // The editor now refers to the new page, so later calls no longer refresh the first one, which
  // nevertheless stays alive under the window.
  EXPECT_NE(impl->GetFrame(), frame);
  EXPECT_EQ(window_->GetChildren().size(), 2u);
  // Releases the editor alone. Both pages are deleted with the window in TearDown, so deleting
  // them with the editor as well would free them twice.
  editor->Release();
  EXPECT_EQ(window_->GetChildren().size(), 2u);  // the pages belong to the window
}

}  // namespace
