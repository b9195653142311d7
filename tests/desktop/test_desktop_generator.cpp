// The generator dialog in a window, from the Material page's button: a click in a wall's viewer
// opens the chooser's window, the file dialog's answer loads the wall and the preview follows on
// screen, OK writes the map kelmat envmap writes for the same pictures, and a message box
// answered No keeps an existing map. A face set dropped on the dialog fills its walls as
// kelmat envmap --cubemap does; a refused one changes nothing.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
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
const std::string kBridge = KEL_SHARED_DATA_DIR "/cubemaps/Bridge2";
constexpr const char* kViewers[7] = {"upViewer",    "downViewer", "rightViewer", "leftViewer",
                                     "frontViewer", "backViewer", "mapViewer"};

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

  // Drags `path` over the dialog and drops it, as a file manager does; gives whether the drag
  // was accepted.
  bool Drop(const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint centre = generator_->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(generator_, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(generator_, &drop);
    QApplication::processEvents();
    return drop.isAccepted();
  }
  // What the seven viewers show.
  std::vector<std::vector<unsigned char>> Viewers() {
    std::vector<std::vector<unsigned char>> shown;
    for (const char* name : kViewers) shown.push_back(Framebuffer(Model<Kel2DViewer>(name)));
    return shown;
  }

  KelQtDialogView* generator_ = nullptr;
};

// The preview and the walls after a dropped folder are what kelmat envmap --cubemap shows for
// the same folder (its --snapshot of the viewers), and no temporary picture is left behind.
TEST_F(Generator, ADroppedFolderOfFacesFillsTheWallsAsKelmatEnvmapCubemapDoes) {
  const std::vector<std::vector<unsigned char>> before = Viewers();
  const fs::path temporary = root_ / "tmp";
  fs::create_directories(temporary);
  setenv("TMPDIR", temporary.c_str(), 1);
  ASSERT_TRUE(Drop(kBridge));
  unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(temporary)) << "the temporary pictures are removed once the walls hold them";
  EXPECT_TRUE(generator_->findChild<QStatusBar*>()->currentMessage().contains("Bridge2"));
  const std::vector<std::vector<unsigned char>> after = Viewers();

  const fs::path snapshot = root_ / "snapshot";
  fs::create_directories(root_ / "other");
  const KelProcessRun run =
      KelRunKelmat({"envmap", "--cubemap", kBridge, "--size", "128", "--output", (root_ / "other/map.bmp").string(),
                    "--snapshot", snapshot.string()},
                   "KEL_SETTINGS_DIR=" + KelShellQuote((root_ / "other").string()) +
                       " TMPDIR=" + KelShellQuote((root_ / "other").string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (int viewer = 0; viewer < 7; ++viewer) {
    auto* model = Model<Kel2DViewer>(kViewers[viewer]);
    EXPECT_TRUE(after[viewer] != before[viewer]) << kViewers[viewer] << " shows the dropped set";
    const QImage shown = KelQtImageFromBottomUp(after[viewer].data(), model->GetWidth(), model->GetHeight());
    const QImage envmap(QString::fromStdString((snapshot / (std::string(kViewers[viewer]) + ".png")).string()));
    ASSERT_FALSE(envmap.isNull()) << kViewers[viewer];
    EXPECT_EQ(shown, envmap.convertToFormat(QImage::Format_RGB888)) << kViewers[viewer] << " differs from kelmat envmap's";
  }
  // On screen too.
  auto* map = Model<Kel2DViewer>("mapViewer");
  const QImage onScreen = View<KelQt2DViewerView>("mapViewer")->grab().toImage().convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(onScreen.scaled(map->GetWidth(), map->GetHeight()),
            KelQtImageFromBottomUp(map->GetFramebuffer(), map->GetWidth(), map->GetHeight()));
}

// A folder without a down face and a cross of an unknown aspect are refused with their reason
// in a message box and the status bar; no viewer changes.
TEST_F(Generator, ARefusedDropChangesNothing) {
  const fs::path fiveFaces = root_ / "five";
  fs::create_directories(fiveFaces);
  for (const char* face : {"posx", "negx", "posy", "posz", "negz"})
    fs::create_symlink(kRoom + face + ".jpg", fiveFaces / (std::string(face) + ".jpg"));
  const std::string oddCross = (root_ / "cross.png").string();
  QImage odd(50, 30, QImage::Format_RGB888);
  odd.fill(Qt::red);
  ASSERT_TRUE(odd.save(QString::fromStdString(oddCross)));
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {{fiveFaces.string(), "no down face"}, {oddCross, "50 x 30"}};
  for (const Case& c : cases) {
    const std::vector<std::vector<unsigned char>> before = Viewers();
    QString boxText;
    KelQtModalAnswer<QMessageBox> watch([&](QMessageBox* box) {
      boxText = box->text();
      box->accept();
    });
    EXPECT_TRUE(Drop(c.path));
    ASSERT_TRUE(KelQtWaitFor([&] { return watch.Answered(); })) << c.path;
    EXPECT_TRUE(boxText.contains(QString::fromStdString(c.reason))) << boxText.toStdString();
    EXPECT_TRUE(generator_->findChild<QStatusBar*>()->currentMessage().contains(QString::fromStdString(c.reason)));
    EXPECT_TRUE(Viewers() == before) << c.path;
  }
  // Something that is no local file is not taken at all.
  QMimeData text;
  text.setText("posx.jpg");
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(generator_, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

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
