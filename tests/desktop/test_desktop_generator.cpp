// The generator dialog in a window, from the Material page's button: a click in a wall's viewer
// opens the chooser's window, the file dialog's answer loads the wall and the preview follows on
// screen, OK writes the map kelmat envmap writes for the same pictures, and a message box
// answered No keeps an existing map.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include <filesystem>

#include "DesktopTestSupport.h"
#include "Kel2DViewer.h"
#include "KelDlgWidgets.h"
#include "KelFrmEditor.h"
#include "KelQtWidgets.h"

namespace fs = std::filesystem;

namespace {

const std::string kRoom = KEL_SHARED_DATA_DIR "/cubemaps/Bridge2-128-allformats/";

bool AnyChooserOnScreen() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (dynamic_cast<KelQtChooserDialog*>(widget) && widget->isVisible()) return true;
  return false;
}

std::vector<unsigned char> Framebuffer(const Kel2DViewer* viewer) {
  const unsigned char* pixels = viewer->GetFramebuffer();
  return std::vector<unsigned char>(pixels, pixels + static_cast<size_t>(viewer->GetWidth()) * viewer->GetHeight() * 3);
}

class Generator : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    OpenOptions();
    auto* button = View<QPushButton>("EnvPushButton");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    generator_ = dynamic_cast<KelQtDialogView*>(KelQtViews::Get().ViewOf(Model<KelDlgDialog>("EnvironmentDialog")));
    ASSERT_NE(generator_, nullptr);
    ASSERT_TRUE(KelQtWaitFor([this] { return generator_->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(generator_));
    ASSERT_TRUE(QTest::qWaitForWindowActive(generator_));
  }
  void TearDown() override {
    KelFrmEditor::CloseDocument();
    DesktopFixture::TearDown();
  }

  // Clicks a wall's viewer; `answer` then answers the chooser's window as a person would.
  void ClickWall(const char* viewer, const std::function<void(KelQtChooserDialog*)>& answer) {
    KelQtModalAnswer<KelQtChooserDialog> watch(answer);
    auto* view = View<KelQt2DViewerView>(viewer);
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    ASSERT_TRUE(KelQtWaitFor([&] { return watch.Answered() && !AnyChooserOnScreen(); }));
    QApplication::processEvents();
  }
  static void TypeFile(KelQtChooserDialog* chooser, const std::string& path) {
    KelQtAnswerFileDialog(chooser->FileDialog(), path);
  }
  // Types the output file into the generator's editor and leaves it.
  void TypeOutput(const std::string& path) {
    auto* editor = View<QLineEdit>("fileEditor");
    ASSERT_NE(editor, nullptr);
    generator_->activateWindow();  // back from the chooser's window
    ASSERT_TRUE(QTest::qWaitForWindowActive(generator_));
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QString::fromStdString(path));
    QTest::keyClick(editor, Qt::Key_Tab);
  }
  void PressOk() {
    QTest::mouseClick(generator_->Buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QApplication::processEvents();
  }

  KelQtDialogView* generator_ = nullptr;
};

TEST_F(Generator, TheChosenPictureReachesTheScreenAndOkWritesTheMapOfKelmatEnvmap) {
  auto* front = Model<Kel2DViewer>("frontViewer");
  auto* map = Model<Kel2DViewer>("mapViewer");
  auto* mapView = View<KelQt2DViewerView>("mapViewer");
  ASSERT_TRUE(front && map && mapView);
  const std::vector<unsigned char> defaultFront = Framebuffer(front);
  const std::vector<unsigned char> defaultMap = Framebuffer(map);
  const int paintsBefore = mapView->PaintCount();

  std::string title;
  QStringList filters;
  ClickWall("frontViewer", [&](KelQtChooserDialog* chooser) {
    title = chooser->windowTitle().toStdString();
    filters = chooser->FileDialog()->nameFilters();
    TypeFile(chooser, kRoom + "posz.jpg");
  });
  EXPECT_FALSE(title.empty());
  EXPECT_EQ(filters.size(), 5) << filters.join(" | ").toStdString();
  EXPECT_TRUE(filters.contains("JPEG (*.jpg)")) << filters.join(" | ").toStdString();
  EXPECT_TRUE(Framebuffer(front) != defaultFront) << "the front wall shows the chosen picture";
  EXPECT_TRUE(Framebuffer(map) != defaultMap) << "the preview follows";
  EXPECT_GT(mapView->PaintCount(), paintsBefore) << "the preview was painted again";
  // What is on screen is the viewer's framebuffer.
  const QImage shown = mapView->grab().toImage().convertToFormat(QImage::Format_RGB888);
  const QImage expected = KelQtImageFromBottomUp(map->GetFramebuffer(), map->GetWidth(), map->GetHeight());
  EXPECT_EQ(shown.scaled(expected.size()), expected);

  const std::string output = (root_ / "desktop.bmp").string();
  TypeOutput(output);
  EXPECT_EQ(Model<KelDlgEditor>("fileEditor")->GetText().str(), output);
  PressOk();
  ASSERT_TRUE(fs::exists(output)) << generator_->findChild<QStatusBar*>()->currentMessage().toStdString();
  EXPECT_TRUE(KelQtWaitFor([this] { return !generator_->isVisible(); }));
  EXPECT_EQ(View<QLineEdit>("envImageEditor")->text().toStdString(), output);

  // kelmat envmap, another process with settings of its own, for the same pictures and size.
  const std::string other = (root_ / "envmap.bmp").string();
  fs::create_directories(root_ / "other");
  const KelProcessRun run = KelRunKelmat({"envmap", "--front", kRoom + "posz.jpg", "--size", "128", "--output", other},
                                         "KEL_SETTINGS_DIR=" + KelShellQuote((root_ / "other").string()) +
                                             " TMPDIR=" + KelShellQuote((root_ / "other").string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string desktopMap = ReadBytes(output), envmapMap = ReadBytes(other);
  EXPECT_EQ(desktopMap.size(), envmapMap.size());
  EXPECT_TRUE(desktopMap == envmapMap) << "the desktop's map and kelmat envmap's differ";
}

// With a document open, an existing map is replaced only after the person agrees.
TEST_F(Generator, AMessageBoxAnsweredNoKeepsTheMap) {
  KelFrmEditor::OpenDocument("/projects/bridge.model");
  const std::string output = MakeFile("existing.bmp", "the old map");
  TypeOutput(output);
  struct Case {
    QMessageBox::StandardButton answer;
    bool replaced;
  } cases[] = {{QMessageBox::No, false}, {QMessageBox::Yes, true}};
  for (const Case& c : cases) {
    QString boxTitle, boxText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    KelQtModalAnswer<QMessageBox> watch([&](QMessageBox* box) {
      boxTitle = box->windowTitle();
      boxText = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      QTest::mouseClick(box->button(c.answer), Qt::LeftButton);
    });
    PressOk();
    ASSERT_TRUE(KelQtWaitFor([&] { return watch.Answered(); }));
    QApplication::processEvents();
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_FALSE(boxTitle.isEmpty());
    EXPECT_FALSE(boxText.isEmpty());
    EXPECT_EQ(icon, QMessageBox::Warning);
    if (c.replaced) {
      EXPECT_TRUE(ReadBytes(output) != "the old map");
      EXPECT_EQ(ReadBytes(output).substr(0, 2), "BM");
      EXPECT_FALSE(generator_->isVisible());
    } else {
      EXPECT_TRUE(ReadBytes(output) == "the old map");
      EXPECT_TRUE(generator_->isVisible()) << "the dialog stays for another name";
    }
  }
}

TEST_F(Generator, ACancelledChooserLeavesTheWall) {
  auto* back = Model<Kel2DViewer>("backViewer");
  ASSERT_NE(back, nullptr);
  const std::vector<unsigned char> before = Framebuffer(back);
  ClickWall("backViewer", [](KelQtChooserDialog* chooser) { QTest::keyClick(chooser->FileDialog(), Qt::Key_Escape); });
  EXPECT_TRUE(Framebuffer(back) == before);
  // The chooser was given back: the next click opens one again.
  bool again = false;
  ClickWall("backViewer", [&](KelQtChooserDialog* chooser) {
    again = true;
    chooser->reject();
  });
  EXPECT_TRUE(again);
}

// The size picked in the combo with the keyboard is stored at once; another process reads it.
TEST_F(Generator, TheSizePickedWithTheKeyboardIsStored) {
  auto* combo = View<QComboBox>("imageSizeCombo");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 5);
  EXPECT_EQ(combo->currentIndex(), 0);
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  QTest::keyClick(combo, Qt::Key_Down);
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(Model<KelDlgCombo>("imageSizeCombo")->GetSelect(), 3);
  EXPECT_EQ(StoredByAnotherProcess("RenderingOptionsSettings", "EnvironmentMapSize"), "1024");
}

// A picture kept in the vault is chosen from its environment's list.
TEST_F(Generator, AVaultDocumentIsChosenFromItsList) {
  AddToVault("Quarry", kRoom + "negy.bmp", "floor.bmp");
  auto* down = Model<Kel2DViewer>("downViewer");
  ASSERT_NE(down, nullptr);
  const std::vector<unsigned char> before = Framebuffer(down);
  ClickWall("downViewer", [](KelQtChooserDialog* chooser) {
    QListWidget* list = chooser->VaultList("Quarry");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "floor.bmp");
    chooser->Tabs()->setCurrentIndex(chooser->Tabs()->indexOf(list->parentWidget()));
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
  });
  EXPECT_TRUE(Framebuffer(down) != before);
}

}  // namespace
