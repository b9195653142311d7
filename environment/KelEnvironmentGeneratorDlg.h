#pragma once
// The environment map generator: a dialog box in which the user gives six pictures of a room,
// one per wall viewer laid out as an unfolded cube, sees a preview of the sphere map they make,
// picks the map size and the output file, and on OK has the map written.
//
// Clicking a wall viewer, or the browse button, opens the document chooser; its answer loads a
// wall picture or names the output file. The combo's size is saved at once in
// "RenderingOptionsSettings"; the output file name is taken from the file editor when it loses
// the focus. The owner of the dialog subscribes to its OK, Cancel and window close, and calls
// ComputeEnvironmentImage on OK.
#include <string>

#include "Kel2DViewer.h"
#include "KelDialog.h"
#include "KelDlgWidgets.h"
#include "environment/KelEnvironmentRoom.h"

class KelIFmuDocChooser;
class KelPixelImage;
class Kel2DImagePixelRep;

class KelEnvironmentGeneratorDlg : public KelDlgDialog {
  KEL_DECLARE_CLASS(KelEnvironmentGeneratorDlg)
  // Builds the whole dialog, walls, viewers and preview included, as a child of `father`.
  explicit KelEnvironmentGeneratorDlg(KelDialog* father);
  ~KelEnvironmentGeneratorDlg() override;

  // Lays the dialog out; the constructor calls it once.
  void Build();

  // Computes the map at the chosen size and writes it to the output file, in the format its
  // extension names (see the .cpp). `path` receives the name written. Statuses: 0x80004005 when
  // no map can be made; −1 when the user declined to replace an existing file; otherwise the
  // status of the write (negative on failure).
  KelStatus ComputeEnvironmentImage(KelUnicodeString& path);

  // The largest map size: 2^28 pixels, what the picture readers take. A stored size beyond it
  // is ignored when the dialog is built.
  static constexpr int kLargestMapSize = 16384;
  // The size the next map is computed at.
  int GetMapSize() const { return mapSize_; }
  // Antialiasing of the map written on OK (the preview stays the exact map): samples x samples
  // rays a pixel, 1 to 8, sampled at the nearest pixel or bilinearly. 1 and nearest by default.
  void SetAntialiasing(int samples, bool bilinear) {
    samples_ = samples < 1 ? 1 : (samples > 8 ? 8 : samples);
    bilinear_ = bilinear;
  }
  // Why the last write of ComputeEnvironmentImage failed, in words; empty after a good one.
  const std::string& GetWriteError() const { return writeError_; }

  // "KelEnvironmentGeneratorDlg" for 0; the dialog box's files beyond.
  const char* GetResourceFilename(int index) const override;

 private:
  void Preview();
  void ComputePreview();
  void UpdateViewer(int wallIndex);
  // The viewer that shows a wall (1 to 6), or null.
  Kel2DViewer* WallViewer(int wallIndex) const;

  // Picture and output file selection through the document chooser.
  void FileManager();
  void OpenChooserFor(int target);
  void ShowLoadError();
  void EditFileNameCB(KelCommand* sender, KelNotification* notification, void* data);
  void FileManagerFrontViewer(KelCommand* sender, KelNotification* notification, void* data);
  void FileManagerBackViewer(KelCommand* sender, KelNotification* notification, void* data);
  void FileManagerLeftViewer(KelCommand* sender, KelNotification* notification, void* data);
  void FileManagerRightViewer(KelCommand* sender, KelNotification* notification, void* data);
  void FileManagerUpViewer(KelCommand* sender, KelNotification* notification, void* data);
  void FileManagerDownViewer(KelCommand* sender, KelNotification* notification, void* data);
  void SaveFileManager(KelCommand* sender, KelNotification* notification, void* data);
  void ImageSize(KelCommand* sender, KelNotification* notification, void* data);
  void FileManagerOKCB(KelCommand* sender, KelNotification* notification, void* data);
  void FileManagerCANCELCB(KelCommand* sender, KelNotification* notification, void* data);

  KelEnvironmentRoom room_;
  KelIFmuDocChooser* chooser_ = nullptr;
  KelDlgFrame* pictureFrame_ = nullptr;
  KelDlgFrame* optionFrame_ = nullptr;
  KelDlgFrame* viewerFrame_ = nullptr;
  Kel2DViewer* frontViewer_ = nullptr;
  Kel2DViewer* backViewer_ = nullptr;
  Kel2DViewer* leftViewer_ = nullptr;
  Kel2DViewer* rightViewer_ = nullptr;
  Kel2DViewer* upViewer_ = nullptr;
  Kel2DViewer* downViewer_ = nullptr;
  Kel2DViewer* mapViewer_ = nullptr;
  int target_ = 0;
  KelUnicodeString selectedPath_;
  Kel2DIndicator* frontIndicator_ = nullptr;
  Kel2DIndicator* backIndicator_ = nullptr;
  Kel2DIndicator* leftIndicator_ = nullptr;
  Kel2DIndicator* rightIndicator_ = nullptr;
  Kel2DIndicator* upIndicator_ = nullptr;
  Kel2DIndicator* downIndicator_ = nullptr;
  Kel2DImagePixelRep* mapRep_ = nullptr;
  KelPixelImage* mapImage_ = nullptr;
  KelDlgCombo* imageSizeCombo_ = nullptr;
  KelDlgEditor* fileEditor_ = nullptr;
  KelUnicodeString outputFileName_;
  int mapSize_ = 128;
  int samples_ = 1;
  bool bilinear_ = false;
  std::string writeError_;
};

// Entry points for a host that loads the module at run time and so cannot call the dialog's
// members itself: the dialog built as a child of `father` (the caller's parent widget owns it),
// and its ComputeEnvironmentImage. The second answers KEL_E_POINTER for anything that is not a
// generator dialog, or a null path.
extern "C" KelDlgDialog* KelCreateEnvironmentGeneratorDlg(KelDialog* father);
extern "C" KelStatus KelEnvironmentGeneratorComputeImage(KelDlgDialog* dialog, KelUnicodeString* path);
// SetAntialiasing of a generator dialog; KEL_E_POINTER for anything else.
extern "C" KelStatus KelEnvironmentGeneratorSetAntialiasing(KelDlgDialog* dialog, int samples, int bilinear);
// What the last map of a generator dialog was: its size, and the reason its write failed (empty
// after a good write). KEL_E_POINTER for anything that is not a generator dialog, or null outputs.
extern "C" KelStatus KelEnvironmentGeneratorLastMap(KelDlgDialog* dialog, int* size, KelUnicodeString* reason);
// Settles an output file name by the generator's extension rule (see ComputeEnvironmentImage)
// and gives the name of the format it is written in ("TIFF", "RGB", "BMP", "JPEG_HIGH"); null
// for a null name.
extern "C" const char* KelEnvironmentMapFileName(KelUnicodeString* name);
