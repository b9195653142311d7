#pragma once
// The environment room: six walls with pictures, turned into a sphere map, the picture of a
// small mirror ball hanging in the middle of the room.
//
// Wall index, used by every operation that names a wall: 1 up, 2 down, 3 right, 4 left,
// 5 front, 6 back. Any other value names no wall: the operation does nothing or gives null.
#include "KelString.h"
#include "environment/KelEnvironmentPlaneWall.h"

class KelPixelImage;
class Kel2DImagePixelRep;

class KelEnvironmentRoom {
 public:
  // Builds the six walls and loads their default pictures (from the resource catalogue
  // "KelEnvironmentGeneratorDlg", else the built-in "upEng.bmp" and its siblings).
  KelEnvironmentRoom();
  virtual ~KelEnvironmentRoom();
  KelEnvironmentRoom(const KelEnvironmentRoom&) = delete;
  KelEnvironmentRoom& operator=(const KelEnvironmentRoom&) = delete;

  // Loads `path` into the wall, then, when makeDefault is not 0, makes it the wall's default.
  void UpdateWall(int wall, const KelUnicodeString& path, unsigned char makeDefault);
  // Borrowed; null for an index outside 1..6 or a wall without picture.
  KelPixelImage* GetPixelImage(int wall) const;
  Kel2DImagePixelRep* GetRep(int wall) const;

  // A new size x size map (three bytes per pixel) with one reference for the caller; null when
  // size < 2, when the room box has a zero dimension, or when memory runs out.
  KelPixelImage* ComputeEnvironmentSphereMap(const int& size);
  // The same antialiased: samples x samples rays a pixel (1 to 8), each sampling its wall
  // picture at the nearest pixel or bilinearly. 1 and nearest give the exact map above.
  KelPixelImage* ComputeEnvironmentSphereMap(int size, int samples, bool bilinear);

 private:
  // Width and height of the wall; left untouched for an index outside 1..6.
  void GetDimension(int wall, int& width, int& height) const;
  const KelEnvironmentPlaneWall* Wall(int wall) const;
  KelEnvironmentPlaneWall* Wall(int wall);

  // Declared in this order; destroyed in the reverse one.
  KelEnvironmentPlaneWall front_;
  KelEnvironmentPlaneWall back_;
  KelEnvironmentPlaneWall right_;
  KelEnvironmentPlaneWall left_;
  KelEnvironmentPlaneWall up_;
  KelEnvironmentPlaneWall down_;
};
