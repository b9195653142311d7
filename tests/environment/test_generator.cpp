// The generator dialog as a person uses it: what it shows when built, the stored size and file
// name it opens with, pictures chosen for the walls through the document chooser, the browse
// button and file editor, the size combo, and the end of the dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelCatalog.h"
#include "KelFiles.h"
#include "platform/documents/KelVault.h"
#include "GeneratorTestSupport.h"

namespace {

using namespace kel_generator_test;

const char* const kWallViewers[] = {"upViewer", "downViewer", "rightViewer", "leftViewer", "frontViewer", "backViewer"};

TEST_F(GeneratorTest, BuiltWithoutStoredSettingsShowsDefaultsWallsAndPreview) {
  Build();
  EXPECT_EQ(EditorText(), std::string(KelGetTempDirectory()) + "OrrinEnvironment.bmp");
  auto* combo = Find<KelDlgCombo>("imageSizeCombo");
  ASSERT_EQ(combo->GetLineCount(), 5);
  EXPECT_EQ(combo->GetSelect(), 0);
  EXPECT_EQ(combo->GetLine(3).str(), "Large (1024 x 1024)");
  EXPECT_EQ(dialog_->GetTitle().str(), "Environment Map Generator");

  // Each wall viewer shows its wall's default picture, which fills the square viewer.
  KelEnvironmentRoom room;
  for (const char* name : kWallViewers) {
    Kel2DViewer* viewer = Viewer(name);
    ASSERT_NE(viewer, nullptr) << name;
    EXPECT_EQ(viewer->GetWidth(), 100);
    EXPECT_EQ(viewer->GetReps().size(), 1u) << name;
    EXPECT_EQ(viewer->GetGraduatedBackground(), 0);
    ASSERT_NE(viewer->GetForegroundIndicator(), nullptr);
  }
  // 200 x 200 into 100 x 100: viewer pixel (c, r) shows picture pixel (2c + 1, 2r + 1).
  KelPixelImage* front = room.GetPixelImage(5);
  ASSERT_NE(front, nullptr);
  const unsigned char* p = front->GetPixelsToRead() + (static_cast<size_t>(2 * 30 + 1) * 200 + (2 * 70 + 1)) * 3;
  EXPECT_EQ(ViewerPixel(Viewer("frontViewer"), 70, 30), (Rgb{p[0], p[1], p[2]}));

  // The map viewer shows the 200-pixel preview of the default room, one pixel for one.
  Kel2DViewer* map = Viewer("mapViewer");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetWidth(), 200);
  EXPECT_EQ(map->GetReps().size(), 1u);
  EXPECT_EQ(Framebuffer(map), MapOf(room, 200));

  EXPECT_EQ(trace_, (std::vector<std::string>{
                        "3 KelEnvironmentGeneratorDlg::KelEnvironmentGeneratorDlg(KelDialog *father ) \n",
                        "3 KelEnvironmentGeneratorDlg::Build() \n", "2 KelEnvironmentGeneratorDlg::Preview() \n"}));
}

TEST_F(GeneratorTest, LayoutIsAnUnfoldedCubeAboveThePreviewAndTheOptions) {
  Build();
  const std::string tree = KelDumpTree(dialog_);
  for (const char* line : {
           "@v0/1: framePicture FrameViewer frameOption", "@v1/3: framePicture FrameViewer frameOption",
           "@h0/1: rightViewer frontViewer leftViewer backViewer", "@h1/3: rightViewer frontViewer leftViewer backViewer",
           "@v0/1: upViewer frontViewer downViewer", "@v1/3: upViewer frontViewer downViewer",
           "@h0/1: labelImageSize imageSizeCombo", "@h1/1: fileLabel fileEditor fileButton",
           "@v0/1: labelImageSize fileLabel", "@v1/1: imageSizeCombo fileEditor", "@v2/1: fileButton",
           "@4sides: mapViewer"})
    EXPECT_NE(tree.find(line), std::string::npos) << line << "\n" << tree;
  EXPECT_EQ(Find("fileButton")->GetIconName(), "I_FileSelection");
  // The dialog's class, and its texts from its own resource file before the toolkit's.
  EXPECT_STREQ(dialog_->IsA(), "KelEnvironmentGeneratorDlg");
  EXPECT_TRUE(dialog_->IsAKindOf("KelDlgDialog"));
  EXPECT_STREQ(dialog_->GetMetaObject()->GetFramework(), "Material");
  EXPECT_EQ(KelEnvironmentGeneratorDlg::CreateItself(), nullptr);
  EXPECT_STREQ(dialog_->GetResourceFilename(0), "KelEnvironmentGeneratorDlg");
  EXPECT_STREQ(dialog_->GetResourceFilename(1), "KelDialog");
}

TEST_F(GeneratorTest, StoredSizeAndFileNameAreWhatTheDialogOpensWith) {
  struct Case {
    int stored;
    int line;
  };
  for (const Case& c : {Case{1024, 3}, Case{512, 2}, Case{2048, 4}, Case{700, 2}}) {
    StoreSize(c.stored);
    StoreFileName((dir_ / "stored.tif").string());
    Build();
    EXPECT_EQ(Find<KelDlgCombo>("imageSizeCombo")->GetSelect(), c.line) << c.stored;
    EXPECT_EQ(EditorText(), (dir_ / "stored.tif").string());
    delete parent_;
    parent_ = nullptr;
  }
}

TEST_F(GeneratorTest, ASizeNoLineOffersIsKeptUntilTheUserPicksOne) {
  StoreSize(24);
  Build();
  std::string written;
  ASSERT_EQ(Compute(written), 0);
  EXPECT_EQ(ReadPicture(written).width, 24);  // line 2 is shown, but the stored size is used
  ASSERT_TRUE(KelUserInput::Pick(Find<KelDlgCombo>("imageSizeCombo"), 0));
  ASSERT_EQ(Compute(written), 0);
  EXPECT_EQ(ReadPicture(written).width, 128);
}

TEST_F(GeneratorTest, AStoredSizeNoMapCanHaveIsIgnored) {
  // Beyond the readers' limit: the default size, as for a value of the wrong type. 16384 itself
  // is a size like any other (line 2, kept).
  struct Case {
    int stored;
    int line;
    int size;
  };
  for (const Case& c : {Case{16385, 0, 128}, Case{100000, 0, 128}, Case{16384, 2, 16384}}) {
    StoreSize(c.stored);
    Build();
    EXPECT_EQ(Find<KelDlgCombo>("imageSizeCombo")->GetSelect(), c.line) << c.stored;
    EXPECT_EQ(dialog_->GetMapSize(), c.size) << c.stored;
    delete parent_;
    parent_ = nullptr;
  }
  StoreSize(100000);
  Build();
  std::string written;
  ASSERT_EQ(Compute(written), 0);
  EXPECT_EQ(ReadPicture(written).width, 128);
}

TEST_F(GeneratorTest, ChosenJpegBecomesTheFrontWallAndThePreviewFollows) {
  const fs::path picture = dir_ / "front.jpg";
  ASSERT_TRUE(WriteSolidPicture(picture, 40, 30, {200, 40, 40}, "JPEG_HIGH"));
  Build();
  std::vector<std::vector<unsigned char>> before;
  std::vector<int> draws;
  for (const char* name : kWallViewers) {
    before.push_back(Framebuffer(Viewer(name)));
    draws.push_back(Viewer(name)->GetDrawCount());
  }
  trace_.clear();

  ChooseForWall("frontViewer", picture.string());

  // The front viewer shows the picture, fitted and centred on black; the others are untouched.
  const Picture read = ReadPicture(picture);
  Kel2DViewer* front = Viewer("frontViewer");
  EXPECT_EQ(ViewerPixel(front, 50, 50), read.At(20, 15));
  EXPECT_EQ(ViewerPixel(front, 50, 5), (Rgb{0, 0, 0}));  // 40 x 30 leaves bands above and below
  EXPECT_EQ(front->GetReps().size(), 1u);
  for (size_t i = 0; i < std::size(kWallViewers); ++i) {
    if (std::string(kWallViewers[i]) == "frontViewer") continue;
    EXPECT_EQ(Framebuffer(Viewer(kWallViewers[i])), before[i]) << kWallViewers[i];
    EXPECT_EQ(Viewer(kWallViewers[i])->GetDrawCount(), draws[i]) << kWallViewers[i];
  }
  // The preview is the map of a room with that front wall; still one representation.
  KelEnvironmentRoom room;
  room.UpdateWall(5, fs::canonical(picture).string(), 0);
  EXPECT_EQ(Framebuffer(Viewer("mapViewer")), MapOf(room, 200));
  EXPECT_EQ(Viewer("mapViewer")->GetReps().size(), 1u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(CountChoosers(), 0);

  EXPECT_EQ(trace_, (std::vector<std::string>{"2 KelEnvironmentGeneratorDlg::FileManagerFrontViewer() \n",
                                              "2 KelEnvironmentGeneratorDlg::FileManager() \n",
                                              "2 KelEnvironmentGeneratorDlg::FileManagerOKCB() \n",
                                              "2 KelEnvironmentGeneratorDlg::Preview() \n"}));
  // The chooser was titled and filtered as an image selection.
  ASSERT_FALSE(agent_.GetLog().empty());
  const auto& request = agent_.GetLog().back();
  EXPECT_EQ(request.title.str(), "Select a File");
  ASSERT_EQ(request.filters.size(), 5u);
  EXPECT_EQ(request.filters[0].description.str(), "All Files (*.*)");
  EXPECT_EQ(request.filters[0].pattern.str(), "*.*");
  EXPECT_EQ(request.filters[4].description.str(), "SGI Format (*.rgb)");
}

TEST_F(GeneratorTest, EachWallViewerChoosesThePictureOfItsOwnWall) {
  struct Wall {
    const char* viewer;
    const char* indicator;
    const char* callback;
    int index;
    Rgb colour;
  };
  const Wall walls[] = {
      {"upViewer", "FileManagerUpPointer", "FileManagerUpViewer", 1, {250, 10, 10}},
      {"downViewer", "FileManagerDownPointer", "FileManagerDownViewer", 2, {10, 250, 10}},
      {"rightViewer", "FileManagerRightPointer", "FileManagerRightViewer", 3, {10, 10, 250}},
      {"leftViewer", "FileManagerLeftPointer", "FileManagerLeftViewer", 4, {250, 250, 10}},
      {"frontViewer", "FileManagerFrontPointer", "FileManagerFrontViewer", 5, {10, 250, 250}},
      {"backViewer", "FileManagerBackPointer", "FileManagerBackViewer", 6, {250, 10, 250}},
  };
  Build();
  KelEnvironmentRoom room;
  for (const Wall& wall : walls) {
    Kel2DViewer* viewer = Viewer(wall.viewer);
    ASSERT_NE(viewer->GetForegroundIndicator(), nullptr) << wall.viewer;
    EXPECT_EQ(viewer->GetForegroundIndicator()->GetName().str(), wall.indicator);
    EXPECT_EQ(viewer->GetForegroundIndicator()->GetFather(), viewer) << wall.viewer;

    const fs::path picture = dir_ / (std::string(wall.viewer) + ".bmp");
    ASSERT_TRUE(WriteSolidPicture(picture, 12, 12, wall.colour, "BMP"));
    trace_.clear();
    ChooseForWall(wall.viewer, picture.string());
    ASSERT_FALSE(trace_.empty());
    EXPECT_EQ(trace_.front(), "2 KelEnvironmentGeneratorDlg::" + std::string(wall.callback) + "() \n");
    EXPECT_EQ(ViewerPixel(viewer, 50, 50), wall.colour) << wall.viewer;
    room.UpdateWall(wall.index, fs::canonical(picture).string(), 0);
  }
  // The preview is that of a room whose walls got their pictures by these indexes.
  EXPECT_EQ(Framebuffer(Viewer("mapViewer")), MapOf(room, 200));
}

TEST_F(GeneratorTest, ASecondClickWhileTheChooserIsOpenRedirectsTheAnswer) {
  const fs::path picture = dir_ / "back.bmp";
  ASSERT_TRUE(WriteSolidPicture(picture, 20, 20, {10, 220, 30}, "BMP"));
  Build();
  const std::vector<unsigned char> front = Framebuffer(Viewer("frontViewer"));
  ASSERT_TRUE(Press("frontViewer"));
  ASSERT_TRUE(Press("backViewer"));
  EXPECT_EQ(CountChoosers(), 1);
  ASSERT_TRUE(Choose({KelUnicodeString(picture.string())}));
  EXPECT_EQ(Framebuffer(Viewer("frontViewer")), front);
  EXPECT_EQ(ViewerPixel(Viewer("backViewer"), 50, 50), (Rgb{10, 220, 30}));
}

TEST_F(GeneratorTest, RefusedAnswersShowTheLoadErrorAndChangeNoWall) {
  // An accepted picture first, so that a refusal cannot fall back on what came before.
  const fs::path accepted = dir_ / "front.tif";
  ASSERT_TRUE(WriteSolidPicture(accepted, 16, 16, {1, 2, 250}, "TIFF"));
  const fs::path png = dir_ / "front.png", jpeg = dir_ / "front.jpeg";
  ASSERT_TRUE(WriteSolidPicture(png, 16, 16, {250, 2, 1}, "PNG"));
  ASSERT_TRUE(WriteSolidPicture(jpeg, 16, 16, {250, 2, 1}, "JPEG_HIGH"));
  Build();
  ChooseForWall("frontViewer", accepted.string());
  const std::vector<unsigned char> front = Framebuffer(Viewer("frontViewer"));
  const std::vector<unsigned char> preview = Framebuffer(Viewer("mapViewer"));

  for (const fs::path& refused : {png, jpeg}) {
    agent_.ClearLog();
    const int previews = Viewer("mapViewer")->GetDrawCount();
    ChooseForWall("frontViewer", refused.string());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"errNotify \"Error\" \"File cannot be loaded: \""}) << refused;
    EXPECT_EQ(Framebuffer(Viewer("frontViewer")), front) << refused;
    EXPECT_EQ(Framebuffer(Viewer("mapViewer")), preview);
    EXPECT_GT(Viewer("mapViewer")->GetDrawCount(), previews);  // recomputed all the same
    EXPECT_EQ(CountChoosers(), 0);
  }
}

TEST_F(GeneratorTest, LoadErrorWithoutCataloguesHasItsOwnTexts) {
  const fs::path png = dir_ / "front.png";
  ASSERT_TRUE(WriteSolidPicture(png, 8, 8, {250, 2, 1}, "PNG"));
  Build();
  fs::create_directories(dir_ / "no-resources");
  const std::string previous = KelSetResourceDirectory((dir_ / "no-resources").string());
  ChooseForWall("upViewer", png.string());
  KelSetResourceDirectory(previous);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"errNotify \"Error\" \"File cannot be loaded\""});
  // The chooser, too, fell back on its own title, and the first filter on its pattern alone.
  ASSERT_FALSE(agent_.GetLog().empty());
  const auto& request = agent_.GetLog().front();
  ASSERT_EQ(request.kind, KelScriptedUserAgent::LogEntry::Chooser);
  EXPECT_EQ(request.title.str(), "Image Selection");
  ASSERT_EQ(request.filters.size(), 5u);
  EXPECT_EQ(request.filters[0].description.str(), " (*.*)");
}

// Notes, while a box is on screen, whether it hangs under the application's main window.
class BoxParentAgent : public KelScriptedUserAgent {
 public:
  int AnswerMessageBox(const KelMessageBoxRequest& request) override {
    KelDialog* main = KelApplicationFrame::GetFrame()->GetMainWindow();
    underMainWindow.push_back(KelFindByName(main, request.name.str()) != nullptr);
    return KelScriptedUserAgent::AnswerMessageBox(request);
  }
  std::vector<bool> underMainWindow;
};

TEST_F(GeneratorTest, TheLoadErrorBoxBelongsToTheMainWindow) {
  const fs::path png = dir_ / "wall.png";
  ASSERT_TRUE(WriteSolidPicture(png, 8, 8, {250, 2, 1}, "PNG"));
  Build();
  BoxParentAgent spy;
  KelUserAgent* previous = KelUserAgent::Set(&spy);
  ASSERT_TRUE(Press("backViewer"));
  spy.QueueDocuments({KelUnicodeString(png.string())});
  ASSERT_TRUE(KelUserInput::Ok(Chooser()));
  KelUserAgent::Set(previous);
  ASSERT_EQ(spy.GetLog().size(), 2u);  // the chooser, then the box
  EXPECT_EQ(spy.GetLog()[1].name.str(), "errNotify");
  EXPECT_EQ(spy.GetLog()[1].style, 0x10000200u);
  EXPECT_EQ(spy.underMainWindow, std::vector<bool>{true});
}

TEST_F(GeneratorTest, VaultPicturesOfQuarryLoadAndOfCrewbaseAreRefused) {
  const fs::path picture = dir_ / "wall.jpg";
  ASSERT_TRUE(WriteSolidPicture(picture, 32, 32, {90, 90, 250}, "JPEG_HIGH"));
  kel_vault::Document quarry, crewbase;
  std::string error;
  ASSERT_GE(kel_vault::Add("Quarry", picture.string(), "quarryWall", "", quarry, error), 0) << error;
  ASSERT_GE(kel_vault::Add("Crewbase", picture.string(), "crewWall", "", crewbase, error), 0) << error;
  Build();
  const std::vector<unsigned char> left = Framebuffer(Viewer("leftViewer"));

  ChooseForWall("leftViewer", "Crewbase:crewWall");
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Framebuffer(Viewer("leftViewer")), left);

  agent_.ClearLog();
  ChooseForWall("leftViewer", "Quarry:quarryWall");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ViewerPixel(Viewer("leftViewer"), 50, 50), ReadPicture(picture).At(16, 16));
  // The wall was given the streamed identifier: the room loads it like the dialog's room did.
  KelEnvironmentRoom room;
  room.UpdateWall(4, kel_vault::Stream(quarry), 0);
  EXPECT_EQ(Framebuffer(Viewer("mapViewer")), MapOf(room, 200));
}

TEST_F(GeneratorTest, NothingChosenOrCancelChangesNothingAndTheNextClickOpensAChooser) {
  Build();
  const std::vector<unsigned char> down = Framebuffer(Viewer("downViewer"));
  const int previews = Viewer("mapViewer")->GetDrawCount();

  ASSERT_TRUE(Press("downViewer"));
  ASSERT_TRUE(Choose({}));  // OK with nothing chosen
  EXPECT_EQ(CountChoosers(), 0);
  ASSERT_TRUE(Press("downViewer"));
  trace_.clear();
  ASSERT_TRUE(KelUserInput::Cancel(Chooser()));
  EXPECT_EQ(trace_, std::vector<std::string>{"2 KelEnvironmentGeneratorDlg::FileManagerCANCELCB() \n"});
  EXPECT_EQ(CountChoosers(), 0);
  ASSERT_TRUE(Press("downViewer"));
  EXPECT_EQ(CountChoosers(), 1);
  ASSERT_TRUE(Choose({KelUnicodeString("/no/such/file.jpg"), KelUnicodeString("/another.jpg")}));  // two answers

  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Framebuffer(Viewer("downViewer")), down);
  EXPECT_EQ(Viewer("mapViewer")->GetDrawCount(), previews);  // no preview recomputed
}

TEST_F(GeneratorTest, BrowseNamesTheOutputFileByItsRealPathAndShowsWhatWasChosen) {
  fs::create_directories(dir_ / "real");
  fs::create_symlink(dir_ / "real", dir_ / "link");
  const fs::path chosen = dir_ / "link" / "map.bmp";  // a new file, named through a link
  StoreSize(16);
  Build();
  ASSERT_TRUE(KelUserInput::Click(Find<KelDlgPushButton>("fileButton")));
  ASSERT_TRUE(Choose({KelUnicodeString(chosen.string())}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(EditorText(), chosen.string());
  std::string written;
  ASSERT_EQ(Compute(written), 0);
  EXPECT_EQ(written, (fs::canonical(dir_ / "real") / "map.bmp").string());
  EXPECT_EQ(ReadPicture(written).format, "BMP");
  EXPECT_EQ(EditorText(), written);  // the editor shows the name written

  // A file of another kind is refused and leaves the output file and the editor as they were.
  const fs::path png = dir_ / "other.png";
  ASSERT_TRUE(WriteSolidPicture(png, 8, 8, {1, 1, 1}, "PNG"));
  ASSERT_TRUE(KelUserInput::Click(Find<KelDlgPushButton>("fileButton")));
  ASSERT_TRUE(Choose({KelUnicodeString(png.string())}));
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(EditorText(), written);
}

TEST_F(GeneratorTest, TypedFileNameCountsOnlyOnceTheEditorLosesTheFocus) {
  StoreSize(8);
  StoreFileName((dir_ / "first.tif").string());
  Build();
  auto* editor = Find<KelDlgEditor>("fileEditor");
  ASSERT_TRUE(KelUserInput::Type(editor, (dir_ / "typed.rgb").string()));
  std::string written;
  ASSERT_EQ(Compute(written), 0);
  EXPECT_EQ(written, (dir_ / "first.tif").string());
  ASSERT_TRUE(KelUserInput::Type(editor, (dir_ / "typed.rgb").string()));
  trace_.clear();
  ASSERT_TRUE(KelUserInput::FocusOut(editor));
  EXPECT_EQ(trace_, std::vector<std::string>{"2 KelEnvironmentGeneratorDlg::EditFileNameCB() \n"});
  ASSERT_EQ(Compute(written), 0);
  EXPECT_EQ(written, (dir_ / "typed.rgb").string());
  EXPECT_EQ(ReadPicture(written).format, "RGB");
}

TEST_F(GeneratorTest, PickingASizeSavesItAtOnceEveryTime) {
  Build();
  auto* combo = Find<KelDlgCombo>("imageSizeCombo");
  ASSERT_TRUE(KelUserInput::Pick(combo, 4));
  EXPECT_EQ(SavedSize(), 2048);
  // Another process changes the stored size; picking the same line again saves 2048 again.
  StoreSize(256);
  ASSERT_TRUE(KelUserInput::Pick(combo, 4));
  EXPECT_EQ(SavedSize(), 2048);
  ASSERT_TRUE(KelUserInput::Pick(combo, 1));
  EXPECT_EQ(SavedSize(), 256);
}

TEST_F(GeneratorTest, DestroyingTheDialogWithAChooserOpenEndsEverythingItOwns) {
  const size_t subscriptions = KelCommand::CountSubscriptions();
  Build();
  ASSERT_TRUE(Press("rightViewer"));
  ASSERT_NE(Chooser(), nullptr);
  trace_.clear();
  delete parent_;  // the toolkit ends the dialog with its parent
  parent_ = nullptr;
  EXPECT_EQ(trace_, std::vector<std::string>{"3 KelEnvironmentGeneratorDlg::~KelEnvironmentGeneratorDlg() \n"});
  // Every subscription made for the dialog, its widgets, indicators and chooser is gone; the
  // sanitizer reports any indicator, preview or chooser left behind.
  EXPECT_EQ(KelCommand::CountSubscriptions(), subscriptions);
}

}  // namespace
