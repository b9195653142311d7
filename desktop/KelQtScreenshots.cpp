/*
 * Drives the application through its dialogs and saves PNG pictures of the main window, two
 * settings pages and the generator. Each picture goes through Save, which lets pending events run
 * before it checks visibility and grabs the widget. The first failure fills `error` and skips the
 * remaining pictures; the result is 0 when all were written, otherwise 1.
 */
#include "KelQtScreenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QWidget>

#include "KelDlgWidgets.h"
#include "KelQtMainWindow.h"
#include "KelQtSettingsDialog.h"
#include "KelQtViews.h"
#include "KelSettingsDialog.h"
#include "KelUserInput.h"

namespace {

// Lets the windows lay themselves out and paint.
void Settle() {
  // Handling one event can post others, such as a paint after a layout, hence several rounds.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool Save(QWidget* widget, const QDir& directory, const QString& name, QString& error) {
  Settle();
  const QString path = directory.filePath(name);
  if (!widget || !widget->isVisible()) {
    error = name + ": the window to take is not on screen";
    return false;
  }
  if (!widget->grab().save(path, "PNG")) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

int KelQtTakeScreenshots(KelQtMainWindow& window, const QString& directoryName, QString& error) {
  QDir directory(directoryName);
  // Also creates missing parents, and succeeds if the directory exists.
  if (!directory.mkpath(".")) {
    error = "cannot make the directory " + directoryName;
    return 1;
  }
  window.show();
  if (!Save(&window, directory, "main-window.png", error)) return 1;

  KelQtSettingsDialog* settings = window.Settings();
  if (!settings->Open("Material")) {
    error = "the settings dialog does not open";
    return 1;
  }
  // From here a failure is kept in `saved` instead of returning, so that the dialog is still
  // closed below.
  bool saved = Save(settings, directory, "options-material.png", error);
  if (saved) {
    settings->ShowPage("Shading");
    saved = Save(settings, directory, "options-shading.png", error);
  }
  if (saved) {
    settings->ShowPage("Material");
    Settle();
    auto* button = KelFindWidget<KelDlgPushButton>(settings->Model(), "EnvPushButton");
    auto* generator = KelFindWidget<KelDlgDialog>(settings->Model(), "EnvironmentDialog");
    // A missing button becomes a failed result, reported like a refused click.
    const KelInputResult pressed = button ? KelUserInput::Click(button) : KelInputResult{KEL_E_FAIL, "no generator button"};
    if (!pressed) {
      error = QString::fromStdString("the generator does not open: " + pressed.reason);
      saved = false;
    } else {
      saved = Save(KelQtViews::Get().ViewOf(generator), directory, "generator.png", error);
      // Runs even if saving failed, so the generator closes before the settings dialog.
      if (generator && generator->IsShownOnScreen()) KelUserInput::Cancel(generator);
    }
  }
  settings->reject();  // nothing is kept
  Settle();
  return saved ? 0 : 1;
}
