// The Material page's browse buttons and the generator: the choosers they open, what each
// answer stores and shows, and the map the generator hands over, locked or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KelCatalog.h"
#include "KelDocuments.h"
#include "KelFrmEditor.h"
#include "KelSettingsTestHooks.h"
#include "environment/KelEnvironmentGeneratorDlg.h"
#include "material_options/FrameFixture.h"

namespace {

namespace fs = std::filesystem;
using Browse = FrameFixture;

// The last chooser request the agent answered, as its transcript line.
std::string LastChooserLine(const KelScriptedUserAgent& agent) {
  std::string all = agent.Transcript();
  // Walks back from the end to cut out the last line without its newline. For "a\nb\n" `end` is 3,
  // the second search starts at 2 and finds `start` at 1, and the result is the one character "b".
  // With a single line there is no earlier newline, so the cut begins at 0. With no newline at all
  // the whole text comes back, which also covers an empty transcript.
  size_t end = all.find_last_of('\n');
  size_t start = all.find_last_of('\n', end == std::string::npos || end == 0 ? std::string::npos : end - 1);
  return all.substr(start == std::string::npos ? 0 : start + 1, end == std::string::npos ? std::string::npos
                                                                                          : end - (start + 1));
}

// Opens the two choosers one after the other and compares both with the same window, father, style
// and mode. Each is answered with an empty choice, which puts the request in the agent's log and
// lets the next button open its own chooser.
TEST_F(Browse, ChoosersCarryTheirFiltersAndTheCatalogueTitle) {
  ASSERT_NE(Build(), nullptr);
  ASSERT_TRUE(KelUserInput::Click(Button("catalogPathButton")));
  KelDlgDialog* chooser = OpenChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->GetParent(), window_);  // in the page's window
  EXPECT_EQ(chooser->GetName(), "fileSelector");
  // Parent and father differ here: the dialog hangs under the page's window, while its father is
  // the frame.
  EXPECT_EQ(chooser->GetFather(), frame_);
  EXPECT_EQ(chooser->GetStyle(), 0x1001200u);
  EXPECT_NE(KelDumpTree(chooser).find(" mode=1 "), std::string::npos) << KelDumpTree(chooser);
  ASSERT_TRUE(Choose({}));
  // Nothing follows the arrow because the answer was empty. The filter count is part of the line,
  // so one filter here and five for the image chooser also tell the two requests apart.
  EXPECT_EQ(LastChooserLine(agent_), "chooser \"fileSelector\" title=\"Select a File\" filters=1 ->");

  ASSERT_TRUE(KelUserInput::Click(Button("filePushButton")));
  chooser = OpenChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->GetParent(), window_);
  EXPECT_EQ(chooser->GetFather(), frame_);
  EXPECT_EQ(chooser->GetStyle(), 0x1001200u);
  EXPECT_NE(KelDumpTree(chooser).find(" mode=1 "), std::string::npos) << KelDumpTree(chooser);
  ASSERT_TRUE(Choose({}));
  EXPECT_EQ(LastChooserLine(agent_), "chooser \"fileSelector\" title=\"Select a File\" filters=5 ->");
  // The image chooser was answered last, so its request is at the back of the log, and the
  // catalogue request stays at index 0 for the checks at the end.
  const std::vector<KelChooserFilter>& filters = agent_.GetLog().back().filters;
  // Has to stop the test on a mismatch, since the loop below indexes five entries without looking
  // at the size again.
  ASSERT_EQ(filters.size(), 5u);
  const char* expected[][2] = {{"All Files (*.*)", "*.*"},
                               {"TIFF True Color (*.tif)", "*.tif"},
                               {"Windows Bitmap (*.bmp)", "*.bmp"},
                               {"JPEG (*.jpg)", "*.jpg"},
                               {"SGI Format (*.rgb)", "*.rgb"}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(filters[i].description.str(), expected[i][0]);
    EXPECT_EQ(filters[i].pattern.str(), expected[i][1]);
  }
  EXPECT_EQ(agent_.GetLog()[0].filters[0].description.str(), "Material libraries (*.KelMaterial)");
  EXPECT_EQ(agent_.GetLog()[0].filters[0].pattern.str(), "*.KelMaterial");
}

TEST_F(Browse, WithoutTheFileOpenCatalogueEachChooserHasItsOwnTitle) {
  // A resource directory with no message catalogue at all.
  ASSERT_NE(Build(), nullptr);
  // The directory exists but stays empty, so message lookups find the place and no catalogue in
  // it.
  fs::create_directories(root_ / "resources" / "texts");
  // Switched only after the page is built, which shows that the titles are looked up when a button
  // is clicked and not when the page is made. The call returns the former directory, kept to be
  // put back.
  std::string previous = KelSetResourceDirectory((root_ / "resources").string());
  ASSERT_TRUE(KelUserInput::Click(Button("catalogPathButton")));
  ASSERT_TRUE(Choose({}));
  ASSERT_TRUE(KelUserInput::Click(Button("filePushButton")));
  ASSERT_TRUE(Choose({}));
  // Put back before the log is examined, because the size assertion below leaves the test when it
  // fails and would skip a later restore.
  KelSetResourceDirectory(previous);
  ASSERT_EQ(agent_.GetLog().size(), 2u);
  EXPECT_EQ(agent_.GetLog()[0].title.str(), "File Selection");
  EXPECT_EQ(agent_.GetLog()[1].title.str(), "Image Selection");
  EXPECT_EQ(agent_.GetLog()[1].filters[0].description.str(), " (*.*)");  // "AllLabel" missing
}

// The three clicks alternate between the buttons while a chooser is open. Each click is accepted,
// yet the count stays at one, so the two buttons share a single limit and do not have one each.
TEST_F(Browse, OneChooserAtATimeForBothButtons) {
  ASSERT_NE(Build(), nullptr);
  ASSERT_TRUE(KelUserInput::Click(Button("catalogPathButton")));
  ASSERT_TRUE(KelUserInput::Click(Button("filePushButton")));
  ASSERT_TRUE(KelUserInput::Click(Button("catalogPathButton")));
  EXPECT_EQ(Choosers().size(), 1u);
  ASSERT_TRUE(KelUserInput::Cancel(OpenChooser()));
  EXPECT_TRUE(Choosers().empty());

  // The same with the image button first, so that the limit is seen to hold whichever button
  // opened the chooser.
  ASSERT_TRUE(KelUserInput::Click(Button("filePushButton")));
  ASSERT_TRUE(KelUserInput::Click(Button("catalogPathButton")));
  EXPECT_EQ(Choosers().size(), 1u);
  ASSERT_TRUE(KelUserInput::Close(OpenChooser()));  // closing the window is a cancel
  EXPECT_TRUE(Choosers().empty());
  // A button must work again after a cancel or a close. If the page kept its hold on the ended
  // chooser, this click would open nothing.
  ASSERT_TRUE(KelUserInput::Click(Button("catalogPathButton")));
  EXPECT_EQ(Choosers().size(), 1u);
  EXPECT_EQ(ReadText("CatalogDefault"), std::nullopt);  // nothing chosen, nothing written
}

TEST_F(Browse, CatalogueAnswers) {
  const std::string file = MakeFile("sub/lib.KelMaterial");
  // Gives the one file a second path: link/lib.KelMaterial leads to sub/lib.KelMaterial. An answer
  // through the link can then be told from one by the real path.
  fs::create_directory_symlink(files_ / "sub", files_ / "link");
  const std::string throughLink = (files_ / "link" / "lib.KelMaterial").string();
  const std::string crewbase = AddToVault("Crewbase", file, "Shared materials");
  const std::string ledger = AddToVault("Ledger", file, "Ledger materials");
  const std::string quarry = AddToVault("Quarry", file, "Quarry materials");
  const std::string picture = MakeFile("room.jpg");
  struct Case {
    std::vector<KelUnicodeString> chosen;
    std::optional<std::string> path;  // none: nothing written
    std::optional<int> type;
    std::string shown;
    size_t opened;  // documents the answer adds to the session
  };
  // The rows run in order on one page and depend on it. The first row opens the file, so the
  // second, reaching the same file through the link, adds no document. The vault rows each add one
  // although all three were made from that same file. The stored type follows the way of choosing:
  // 0 for the real path, 1 for the link, and 4, 2 and 3 for the three vaults.
  const Case cases[] = {
      {{file}, file, 0, file, 1},                    // real path equals what the user sees
      {{throughLink}, file, 1, throughLink, 0},      // the real path, shown as chosen; the same file
      {{"Crewbase:Shared materials"}, crewbase, 4, "Shared materials", 1},
      {{"Ledger:Ledger materials"}, ledger, 2, "Ledger materials", 1},
      {{"Quarry:Quarry materials"}, quarry, 3, "Quarry materials", 1},
      {{picture}, std::nullopt, std::nullopt, "before", 0},  // not a material catalogue: not opened
      {{}, std::nullopt, std::nullopt, "before", 0},          // nothing chosen
      {{file, throughLink}, std::nullopt, std::nullopt, "before", 0},
      {{"/no/such/dir/x.KelMaterial"}, std::nullopt, std::nullopt, "before", 0},  // an empty entry
  };
  ASSERT_NE(Build(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.empty() ? std::string("nothing") : c.chosen[0].str());
    // Known values go in before each answer, so that an answer which must write nothing is seen to
    // leave them alone. No row expects type 9 or the path "marker", so a leftover cannot pass for
    // a result.
    WriteText("CatalogDefault", "marker");
    WriteInt("CatalogDefaultType", 9);
    Editor("materialCatalogEditor")->SetText("before", 0);
    // Documents opened by earlier rows stay open, so only the difference across this one answer
    // counts.
    const size_t openBefore = KelDocumentServices::CountOpenDocuments();
    ASSERT_TRUE(KelUserInput::Click(Button("catalogPathButton")));
    ASSERT_TRUE(Choose(c.chosen));
    // A row without a path expects the marker to have survived. For the picture row that means
    // "marker" and 9 in the store and "before" in the editor.
    EXPECT_EQ(ReadText("CatalogDefault"), c.path.value_or("marker"));
    EXPECT_EQ(ReadInt("CatalogDefaultType"), c.type.value_or(9));
    EXPECT_EQ(Text("materialCatalogEditor"), c.shown);
    EXPECT_EQ(KelDocumentServices::CountOpenDocuments() - openBefore, c.opened);
    EXPECT_TRUE(Choosers().empty());  // released after every answer
  }
}

TEST_F(Browse, ImageAnswers) {
  const std::string file = MakeFile("sub/room.jpg");
  fs::create_directory_symlink(files_ / "sub", files_ / "link");
  const std::string throughLink = (files_ / "link" / "room.jpg").string();
  AddToVault("Quarry", file, "Quarry room");
  AddToVault("Ledger", file, "Ledger room");
  struct Case {
    std::vector<KelUnicodeString> chosen;
    std::optional<std::string> path;  // none: nothing written
    std::optional<int> type;
    std::string shown;
  };
  // Images differ from catalogues in the vault rows: whichever vault the document comes from, the
  // path is stored empty and the type is 0, while the editor shows the document's text. The Quarry
  // row has to stay last, because the check after the loop reads what it left in the store.
  const Case cases[] = {
      {{file}, file, 0, file},
      {{throughLink}, file, 1, throughLink},
      {{}, std::nullopt, std::nullopt, "before"},  // nothing chosen
      {{file, throughLink}, std::nullopt, std::nullopt, "before"},
      {{"Ledger:Ledger room"}, "", 0, "Ledger room"},
      {{"Quarry:Quarry room"}, "", 0, "Quarry room"},  // kept by no path; shows the document
  };
  ASSERT_NE(Build(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.empty() ? std::string("nothing") : c.chosen[0].str());
    // The empty path expected by the vault rows is a real write. Starting from "marker" keeps it
    // apart from a row that writes nothing.
    WriteText("EnvImagePath", "marker");
    WriteInt("EnvImageType", 9);
    Editor("envImageEditor")->SetText("before", 0);
    ASSERT_TRUE(KelUserInput::Click(Button("filePushButton")));
    ASSERT_TRUE(Choose(c.chosen));
    EXPECT_EQ(ReadText("EnvImagePath"), c.path.value_or("marker"));
    EXPECT_EQ(ReadInt("EnvImageType"), c.type.value_or(9));
    EXPECT_EQ(Text("envImageEditor"), c.shown);
    EXPECT_TRUE(Choosers().empty());
  }
  // An image answer is shown by display text, and a later Init shows it the same way.
  frame_->Init();
  // The editor showed "Quarry room" until Init filled it again from the store, where only the
  // empty path is left. The display text does not survive a refresh.
  EXPECT_EQ(Text("envImageEditor"), "");  // the Quarry answer stored an empty path
}

// ---------------------------------------------------------------- the generator
class Generator : public FrameFixture {
 protected:
  // Builds the page and brings up the generator by its button, as a user would. It returns null
  // when the page cannot be built, so callers assert on the result first. The click uses EXPECT
  // because gtest's ASSERT macros return without a value and do not compile in a function that
  // returns a pointer.
  KelEnvironmentGeneratorDlg* Open() {
    if (!Build()) return nullptr;
    EXPECT_TRUE(KelUserInput::Click(Button("EnvPushButton")));
    return frame_->GetGeneratorDialog();
  }
  // Names the map to be written, as the user types it into the generator.
  void NameMap(const std::string& path) {
    KelDlgEditor* editor = Find<KelDlgEditor>("EnvironmentDialog/fileEditor");
    // Leaves only this helper when it fails; the calling test carries on with no map named.
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(KelUserInput::Type(editor, path));
    ASSERT_TRUE(KelUserInput::FocusOut(editor));
  }
};

// The same pointer is used before and after the second click: cancelling and closing hide the
// dialog without destroying it, and the button shows it again. The absent values at the end mean
// that the keys were not even created.
TEST_F(Generator, ShownByItsButtonHiddenByCancelAndByClosingWritingNothing) {
  KelEnvironmentGeneratorDlg* generator = Open();
  ASSERT_NE(generator, nullptr);
  EXPECT_EQ(generator->GetVisibility(), KelDlgShow);
  ASSERT_TRUE(KelUserInput::Cancel(generator));
  EXPECT_EQ(generator->GetVisibility(), KelDlgHide);
  ASSERT_TRUE(KelUserInput::Click(Button("EnvPushButton")));
  ASSERT_TRUE(KelUserInput::Close(generator));
  EXPECT_EQ(generator->GetVisibility(), KelDlgHide);
  EXPECT_EQ(ReadText("EnvImagePath"), std::nullopt);
  EXPECT_EQ(ReadInt("EnvImageType"), std::nullopt);
}

TEST_F(Generator, OkStoresTheWrittenMapAsTheImageOfTypeZero) {
  // Stored beforehand so that the 0 read at the end must come from the generator's answer and
  // cannot be a missing or default value.
  WriteInt("EnvImageType", 1);
  KelEnvironmentGeneratorDlg* generator = Open();
  ASSERT_NE(generator, nullptr);
  const std::string map = (root_ / "room map.bmp").string();
  NameMap(map);
  ASSERT_TRUE(KelUserInput::Ok(generator));
  EXPECT_TRUE(fs::is_regular_file(map));
  EXPECT_EQ(Text("envImageEditor"), map);
  EXPECT_EQ(ReadText("EnvImagePath"), map);
  EXPECT_EQ(ReadInt("EnvImageType"), 0);
  EXPECT_EQ(generator->GetVisibility(), KelDlgHide);
}

TEST_F(Generator, DecliningToReplaceKeepsTheDialogAndTheImage) {
  const std::string map = MakeFile("existing.tif", "old bytes");
  WriteText("EnvImagePath", "/maps/before.tif");
  KelFrmEditor::OpenDocument("/documents/part");  // the question is asked while a document is open
  KelEnvironmentGeneratorDlg* generator = Open();
  ASSERT_NE(generator, nullptr);
  NameMap(map);
  // Queued before OK is pressed, because the question comes up and takes its answer inside that
  // call.
  agent_.QueueAnswer(KelDlgAnswerNo);
  ASSERT_TRUE(KelUserInput::Ok(generator));
  KelFrmEditor::CloseDocument();
  EXPECT_EQ(agent_.PendingAnswers(), 0u);  // the question was asked
  EXPECT_EQ(generator->GetVisibility(), KelDlgShow);
  EXPECT_EQ(ReadText("EnvImagePath"), "/maps/before.tif");
  EXPECT_EQ(Text("envImageEditor"), "/maps/before.tif");
  // The file still holds its first content, so the answer was obeyed before anything was written
  // to it.
  EXPECT_EQ(ReadBytes(map), "old bytes");
}

TEST_F(Generator, AFailedWriteClosesTheDialogAndStoresNothing) {
  KelEnvironmentGeneratorDlg* generator = Open();
  ASSERT_NE(generator, nullptr);
  // The parent directory does not exist, so the map cannot be created. Unlike a declined
  // replacement, which leaves the dialog up for another name, this failure hides it.
  NameMap((root_ / "no such directory" / "map.tif").string());
  ASSERT_TRUE(KelUserInput::Ok(generator));
  EXPECT_EQ(generator->GetVisibility(), KelDlgHide);
  EXPECT_EQ(ReadText("EnvImagePath"), std::nullopt);
  EXPECT_EQ(Text("envImageEditor"), "");
}

// The generator's button is under no lock, so its answer is where a locked image is refused:
// the page then shows the stored image, not the map that was not stored.
TEST_F(Generator, ALockedImageIsNotChangedByTheGeneratorAndStaysShown) {
  // The last argument locks the administrator's value, so later writes to this key are refused.
  AdminText("EnvImagePath", "/admin/env.tif", true);
  WriteInt("EnvImageType", 0);
  KelEnvironmentGeneratorDlg* generator = Open();
  ASSERT_NE(generator, nullptr);
  const std::string map = (root_ / "map.bmp").string();
  NameMap(map);
  ASSERT_TRUE(KelUserInput::Ok(generator));
  EXPECT_EQ(ReadText("EnvImagePath"), "/admin/env.tif");
  EXPECT_EQ(Text("envImageEditor"), "/admin/env.tif");
  // The refusal concerns only the stored path. The generator ends as after any accepted OK and
  // does not stay up.
  EXPECT_EQ(generator->GetVisibility(), KelDlgHide);
}

// A chooser opened before the image was locked answers into a store that refuses it.
TEST_F(Browse, ALockedReferenceRefusesAChooserAnswerAndItsType) {
  AdminText("EnvImagePath", "/admin/env.tif", true);
  AdminText("CatalogDefault", "/admin/lib.KelMaterial", true);
  ASSERT_NE(Build(), nullptr);
  const std::string catalogue = MakeFile("lib.KelMaterial");
  const std::string picture = MakeFile("room.jpg");
  // The buttons refuse; the callbacks behind them are what a front end without locks reaches.
  ASSERT_FALSE(KelUserInput::Click(Button("catalogPathButton")));
  for (KelDlgLock* lock : {Find<KelDlgLock>("catalogLock"), Find<KelDlgLock>("ImageLock")}) {
    // Held as a separate copy, because the loop below removes the widgets from the lock's own list
    // while going through them.
    std::vector<KelDialog*> governed = lock->GetAssociatedDialogs();
    for (KelDialog* widget : governed) lock->RemoveAssociatedDialog(widget);
  }
  ASSERT_TRUE(KelUserInput::Click(Button("catalogPathButton")));
  ASSERT_TRUE(Choose({catalogue}));
  ASSERT_TRUE(KelUserInput::Click(Button("filePushButton")));
  ASSERT_TRUE(Choose({picture}));
  EXPECT_EQ(ReadText("CatalogDefault"), "/admin/lib.KelMaterial");
  // Only the two path keys were locked above, yet no type appears either. Path and type are kept
  // as a pair: a type stored beside a refused path would describe a file that is not the one in
  // force.
  EXPECT_EQ(ReadInt("CatalogDefaultType"), std::nullopt);
  EXPECT_EQ(Text("materialCatalogEditor"), "/admin/lib.KelMaterial");
  EXPECT_EQ(ReadText("EnvImagePath"), "/admin/env.tif");
  EXPECT_EQ(ReadInt("EnvImageType"), std::nullopt);
  EXPECT_EQ(Text("envImageEditor"), "/admin/env.tif");
}

TEST_F(Browse, AChooserStillOpenWhenThePageDiesIsGivenBack) {
  ASSERT_NE(Build(), nullptr);
  ASSERT_TRUE(KelUserInput::Click(Button("filePushButton")));
  ASSERT_EQ(Choosers().size(), 1u);
  // Deleted with the chooser still unanswered, so neither the OK nor the cancel callback has had a
  // chance to release it. The release has to come from the page's own destruction.
  delete frame_;
  EXPECT_TRUE(Choosers().empty());  // the chooser and its dialog are gone with the page
}

}  // namespace
