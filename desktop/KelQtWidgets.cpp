/*
 * Builds the Qt widgets that stand between the model and the screen, and paints the ones Qt has no
 * equivalent for. Containers hand out a content widget with an empty grid for their children to be
 * placed in. Closing a window, or answering a dialog, does not act on the Qt widget directly: the
 * request goes through KelQtInput to KelUserInput, and the model's answer decides what is shown. A
 * dropped face set takes a shorter path, straight to KelQtDropFaceSet and then a refresh. The
 * slider, padlock and viewer run the other way, turning model values and pixels into what is seen.
 */
#include "KelQtWidgets.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kel2DViewer.h"
#include "KelQtFaceSetDrop.h"
#include "KelQtViews.h"

KelQtContainer::~KelQtContainer() = default;

namespace {
// The layout installs itself on the holder, which then owns it. Zero margins keep nested frames
// from indenting their children further at every level.
QGridLayout* NewGrid(QWidget* holder) {
  auto* grid = new QGridLayout(holder);
  grid->setContentsMargins(0, 0, 0, 0);
  return grid;
}
}  // namespace

// ---------------------------------------------------------------- containers
KelQtFrameView::KelQtFrameView(QWidget* parent) : QWidget(parent) { NewGrid(this); }

// The group's own layout is the row of icon and content, so the children's grid needs an inner
// widget. The content's stretch of 1 gives it the spare width.
KelQtGroupView::KelQtGroupView(QWidget* parent) : QGroupBox(parent) {
  auto* row = new QHBoxLayout(this);
  icon_ = new QLabel(this);
  icon_->setObjectName("kelGroupIcon");
  icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  icon_->hide();
  content_ = new QWidget(this);
  NewGrid(content_);
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(content_, 1);
}

// A null pixmap hides the label, and a hidden widget takes no room in the row, so the content then
// starts at the left edge.
void KelQtGroupView::SetIcon(const QPixmap& icon) {
  icon_->setPixmap(icon);
  icon_->setVisible(!icon.isNull());
}

// The Qt::Window flag makes this a top-level window even when it has a parent.
KelQtWindowView::KelQtWindowView(KelDlgWindow* model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model) {
  auto* column = new QVBoxLayout(this);
  content_ = new QWidget(this);
  NewGrid(content_);
  column->addWidget(content_, 1);
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  column->addWidget(status);
}

void KelQtWindowView::closeEvent(QCloseEvent* event) {
  // The model decides: it hides the window when it takes the close.
  event->ignore();
  KelDlgWindow* window = model_;
  KelQtInput(window, this, [window] { return KelUserInput::Close(window); });
}

// The button box is wired to the accept and reject overridden below. Neither calls QDialog's own
// version, so pressing a button does not hide the box by itself.
KelQtDialogView::KelQtDialogView(KelDlgDialog* model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowModality(Qt::WindowModal);
  auto* column = new QVBoxLayout(this);
  content_ = new QWidget(this);
  NewGrid(content_);
  column->addWidget(content_, 1);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons_);
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  column->addWidget(status);
  setAcceptDrops(KelQtTakesFaceSets(model));
}

void KelQtDialogView::dragEnterEvent(QDragEnterEvent* event) {
  if (!KelQtDroppedPath(event->mimeData()).empty()) event->acceptProposedAction();
}

void KelQtDialogView::dragMoveEvent(QDragMoveEvent* event) {
  if (!KelQtDroppedPath(event->mimeData()).empty()) event->acceptProposedAction();
}

void KelQtDialogView::dropEvent(QDropEvent* event) {
  const std::string path = KelQtDroppedPath(event->mimeData());
  // Knows looks the pointer up without dereferencing it, so a model that has ended is caught
  // before it is used.
  if (path.empty() || !KelQtViews::Get().Knows(model_)) return;
  event->acceptProposedAction();
  std::string reason;
  if (KelQtDropFaceSet(model_, path, reason)) {
    KelQtShowStatus(this, "The walls show the faces of " + QFileInfo(QString::fromStdString(path)).fileName());
  } else {
    const QString text = QString::fromStdString("The dropped set cannot be used: " + reason);
    KelQtShowStatus(this, text);
    // Not blocking the drop: the person reads it and closes it.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName("faceSetRefused");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, unlike exec, so the box outlives this function; WA_DeleteOnClose is what
    // frees it before the parent goes.
    box->open();
  }
  // Runs after success and refusal alike, so the view shows what the model holds in either case.
  KelQtViews::Get().Refresh(model_);
}

void KelQtDialogView::accept() {
  KelDlgDialog* dialog = model_;
  KelQtInput(dialog, this, [dialog] { return KelUserInput::Ok(dialog); });
}

void KelQtDialogView::reject() {
  KelDlgDialog* dialog = model_;
  KelQtInput(dialog, this, [dialog] { return KelUserInput::Cancel(dialog); });
}

void KelQtDialogView::closeEvent(QCloseEvent* event) {
  event->ignore();
  KelDlgDialog* dialog = model_;
  KelQtInput(dialog, this, [dialog] { return KelUserInput::Close(dialog); });
}

// ---------------------------------------------------------------- editor
KelQtLineEdit::KelQtLineEdit(QWidget* parent) : QLineEdit(parent) {}

void KelQtLineEdit::SetVisibleCharacters(int characters) {
  if (characters == characters_) return;
  characters_ = characters;
  // Layouts cache size hints; without this the new width would not be picked up.
  updateGeometry();
}

// Swaps the 17 characters of Qt's hint for the wanted number and keeps the rest as margins. With
// an 'x' of 7 pixels and a hint of 125, margins are 125 - 119 = 6, and 10 characters give 76. A
// count of 0 leaves Qt's hint alone.
QSize KelQtLineEdit::sizeHint() const {
  QSize size = QLineEdit::sizeHint();
  if (characters_ > 0) {
    const int margins = size.width() - fontMetrics().horizontalAdvance(QLatin1Char('x')) * 17;  // Qt's own hint is 17 'x'
    size.setWidth(std::max(0, margins) + fontMetrics().horizontalAdvance(QLatin1Char('x')) * characters_);
  }
  return size;
}

void KelQtLineEdit::focusOutEvent(QFocusEvent* event) {
  // The base class goes first, so QLineEdit has finished its own handling when the hook runs.
  QLineEdit::focusOutEvent(event);
  if (focusOut_) focusOut_();
}

// ---------------------------------------------------------------- slider
KelQtSliderView::KelQtSliderView(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName("kelSlider");
  value_ = new QLabel(this);
  value_->setObjectName("kelSliderValue");
  value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(slider_, 1);
  row->addWidget(value_);
  setFocusProxy(slider_);
}

// Maps the value to the nearest slider position. For 0 to 2 in 4 steps, 0.5 lands on position 1;
// with no steps it lands on 250 of 1000. Setting the range or value can emit valueChanged, so
// syncing_ is held meanwhile and Syncing() tells such a change from the user's.
void KelQtSliderView::Show(float low, float high, int steps, int decimals, float value) {
  syncing_ = true;
  const int positions = steps > 0 ? steps : kContinuousPositions;
  slider_->setRange(0, positions);
  slider_->setSingleStep(1);
  // With fewer than 10 positions the division gives 0, hence the minimum of 1.
  slider_->setPageStep(std::max(1, positions / 10));
  const double span = static_cast<double>(high) - low;
  // An empty or reversed range puts the slider at 0 instead of dividing by zero.
  const int position = span > 0 ? static_cast<int>(std::lround((value - low) / span * positions)) : 0;
  slider_->setValue(position);
  auto format = [decimals](double v) { return QString::number(v, 'f', decimals); };
  // Wide enough for either end, so that the row does not move while the value changes.
  const QFontMetrics metrics = value_->fontMetrics();
  value_->setMinimumWidth(std::max(metrics.horizontalAdvance(format(low)), metrics.horizontalAdvance(format(high))));
  value_->setText(format(value));
  syncing_ = false;
}

// ---------------------------------------------------------------- padlock
namespace {
// The pixmap has side times ratio device pixels, but its ratio is set before painting, so all
// coordinates below stay in an 18 by 18 square.
QIcon PadlockIcon(bool locked, qreal ratio) {
  const int side = 18;
  QPixmap pixmap(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor body = locked ? QColor(176, 120, 20) : QColor(120, 130, 140);
  // The shackle: closed, both feet in the body; open, lifted and swung to the side.
  QPen pen(body.darker(130), 2.2);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPainterPath shackle;
  const qreal left = 5.0, right = 13.0, foot = 9.0;
  const qreal lift = locked ? 0.0 : 3.0;
  shackle.moveTo(left, foot - lift);
  shackle.lineTo(left, 6.0 - lift);
  // Starts at the left end and sweeps clockwise over the top to the right end.
  shackle.arcTo(QRectF(left, 2.0 - lift, right - left, 8.0), 180.0, -180.0);
  shackle.lineTo(right, locked ? foot : 6.0 - lift);
  painter.drawPath(shackle);
  painter.setPen(QPen(body.darker(150), 1.0));
  // Painted after the shackle, so the body, whose top is at 8.5, covers the closed feet that reach
  // down to 9.
  painter.setBrush(body);
  painter.drawRoundedRect(QRectF(3.0, 8.5, 12.0, 8.5), 1.5, 1.5);
  painter.setBrush(body.darker(200));
  painter.drawEllipse(QPointF(9.0, 12.2), 1.3, 1.3);
  return QIcon(pixmap);
}
}  // namespace

KelQtPadlock::KelQtPadlock(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);  // it shows a state; it takes no input
  setIconSize(QSize(18, 18));
  SetLocked(false);
}

void KelQtPadlock::SetLocked(bool locked) {
  // locked_ starts out false, so without painted_ the constructor's SetLocked(false) would return
  // here and leave no icon.
  if (painted_ && locked == locked_) return;
  locked_ = locked;
  painted_ = true;
  setIcon(PadlockIcon(locked, devicePixelRatioF()));
  setAccessibleName(locked ? "locked" : "unlocked");
  setProperty("locked", locked);
}

// ---------------------------------------------------------------- 2D viewer
QImage KelQtImageFromBottomUp(const unsigned char* pixels, int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  if (!pixels || image.isNull()) return QImage();
  const size_t row = static_cast<size_t>(width) * 3u;
  // Copied row by row because the order is flipped and QImage pads scan lines to 4 bytes: a width
  // of 5 has 15 bytes of pixels in a line of 16.
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(height - 1 - y), pixels + row * static_cast<size_t>(y), row);
  return image;
}

KelQt2DViewerView::KelQt2DViewerView(Kel2DViewer* viewer, QWidget* parent) : QWidget(parent), viewer_(viewer) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  // Qt no longer clears the background, so paintEvent has to cover the whole widget itself; that
  // is why it fills the leftover areas with black.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize KelQt2DViewerView::sizeHint() const {
  if (!KelQtViews::Get().Knows(viewer_)) return QSize(0, 0);
  return QSize(viewer_->GetWidth(), viewer_->GetHeight());
}

void KelQt2DViewerView::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter painter(this);
  if (!KelQtViews::Get().Knows(viewer_) || !viewer_->GetFramebuffer()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // One framebuffer pixel per logical pixel: on a screen of ratio 2 each covers 2 x 2 device
  // pixels, drawn nearest-neighbour as the viewer renders.
  const QImage image = KelQtImageFromBottomUp(viewer_->GetFramebuffer(), viewer_->GetWidth(), viewer_->GetHeight());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(0, 0, viewer_->GetWidth(), viewer_->GetHeight()), image);
  // The rectangles reach past the widget's edge, where the painter clips them.
  if (width() > viewer_->GetWidth()) painter.fillRect(QRect(viewer_->GetWidth(), 0, width(), height()), Qt::black);
  if (height() > viewer_->GetHeight()) painter.fillRect(QRect(0, viewer_->GetHeight(), width(), height()), Qt::black);
}

void KelQt2DViewerView::mousePressEvent(QMouseEvent* event) {
  if (!press_) return;
  KelUserPress press;
  press.x = event->position().x();
  press.y = event->position().y();
  // Buttons are numbered 1 left, 2 middle, 3 right; any other button counts as 1.
  press.button = event->button() == Qt::RightButton ? 3 : event->button() == Qt::MiddleButton ? 2 : 1;
  press_(press);
}
