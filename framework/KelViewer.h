#pragma once
// Windows of a layout and the 3D viewers they show. A window may have a viewer; a viewer may
// have a visualisation viewer, which keeps the ambient activation and the default material
// properties that the viewer draws with. The application applies the visualisation settings to
// them when the user keeps a change of the Shading page.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KelCamera.h"
#include "KelModel.h"
#include "KelString.h"

class KelFrmLayout;

// The shading state of one viewer.
class KelVizViewer {
 public:
  // Starts with the present visualisation settings (see KelVisualization.h).
  KelVizViewer();
  KelVizViewer(unsigned int ambientActivation, float diffuseAmbient, float specular, float shininess);
  virtual ~KelVizViewer();

  virtual void SetAmbientActivation(unsigned int activation);
  // The default material's coefficients, in this order.
  virtual void SetDefaultMaterialProperties(float diffuseAmbient, float specular, float shininess);

  unsigned int GetAmbientActivation() const { return ambientActivation_; }
  float GetDefaultDiffuseAmbient() const { return diffuseAmbient_; }
  float GetDefaultSpecular() const { return specular_; }
  float GetDefaultShininess() const { return shininess_; }

 private:
  unsigned int ambientActivation_;
  float diffuseAmbient_;
  float specular_;
  float shininess_;
};

// A 3D viewer. A draw renders the current document's part (the sample scene when none is open)
// with the viewer's visualisation values and camera, and the environment image of the Material
// settings reflected in it. It counts its redraws so that a host or a test can see that a change
// reached it, keeps the picture of its last draw, and tells its observers (a view on screen)
// after each draw.
class KelViewer {
 public:
  // A viewer with its own visualisation viewer (taking the present settings), or without one.
  explicit KelViewer(const KelString& name, bool withVizViewer = true);
  virtual ~KelViewer();
  KelViewer(const KelViewer&) = delete;
  KelViewer& operator=(const KelViewer&) = delete;

  const KelString& GetName() const { return name_; }
  // Borrowed; null when the viewer has none.
  KelVizViewer* GetVizViewer() const { return vizViewer_.get(); }
  virtual void Draw();
  int GetDrawCount() const { return draws_; }

  // The size of the picture the viewer draws, in pixels; 320 x 240 until a host sets another.
  // Sizes below 1 count as 1.
  void SetSize(int width, int height);
  void GetSize(int& width, int& height) const {
    width = width_;
    height = height_;
  }
  // The picture of the last draw: three bytes a pixel, red first, row 0 the bottom row, width x
  // height pixels as they were at that draw. Empty until something has drawn into it.
  const std::vector<unsigned char>& GetPicture() const { return picture_; }
  void GetPictureSize(int& width, int& height) const {
    width = pictureWidth_;
    height = pictureHeight_;
  }

  // The camera. Until it is first set or moved, it shows the whole part in the iso view; a
  // standard view or a reframe fits the part into the viewer's size, and so does a new
  // document, from the camera's present direction. Moves take pixels of a drag
  // (right and down positive) and do not draw; the user-input seam draws after them.
  const KelCamera& GetCamera() const;
  void SetCamera(const KelCamera& camera);
  bool SetStandardView(const std::string& name);  // false for a name that is no standard view
  void Reframe();
  // Each returns false, the camera unchanged, for a move it cannot make (see KelCameraIsUsable).
  bool Orbit(double dx, double dy);
  bool Pan(double dx, double dy);
  bool Zoom(double factor);  // above 1 comes closer; 0 or less is ignored

  // Observers are told after every draw, in the order they were added. A handle removes one.
  using DrawObserver = std::function<void(const KelViewer&)>;
  int AddDrawObserver(DrawObserver observer);
  void RemoveDrawObserver(int handle);

 protected:
  // For the code that draws: the picture to fill (resized to the viewer's size) and the call
  // that tells the observers once it is filled.
  std::vector<unsigned char>& PictureToFill();
  void NotifyDrawn();

 private:
  KelString name_;
  std::unique_ptr<KelVizViewer> vizViewer_;
  int draws_ = 0;
  int width_ = 320;
  int height_ = 240;
  std::vector<unsigned char> picture_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  std::map<int, DrawObserver> observers_;
  int nextObserver_ = 1;
  mutable KelCamera camera_;
  mutable bool framed_ = false;
  mutable unsigned long framedScene_ = 0;  // the scene the camera was fitted to
  void Frame() const;  // fits the camera to the part on first use and to each new part
};

// Where viewers tell what keeps them from drawing (a renderer that does not load, a document
// that is refused, an environment image that is missing or cannot be read), one line each.
// The host sets it (kelmat prefixes its subcommand); without one the lines go to standard error.
using KelViewerMessageSink = std::function<void(const std::string&)>;
void KelSetViewerMessageSink(KelViewerMessageSink sink);

// False when the viewers have no part to draw: the renderer does not load, or the current
// document was refused (they then draw the background alone).
bool KelViewersHavePart();

// Opens the document at `path` whose model the host has read already (to refuse a file that
// cannot be read before it replaces the current document): the viewers draw that model rather
// than reading the file a second time.
void KelOpenModelDocument(const std::string& path, KelModel model);

// Draws every viewer of the layout, in window order. Nothing happens without a layout.
void KelDrawLayoutViewers(KelFrmLayout* layout);
// Makes the layout's viewers draw again, with the new reflection, whenever the Material page
// keeps a new environment image (its notification through the layout's callback manager).
// Returns the subscription, 0 when the notification class is not known (module not loaded).
unsigned long KelRedrawOnEnvironmentChange(KelFrmLayout* layout);

// A window of a layout. It owns its viewer, if it has one.
class KelFrmWindow {
 public:
  // Takes ownership of `viewer` (may be null: a window without a viewer).
  KelFrmWindow(const KelString& name, KelViewer* viewer);
  virtual ~KelFrmWindow();
  KelFrmWindow(const KelFrmWindow&) = delete;
  KelFrmWindow& operator=(const KelFrmWindow&) = delete;

  const KelString& GetName() const { return name_; }
  // Borrowed; null when the window shows no viewer.
  virtual KelViewer* GetViewer() const;

 private:
  KelString name_;
  std::unique_ptr<KelViewer> viewer_;
};

// A list of borrowed window pointers, indexed from 1 to Size(). An entry may be null.
class KelListPtrKelFrmWindow {
 public:
  explicit KelListPtrKelFrmWindow(int reserve = 0);
  int Size() const { return static_cast<int>(windows_.size()); }
  // The window at a 1-based index; null for an empty entry or an index outside 1..Size().
  KelFrmWindow* operator[](int index) const;
  void Append(KelFrmWindow* window) { windows_.push_back(window); }

 private:
  std::vector<KelFrmWindow*> windows_;
};

// The windows a layout owns, in the order they were opened; deleted with the layout.
class KelFrmWindowSet {
 public:
  KelFrmWindowSet() = default;
  ~KelFrmWindowSet();
  KelFrmWindowSet(const KelFrmWindowSet&) = delete;
  KelFrmWindowSet& operator=(const KelFrmWindowSet&) = delete;

  void Add(KelFrmWindow* window);       // takes ownership; null and duplicates are ignored
  bool Close(KelFrmWindow* window);     // deletes it; false when it is not in the set
  KelListPtrKelFrmWindow List() const;

 private:
  std::vector<std::unique_ptr<KelFrmWindow>> windows_;
};

// Adds the windows of a scripted session to a layout: "window1" and "window2", each with a
// viewer ("viewer1", "viewer2") taking the present visualisation settings, and "window3"
// without a viewer. Nothing happens without a layout.
void KelOpenSessionWindows(KelFrmLayout* layout);

// One text line per window of the layout, in its order, for dumps and tests:
//   window "window1" viewer "viewer1" ambient=0 diffuseAmbient=1 specular=1 shininess=0.64 draws=0
//   window "window2" viewer "viewer2" (no visualisation viewer) draws=1
//   window "window3" (no viewer)
// Numbers print in their shortest exact form. No layout gives no line.
std::vector<std::string> KelDumpLayoutWindows(const KelFrmLayout* layout);
// One line per viewer of the layout, with its camera (see KelDescribeCamera):
//   viewer "viewer1" view=iso eye=(5.2,4.1,5.2) target=(0,0.9,0) up=(-0.4,0.8,-0.4) fov=35
std::vector<std::string> KelDumpLayoutCameras(const KelFrmLayout* layout);
