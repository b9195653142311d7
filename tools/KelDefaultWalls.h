#pragma once
// The pictures the project paints itself: the six default wall pictures of the environment
// room and the icons of the option pages.
#include <string>
#include <vector>

#include "KelPixelPainter.h"

struct KelPaintedPicture {
  std::string fileName;  // relative to resources/bitmaps/, e.g. "frontEng.bmp", "icons/I_Shading.bmp"
  KelPixelPainter picture;
};

// upEng.bmp, downEng.bmp, rightEng.bmp, leftEng.bmp, frontEng.bmp, backEng.bmp, 200 x 200.
std::vector<KelPaintedPicture> KelPaintDefaultWalls();
// The 32 x 32 icons, under icons/.
std::vector<KelPaintedPicture> KelPaintIcons();
