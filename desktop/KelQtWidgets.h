#pragma once
// The Qt widgets that some widget kinds need beyond Qt's own: containers whose children sit in a
// grid, the padlock of a lock, a slider with its value, an editor that reports losing the focus,
// a 2D viewer's framebuffer, and the windows and dialog boxes of the model.
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <functional>

#include "KelDialog.h"

class QLabel;
class QSlider;
class QStatusBar;
class QDialogButtonBox;
class Kel2DViewer;

// A view whose model children are placed in the grid of Content().
class KelQtContainer {
 public:
  virtual ~KelQtContainer();
  virtual QWidget* Content() = 0;
};

class KelQtFrameView : public QWidget, public KelQtContainer {
 public:
  explicit KelQtFrameView(QWidget* parent);
  QWidget* Content() override { return this; }
};

// A titled group: its icon at the left, its content beside it.
class KelQtGroupView : public QGroupBox, public KelQtContainer {
 public:
  explicit KelQtGroupView(QWidget* parent);
  QWidget* Content() override { return content_; }
  void SetIcon(const QPixmap& icon);

 private:
  QLabel* icon_;
  QWidget* content_;
};

// A window of the model that is not a dialog box: its content and a status bar.
class KelQtWindowView : public QWidget, public KelQtContainer {
 public:
  KelQtWindowView(KelDlgWindow* model, QWidget* parent);
  QWidget* Content() override { return content_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  KelDlgWindow* model_;
  QWidget* content_;
};

// A dialog box of the model: its content, OK and Cancel, and a status bar. OK, Cancel, Escape
// and closing the window go to the model through the seam; the model hides the dialog. The
// generator takes a face set (folder, cross or panorama) dropped on it; a refused one shows its
// reason in a message box and the status bar.
class KelQtDialogView : public QDialog, public KelQtContainer {
 public:
  KelQtDialogView(KelDlgDialog* model, QWidget* parent);
  QWidget* Content() override { return content_; }
  QDialogButtonBox* Buttons() const { return buttons_; }

  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  KelDlgDialog* model_;
  QWidget* content_;
  QDialogButtonBox* buttons_;
};

// An editor of one line: its natural width is its visible characters; leaving it is told.
class KelQtLineEdit : public QLineEdit {
 public:
  explicit KelQtLineEdit(QWidget* parent);
  void SetVisibleCharacters(int characters);
  void SetFocusOut(std::function<void()> hook) { focusOut_ = std::move(hook); }
  QSize sizeHint() const override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int characters_ = 0;
  std::function<void()> focusOut_;
};

// A slider over the model's range in its steps, its value shown beside it.
class KelQtSliderView : public QWidget {
 public:
  // Positions of a slider without steps.
  static constexpr int kContinuousPositions = 1000;
  explicit KelQtSliderView(QWidget* parent);
  QSlider* Slider() const { return slider_; }
  QLabel* ValueLabel() const { return value_; }
  void Show(float low, float high, int steps, int decimals, float value);
  bool Syncing() const { return syncing_; }

 private:
  QSlider* slider_;
  QLabel* value_;
  bool syncing_ = false;
};

// A lock: a padlock, closed while the administrator has locked the setting.
class KelQtPadlock : public QToolButton {
 public:
  explicit KelQtPadlock(QWidget* parent);
  void SetLocked(bool locked);
  bool IsLocked() const { return locked_; }

 private:
  bool locked_ = false;
  bool painted_ = false;
};

// A 2D viewer: its framebuffer, drawn over the widget at the screen's pixel ratio; a press is
// passed on in the viewer's pixels.
class KelQt2DViewerView : public QWidget {
 public:
  KelQt2DViewerView(Kel2DViewer* viewer, QWidget* parent);
  void SetPress(std::function<void(const KelUserPress&)> press) { press_ = std::move(press); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The number of paints, for the benchmark and the tests.
  int PaintCount() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Kel2DViewer* viewer_;
  std::function<void(const KelUserPress&)> press_;
  int paints_ = 0;
};

// A picture of three bytes a pixel, red first, row 0 at the bottom, as a Qt image (top row first).
class QImage KelQtImageFromBottomUp(const unsigned char* pixels, int width, int height);
