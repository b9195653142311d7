// 2D viewers: what the framebuffer shows (background, nearest-neighbour pictures, reframing),
// presses reaching the foreground indicator through the user-input seam, the ending of
// indicators, and snapshots written as PNG files.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Kel2DRep.h"
#include "Kel2DViewer.h"
#include "KelPixelImage.h"
#include "KelUserInput.h"

namespace {

using Rgb = std::array<unsigned char, 3>;

// A picture of w x h pixels whose pixel (c, r) has the colour (10 c + 1, 10 r + 1, 200).
KelPixelImage* MakeGradientPicture(int w, int h) {
  auto* pixels = new unsigned char[static_cast<size_t>(w) * h * 3];
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      unsigned char* p = pixels + (static_cast<size_t>(r) * w + c) * 3;
      p[0] = static_cast<unsigned char>(10 * c + 1);
      p[1] = static_cast<unsigned char>(10 * r + 1);
      p[2] = 200;
    }
  return new KelPixelImage(w, h, KelPixelFormatRGB8, pixels, KelDeallocateWithDelete);
}

Rgb At(const Kel2DViewer& viewer, int column, int row) {
  const unsigned char* p = viewer.GetFramebuffer() + (static_cast<size_t>(row) * viewer.GetWidth() + column) * 3;
  return {p[0], p[1], p[2]};
}
Rgb PictureColour(int column, int row) {
  return {static_cast<unsigned char>(10 * column + 1), static_cast<unsigned char>(10 * row + 1), 200};
}
constexpr Rgb kBlack = {0, 0, 0};

// A viewer on a black background showing one picture, as the generator's viewers are set up.
struct ViewerFixture : ::testing::Test {
  void SetUp() override {
    window = new KelDlgWindow(nullptr, "window");
    viewer = new Kel2DViewer(window, "viewer", 0xc0000, 8, 8, 0);
    viewer->SetGraduatedBackground(0);
    viewer->SetBackgroundColor(0.0f, 0.0f, 0.0f, 1);
    picture = MakeGradientPicture(4, 2);
    const float origin[2] = {0.0f, 0.0f};
    rep = new (nullptr, nullptr, 0) Kel2DImagePixelRep(origin, picture, 2, 0, 0, 0);
  }
  void TearDown() override {
    viewer->RemoveRep(rep);
    rep->Destroy();
    picture->Release();
    delete window;
  }
  KelDlgWindow* window = nullptr;
  Kel2DViewer* viewer = nullptr;
  KelPixelImage* picture = nullptr;
  Kel2DImagePixelRep* rep = nullptr;
};

TEST_F(ViewerFixture, HomeViewShowsThePictureOnePixelPerPixelFromTheBottomLeft) {
  viewer->AddRep(rep);
  viewer->Draw();
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(At(*viewer, c, r), c < 4 && r < 2 ? PictureColour(c, r) : kBlack) << c << "," << r;
}

TEST_F(ViewerFixture, ReframeFitsThePictureKeepingItsAspectAndCentred) {
  viewer->AddRep(rep);
  viewer->Draw();
  viewer->Reframe();
  // 4 x 2 into 8 x 8: two viewer pixels per picture pixel, rows 2 to 5 show it.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(At(*viewer, c, r), r >= 2 && r < 6 ? PictureColour(c / 2, (r - 2) / 2) : kBlack) << c << "," << r;
}

TEST_F(ViewerFixture, ReframeShrinksALargerPictureNearestNeighbour) {
  KelPixelImage* large = MakeGradientPicture(16, 16);
  const float origin[2] = {0.0f, 0.0f};
  auto* largeRep = new Kel2DImagePixelRep(origin, large, 2, 0, 0, 0);
  viewer->AddRep(largeRep);
  viewer->Reframe();
  // Half a pixel per picture pixel: viewer pixel c shows picture column 2 c + 1.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(At(*viewer, c, r), PictureColour(2 * c + 1, 2 * r + 1));
  viewer->RemoveRep(largeRep);
  largeRep->Destroy();
  large->Release();
}

TEST_F(ViewerFixture, RemovedRepresentationIsGoneAtTheNextDrawAndDrawsAreCounted) {
  viewer->AddRep(rep);
  viewer->AddRep(rep);  // once only
  EXPECT_EQ(viewer->GetReps().size(), 1u);
  const int before = viewer->GetDrawCount();
  viewer->Reframe();
  viewer->RemoveRep(rep);
  viewer->Draw();
  EXPECT_EQ(viewer->GetDrawCount(), before + 2);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(At(*viewer, c, r), kBlack);
  // Nothing to show: Reframe goes back to the home view.
  viewer->Reframe();
  double centre[2];
  viewer->GetMain2DViewpoint()->GetCenter(centre);
  EXPECT_EQ(centre[0], 4.0);
  EXPECT_EQ(centre[1], 4.0);
  EXPECT_EQ(viewer->GetMain2DViewpoint()->GetScale(), 1.0);
}

TEST(Viewer, BackgroundIsGraduatedUntilSwitchedOffThenThePlainColour) {
  KelDlgWindow window(nullptr, "window");
  auto* viewer = new Kel2DViewer(&window, "viewer", 0, 4, 16, 0);
  viewer->Draw();
  const Rgb bottom = At(*viewer, 0, 0), top = At(*viewer, 0, 15);
  for (int c = 0; c < 3; ++c) EXPECT_LT(bottom[c], top[c]);
  viewer->SetGraduatedBackground(0);
  viewer->SetBackgroundColor(1.0f, 0.5f, 2.0f, 1);  // 2 is brought to 1
  viewer->Draw();
  EXPECT_EQ(At(*viewer, 3, 15), (Rgb{255, 128, 255}));
}

TEST(Viewer, SizesOutsideTheLimitsGiveAViewerWithoutFramebuffer) {
  KelDlgWindow window(nullptr, "window");
  for (auto [w, h] : {std::pair{0, 10}, std::pair{-5, 10}, std::pair{10, Kel2DViewer::kMaxSide + 1}}) {
    auto* viewer = new Kel2DViewer(&window, "viewer", 0, w, h, 0);
    viewer->Draw();
    viewer->Reframe();
    EXPECT_EQ(viewer->GetFramebuffer(), nullptr);
    EXPECT_EQ(viewer->CaptureFramebuffer(), nullptr);
    EXPECT_EQ(viewer->GetWidth(), 0);
  }
}

// Records the begin-manipulate notifications of indicators.
class PressRecorder : public KelCommand {
 public:
  void OnBegin(KelCommand* sender, KelNotification* notification, void*) {
    senders.push_back(sender->GetName().str());
    auto* begin = dynamic_cast<KelBeginManipulateNotification*>(notification);
    ASSERT_NE(begin, nullptr);
    begin->GetWorldPoint(world);
  }
  std::vector<std::string> senders;
  double world[2] = {-1.0, -1.0};
};

TEST_F(ViewerFixture, PressReachesTheForegroundIndicatorAtTheWorldPointUnderIt) {
  viewer->AddRep(rep);
  viewer->Reframe();
  auto* indicator = new Kel2DIndicator(viewer, "pointer", viewer->GetMain2DViewpoint(), 1, 1);
  EXPECT_EQ(viewer->SetForegroundIndicator(indicator), nullptr);
  PressRecorder recorder;
  recorder.AddAnalyseNotificationCB(indicator, KelManipulator::GetKelBeginManipulate(), &PressRecorder::OnBegin,
                                    nullptr);

  KelUserPress press;
  press.x = 1.0;  // one viewer pixel from the left, at mid-height: picture point (0.5, 1.0)
  press.y = 4.0;
  const KelInputResult pressed = KelUserInput::Press(viewer, press);
  ASSERT_TRUE(pressed) << pressed.reason;
  ASSERT_GE(recorder.senders.size(), 1u);
  EXPECT_EQ(recorder.senders[0], "pointer");
  EXPECT_DOUBLE_EQ(recorder.world[0], 0.5);
  EXPECT_DOUBLE_EQ(recorder.world[1], 1.0);

  // A press outside the viewer, and any press on a hidden viewer, is refused.
  recorder.senders.clear();
  press.x = 8.0;
  EXPECT_FALSE(KelUserInput::Press(viewer, press));
  viewer->SetVisibility(KelDlgHide);
  EXPECT_FALSE(KelUserInput::Press(viewer));
  EXPECT_TRUE(recorder.senders.empty());

  indicator->SetFather(nullptr);
  indicator->Destroy();
}

TEST_F(ViewerFixture, AnEndedIndicatorSendsNothingAndTheViewerLetsItGo) {
  auto* indicator = new Kel2DIndicator(viewer, "pointer", viewer->GetMain2DViewpoint(), 1, 1);
  viewer->SetForegroundIndicator(indicator);
  PressRecorder recorder;
  recorder.AddAnalyseNotificationCB(indicator, KelManipulator::GetKelBeginManipulate(), &PressRecorder::OnBegin,
                                    nullptr);
  EXPECT_EQ(indicator->GetReferenceCount(), 2u);  // the creator's and the viewer's
  indicator->Destroy();
  EXPECT_EQ(indicator->GetReferenceCount(), 1u);
  EXPECT_EQ(indicator->GetFather(), nullptr);
  EXPECT_FALSE(KelUserInput::Press(viewer));
  EXPECT_TRUE(recorder.senders.empty());
  // Replacing it gives the ended indicator's last reference back (the sanitizer sees a leak
  // or a double free otherwise); the viewer dies later with no indicator.
  viewer->SetForegroundIndicator(nullptr);
  EXPECT_FALSE(KelUserInput::Press(viewer));
}

TEST(Viewer, APressWithoutForegroundIndicatorIsRefused) {
  KelDlgWindow window(nullptr, "window");
  auto* viewer = new Kel2DViewer(&window, "viewer", 0, 10, 10, 0);
  const KelInputResult result = KelUserInput::Press(viewer);
  EXPECT_FALSE(result);
  EXPECT_NE(result.reason.find("viewer"), std::string::npos);
}

TEST_F(ViewerFixture, IndicatorOutlivingItsViewerKeepsItsViewpoint) {
  auto* indicator = new Kel2DIndicator(viewer, "pointer", viewer->GetMain2DViewpoint(), 1, 1);
  viewer->SetForegroundIndicator(indicator);
  viewer->RemoveRep(rep);
  delete viewer;  // the indicator's father and its viewpoint's viewer go
  viewer = new Kel2DViewer(window, "viewer", 0, 8, 8, 0);
  EXPECT_EQ(indicator->GetFather(), nullptr);
  EXPECT_EQ(indicator->GetViewpoint()->GetWidth(), 8);
  indicator->Destroy();
}

struct TempDir {
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelviewer-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

TEST_F(ViewerFixture, SnapshotIsAPngFileOfTheFramebufferTopRowFirst) {
  viewer->AddRep(rep);
  viewer->Reframe();
  TempDir dir;
  const std::string file = (dir.path / "viewer.png").string();
  ASSERT_EQ(viewer->SaveFramebuffer("PNG", file.c_str()), 0);
  EXPECT_EQ(KelPixelImage::GetFileFormatName(file.c_str()), "PNG");

  KelPixelImage* read = KelPixelImage::CreateFromFile(file.c_str(), KelReadOnly, 0);
  ASSERT_NE(read, nullptr);
  int w = 0, h = 0;
  read->GetSize(w, h);
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 8);
  ASSERT_EQ(read->GetFormat(), KelPixelFormatRGB8);
  // The reader puts the file's top row at the top of its buffer, as the viewer keeps its own.
  EXPECT_EQ(std::vector<unsigned char>(read->GetPixelsToRead(), read->GetPixelsToRead() + 8 * 8 * 3),
            std::vector<unsigned char>(viewer->GetFramebuffer(), viewer->GetFramebuffer() + 8 * 8 * 3));
  read->Release();

  // A snapshot into a missing directory fails and leaves nothing behind.
  std::string error;
  EXPECT_LT(viewer->SaveFramebuffer("PNG", (dir.path / "missing" / "v.png").string().c_str(), &error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
}

TEST_F(ViewerFixture, TextTreeShowsSizeRepresentationsAndDraws) {
  viewer->AddRep(rep);
  viewer->Draw();
  EXPECT_NE(KelDumpTree(window).find("\"viewer\" visible sensitive size=8x8 reps=1 draws=1"), std::string::npos)
      << KelDumpTree(window);
}

}  // namespace
