// The text tree of a small sample page, with texts from resource files found through the
// classes' resource chains.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "KelCatalog.h"
#include "KelDlgWidgets.h"
#include "KelUserInput.h"

// A page class with its own resource file, whose base answers follow as the toolkit's.
class KelSamplePage : public KelDlgFrame {
  KEL_DECLARE_CLASS(KelSamplePage)
  KelSamplePage(KelDialog* parent, const KelString& name, unsigned long style) : KelDlgFrame(parent, name, style) {}
  // Lists the text files to search, nearest first: index 0 or below gives this class's file, 1
  // gives "KelDialog", and 2 gives null, which ends the chain. The qualified call matters, since a
  // virtual call would come straight back here.
  const char* GetResourceFilename(int index) const override {
    return index <= 0 ? "KelSamplePage" : KelDialog::GetResourceFilename(index - 1);
  }
};
// Names KelDlgFrame as the base for the meta object. It has to agree with the C++ base, because
// IsAKindOf answers from it.
KEL_IMPLEMENT_CLASS(KelSamplePage, KelClassKindImplementation, KelDlgFrame, "KelNull", "Test", nullptr)

// A dialog class inside the page with a file of its own.
class KelSampleDlg : public KelDlgDialog {
  KEL_DECLARE_CLASS(KelSampleDlg)
  KelSampleDlg(KelDialog* parent) : KelDlgDialog(parent, "sampleDialog", 0x480e00) {}
  // The chain holds only this class's file and the toolkit's. The page's texts are reached through
  // the dialog's parent, not through this method.
  const char* GetResourceFilename(int index) const override {
    return index <= 0 ? "KelSampleDlg" : KelDialog::GetResourceFilename(index - 1);
  }
};
KEL_IMPLEMENT_CLASS(KelSampleDlg, KelClassKindImplementation, KelDlgDialog, "KelNull", "Test", nullptr)

namespace {

// Writes three text files into a temporary directory and points the toolkit at it. BuildPage then
// makes a page whose titles come from different files.
class TextTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sections carry the widget's name. The okLabel section is here although that widget sits in
    // the dialog, to show that the search goes on to the page's file.
    dir_.Write("texts/dialog/KelSamplePage.toml",
               "[samplePage]\nTitle = \"Sample\"\n"
               "[modeFrame]\nTitle = \"Modes\"\n"
               "[modeCheck]\nTitle = \"Use the \\\"fast\\\" mode\"\nHelp = \"Faster, rougher\"\n"
               "[browseButton]\nHelp = \"Choose a file\"\n"
               "[okLabel]\nTitle = \"From the page\"\n");
    dir_.Write("texts/dialog/KelSampleDlg.toml", "[sampleDialog]\nTitle = \"Sample dialog\"\n");
    // The note section exists only here. The modeCheck section is the counterpart: the page's own
    // file has one and hides it.
    dir_.Write("texts/dialog/KelDialog.toml",
               "[note]\nTitle = \"From the toolkit\"\n[modeCheck]\nTitle = \"Toolkit's, never seen\"\n");
    // The directory is global to the process, so the old one is kept for TearDown to put back.
    previous_ = KelSetResourceDirectory(dir_.path().string());
  }
  void TearDown() override { KelSetResourceDirectory(previous_); }

  // The sample page, laid out the way the module's pages are.
  KelSamplePage* BuildPage(KelDialog* parent) {
    // Ownership passes to the parent, and the same holds for each widget created below, so nothing
    // in this method is deleted.
    auto* page = new KelSamplePage(parent, "samplePage", 0x80001);
    page->SetGridConstraints(0, 0, 1, 1, 30);
    auto* group = new KelDlgToolsOptionsFrame(page, "modeFrame", "I_Mode", 0);
    // The lock and the widgets it governs go into the group's inner frame, which is why the dump
    // shows an extra "optionsFrame" level.
    KelDlgFrame* inner = group->GetOptionsFrame();
    auto* lock = new KelDlgLock(inner, "modeLock", 0, nullptr, "SampleMode");
    auto* check = new KelDlgCheckButton(inner, "modeCheck", 0);
    auto* editor = new KelDlgEditor(inner, "pathEditor", 0);
    editor->SetVisibleTextWidth(35);
    editor->SetMaxCharacterWidth(120);
    auto* browse = new KelDlgPushButton(inner, "browseButton", 0);
    browse->SetIconName("I_FileSelection", "", "", "", 0);
    // From here on the lock's dump line lists the widget under governs, and the widget's line
    // names the lock.
    lock->AddAssociatedDialog(check);
    lock->AddAssociatedDialog(editor);
    group->SetGridConstraints(0, 0, 1, 1, 30);
    lock->SetGridConstraints(0, 0, 1, 1, 30);
    check->SetGridConstraints(0, 1, 1, 1, 30);
    editor->SetGridConstraints(1, 1, 1, 1, 126);
    browse->SetGridConstraints(1, 2, 1, 1, 126);
    page->SetGridRowResizable(0);
    page->SetGridColumnResizable(0);

    auto* combo = new KelDlgCombo(page, "sizeCombo", 0x40000);
    for (const char* line : {"Small", "Medium", "Large"}) combo->SetLine(line, -1, 0x40);
    combo->SetSelect(1, 0);
    combo->SetVisibleTextWidth(15);
    auto* slider = new KelDlgSlider(page, "levelSlider", 0x40000);
    slider->SetRange(0.0f, 1.0f, 100);
    // Two decimals decide how the dump prints the slider: 0.00..1.00 and 0.36.
    slider->SetDecimalPoint(2);
    slider->SetCurrentValue(0.36f, 0);
    auto* note = new KelDlgLabel(page, "note", 0);
    // The dump prints these five numbers in order: 2,0 as grid, 2x1 as span and 2 as just.
    note->SetGridConstraints(2, 0, 2, 1, 2);

    auto* dialog = new KelSampleDlg(page);
    auto* top = new KelDlgFrame(dialog, "topFrame", 0x40000);
    auto* bottom = new KelDlgFrame(dialog, "bottomFrame", 0xc0000);
    bottom->SetDefaultOrientation(0);
    new KelDlgLabel(bottom, "okLabel", 0);
    // The two calls differ in index and mode, 0/1 and 1/3, and the dump gives each its own line
    // with the same two frames.
    dialog->SetVerticalAttachment(0, 1, top, bottom, nullptr);
    dialog->SetVerticalAttachment(1, 3, top, bottom, nullptr);
    // Hides the dialog only. Its frames still print as visible, because the dump shows each
    // widget's own flag and not whether it can be seen on screen.
    dialog->SetVisibility(4);

    check->SetState(0x40000, 0);
    // The literal's double backslashes are single ones in the text. The dump escapes them again,
    // so the expected string needs four for each.
    editor->SetLine("C:\\data\\materials.KelMaterial", -1);
    return page;
  }

  KelTestTempDir dir_;
  std::string previous_;
};

// Compares the whole tree as text, so any change in creation order, attributes or titles shows up
// here.
TEST_F(TextTreeTest, SamplePage) {
  KelDlgWindow window(nullptr, "settings", 0);
  KelSamplePage* page = BuildPage(&window);
  // Widgets appear in creation order, two spaces deeper per level. Attributes that were not set
  // are left out: browseButton has a Help text but no Title, so its line has no title.
  const char* expected =
      "KelSamplePage \"samplePage\" visible sensitive grid=0,0 span=1x1 just=30 rows*=0 columns*=0 title=\"Sample\"\n"
      "  KelDlgToolsOptionsFrame \"modeFrame\" visible sensitive icon=I_Mode grid=0,0 span=1x1 just=30 "
      "title=\"Modes\"\n"
      "    KelDlgFrame \"optionsFrame\" visible sensitive\n"
      "      KelDlgLock \"modeLock\" visible sensitive grid=0,0 span=1x1 just=30 setting=\"SampleMode\" unlocked "
      "governs=[modeCheck pathEditor]\n"
      "      KelDlgCheckButton \"modeCheck\" visible sensitive lock=\"modeLock\" unlocked grid=0,1 span=1x1 just=30 "
      "checked title=\"Use the \\\"fast\\\" mode\"\n"
      "      KelDlgEditor \"pathEditor\" visible sensitive lock=\"modeLock\" unlocked grid=1,1 span=1x1 just=126 "
      "width=35 max=120 text=\"C:\\\\data\\\\materials.KelMaterial\"\n"
      "      KelDlgPushButton \"browseButton\" visible sensitive icon=I_FileSelection grid=1,2 span=1x1 just=126\n"
      "  KelDlgCombo \"sizeCombo\" visible sensitive width=15 lines=[\"Small\" \"Medium\" \"Large\"] selected=1\n"
      "  KelDlgSlider \"levelSlider\" visible sensitive range=0.00..1.00 steps=100 value=0.36\n"
      "  KelDlgLabel \"note\" visible sensitive grid=2,0 span=2x1 just=2 title=\"From the toolkit\"\n"
      "  KelSampleDlg \"sampleDialog\" hidden sensitive title=\"Sample dialog\"\n"
      "    @v0/1: topFrame bottomFrame\n"
      "    @v1/3: topFrame bottomFrame\n"
      "    KelDlgFrame \"topFrame\" visible sensitive\n"
      "    KelDlgFrame \"bottomFrame\" visible sensitive orientation=0\n"
      "      KelDlgLabel \"okLabel\" visible sensitive title=\"From the page\"\n";
  EXPECT_EQ(KelDumpTree(page), expected);
  // Under its window, the page is one level deeper.
  std::string indented, line;
  // Puts two spaces before each line of the expected text. Since every line there ends in a
  // newline, nothing is left over in line when the loop ends.
  for (char c : std::string(expected)) {
    line += c;
    if (c == '\n') {
      indented += "  " + line;
      line.clear();
    }
  }
  EXPECT_EQ(KelDumpTree(&window), "KelDlgWindow \"settings\" visible sensitive\n" + indented);
}

// Dumps the tree before and after user input to show that the text follows the input and that
// dumping is free of side effects.
TEST_F(TextTreeTest, TreeFollowsUserInputButNeverNotifiesByItself) {
  KelDlgWindow window(nullptr, "settings", 0);
  KelSamplePage* page = BuildPage(&window);
  KelTestRecorder recorder;
  // Subscribes by the base class name, so a notification of whatever kind from the check button
  // would be recorded.
  recorder.AddAnalyseNotificationCB(KelFindByName(page, "modeCheck"), "KelNotification", &KelTestRecorder::Record,
                                    nullptr);
  std::string before = KelDumpTree(page);
  EXPECT_EQ(KelDumpTree(page), before);  // deterministic
  // The path leaves out "optionsFrame", the group's inner frame.
  ASSERT_TRUE(KelUserInput::Toggle(KelFindWidget<KelDlgCheckButton>(page, "modeFrame/modeCheck")).Done());
  ASSERT_TRUE(KelUserInput::Pick(KelFindWidget<KelDlgCombo>(page, "sizeCombo"), 2).Done());
  std::string after = KelDumpTree(page);
  // BuildPage had checked the box, so one toggle makes it unchecked. The neighbouring words tie
  // the match to the modeCheck line.
  EXPECT_NE(after.find("just=30 unchecked title="), std::string::npos);
  EXPECT_NE(after.find("selected=2"), std::string::npos);
  // The one entry is the toggle. The pick came from another sender, and the three dumps sent
  // nothing.
  EXPECT_EQ(recorder.calls.size(), 1u);
}

// The search takes the nearest class that has a section for the widget: first the dialog's file,
// then the page's, then the toolkit's. GetTextSource tells which one supplied the text.
TEST_F(TextTreeTest, TextsComeFromTheNearestClassThatHasTheWidget) {
  KelSamplePage page(nullptr, "samplePage", 0);
  auto* dialog = new KelSampleDlg(&page);
  auto* inside = new KelDlgLabel(dialog, "okLabel", 0);  // not in KelSampleDlg's file: the page's
  auto* note = new KelDlgLabel(dialog, "note", 0);       // in neither: the toolkit's own file
  auto* unknown = new KelDlgLabel(dialog, "unknown", 0);
  auto* check = new KelDlgCheckButton(&page, "modeCheck", 0);
  EXPECT_EQ(dialog->GetTitle(), "Sample dialog");
  EXPECT_EQ(dialog->GetTextSource(), "KelSampleDlg");
  EXPECT_EQ(inside->GetTitle(), "From the page");
  EXPECT_EQ(inside->GetTextSource(), "KelSamplePage");
  EXPECT_EQ(note->GetTitle(), "From the toolkit");
  EXPECT_EQ(note->GetTextSource(), "KelDialog");
  // No file has a section for this name, so the title and its source are both empty and no error
  // arises.
  EXPECT_EQ(unknown->GetTitle(), "");
  EXPECT_EQ(unknown->GetTextSource(), "");
  // The toolkit's modeCheck section has no Help, so this text also shows that the page's section
  // was the one used.
  EXPECT_EQ(check->GetHelp(), "Faster, rougher");
  EXPECT_EQ(check->GetLongHelp(), "");
  // A title set by the program takes precedence over the one from the file.
  check->SetTitle("Set by code");
  EXPECT_EQ(check->GetTitle(), "Set by code");
  // The toolkit's chain: its own file for index 0, nothing past it.
  EXPECT_STREQ(page.GetResourceFilename(0), "KelSamplePage");
  // Negative indices count as 0.
  EXPECT_STREQ(page.GetResourceFilename(-1), "KelSamplePage");
  EXPECT_STREQ(page.GetResourceFilename(1), "KelDialog");
  EXPECT_EQ(page.GetResourceFilename(2), nullptr);
}

TEST_F(TextTreeTest, WithoutResourceFilesTheTreeHasNoTitles) {
  KelTestTempDir empty;
  // Replaces the directory chosen in SetUp. TearDown still restores the one from before the test,
  // because previous_ is left untouched.
  KelSetResourceDirectory(empty.path().string());
  KelDlgWindow window(nullptr, "settings", 0);
  KelSamplePage* page = BuildPage(&window);
  std::string tree = KelDumpTree(page);
  EXPECT_EQ(tree.find("title="), std::string::npos) << tree;
  EXPECT_EQ(KelFindByName(page, "modeCheck")->GetTitle(), "");
}

// The meta objects must mirror the C++ inheritance, including bases several levels up.
TEST_F(TextTreeTest, MetaClassesOfTheToolkit) {
  // The module's frames name these as their bases.
  EXPECT_TRUE(KelSamplePage::MetaObject()->IsAKindOf("KelDlgFrame"));
  EXPECT_TRUE(KelSamplePage::MetaObject()->IsAKindOf("KelDialog"));
  EXPECT_TRUE(KelSampleDlg::MetaObject()->IsAKindOf("KelDlgDialog"));
  EXPECT_TRUE(KelSampleDlg::MetaObject()->IsAKindOf("KelDlgWindow"));
  EXPECT_TRUE(KelSampleDlg::MetaObject()->IsAKindOf("KelCommand"));
  // A dialog is a window and not a frame: the two are separate branches under KelDialog, so code
  // that looks for frames by class does not find dialogs.
  EXPECT_FALSE(KelSampleDlg::MetaObject()->IsAKindOf("KelDlgFrame"));
  // Compares addresses, which works because a class has a single meta object.
  EXPECT_EQ(KelDlgFrame::MetaObject()->GetBase(), KelDialog::MetaObject());
  EXPECT_STREQ(KelDlgFrame::MetaObject()->GetFramework(), "Kel");
  EXPECT_EQ(KelDlgFrame::CreateItself(), nullptr);
}

}  // namespace
