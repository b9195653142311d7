#pragma once
// What the desktop's tests share: a Qt application on the offscreen platform, a fixture with its
// own settings (the Material page's fixture), the person's user agent and the settings dialog in
// a window, and ways to act as a person would: wait for something on screen, answer the modal
// window that an action opens.
#include <QApplication>
#include <QDialog>
#include <gtest/gtest.h>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "KelFrmLayout.h"
#include "KelQtSettingsDialog.h"
#include "KelQtUserAgent.h"
#include "KelQtViews.h"
#include "KelSettingsDialog.h"
#include "material_options/FrameTestSupport.h"

// The test program's application, made once on the offscreen platform.
QApplication& KelQtTestApplication();

// Processes events until `done` answers true or `milliseconds` pass; gives `done`'s last answer.
bool KelQtWaitFor(const std::function<bool()>& done, int milliseconds = 5000);

// Watches for a modal window of type W (a message box, the chooser's window) and hands it to
// `answer` once it is on screen, from inside its own event loop, as a person answers it.
template <class W>
class KelQtModalAnswer {
 public:
  explicit KelQtModalAnswer(std::function<void(W*)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<W*>(widget);
        if (!window || !window->isVisible() || answered_) continue;
        answered_ = true;
        timer_.stop();
        answer_(window);
        return;
      }
    });
    timer_.start();
    // A window the answer did not close would block the test: it fails, and the window goes.
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, [] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<QDialog*>(widget); dialog && dialog->isVisible() && dynamic_cast<W*>(widget)) {
          ADD_FAILURE() << "a " << widget->metaObject()->className() << " is still open after its answer";
          dialog->done(QDialog::Rejected);
        }
    });
    deadline_.start(kDeadline);
  }
  bool Answered() const { return answered_; }

 private:
  static constexpr int kDeadline = 20000;  // ms
  std::function<void(W*)> answer_;
  QTimer timer_;
  QTimer deadline_;
  bool answered_ = false;
};

// Answers a file dialog as a person does: types the file's path, and once the dialog has looked
// the file up (its Open button comes alive), clicks Open.
void KelQtAnswerFileDialog(class QFileDialog* files, const std::string& path);

class DesktopFixture : public MaterialFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the settings dialog on a page, as Tools → Options… does.
  void OpenOptions(const std::string& page = "Material");
  // The view of the model widget of that name in the settings dialog (its page or a dialog of it).
  template <class T>
  T* View(const std::string& name) {
    KelDialog* model = KelFindByName(dialog_->Model(), name);
    EXPECT_NE(model, nullptr) << name;
    QWidget* view = model ? KelQtViews::Get().ViewOf(model) : nullptr;
    EXPECT_NE(view, nullptr) << name;
    T* typed = dynamic_cast<T*>(view);
    EXPECT_NE(typed, nullptr) << name << " is a " << (view ? view->metaObject()->className() : "nothing");
    return typed;
  }
  template <class T>
  T* Model(const std::string& name) {
    T* model = KelFindWidget<T>(dialog_->Model(), name);
    EXPECT_NE(model, nullptr) << name;
    return model;
  }
  // Clicks a dialog button box's button of that role.
  void Press(class QDialogButtonBox* buttons, int standardButton);

  // A value as another process finds it after the dialog closed: `kelmat settings get`.
  static std::string StoredByAnotherProcess(const std::string& repository, const std::string& key);

  KelFrmLayout layout_;
  std::unique_ptr<KelQtUserAgent> desktopAgent_;
  KelQtSettingsDialog* dialog_ = nullptr;
};
