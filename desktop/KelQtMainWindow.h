#pragma once
// The application's main window: the view of the application frame's main window, with the
// menus (File: Open…, Quit; Tools: Options…; Help: About), the current layout's windows in the
// central area, each showing its viewer's picture, and the status bar.
#include <QMainWindow>

#include "KelViewer.h"

class KelFrmLayout;
class KelQtSettingsDialog;
class QMdiArea;

// A 3D viewer: the picture of its last draw, redrawn whenever the viewer draws. Its size is the
// viewer's in device pixels; until something has drawn, the empty picture is the background.
// Drags and the wheel move its camera through the user-input seam: the left button orbits, the
// middle button (or Shift with the left) pans, the right button zooms, and so does the wheel.
class KelQtViewerView : public QWidget {
 public:
  KelQtViewerView(KelViewer* viewer, QWidget* parent);
  ~KelQtViewerView() override;
  KelViewer* Viewer() const { return viewer_; }
  int PaintCount() const { return paints_; }
  QSize sizeHint() const override { return QSize(320, 240); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Move(const struct KelViewerDrag& drag);

  KelViewer* viewer_;
  QPointF last_;
  int observer_ = 0;
  int paints_ = 0;
};

class KelQtMainWindow : public QMainWindow {
 public:
  // Shows the windows of `layout` (borrowed; it must outlive this window).
  explicit KelQtMainWindow(KelFrmLayout* layout);
  ~KelQtMainWindow() override;

  KelQtSettingsDialog* Settings() const { return settings_; }
  QMdiArea* Area() const { return area_; }

  // The actions of the menus.
  void OpenDocument();
  void OpenDocument(const QString& path);
  void ShowOptions();
  void ShowAbout();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowDocumentState();
  // Tiles the layout's windows in the layout's order, in reading order: the first at the top
  // left; a last row with fewer windows shares the whole width.
  void TileWindows();

  KelFrmLayout* layout_;
  QMdiArea* area_;
  KelQtSettingsDialog* settings_;
};
