// The Material page's trace lines, at their levels, for construction, values, callbacks,
// browse buttons, choosers and the generator. The trace channel is process-wide and made by the
// first constructor at a development stage, so this test has a program of its own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KelTrace.h"
#include "environment/KelEnvironmentGeneratorDlg.h"
#include "material_options/FrameFixture.h"

namespace {

using Line = std::pair<int, std::string>;

// Runs the page with a trace sink that collects its lines. The order in both SetUp and TearDown
// matters, since construction and destruction write lines too.
class FrameTrace : public FrameFixture {
 protected:
  void SetUp() override {
    // Has to precede the base SetUp: the stage is looked at when the channel is made, and a
    // constructor that ran earlier would find it unset.
    setenv("KEL_DEVELOPMENT_STAGE", "1", 1);
    FrameFixture::SetUp();
    KelTrace::SetSink([this](int level, const char* line) {
      // Keeps only lines that begin with the frame's own prefix; `rfind` with position 0 can match
      // nowhere but at the start. Lines of other classes, such as the generator's, are dropped, so
      // the expected lists stay exact.
      if (std::string(line).rfind("(KelMatOptionsFrame::", 0) == 0) lines_.emplace_back(level, line);
    });
  }
  void TearDown() override {
    FrameFixture::TearDown();  // the page dies with its window, tracing its destruction
    // Comes after the base TearDown so that lines written there still have a receiver, and must
    // not be left out: the sink holds `this` and would outlive the fixture.
    KelTrace::SetSink(nullptr);
  }
  // Hands over the collected lines and leaves the list empty, so each comparison sees only what
  // was written since the last call.
  std::vector<Line> Take() { return std::exchange(lines_, {}); }

  std::vector<Line> lines_;
};

TEST_F(FrameTrace, EveryOperationWritesItsLines) {
  ASSERT_NE(Build(), nullptr);
  EXPECT_EQ(Take(), (std::vector<Line>{{2, "(KelMatOptionsFrame::KelMatOptionsFrame) Constructor of options frame\n"},
                                       {4, "(KelMatOptionsFrame::Init) Valuating dialogue objects\n"}}));

  struct Case {
    std::function<void()> act;
    std::vector<Line> lines;
  };
  // Returns an action to run later. The name is captured by value because the parameter is gone by
  // then; the string literals it points to last for the whole program.
  const auto toggle = [this](const char* name) { return [this, name] { KelUserInput::Toggle(Check(name)); }; };
  // The rows share one page and run in order. Each box is toggled once, so the traced value is the
  // opposite of its initial state: the warning mode goes to 0, the link mode to 1. The row that
  // cancels a chooser has none of its own and needs the one opened by the row before it.
  const Case cases[] = {
      {toggle("materialWarningDisplay"),
       {{4, "(KelMatOptionsFrame::WarningModeModifiedCB) Spec warning  mode modification\n"},
        {4, "(KelMatOptionsFrame::WarningModeModifiedCB) specWarningMode = 0\n"}}},
      {toggle("materialLinkMode"),
       {{4, "(KelMatOptionsFrame::LinkModeModifiedCB) Default link mode modification\n"},
        {4, "(KelMatOptionsFrame::LinkModeModifiedCB) applyLinkMode = 1\n"}}},
      {toggle("materialForceMode"),
       {{4, "(KelMatOptionsFrame::ForceModeModifiedCB) Default force mode modification\n"},
        {4, "(KelMatOptionsFrame::ForceModeModifiedCB) applyForceMode = 1\n"}}},
      {toggle("materialSynchroMode"),
       {{4, "(KelMatOptionsFrame::SynchroModeModifiedCB) Default synchro mode modification\n"},
        {4, "(KelMatOptionsFrame::SynchroModeModifiedCB) SynchroMode = 1\n"}}},
      {toggle("catalogReadOnlyMode"), {{4, "(KelMatOptionsFrame::ReadOnlyModeModifiedCB) ReadOnlyMode = 1\n"}}},
      {toggle("displayBorkenLinkMode"),
       {{4, "(KelMatOptionsFrame::DisplayBrokenLinkModeModifiedCB) Default mode not display broken link in spectree\n"},
        {4, "(KelMatOptionsFrame::DisplayBrokenLinkModeModifiedCB) displayBrokenLinkMode = 1\n"}}},
      {toggle("materialParameterCreation"),
       {{4, "(KelMatOptionsFrame::ParameterModeModifiedCB) \n"},
        {4, "(KelMatOptionsFrame::ParameterModeModifiedCB) materialParameter = 1\n"}}},
      {toggle("materialParameterLink"),
       {{4, "(KelMatOptionsFrame::ParameterLinkModifiedCB) \n"},
        {4, "(KelMatOptionsFrame::ParameterLinkModifiedCB) materialParameterLink = 0\n"}}},
      {toggle("materialParameterUpdate"),
       {{4, "(KelMatOptionsFrame::ParameterUpdateModifiedCB) \n"},
        {4, "(KelMatOptionsFrame::ParameterUpdateModifiedCB) materialParamUpdateCheck = 1\n"}}},
      {[this] { KelUserInput::Type(Editor("materialCatalogEditor"), "/catalogues/typed"); },
       {{4, "(KelMatOptionsFrame::CatalogPathModifiedCB) \n"},
        {4, "(KelMatOptionsFrame::CatalogPathModifiedCB) catalogPath = /catalogues/typed\n"}}},
      {[this] { KelUserInput::Type(Editor("envImageEditor"), "/maps/typed.tif"); },
       {{5, "(KelMatOptionsFrame::EnvImageModifiedCB)\n"},
        {4, "(KelMatOptionsFrame::EnvImageModifiedCB) filename = /maps/typed.tif\n"}}},
      {[this] { KelUserInput::Click(Button("catalogPathButton")); }, {{5, "(KelMatOptionsFrame::DirectoryBrowseCB)\n"}}},
      {[this] { KelUserInput::Cancel(OpenChooser()); }, {{5, "(KelMatOptionsFrame::OnDocChooserCancel)\n"}}},
      {[this] {
         KelUserInput::Click(Button("catalogPathButton"));
         // The file is made when the row runs, while its path in the expected lines is composed
         // beforehand. Chosen by its real path, it is traced with the same text as displayed and
         // as stored path, and with type 0.
         Choose({MakeFile("lib.KelMaterial")});
       },
       {{5, "(KelMatOptionsFrame::DirectoryBrowseCB)\n"},
        {5, "(KelMatOptionsFrame::OnDocChooserOK)\n"},
        {4, "(KelMatOptionsFrame::OnDocChooserOK) DisplayedPath = " + (files_ / "lib.KelMaterial").string() + "\n"},
        {4, "(KelMatOptionsFrame::OnDocChooserOK) catalogPath = " + (files_ / "lib.KelMaterial").string() + "\n"},
        {4, "(KelMatOptionsFrame::OnDocChooserOK) typePath = 0\n"}}},
      {[this] {
         KelUserInput::Click(Button("filePushButton"));
         // Closing the window ends in the same cancel callback as the cancel button, hence the
         // FilenameBrowseCancelCB line.
         KelUserInput::Close(OpenChooser());
       },
       {{5, "(KelMatOptionsFrame::FilenameBrowseCB)\n"}, {5, "(KelMatOptionsFrame::FilenameBrowseCancelCB)\n"}}},
      {[this] {
         KelUserInput::Click(Button("filePushButton"));
         Choose({MakeFile("room.tif")});  // an image answer traces no values
       },
       {{5, "(KelMatOptionsFrame::FilenameBrowseCB)\n"}, {5, "(KelMatOptionsFrame::FilenameBrowseOKCB)\n"}}},
      {[this] {
         KelUserInput::Click(Button("EnvPushButton"));
         // Neither showing nor cancelling the generator writes a line for the frame, so the
         // expected list is empty.
         KelUserInput::Cancel(frame_->GetGeneratorDialog());
       },
       {}},
      {[this] {
         KelUserInput::Click(Button("EnvPushButton"));
         KelDlgEditor* file = Find<KelDlgEditor>("fileEditor");
         KelUserInput::Type(file, (root_ / "map.bmp").string());
         KelUserInput::FocusOut(file);
         // Only the accepted map reaches the frame, as the single EnvironmentAPPLYCB line; opening
         // the dialog and typing the name add nothing.
         KelUserInput::Ok(frame_->GetGeneratorDialog());
       },
       {{5, "(KelMatOptionsFrame::EnvironmentAPPLYCB)\n"}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].act();
    // Take empties the list even when the comparison fails, so a wrong row does not spill its
    // lines into the next one. The index names the failing row, as the actions have no names.
    EXPECT_EQ(Take(), cases[i].lines) << "case " << i;
  }

  // The page is destroyed here and not left to TearDown, so that its two last lines can still be
  // compared inside the test.
  delete frame_;
  EXPECT_EQ(Take(), (std::vector<Line>{{2, "(KelMatOptionsFrame::~KelMatOptionsFrame) Destructor\n"},
                                       {2, "(KelMatOptionsFrame::~KelMatOptionsFrame) Done\n"}}));
}

}  // namespace
