// Windows of a layout, their viewers and visualisation viewers, and the text lines that show
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelFrmLayout.h"
#include "KelViewer.h"
#include "KelVisualization.h"
#include "shading_options/ShadingTestSupport.h"

namespace {

// Walks the session windows from opening to their text lines: first the window list itself, then
// the lines of all three windows, then one viewer is changed and drawn and its line is read again.
TEST(LayoutWindows, SessionWindowsTakeThePresentSettingsAndDumpAsLines) {
  KelTempSettingsStore store;
  double shininess = 0.5;
  // Stored before the windows open, so that their viewers find it; the 0.5 comes back as
  // shininess=0.5 in both viewers' lines.
  KelSettingRepository::GetRepository("VisualizationSettings")->WriteSetting("DefaultShininess", &shininess, 1, 0);

  KelFrmLayout layout;
  KelOpenSessionWindows(&layout);
  KelListPtrKelFrmWindow windows = layout.GetWindowList(0, 0);
  ASSERT_EQ(windows.Size(), 3);
  EXPECT_EQ(windows[0], nullptr);  // indexes run from 1
  EXPECT_EQ(windows[4], nullptr);
  ASSERT_NE(windows[1], nullptr);
  ASSERT_NE(windows[3], nullptr);
  EXPECT_EQ(windows[3]->GetViewer(), nullptr);

  const std::vector<std::string> opened = {
      R"(window "window1" viewer "viewer1" ambient=0 diffuseAmbient=1 specular=1 shininess=0.5 draws=0)",
      R"(window "window2" viewer "viewer2" ambient=0 diffuseAmbient=1 specular=1 shininess=0.5 draws=0)",
      R"(window "window3" (no viewer))",
  };
  EXPECT_EQ(KelDumpLayoutWindows(&layout), opened);

  KelViewer* viewer = windows[2]->GetViewer();
  ASSERT_NE(viewer, nullptr);
  viewer->GetVizViewer()->SetAmbientActivation(1);
  // 0.25 and 0.125 are exact in binary but 0.36f is about 0.3600000143, so the expected line also
  // holds the dump to a short form.
  viewer->GetVizViewer()->SetDefaultMaterialProperties(0.25f, 0.125f, 0.36f);
  viewer->Draw();
  viewer->Draw();
  // The lines count from 0 and the window list from 1, so line [1] belongs to windows[2]. The two
  // Draw calls make draws=2; the setters add none.
  EXPECT_EQ(KelDumpLayoutWindows(&layout)[1],
            R"(window "window2" viewer "viewer2" ambient=1 diffuseAmbient=0.25 specular=0.125 shininess=0.36 draws=2)");
}

TEST(LayoutWindows, WindowsCloseOneByOneAndDieWithTheLayout) {
  KelTempSettingsStore store;
  auto* layout = new KelFrmLayout;
  auto* bare = new KelFrmWindow("bare", new KelViewer("plain", /*withVizViewer=*/false));
  layout->AddWindow(bare);
  layout->AddWindow(bare);  // once only
  layout->AddWindow(nullptr);
  KelOpenSessionWindows(layout);
  // One bare window and three session windows; the repeated and the null AddWindow add nothing.
  EXPECT_EQ(layout->GetWindowList(0, 0).Size(), 4);
  EXPECT_EQ(KelDumpLayoutWindows(layout)[0], R"(window "bare" viewer "plain" (no visualisation viewer) draws=0)");

  EXPECT_TRUE(layout->CloseWindow(bare));
  EXPECT_FALSE(layout->CloseWindow(bare));
  // Taken anew after the close: 4 - 1 = 3, and window1 moves up to index 1.
  KelListPtrKelFrmWindow left = layout->GetWindowList(0, 0);
  ASSERT_EQ(left.Size(), 3);
  EXPECT_EQ(left[1]->GetName(), "window1");
  // The remaining windows and their viewers go with the layout (the leak checker watches).
  delete layout;

  EXPECT_TRUE(KelDumpLayoutWindows(nullptr).empty());
  KelOpenSessionWindows(nullptr);
}

}  // namespace
