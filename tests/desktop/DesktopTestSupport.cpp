#include "DesktopTestSupport.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

#include "KelTestProcess.h"

// The module is linked into the tests; naming its entry point keeps the linker from dropping it,
// so that its registrations fill the dictionary as loading it would.
extern "C" const char* KelMaterialModuleName();

QApplication& KelQtTestApplication() {
  if (!KelMaterialModuleName()) std::abort();
  static QApplication* application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "kelmat-desktop-test";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);
    KelQtViews::Get();
    return made;
  }();
  return *application;
}

bool KelQtWaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Views of ended widgets go with deleteLater, which an event loop does on its return; the
    // tests run no loop of their own.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

void KelQtAnswerFileDialog(QFileDialog* files, const std::string& path) {
  auto* name = files->findChild<QLineEdit*>("fileNameEdit");
  auto* buttons = files->findChild<QDialogButtonBox*>("buttonBox");
  auto* model = files->findChild<QFileSystemModel*>();
  ASSERT_TRUE(name && buttons && model);
  // Into the file's folder, once the dialog has read it (it reads folders in the background and
  // would change the name typed meanwhile); then the name, and Open.
  const QFileInfo file(QString::fromStdString(path));
  bool loaded = false;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, files, [&loaded, &file](const QString& folder) {
    if (QFileInfo(folder) == QFileInfo(file.absolutePath())) loaded = true;
  });
  files->setDirectory(file.absolutePath());
  ASSERT_TRUE(KelQtWaitFor([&loaded] { return loaded; }));
  name->setCompleter(nullptr);  // its list would take the keys whenever it opens in time
  name->clear();
  QTest::keyClicks(name, file.fileName());
  QPushButton* open = buttons->button(QDialogButtonBox::Open);
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(KelQtWaitFor([open] { return open->isEnabled(); }));
  QTest::mouseClick(open, Qt::LeftButton);
}

void DesktopFixture::SetUp() {
  KelQtTestApplication();
  MaterialFixture::SetUp();
  KelOpenSessionWindows(&layout_);
  KelFrmLayout::SetCurrentLayout(&layout_);
  desktopAgent_ = std::make_unique<KelQtUserAgent>();
  dialog_ = new KelQtSettingsDialog(nullptr);
}

void DesktopFixture::TearDown() {
  delete dialog_;
  dialog_ = nullptr;
  desktopAgent_.reset();
  QApplication::processEvents();  // the views of ended widgets go
  KelFrmLayout::SetCurrentLayout(nullptr);
  MaterialFixture::TearDown();
}

void DesktopFixture::OpenOptions(const std::string& page) {
  ASSERT_TRUE(dialog_->Open(page));
  ASSERT_TRUE(KelQtWaitFor([this] { return dialog_->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_));
  dialog_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_));
}

void DesktopFixture::Press(QDialogButtonBox* buttons, int standardButton) {
  QPushButton* button = buttons->button(static_cast<QDialogButtonBox::StandardButton>(standardButton));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  QApplication::processEvents();
}

std::string DesktopFixture::StoredByAnotherProcess(const std::string& repository, const std::string& key) {
  const KelProcessRun run = KelRunKelmat({"settings", "get", repository, key});
  if (run.exitCode != 0) return "(none: " + run.err + ")";
  std::string value = run.out;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}
