#pragma once
// One wall of the environment room: its picture (always three bytes per pixel once loaded), the
// picture's size, and the 2D representation that shows it in the wall's viewer. A picture that
// cannot be loaded is reported in a blocking message box and replaced by the wall's default
// picture.
#include "KelString.h"

class KelPixelImage;
class Kel2DImagePixelRep;

// The reader a wall picture goes to.
enum KelWallPictureLoader {
  KelWallLoaderBitmap = 0,  // ReadBMPPixelImage: built-in bitmaps and other ".bmp" names
  KelWallLoaderFile = 1     // KelPixelImage::CreateFromFile: every other name
};

// The reader for a picture path: ".bmp" exactly (the text after the last '.') and no backslash
// anywhere go to the bitmap reader; everything else (no extension, ".BMP", ".tif", a backslash
// even with ".bmp") to the file reader. A forward slash does not count as a directory here.
KelWallPictureLoader KelChooseWallPictureLoader(const KelUnicodeString& path);

class KelEnvironmentPlaneWall {
 public:
  // 200 x 200, no picture, both paths empty.
  KelEnvironmentPlaneWall();
  // No picture and both paths empty, then loads `path`.
  explicit KelEnvironmentPlaneWall(const KelUnicodeString& path);
  virtual ~KelEnvironmentPlaneWall();
  KelEnvironmentPlaneWall(const KelEnvironmentPlaneWall&) = delete;
  KelEnvironmentPlaneWall& operator=(const KelEnvironmentPlaneWall&) = delete;

  // Loads a new picture (see FixPicture).
  void UpdateWall(const KelUnicodeString& path);
  // The picture loaded in place of one that cannot be loaded; loads nothing.
  void SetDefaultPicture(const KelUnicodeString& path);

  void GetDimension(int& width, int& height) const;
  // Borrowed; null when the wall has no picture.
  KelPixelImage* GetPixelImage() const { return image_; }
  // Borrowed; null when the wall has no picture or its representation could not be made.
  Kel2DImagePixelRep* GetRep() const { return rep_; }
  // The path or bitmap name of the last load (after a failed load: the default picture path).
  const KelUnicodeString& GetPicturePath() const { return picturePath_; }
  const KelUnicodeString& GetDefaultPicturePath() const { return defaultPicturePath_; }

 private:
  // Releases the picture and destroys the representation; paths and size stay.
  void CleanUp();
  // Loads `path`; when it cannot be read, tells the user and loads the default picture once.
  void FixPicture(const KelUnicodeString& path);
  // One load: drops the current picture, stores the path, reads it. False when nothing was read.
  bool LoadPicture(const KelUnicodeString& path);
  // The blocking error box naming the path that could not be loaded.
  void ShowLoadError(const KelUnicodeString& path);

  int width_ = 200;
  int height_ = 200;
  KelPixelImage* image_ = nullptr;
  Kel2DImagePixelRep* rep_ = nullptr;
  KelUnicodeString picturePath_;
  KelUnicodeString defaultPicturePath_;
};
