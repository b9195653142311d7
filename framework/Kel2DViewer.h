#pragma once
// 2D viewers: a widget with a framebuffer of its own size that draws 2D representations over
// its background, the viewpoint that maps the viewer's pixels to world units, and the
// manipulators and indicators through which a press in the viewer reaches whoever listens.
//
// Coordinates. World units are picture pixels (a Kel2DImagePixelRep covers its image's width
// and height from its origin). The framebuffer is three bytes per pixel, red first, rows packed,
// row 0 at the BOTTOM, as every pixel buffer of the framework. A press (KelUserPress) comes in
// window coordinates: x from the left edge, y from the TOP edge, in viewer pixels.
//
// Drawing is nearest-neighbour: each framebuffer pixel shows the representation pixel under its
// centre; representations are drawn in the order they were added, later ones on top, over the
// background. Draw() renders at once, and so does Reframe(), which changes the view.
//
// Ownership. The viewer is a widget and belongs to its parent. It borrows its representations
// (their owner removes them before ending them, and the viewer never touches them while it
// dies). It keeps one reference on its viewpoint and one on its foreground indicator.
// Manipulators and indicators are ended with Destroy(), never with delete.
#include <functional>
#include <vector>

#include "Kel2DRep.h"
#include "KelDialog.h"

class KelPixelImage;
class Kel2DViewer;

// ---------------------------------------------------------------- viewpoint
// The view of a 2D viewer: the world point shown at the viewer's centre and the zoom, in
// viewer pixels per world unit. It starts at its home: the world origin at the viewer's
// bottom-left corner, one pixel per unit.
class Kel2DViewpoint : public KelBaseUnknown {
  KEL_DECLARE_CLASS(Kel2DViewpoint)
  Kel2DViewpoint(int width, int height);
  Kel2DViewpoint(const Kel2DViewpoint&) = delete;
  Kel2DViewpoint& operator=(const Kel2DViewpoint&) = delete;

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  void GetCenter(double center[2]) const;
  double GetScale() const { return scale_; }
  // A scale that is not a positive finite number, or a centre that is not finite, is refused
  // (negative status, the view unchanged).
  KelStatus SetView(double centerX, double centerY, double scale);
  void Home();

  // World point under a position given in framebuffer coordinates (x from the left, y from the
  // bottom, in pixels; the centre of pixel (c, r) is (c + 0.5, r + 0.5)).
  void FramebufferToWorld(double x, double y, double world[2]) const;
  // World point under a press (x from the left, y from the top).
  void PressToWorld(const KelUserPress& press, double world[2]) const;

 protected:
  ~Kel2DViewpoint() override;

 private:
  int width_;
  int height_;
  double center_[2];
  double scale_;
};

// ---------------------------------------------------------------- manipulators and indicators
// What a manipulator sends when the user starts a manipulation: the press and the world point
// under it. Subscribe to it by the class name KelManipulator::GetKelBeginManipulate(), with the
// manipulator as sender.
class KelBeginManipulateNotification : public KelNotification {
  KEL_DECLARE_CLASS(KelBeginManipulateNotification)
  KelBeginManipulateNotification();
  ~KelBeginManipulateNotification() override;

  const KelUserPress& GetPress() const { return press_; }
  void GetWorldPoint(double point[2]) const;
  void Set(const KelUserPress& press, const double world[2]);

 private:
  KelUserPress press_;
  double world_[2] = {0.0, 0.0};
};

// A command that reacts to the user's manipulations and tells its subscribers. It starts with
// one reference, its creator's, which Destroy() gives back.
class KelManipulator : public KelCommand {
  KEL_DECLARE_CLASS(KelManipulator)
  KelManipulator(KelCommand* father, const KelString& name);
  KelManipulator(const KelManipulator&) = delete;
  KelManipulator& operator=(const KelManipulator&) = delete;

  // The class name of the begin-manipulate notification.
  static const char* GetKelBeginManipulate();

  // Ends the manipulator: it sends nothing any more, leaves its father and gives back its
  // creator's reference. Holders of further references (a viewer whose foreground indicator it
  // is) keep a manipulator that is ended. A second call does nothing.
  virtual void Destroy();
  int IsEnded() const { return ended_; }

  // Starts a manipulation at `world`: sends the begin-manipulate notification. KEL_E_FAIL for
  // an ended manipulator; otherwise the number of callbacks called.
  KelStatus BeginManipulate(const KelUserPress& press, const double world[2]);

 protected:
  ~KelManipulator() override;

 private:
  KelBeginManipulateNotification* begin_ = nullptr;
  int ended_ = 0;
};

// A manipulator shown in a viewpoint. It keeps a reference on the viewpoint. The two indication
// styles are kept for a front end that draws indicators; this framework draws none.
class KelIndicator : public KelManipulator {
  KEL_DECLARE_CLASS(KelIndicator)
  KelIndicator(KelCommand* father, const KelString& name, Kel2DViewpoint* viewpoint, int style1, int style2);

  Kel2DViewpoint* GetViewpoint() const { return viewpoint_; }  // borrowed
  int GetIndicationStyle(int which) const { return which == 2 ? style2_ : style1_; }

 protected:
  ~KelIndicator() override;

 private:
  Kel2DViewpoint* viewpoint_;
  int style1_;
  int style2_;
};

// The indicator of a 2D viewpoint.
class Kel2DIndicator : public KelIndicator {
  KEL_DECLARE_CLASS(Kel2DIndicator)
  Kel2DIndicator(KelCommand* father, const KelString& name, Kel2DViewpoint* viewpoint, int style1, int style2);

 protected:
  ~Kel2DIndicator() override;
};

// ---------------------------------------------------------------- viewer
class Kel2DViewer : public KelDialog {
  KEL_DECLARE_CLASS(Kel2DViewer)
  // A viewer of width x height pixels (each side 1 to kMaxSide; anything else gives a viewer
  // without framebuffer, 0 x 0, that draws nothing). `flags` is reserved: pass 0. The
  // background starts graduated.
  Kel2DViewer(KelDialog* parent, const KelString& name, unsigned long style, int width, int height, int flags);
  ~Kel2DViewer() override;

  static constexpr int kMaxSide = 8192;

  // Shows a representation (null and one already shown are ignored). Not drawn until Draw.
  void AddRep(Kel2DRep* rep);
  // Stops showing it; a representation not shown is ignored.
  void RemoveRep(Kel2DRep* rep);
  const std::vector<Kel2DRep*>& GetReps() const;

  // Renders the framebuffer.
  void Draw();
  // Fits the bounding box of the representations into the viewer, keeping its aspect, centred;
  // back to the home view when there is nothing to show. Renders the framebuffer.
  void Reframe();
  // How many times the framebuffer was rendered.
  int GetDrawCount() const { return draws_; }

  // An update of what the viewer shows that its owner defers until someone looks: `update`
  // (which changes the representations and draws, `draws` times) runs once, just before the
  // viewer's representations, view, framebuffer or state are next read or changed. The draws
  // are counted at once. A deferred update that another replaces before anyone looked is never
  // run: nobody could have seen it. Null cancels the pending one.
  void DeferUpdate(std::function<void()> update, int draws);

  // Borrowed; lives as long as the viewer (or longer, for those who hold a reference).
  Kel2DViewpoint* GetMain2DViewpoint() const;

  // Makes `indicator` the one a press reaches (null: none) and keeps a reference on it. Gives
  // the indicator it replaces, whose reference the viewer gives back: the pointer is valid only
  // while someone else holds it.
  KelIndicator* SetForegroundIndicator(KelIndicator* indicator);
  KelIndicator* GetForegroundIndicator() const { return foreground_; }

  // Non-zero: the background is a vertical gradient, dark at the bottom and light at the top;
  // 0: the plain background colour.
  void SetGraduatedBackground(int graduated) {
    Settle();
    graduated_ = graduated ? 1 : 0;
  }
  int GetGraduatedBackground() const { return graduated_; }
  // The plain background colour, each channel from 0 to 1 (brought into that range; a value
  // that is not a number counts as 0). `reserved` is kept for the callers' form.
  void SetBackgroundColor(float red, float green, float blue, int reserved);
  void GetBackgroundColor(float rgb[3]) const;

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  // The framebuffer (width x height x 3 bytes, row 0 at the bottom); null for a viewer without.
  const unsigned char* GetFramebuffer() const {
    Settle();
    return framebuffer_.empty() ? nullptr : framebuffer_.data();
  }
  // A copy of the framebuffer as a new format-2 picture with one reference for the caller; null
  // for a viewer without framebuffer or when memory runs out.
  KelPixelImage* CaptureFramebuffer() const;
  // Writes the framebuffer as a picture file (KelPixelImage::WriteToFile: "PNG", "TIFF", ...).
  // 0 on success, negative on failure; `error`, when given, says why.
  int SaveFramebuffer(const KelString& format, const KelString& path, std::string* error = nullptr) const;

  // A press starts a manipulation of the foreground indicator, at the world point under the
  // press. KEL_E_FAIL without a foreground indicator, with an ended one, or for a press outside
  // the viewer.
  KelStatus HandleUserPress(const KelUserPress& press) override;

  // " size=<w>x<h> reps=<n> draws=<n>"
  void DescribeState(std::string& line) const override;

 private:
  // Runs the deferred update, if any.
  void Settle() const;
  void Render();
  void PaintBackground();
  void PaintImage(const Kel2DImagePixelRep& rep);

  int width_ = 0;
  int height_ = 0;
  std::vector<unsigned char> framebuffer_;
  std::function<void()> deferred_;
  bool settling_ = false;  // the deferred update runs: its draws were counted already
  std::vector<Kel2DRep*> reps_;
  Kel2DViewpoint* viewpoint_;
  KelIndicator* foreground_ = nullptr;
  int graduated_ = 1;
  float background_[3] = {0.0f, 0.0f, 0.0f};
  int draws_ = 0;
};
