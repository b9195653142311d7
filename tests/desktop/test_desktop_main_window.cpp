// The main window: its menus, the layout's windows painting their viewers' pictures after every
// draw (the background until something draws), and Open… making the chosen file the current
// document.
#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QWheelEvent>

#include <filesystem>
#include <map>

#include "DesktopTestSupport.h"
#include "KelFrmEditor.h"
#include "KelCamera.h"
#include "KelQtMainWindow.h"

namespace {

// A viewer that draws one colour over its whole picture, as a renderer fills it.
class PlainViewer : public KelViewer {
 public:
  // The name given here is the one ViewerView looks the view up by.
  PlainViewer() : KelViewer("plainViewer", false) {}
  void Draw() override {
    std::vector<unsigned char>& picture = PictureToFill();
    // Three bytes a pixel, filled in place. Testing i + 2 keeps the last write inside the picture,
    // and an empty picture gets no pass at all.
    for (size_t i = 0; i + 2 < picture.size(); i += 3) {
      picture[i] = colour[0];
      picture[i + 1] = colour[1];
      picture[i + 2] = colour[2];
    }
    // Comes after the fill, so that whoever is told of the draw finds the finished picture.
    NotifyDrawn();
  }
  unsigned char colour[3] = {200, 30, 40};
};

// A viewer that has drawn nothing yet (as while no renderer has filled a picture).
class SilentViewer : public KelViewer {
 public:
  SilentViewer() : KelViewer("blankViewer", false) {}
  // Leaves the picture untouched, and so empty, which the background test asserts before it looks
  // at the view.
  void Draw() override {}
};

class MainWindow : public ::testing::Test {
 protected:
  // The application must exist before any widget is made. The order of the AddWindow calls is the
  // order the tiling test expects, and the layout is complete before the main window is built on
  // it.
  void SetUp() override {
    KelQtTestApplication();
    viewer_ = new PlainViewer;
    // The layout owns the window and, through it, the viewer; viewer_ only lets the tests reach it
    // to change its colour and draw.
    layout_.AddWindow(new KelFrmWindow("painted", viewer_));
    layout_.AddWindow(new KelFrmWindow("blank", new SilentViewer));
    layout_.AddWindow(new KelFrmWindow("scene", new KelViewer("sceneViewer")));
    window_ = std::make_unique<KelQtMainWindow>(&layout_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    // The main window goes before layout_, whose windows and viewers it shows. The current
    // document is shared by the whole process, so it is closed here to keep it from the next test.
    window_.reset();
    KelFrmEditor::CloseDocument();
  }
  // Gives null when no view has that name, so the tests assert on the result before using it.
  KelQtViewerView* ViewerView(const char* name) { return window_->findChild<KelQtViewerView*>(name); }
  // The grabbed image may have more pixels than the widget has units on a scaled screen, so the
  // middle is taken from the image's own size.
  static QColor Centre(QWidget* view) {
    const QImage image = view->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  }

  KelFrmLayout layout_;
  PlainViewer* viewer_ = nullptr;
  std::unique_ptr<KelQtMainWindow> window_;
};

TEST_F(MainWindow, MenusOfTheApplication) {
  QStringList menus, actions;
  for (QAction* menu : window_->menuBar()->actions()) {
    menus << menu->text();
    for (QAction* action : menu->menu()->actions())
      if (!action->isSeparator()) actions << action->text();
  }
  EXPECT_EQ(menus, QStringList({"&File", "&Tools", "&Help"}));
  EXPECT_EQ(actions, QStringList({"&Open…", "&Quit", "&Options…", "&About"}));
  EXPECT_EQ(window_->windowTitle(), "Kelmat");
  EXPECT_EQ(window_->Area()->subWindowList().size(), 3);
}

// The layout's windows are tiled in its order, in reading order, covering the area without
// overlapping: "painted" at the top left, "blank" beside it, "scene" across the row below.
TEST_F(MainWindow, TheWindowsAreTiledInTheLayoutsOrder) {
  QMdiArea* area = window_->Area();
  // Keyed by name, so two windows sharing one would leave fewer than 3 entries and stop the test
  // at the count.
  std::map<QString, QRect> placed;
  for (QMdiSubWindow* sub : area->subWindowList()) placed[sub->objectName()] = sub->geometry();
  ASSERT_EQ(placed.size(), 3u);
  const QRect painted = placed["painted"], blank = placed["blank"], scene = placed["scene"];
  EXPECT_EQ(painted.topLeft(), QPoint(0, 0));
  EXPECT_EQ(blank.top(), painted.top());
  // QRect::right() is the last column inside the rectangle: a window 400 wide at 0 ends at 399,
  // and its neighbour may start at 400. bottom() works the same way for rows.
  EXPECT_GT(blank.left(), painted.right());
  EXPECT_GT(scene.top(), painted.bottom());
  EXPECT_EQ(scene.width(), area->viewport()->width()) << "the last row's window takes the whole width";
  EXPECT_EQ(blank.right(), area->viewport()->rect().right());
  EXPECT_EQ(scene.bottom(), area->viewport()->rect().bottom());
  EXPECT_EQ(area->activeSubWindow()->objectName(), "painted");
}

TEST_F(MainWindow, AViewerIsPaintedFromItsPictureAfterEveryDraw) {
  KelQtViewerView* view = ViewerView("plainViewer");
  ASSERT_NE(view, nullptr);
  // The window's size reached the viewer, which drew at it.
  int width = 0, height = 0;
  viewer_->GetPictureSize(width, height);
  // The picture is measured in device pixels, rounded to the nearest: a view 333 wide at a ratio
  // of 1.5 gives 499.5, plus 0.5 is 500.
  EXPECT_EQ(width, static_cast<int>(view->width() * view->devicePixelRatioF() + 0.5));
  EXPECT_EQ(height, static_cast<int>(view->height() * view->devicePixelRatioF() + 0.5));
  EXPECT_EQ(Centre(view), QColor(200, 30, 40));

  viewer_->colour[0] = 10;
  viewer_->colour[1] = 90;
  viewer_->colour[2] = 220;
  // Read before the draw, so that a repaint caused by it counts.
  const int paints = view->PaintCount();
  viewer_->Draw();
  // The count has to rise before Centre is called: grab() paints the view by itself and would show
  // the new colour even if the draw had asked for no repaint.
  ASSERT_TRUE(KelQtWaitFor([&] { return view->PaintCount() > paints; }));
  EXPECT_EQ(Centre(view), QColor(10, 90, 220));
}

TEST_F(MainWindow, UntilSomethingDrawsTheBackgroundIsShown) {
  KelQtViewerView* view = ViewerView("blankViewer");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->Viewer()->GetPicture().empty());
  const QImage image = view->grab().toImage();
  // Both samples lie two rows in from their edge: in an image 300 high, rows 2 and 297 of 0 to
  // 299.
  const QColor top = image.pixelColor(image.width() / 2, 2), bottom = image.pixelColor(image.width() / 2, image.height() - 3);
  EXPECT_GT(top.lightness(), bottom.lightness()) << "a graduated background, light at the top";
}

// Drags and the wheel reach the viewer's camera through the user-input seam, and it draws again.
TEST_F(MainWindow, DragsAndTheWheelMoveTheCamera) {
  KelQtViewerView* view = ViewerView("sceneViewer");
  ASSERT_NE(view, nullptr);
  KelViewer* viewer = view->Viewer();
  struct Case {
    const char* what;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    bool wheel;
  } cases[] = {{"orbit", Qt::LeftButton, Qt::NoModifier, false},
               {"pan", Qt::MiddleButton, Qt::NoModifier, false},
               {"pan with Shift", Qt::LeftButton, Qt::ShiftModifier, false},
               {"zoom by drag", Qt::RightButton, Qt::NoModifier, false},
               {"wheel", Qt::NoButton, Qt::NoModifier, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read afresh for each case, because the camera is not reset and every gesture starts from
    // where the last one left it.
    const std::string before = KelDescribeCamera(viewer->GetCamera());
    const int draws = viewer->GetDrawCount();
    // The drag goes 30 to the right and 20 up, so a gesture that follows just one of the axes
    // still has a distance to work with.
    const QPoint from(view->width() / 2, view->height() / 2), to = from + QPoint(30, -20);
    if (c.wheel) {
      // The angle is in eighths of a degree: 240 is 30 degrees, two notches of a common wheel. The
      // pixel delta stays empty, as with a plain mouse.
      QWheelEvent wheel(QPointF(from), QPointF(view->mapToGlobal(from)), QPoint(), QPoint(0, 240), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(view, &wheel);
    } else {
      QTest::mousePress(view, c.button, c.modifiers, from);
      // A move has no button of its own, hence NoButton; the held button and the modifiers go in
      // the state arguments, which tell a pan from an orbit.
      QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view->mapToGlobal(to)), Qt::NoButton, c.button, c.modifiers);
      QApplication::sendEvent(view, &move);
      QTest::mouseRelease(view, c.button, c.modifiers, to);
    }
    EXPECT_NE(KelDescribeCamera(viewer->GetCamera()), before);
    EXPECT_GT(viewer->GetDrawCount(), draws);
  }
}

TEST_F(MainWindow, OpenMakesTheChosenFileTheCurrentDocument) {
  // The canonical form has no links or dot parts, so the same string can be compared with the
  // document's path, the title and the status bar. It throws if the file does not exist.
  const std::string path = std::filesystem::canonical(std::string(KEL_SHARED_DATA_DIR) + "/README.md").string();
  // Must be watching before the action is triggered: the file dialog runs its own event loop
  // inside trigger(), and the answer is given from there. That is why Answered() can be checked
  // straight afterwards without a wait.
  KelQtModalAnswer<QFileDialog> watch([&](QFileDialog* files) { KelQtAnswerFileDialog(files, path); });
  QAction* open = window_->menuBar()->actions().front()->menu()->actions().front();
  open->trigger();
  ASSERT_TRUE(watch.Answered());
  ASSERT_NE(KelFrmEditor::GetCurrentEditor(), nullptr);
  EXPECT_EQ(KelFrmEditor::GetCurrentEditor()->GetDocumentPath().str(), path);
  EXPECT_TRUE(window_->windowTitle().endsWith(QString::fromStdString(path)));
  EXPECT_TRUE(window_->statusBar()->currentMessage().contains(QString::fromStdString(path)));
}

TEST_F(MainWindow, OptionsOpensTheSettingsDialog) {
  // Tools is the second menu and Options… its first entry, in the order MenusOfTheApplication
  // checks.
  QAction* options = window_->menuBar()->actions()[1]->menu()->actions().front();
  options->trigger();
  ASSERT_TRUE(KelQtWaitFor([&] { return window_->Settings()->isVisible(); }));
  EXPECT_EQ(window_->Settings()->Tabs()->count(), 2);
  // Hides the dialog at once, so the next check needs no wait.
  window_->Settings()->reject();
  EXPECT_FALSE(window_->Settings()->isVisible());
}

}  // namespace
