// The session's 3D viewers: camera moves through the user-input seam, snapshots, the camera in
// the dump, and the pages' OK changing what both viewers draw.
#include <gtest/gtest.h>

#include "ViewerTestSupport.h"

namespace {

// Keeps the output lines that begin with viewer and a quote, in the order printed. A dump also
// prints lines that begin with window and name a viewer further along; these are left out. With
// viewer1 printed before viewer2, dump number d, counted from 0, lands at indexes 2d and 2d+1.
std::vector<std::string> CameraLines(const std::string& out) {
  std::vector<std::string> cameras;
  // Giving rfind the start position 0 makes it a prefix test: a match later in the line does not
  // count.
  for (const std::string& line : KelLines(out))
    if (line.rfind("viewer \"", 0) == 0) cameras.push_back(line);
  return cameras;
}

// All moves run in one session, so each one starts from the camera the move before it left.
TEST(ViewerSession, EachMoveChangesTheCameraAndThePicture) {
  KelViewerTestDir dir;
  std::string script = "view window1 front\nsnapshot window1 " + dir.Path("0.png") + "\ndump\n";
  const std::vector<std::string> moves = {"orbit window1 30 -10", "pan window1 15 5", "zoom window1 1.5", "view window1 top"};
  // Picture i+1 is taken after moves[i], and 0.png before any move, so a move's effect shows
  // between two neighbouring numbers.
  for (size_t i = 0; i < moves.size(); ++i)
    script += moves[i] + "\nsnapshot window1 " + dir.Path(std::to_string(i + 1) + ".png") + "\ndump\n";
  const KelProcessRun run = dir.Session(script);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> cameras = CameraLines(run.out);
  // Five dumps of two viewers make 10 lines. The check has to stop the test, because the fixed
  // indexes below read as far as 9.
  ASSERT_EQ(cameras.size(), 2 * (moves.size() + 1)) << run.out;  // both viewers in each dump
  EXPECT_EQ(cameras[0].rfind("viewer \"viewer1\" view=front eye=(", 0), 0u) << cameras[0];
  // Index 2 is viewer1 in the second dump, after the orbit: a camera turned by hand no longer
  // reports a standard view. Index 8 is the fifth dump, where view top has given it a name again.
  EXPECT_EQ(cameras[2].rfind("viewer \"viewer1\" view=custom", 0), 0u) << cameras[2];
  EXPECT_EQ(cameras[8].rfind("viewer \"viewer1\" view=top", 0), 0u) << cameras[8];
  for (size_t i = 1; i <= moves.size(); ++i) {
    EXPECT_NE(cameras[2 * i], cameras[2 * i - 2]) << moves[i - 1];
    EXPECT_EQ(cameras[2 * i + 1], cameras[1]) << moves[i - 1] << " moved the other viewer";
    EXPECT_NE(KelReadBytes(dir.Path(std::to_string(i) + ".png")), KelReadBytes(dir.Path(std::to_string(i - 1) + ".png")))
        << moves[i - 1] << " drew the same picture";
  }
  // The first view and the four moves make five draws. The five snapshots add none: they save the
  // picture that is already there.
  EXPECT_NE(run.out.find("window \"window1\" viewer \"viewer1\" ambient=0 diffuseAmbient=1 specular=1 shininess=0.64 draws=5"),
            std::string::npos)
      << run.out;
}

// Status 1 stands for a command that was understood but refused, status 2 for one whose arguments
// do not have the right form.
TEST(ViewerSession, RefusedMovesNameTheLine) {
  KelViewerTestDir dir;
  // A line may hold several commands separated by line breaks; the last one is the one refused.
  // The text in says is only a part of the expected message.
  struct Case {
    std::string line;
    int status;
    const char* says;
  };
  // The factors 1e-300 and 1e300 are above 0, so they pass the check that stops 0 and must be
  // refused for where they would take the camera. The x.gif case needs a view first: without a
  // drawn picture the snapshot would be refused for that reason, before its extension mattered.
  for (const Case& c : std::vector<Case>{{"orbit window3 1 1", 1, "window \"window3\" has no viewer"},
                                         {"pan window9 1 1", 1, "no window is named \"window9\""},
                                         {"zoom window1 0", 1, "a zoom factor must be above 0"},
                                         {"zoom window1 1e-300", 1, "the camera cannot move that far"},
                                         {"zoom window1 1e300", 1, "the camera cannot move that far"},
                                         {"pan window1 1e300 0", 1, "the camera cannot move that far"},
                                         {"view window1 sideways", 1, "\"sideways\" is not a standard view"},
                                         {"snapshot window1 " + dir.Path("never.png"), 1, "has drawn nothing yet"},
                                         {"view window1 front\nsnapshot window1 " + dir.Path("x.gif"), 1, "the extension must be"},
                                         {"orbit window1 left", 2, "orbit takes a window and DX DY"},
                                         {"zoom window1", 2, "zoom takes a window and a factor"}}) {
    const KelProcessRun run = dir.Session(c.line + "\n");
    EXPECT_EQ(run.exitCode, c.status) << c.line;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.line << ": " << run.err;
    // The message must start its location with the script's path and a colon, which holds for both
    // exit statuses.
    EXPECT_NE(run.err.find("kelmat session: " + dir.Path("session.txt") + ":"), std::string::npos) << run.err;
  }
  // A refused snapshot must not leave a file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("never.png")));
}

// A line break in a name the session's messages show (the session file's, the environment
// image's from the settings) does not split a message.
TEST(ViewerSession, MessagesStayOneLineWhateverTheNamesHold) {
  KelViewerTestDir dir;
  const std::string image = dir.Path("no\nwhere.bmp");
  // The setting is written by a process of its own, so the session below has to read it back from
  // what was stored.
  ASSERT_EQ(dir.Kelmat({"settings", "set", "MaterialOptionsSettings", "EnvImagePath", image, "--string"}).exitCode, 0);
  // The script's own name carries the carriage return, so the test writes the file itself and runs
  // it by path.
  const std::string script = dir.Path("broken\rname.txt");
  std::ofstream(script) << "view window1 front\nzoom window1 0\n";
  const KelProcessRun run = dir.Kelmat({"session", script});
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = KelLines(run.err);
  // One line is for the image that cannot be read and one for the refused zoom. A line feed kept
  // from the image's name would make a third.
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_EQ(lines[0].rfind("kelmat session: the environment image " + dir.Path("no where.bmp") + " cannot be read", 0), 0u)
      << lines[0];
  // The whole line is compared: the carriage return has become a space, and 2 is the script line
  // that holds the zoom.
  EXPECT_EQ(lines[1], "kelmat session: " + dir.Path("broken name.txt") + ":2: zoom window1 0: a zoom factor must be above 0");
}

// Between the before and after pictures the script only works on the Shading page, so any
// difference comes from its OK. No camera command is given there, which keeps the pixels
// comparable one by one.
TEST(ViewerSession, ShadingOkWithSpecularZeroChangesWhatBothViewersDraw) {
  KelViewerTestDir dir;
  const KelProcessRun run = dir.Session("view window1 front\nview window2 iso\n"
                                        "snapshot window1 " + dir.Path("1-before.png") + "\n"
                                        "snapshot window2 " + dir.Path("2-before.png") + "\n"
                                        "open Shading\ndrag specularSlider 0\nok\n"
                                        "snapshot window1 " + dir.Path("1-after.png") + "\n"
                                        "snapshot window2 " + dir.Path("2-after.png") + "\ndump\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // One draw comes from the view command and one from the page's OK.
  EXPECT_NE(run.out.find("specular=0 shininess=0.64 draws=2"), std::string::npos) << run.out;
  for (const char* viewer : {"1", "2"}) {
    const std::vector<unsigned char> before = KelReadRGB(dir.Path(std::string(viewer) + "-before.png"));
    const std::vector<unsigned char> after = KelReadRGB(dir.Path(std::string(viewer) + "-after.png"));
    // The loop below indexes both pictures by the size of the first, so unequal sizes must end the
    // test here. An empty picture would pass the loop without comparing anything.
    ASSERT_EQ(before.size(), after.size());
    ASSERT_FALSE(before.empty());
    // The highlights go: pixels only darken.
    size_t darker = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      ASSERT_LE(after[i], before[i]) << "viewer " << viewer << " byte " << i;
      darker += after[i] < before[i] ? 1 : 0;
    }
    // The count is of colour bytes, not pixels: 34 pixels darker in all three colours give 102 and
    // are enough, 33 give 99 and are not.
    EXPECT_GT(darker, 100u) << "viewer " << viewer;
  }
}

TEST(ViewerSession, AMapGeneratedOnTheMaterialPageAppearsInTheReflectionsAfterOk) {
  KelViewerTestDir dir;
  const std::string map = dir.Path("room.tif");
  const std::string picture = std::string(KEL_SHARED_DATA_DIR) + "/cubemaps/Bridge2-128-allformats/posz.jpg";
  // Two OKs are kept apart here. The one naming EnvironmentDialog closes the work on the map, and
  // the bare one later accepts the Material page. The generated.png snapshot is taken between
  // them.
  const KelProcessRun run = dir.Session("view window1 front\nsnapshot window1 " + dir.Path("before.png") + "\n"
                                        "open Material\ntoggle materialLinkMode\nclick EnvPushButton\n"
                                        "press frontViewer 50 50\nchoose " + picture + "\n"
                                        "type fileEditor " + map + "\nfocusout fileEditor\nok EnvironmentDialog\n"
                                        "snapshot window1 " + dir.Path("generated.png") + "\n"
                                        "ok\nsnapshot window1 " + dir.Path("after.png") + "\ndump\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(std::filesystem::exists(map));
  // Whole files are compared, so the picture taken before the page's OK must be identical to the
  // first one.
  EXPECT_EQ(KelReadBytes(dir.Path("generated.png")), KelReadBytes(dir.Path("before.png"))) << "drawn before the page's OK";
  EXPECT_NE(KelReadBytes(dir.Path("after.png")), KelReadBytes(dir.Path("before.png"))) << "no reflection after OK";
  // No command names window2, so its single draw can only come from the page's OK reaching both
  // viewers.
  EXPECT_NE(run.out.find("window \"window2\" viewer \"viewer2\" ambient=0 diffuseAmbient=1 specular=1 shininess=0.64 draws=1"),
            std::string::npos)
      << run.out;
  // The whole error output is compared: the notice appears once, and nothing else may be reported
  // while the map is made and applied.
  EXPECT_EQ(run.err, "kelmat session: no environment image is set: the viewers show no reflection\n");
}

// The session's document is the part both viewers draw; a refused one is told once and the
// viewers show the background alone.
TEST(ViewerSession, TheDocumentIsWhatTheViewersDrawAndARefusedOneIsToldOnce) {
  KelViewerTestDir dir;
  const std::string models = std::string(KEL_SHARED_DATA_DIR) + "/models/";
  // Each call is a session of its own with the same views; tag keeps its pictures apart from the
  // others' and more carries extra command line arguments.
  auto draw = [&](const std::string& tag, const std::vector<std::string>& more) {
    return dir.Session("view window1 front\nview window2 iso\nsnapshot window1 " + dir.Path(tag + "1.png") +
                           "\nsnapshot window2 " + dir.Path(tag + "2.png") + "\n",
                       more);
  };
  const KelProcessRun sample = draw("sample", {});
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  const KelProcessRun box = draw("box", {"--document", models + "OBJ/box.obj"});
  ASSERT_EQ(box.exitCode, 0) << box.err;
  EXPECT_NE(KelReadBytes(dir.Path("box1.png")), KelReadBytes(dir.Path("sample1.png")));

  const std::string empty = models + "invalid/empty.obj";
  const KelProcessRun refused = draw("refused", {"--document", empty});
  // A document that cannot be used does not fail the session: it still ends with 0 and writes its
  // pictures.
  ASSERT_EQ(refused.exitCode, 0) << refused.err;
  std::vector<std::string> lines;
  // No environment image is set either, and that notice would spoil the count of messages about
  // the document.
  for (const std::string& line : KelLines(refused.err))
    if (line.find("no environment image") == std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u) << refused.err;  // two viewers, two draws each: one message
  EXPECT_EQ(lines[0].rfind("kelmat session: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(empty), std::string::npos) << lines[0];
  // Nothing but the graduated background: every pixel of a row alike.
  int width = 0, height = 0;
  const std::vector<unsigned char> picture = KelReadRGB(dir.Path("refused1.png"), &width, &height);
  // Three bytes for each pixel, checked before the loops index by width and height.
  ASSERT_EQ(picture.size(), static_cast<size_t>(width) * height * 3);
  // Each pixel is compared with the first of its row. In a picture 4 wide, pixel x = 2 of row 1
  // starts at byte 18 and its row at byte 12.
  for (int y = 0; y < height; ++y)
    for (int x = 1; x < width; ++x)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(picture[3 * (static_cast<size_t>(y) * width + x) + k], picture[3 * static_cast<size_t>(y) * width + k])
            << "pixel " << x << ", " << y;
  // Only the first colour byte of the top left and bottom left pixels is compared, which is enough
  // to tell a graduated background from a flat one.
  EXPECT_NE(picture[0], picture[3 * (static_cast<size_t>(height - 1) * width)]) << "the background is not graduated";
}

// Opening a document in the session draws both viewers at once, each fitted to the new part from
// the direction it looked from.
TEST(ViewerSession, ANewDocumentDrawsBothViewersFittedToIt) {
  KelViewerTestDir dir;
  const std::string box = std::string(KEL_SHARED_DATA_DIR) + "/models/OBJ/box.obj";
  const KelProcessRun run = dir.Session("view window1 front\ndump\ndocument " + box + "\ndump\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> cameras = CameraLines(run.out);
  ASSERT_EQ(cameras.size(), 4u) << run.out;
  EXPECT_EQ(cameras[2].rfind("viewer \"viewer1\" view=front eye=(0,0,", 0), 0u) << cameras[2];  // the box is about the origin
  EXPECT_NE(cameras[2], cameras[0]);
  // No command sets viewer2's view, so iso is the direction it already had.
  EXPECT_EQ(cameras[3].rfind("viewer \"viewer2\" view=iso", 0), 0u) << cameras[3];
  // viewer1 was drawn by the view command and by the new document, viewer2 by the document alone.
  EXPECT_NE(run.out.find("viewer \"viewer1\" ambient=0 diffuseAmbient=1 specular=1 shininess=0.64 draws=2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("viewer \"viewer2\" ambient=0 diffuseAmbient=1 specular=1 shininess=0.64 draws=1"), std::string::npos) << run.out;
}

// A standard view fits the part itself, not the box around it: an elongated part seen from any
// side reaches nine tenths of the way from the picture's middle to its edge on its widest side,
// and stays inside.
TEST(ViewerSession, StandardViewsFitThePartIntoThePicture) {
  KelViewerTestDir dir;
  const std::string engine = std::string(KEL_SHARED_DATA_DIR) + "/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
  std::string script;
  const std::vector<std::string> views = {"front", "top", "right", "iso"};
  // Each view is saved before the next command replaces it, so one session gives all four
  // pictures.
  for (const std::string& view : views) script += "view window1 " + view + "\nsnapshot window1 " + dir.Path(view + ".png") + "\n";
  const KelProcessRun run = dir.Session(script, {"--document", engine});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const std::string& view : views) {
    int width = 0, height = 0;
    const std::vector<unsigned char> picture = KelReadRGB(dir.Path(view + ".png"), &width, &height);
    ASSERT_FALSE(picture.empty()) << view;
    // The background is alike along a row: the part is what differs from the row's first pixel.
    int left = width, right = -1, bottom = height, top = -1;
    // The bounds start inside out, with left at width and right at -1, so the first differing
    // pixel sets all four. If none differs, right stays below left and the check after the loops
    // reports it.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned char* p = &picture[3 * (static_cast<size_t>(y) * width + x)];
        const unsigned char* edge = &picture[3 * static_cast<size_t>(y) * width];
        if (p[0] == edge[0] && p[1] == edge[1] && p[2] == edge[2]) continue;
        // Rows are compared by index: bottom takes the smallest y and top the largest.
        left = std::min(left, x), right = std::max(right, x), bottom = std::min(bottom, y), top = std::max(top, y);
      }
    ASSERT_GE(right, left) << view << ": no part drawn";
    const double halfWidth = width / 2.0, halfHeight = height / 2.0;
    // Each term is the distance from the middle as a share of half the picture. With width 200,
    // left 10 and right 189, both sides give 90 / 100 = 0.9; the + 1 counts the last pixel's full
    // width. The largest is taken because only the widest side has to come that near the edge.
    const double reach = std::max({(halfWidth - left) / halfWidth, (right + 1 - halfWidth) / halfWidth,
                                   (halfHeight - bottom) / halfHeight, (top + 1 - halfHeight) / halfHeight});
    EXPECT_GT(reach, 0.86) << view;
    // A part touching the edge would give 1, so this limit also shows that it stays inside.
    EXPECT_LT(reach, 0.94) << view;
  }
}

}  // namespace
