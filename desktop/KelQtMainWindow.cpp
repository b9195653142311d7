/*
 * Shows each viewer's picture in a Qt widget and tiles one sub-window per layout window inside the
 * main window. Mouse drags and the wheel become KelViewerDrag values sent through
 * KelUserInput::Drag; when a viewer draws, its observer schedules a repaint, and paintEvent copies
 * the viewer's last picture without drawing anew. The main window builds its menus, sub-windows
 * and settings dialog once, in its constructor, and takes title and status text from the current
 * editor. The viewers must outlive both classes, whose destructors undo their registrations.
 */
#include "KelQtMainWindow.h"

#include <QAction>

#include <cmath>

#include <QFileDialog>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>

#include "KelApplicationFrame.h"
#include "KelFrmEditor.h"
#include "KelFrmLayout.h"
#include "KelQtSettingsDialog.h"
#include "KelQtTexts.h"
#include "KelQtViews.h"
#include "KelQtWidgets.h"
#include "KelUserInput.h"

// ---------------------------------------------------------------- 3D viewer
KelQtViewerView::KelQtViewerView(KelViewer* viewer, QWidget* parent) : QWidget(parent), viewer_(viewer) {
  setObjectName(QString::fromStdString(viewer->GetName().str()));
  // Qt no longer clears the widget before a paint, so each path through paintEvent has to fill the
  // whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(80, 60);
  // The observer only requests a repaint, so a draw cannot trigger another draw. It captures
  // `this`, hence the removal in the destructor.
  observer_ = viewer_->AddDrawObserver([this](const KelViewer&) { update(); });
}

KelQtViewerView::~KelQtViewerView() { viewer_->RemoveDrawObserver(observer_); }

void KelQtViewerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The viewer draws at the screen's resolution: its size is the widget's in device pixels.
  const qreal ratio = devicePixelRatioF();
  // Adding 0.5 rounds to the nearest pixel: 335 wide at a ratio of 1.5 is 502.5 and becomes 503.
  // The size is set before Draw so that the new picture fits the widget.
  viewer_->SetSize(static_cast<int>(width() * ratio + 0.5), static_cast<int>(height() * ratio + 0.5));
  viewer_->Draw();
}

void KelQtViewerView::Move(const KelViewerDrag& drag) {
  const KelInputResult result = KelUserInput::Drag(viewer_, drag);
  // A reason is shown whenever there is one, whether or not the drag counts as a success.
  if (!result.reason.empty()) KelQtShowStatus(this, QString::fromStdString(result.reason));
}

// Without this the first step of a drag would be measured from where the previous drag ended.
void KelQtViewerView::mousePressEvent(QMouseEvent* event) { last_ = event->position(); }

void KelQtViewerView::mouseMoveEvent(QMouseEvent* event) {
  // The viewer counts its own pixels: the widget's times the screen's ratio.
  const QPointF step = (event->position() - last_) * devicePixelRatioF();
  last_ = event->position();
  if (step.isNull()) return;
  KelViewerDrag drag;
  drag.dx = step.x();
  drag.dy = step.y();
  const Qt::MouseButtons buttons = event->buttons();
  // The order of the tests decides when several buttons are held: right wins over middle, and
  // middle or Shift with left wins over plain left.
  if (buttons & Qt::RightButton) {
    drag.kind = KelViewerDrag::Zoom;
    // Widget y grows downwards, so moving up gives a factor above 1: 10 pixels up is 1.01^10,
    // about 1.105, and 10 down is its inverse. Factors multiply, so the total depends on the
    // distance moved, not on how many events reported it.
    drag.factor = std::pow(1.01, -step.y());  // up comes closer
  } else if ((buttons & Qt::MiddleButton) || ((buttons & Qt::LeftButton) && (event->modifiers() & Qt::ShiftModifier))) {
    drag.kind = KelViewerDrag::Pan;
  } else if (buttons & Qt::LeftButton) {
    drag.kind = KelViewerDrag::Orbit;
  } else {
    return;
  }
  Move(drag);
}

void KelQtViewerView::wheelEvent(QWheelEvent* event) {
  // Finer devices send parts of a notch: a delta of 60 is 0.5 and zooms by about 1.049, and two of
  // them make the 1.1 of a full notch.
  const double notches = event->angleDelta().y() / 120.0;  // one notch of a common wheel
  if (notches == 0.0) return;
  KelViewerDrag drag;
  drag.kind = KelViewerDrag::Zoom;
  drag.factor = std::pow(1.1, notches);
  Move(drag);
  event->accept();
}

void KelQtViewerView::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter painter(this);
  int width = 0, height = 0;
  viewer_->GetPictureSize(width, height);
  const std::vector<unsigned char>& picture = viewer_->GetPicture();
  // The picture holds three bytes a pixel, so 640 by 480 needs 921600. A shorter buffer would be
  // read past its end; the casts keep the product from overflowing int.
  if (width > 0 && height > 0 && picture.size() >= static_cast<size_t>(width) * static_cast<size_t>(height) * 3u) {
    QImage image = KelQtImageFromBottomUp(picture.data(), width, height);
    // With the ratio set, picture pixels map one to one to screen pixels: 640 of them at ratio 2
    // cover 320 widget units. Black shows wherever the picture is smaller than the widget.
    image.setDevicePixelRatio(devicePixelRatioF());
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(QPointF(0, 0), image);
    return;
  }
  // Nothing drawn yet: the empty picture, a viewer's background.
  QLinearGradient background(0, 0, 0, this->height());
  background.setColorAt(0.0, QColor(186, 196, 214));
  background.setColorAt(1.0, QColor(58, 66, 84));
  painter.fillRect(rect(), background);
}

// ---------------------------------------------------------------- main window
KelQtMainWindow::KelQtMainWindow(KelFrmLayout* layout) : layout_(layout) {
  setObjectName("MainWindow");
  setWindowTitle(KelQtDesktopTitle("MainWindow", "Kelmat"));
  if (KelDlgWindow* model = KelApplicationFrame::GetFrame()->GetMainWindow()) KelQtViews::Get().Adopt(model, this);

  QMenu* file = menuBar()->addMenu(KelQtDesktopTitle("fileMenu", "&File"));
  QAction* open = file->addAction(KelQtDesktopTitle("openAction", "&Open…"), this, [this] { OpenDocument(); });
  open->setShortcut(QKeySequence::Open);
  open->setStatusTip(KelQtDesktopHelp("openAction"));
  file->addSeparator();
  QAction* quit = file->addAction(KelQtDesktopTitle("quitAction", "&Quit"), this, [this] { close(); });
  quit->setShortcut(QKeySequence::Quit);
  quit->setStatusTip(KelQtDesktopHelp("quitAction"));
  QMenu* tools = menuBar()->addMenu(KelQtDesktopTitle("toolsMenu", "&Tools"));
  QAction* options = tools->addAction(KelQtDesktopTitle("optionsAction", "&Options…"), this, [this] { ShowOptions(); });
  options->setStatusTip(KelQtDesktopHelp("optionsAction"));
  QMenu* help = menuBar()->addMenu(KelQtDesktopTitle("helpMenu", "&Help"));
  help->addAction(KelQtDesktopTitle("aboutAction", "&About"), this, [this] { ShowAbout(); });

  area_ = new QMdiArea(this);
  area_->setActivationOrder(QMdiArea::CreationOrder);
  setCentralWidget(area_);
  // The list counts from 1, unlike Qt's. Without a layout it is empty and the central area stays
  // bare.
  const KelListPtrKelFrmWindow windows = layout_ ? layout_->GetWindowList(0, 0) : KelListPtrKelFrmWindow();
  for (int i = 1; i <= windows.Size(); ++i) {
    KelFrmWindow* window = windows[i];
    if (!window) continue;
    QWidget* content = nullptr;
    if (KelViewer* viewer = window->GetViewer()) {
      content = new KelQtViewerView(viewer, area_);
    } else {
      auto* empty = new QLabel(KelQtDesktopTitle("noViewer", "This window shows no viewer"), area_);
      empty->setAlignment(Qt::AlignCenter);
      content = empty;
    }
    QMdiSubWindow* sub = area_->addSubWindow(content);
    sub->setWindowTitle(QString::fromStdString(window->GetName().str()));
    sub->setWindowIcon(QIcon(KelQtIcon("I_Shading")));
    sub->setObjectName(QString::fromStdString(window->GetName().str()));
    sub->show();
  }
  TileWindows();

  statusBar()->setObjectName("statusBar");
  KelQtSetMainStatusWindow(this);
  settings_ = new KelQtSettingsDialog(this);
  ShowDocumentState();
  resize(1024, 720);
}

// The viewer views are deleted by Qt's parent ownership after this body has run, and each still
// calls its viewer then.
KelQtMainWindow::~KelQtMainWindow() {
  delete settings_;  // before the windows' viewers and the main window's model go
  settings_ = nullptr;
  KelQtSetMainStatusWindow(nullptr);
  if (KelDlgWindow* model = KelApplicationFrame::GetFrame()->GetMainWindow()) KelQtViews::Get().Drop(model);
}

// This runs at each show, so showing the window again replaces an arrangement made by hand.
void KelQtMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // At the window's real size, the layout's first window active.
  const QList<QMdiSubWindow*> windows = area_->subWindowList(QMdiArea::CreationOrder);
  if (!windows.isEmpty()) area_->setActiveSubWindow(windows.front());
  TileWindows();
}

void KelQtMainWindow::TileWindows() {
  // Qt's own tiling follows the activation history, which puts the layout's last window first.
  const QList<QMdiSubWindow*> windows = area_->subWindowList(QMdiArea::CreationOrder);
  const int count = static_cast<int>(windows.size());
  if (count == 0) return;
  // Five windows give 3 columns and 2 rows; the last row holds 2, each taking half the width.
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const int rows = (count + columns - 1) / columns;
  const QRect area = area_->viewport()->rect();
  for (int i = 0; i < count; ++i) {
    const int row = i / columns;
    const int inRow = row == rows - 1 ? count - row * columns : columns;
    const int column = i % columns;
    // Both edges come from the full width, so neighbours meet without gaps: 1000 across 3 gives
    // edges 0, 333, 666 and 1000.
    const int left = area.width() * column / inRow, right = area.width() * (column + 1) / inRow;
    const int top = area.height() * row / rows, bottom = area.height() * (row + 1) / rows;
    // A maximized or minimized window has to return to its normal state before it can take its
    // tile.
    windows[i]->showNormal();
    windows[i]->setGeometry(left, top, right - left, bottom - top);
  }
}

void KelQtMainWindow::OpenDocument() {
  const QString path = QFileDialog::getOpenFileName(this, KelQtDesktopTitle("openDialog", "Open a document"));
  if (!path.isEmpty()) OpenDocument(path);
}

void KelQtMainWindow::OpenDocument(const QString& path) {
  // The title then follows whichever editor is current, not `path` itself.
  KelFrmEditor::OpenDocument(KelUnicodeString(path.toStdString()));
  ShowDocumentState();
}

void KelQtMainWindow::ShowDocumentState() {
  const QString base = KelQtDesktopTitle("MainWindow", "Kelmat");
  KelFrmEditor* editor = KelFrmEditor::GetCurrentEditor();
  if (!editor) {
    setWindowTitle(base);
    statusBar()->showMessage(KelQtDesktopTitle("noDocument", "No document is open"));
    return;
  }
  const QString path = KelQtText(editor->GetDocumentPath());
  setWindowTitle(base + " — " + path);
  statusBar()->showMessage(KelQtDesktopTitle("documentOpened", "Current document: " + path, path));
}

void KelQtMainWindow::ShowOptions() {
  settings_->Open();
  // Brings the dialog forward if it was already open behind another window.
  settings_->raise();
  settings_->activateWindow();
}

void KelQtMainWindow::ShowAbout() {
  QMessageBox::about(this, KelQtDesktopTitle("aboutBox", "About Kelmat"), KelQtDesktopLongHelp("aboutBox"));
}
