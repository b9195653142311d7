#include "KelDefaultWalls.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// How the pictures lie in the room. The room's map samples the walls so that, with row 0 at
// the bottom of a buffer, these are the picture directions as displayed (top = last row):
//   right, left, front, back: top towards the up wall (ceiling above, floor below);
//   up:   top towards the front wall, bottom towards the back wall;
//   down: top towards the back wall, bottom towards the front wall.
// Horizontally, the up, down, front and back pictures run (left to right) towards the left
// wall; the right picture runs towards the front wall and the left picture towards the back
// wall. In the map the back, up and down pictures appear as painted, while the right and left
// pictures appear mirrored left to right: their labels are painted mirrored so that they read
// right in the map. The front picture lies in the thin ring at the map's rim, too squeezed
// for its label to be read there; it is painted to read right in its own viewer.

namespace {

constexpr int kSide = 200;

constexpr KelColor kInk{36, 38, 52};
constexpr KelColor kCornice{246, 246, 242};
constexpr KelColor kSkirting{104, 70, 40};
constexpr KelColor kWhite{250, 250, 250};
constexpr KelColor kWood{150, 100, 55};
constexpr KelColor kDarkWood{96, 62, 34};
constexpr KelColor kGold{228, 188, 64};

// A small deterministic sequence for the books' sizes and colours.
class Sequence {
 public:
  explicit Sequence(uint32_t seed) : state_(seed) {}
  int Next(int limit) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>((state_ >> 16) % static_cast<uint32_t>(limit));
  }

 private:
  uint32_t state_;
};

// A vertical wall: plain colour, a cornice under the ceiling and a skirting board on the floor.
KelPixelPainter PlainWall(KelColor wall) {
  KelPixelPainter p(kSide, kSide, wall);
  p.FillRect(0, 0, kSide, 7, kCornice);
  p.FillRect(0, 7, kSide, 9, KelShade(wall, 210));
  p.FillRect(0, 184, kSide, kSide, kSkirting);
  p.FillRect(0, 184, kSide, 186, KelShade(kSkirting, 330));
  return p;
}

KelPixelPainter PaintBack() {
  // A panelled door.
  KelPixelPainter p = PlainWall({176, 196, 224});
  p.FillRect(62, 52, 138, 184, KelColor{204, 164, 112});  // casing
  p.FillRect(70, 60, 130, 184, KelColor{140, 88, 48});    // leaf
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) {
      const int x0 = 76 + column * 28, y0 = 68 + row * 56;
      p.FillRect(x0, y0, x0 + 20, y0 + 46, KelColor{118, 72, 38});
      p.FrameRect(x0, y0, x0 + 20, y0 + 46, 2, KelColor{164, 108, 62});
    }
  }
  p.FillDisc(122, 128, 4, kGold);
  p.Plot(121, 127, kWhite);
  p.CentredText(16, "BACK", 4, kInk);
  return p;
}

KelPixelPainter PaintLeft() {
  // A window with the sun over green hills, a sill under it.
  KelPixelPainter p = PlainWall({234, 192, 168});
  p.FillRect(34, 34, 166, 138, kWhite);
  p.VerticalRamp(42, 42, 158, 130, KelColor{96, 150, 226}, KelColor{196, 224, 250});
  p.FillDisc(72, 68, 12, KelColor{255, 226, 80});
  for (int x = 42; x < 158; ++x) {
    const int dx = x - 118;
    const int hill = 108 + dx * dx / 90;
    p.FillRect(x, std::min(hill, 130), x + 1, 130, KelColor{86, 156, 76});
  }
  p.FillRect(97, 42, 103, 130, kWhite);   // mullion
  p.FillRect(42, 83, 158, 89, kWhite);    // transom
  p.FillRect(28, 138, 172, 146, KelColor{238, 238, 232});  // sill
  p.FillRect(28, 146, 172, 148, KelColor{180, 176, 168});
  const int scale = 4;
  const int x = (kSide - KelPixelPainter::TextWidth("LEFT", scale)) / 2;
  p.Text(x, 153, "LEFT", scale, kInk, true);
  return p;
}

KelPixelPainter PaintRight() {
  // A bookcase with four shelves of books.
  KelPixelPainter p = PlainWall({180, 216, 170});
  p.FillRect(34, 52, 166, 184, kDarkWood);
  p.FrameRect(34, 52, 166, 184, 6, kWood);
  constexpr KelColor kBooks[] = {{176, 44, 44},  {44, 84, 160}, {222, 178, 52}, {52, 132, 72},
                                 {120, 60, 140}, {220, 220, 210}, {40, 40, 40},  {200, 110, 40}};
  Sequence sequence(20240611u);
  const int shelfTops[] = {58, 91, 124, 157};  // the space above each board
  for (int shelf = 0; shelf < 4; ++shelf) {
    const int top = shelfTops[shelf], bottom = top + 27;
    p.FillRect(40, bottom, 160, bottom + 6, kWood);  // board
    int x = 41;
    while (x < 152) {
      const int width = 5 + sequence.Next(6);
      const int height = 16 + sequence.Next(10);
      if (x + width > 159) break;
      const KelColor book = kBooks[sequence.Next(8)];
      p.FillRect(x, bottom - height, x + width, bottom, book);
      p.FillRect(x, bottom - height + 3, x + width, bottom - height + 5, KelShade(book, 330));
      x += width + 1;
      if (sequence.Next(7) == 0) x += 6;  // a gap now and then
    }
  }
  const int scale = 4;
  const int x = (kSide - KelPixelPainter::TextWidth("RIGHT", scale)) / 2;
  p.Text(x, 14, "RIGHT", scale, kInk, true);
  return p;
}

KelPixelPainter PaintFront() {
  // A framed painting of mountains.
  KelPixelPainter p = PlainWall({232, 222, 158});
  p.FillRect(48, 64, 152, 156, KelColor{168, 120, 40});
  p.FrameRect(48, 64, 152, 156, 2, KelColor{120, 80, 24});
  p.VerticalRamp(56, 72, 144, 148, KelColor{150, 196, 236}, KelColor{236, 236, 220});
  p.FillTriangle(56, 148, 96, 92, 136, 148, KelColor{110, 110, 130});
  p.FillTriangle(86, 106, 96, 92, 106, 106, kWhite);
  p.FillTriangle(100, 148, 124, 112, 144, 148, KelColor{90, 96, 112});
  p.FillRect(56, 138, 144, 148, KelColor{70, 130, 64});
  p.CentredText(22, "FRONT", 4, kInk);
  return p;
}

KelPixelPainter PaintUp() {
  // The ceiling with a round lamp in the middle. Top of the picture: the front wall.
  KelPixelPainter p(kSide, kSide, KelColor{236, 236, 240});
  p.FrameRect(0, 0, kSide, kSide, 8, KelColor{214, 214, 222});
  p.FrameRect(8, 8, kSide - 8, kSide - 8, 2, KelColor{196, 196, 206});
  p.FillDisc(100, 96, 34, KelColor{196, 172, 96});
  p.FillDisc(100, 96, 30, KelColor{255, 232, 140});
  p.FillDisc(100, 96, 16, KelColor{255, 250, 220});
  p.CentredText(148, "UP", 5, kInk);
  return p;
}

KelPixelPainter PaintDown() {
  // A wooden floor with a rug. Top of the picture: the back wall.
  KelPixelPainter p(kSide, kSide, KelColor{172, 122, 72});
  const KelColor planks[] = {{172, 122, 72}, {160, 110, 62}, {184, 132, 80}, {152, 104, 58}};
  for (int strip = 0; strip < 8; ++strip) {
    const int x0 = strip * 25;
    p.FillRect(x0, 0, x0 + 25, kSide, planks[strip % 4]);
    p.FillRect(x0, 0, x0 + 1, kSide, KelShade(planks[strip % 4], 170));
    const int joint = 30 + (strip * 67) % 140;  // staggered plank ends
    p.FillRect(x0, joint, x0 + 25, joint + 1, KelShade(planks[strip % 4], 170));
  }
  p.FillRect(44, 52, 156, 148, KelColor{226, 184, 84});
  p.FillRect(50, 58, 150, 142, KelColor{168, 44, 48});
  p.FrameRect(58, 66, 142, 134, 2, KelColor{226, 184, 84});
  p.CentredText(86, "DOWN", 4, KelColor{250, 240, 214});
  return p;
}

// ------------------------------------------------------------------ icons

constexpr int kIcon = 32;
constexpr KelColor kIconGround{192, 192, 192};  // the toolkit's usual button grey

KelPixelPainter IconWarningMaterial() {
  KelPixelPainter p(kIcon, kIcon, kIconGround);
  p.ShadedBall(12, 12, 10, KelColor{70, 120, 200}, 3);
  p.FillTriangle(22, 12, 31, 30, 13, 30, kInk);
  p.FillTriangle(22, 15, 29, 29, 15, 29, KelColor{250, 210, 40});
  p.FillRect(21, 18, 23, 25, kInk);
  p.FillRect(21, 26, 23, 28, kInk);
  return p;
}

KelPixelPainter IconParameterMaterial() {
  KelPixelPainter p(kIcon, kIcon, kIconGround);
  p.ShadedBall(12, 12, 10, KelColor{190, 80, 60}, 3);
  p.FillRect(17, 17, 31, 31, kWhite);
  p.FrameRect(17, 17, 31, 31, 1, kInk);
  p.Text(19, 20, "P", 1, kInk);
  p.FillRect(25, 21, 29, 22, kInk);
  p.FillRect(25, 24, 29, 25, kInk);
  return p;
}

KelPixelPainter IconCatalogMaterial() {
  KelPixelPainter p(kIcon, kIcon, kIconGround);
  p.FillRect(4, 3, 28, 29, KelColor{40, 90, 150});
  p.FillRect(6, 5, 26, 27, KelColor{70, 130, 200});
  p.FillRect(4, 27, 28, 29, kWhite);
  const KelColor balls[] = {{200, 60, 50}, {230, 190, 50}, {60, 170, 80}, {220, 220, 220}};
  for (int i = 0; i < 4; ++i) p.ShadedBall(11 + (i % 2) * 10, 11 + (i / 2) * 9, 4, balls[i], 3);
  return p;
}

KelPixelPainter IconPixelCapture() {
  KelPixelPainter p(kIcon, kIcon, kIconGround);
  p.FillRect(3, 9, 29, 27, KelColor{60, 60, 70});
  p.FillRect(9, 5, 17, 9, KelColor{60, 60, 70});
  p.FillDisc(16, 18, 7, KelColor{30, 30, 36});
  p.FillDisc(16, 18, 5, KelColor{90, 150, 220});
  p.FillDisc(14, 16, 1, kWhite);
  p.FillRect(23, 11, 27, 13, KelColor{250, 210, 40});
  return p;
}

KelPixelPainter IconFileSelection() {
  KelPixelPainter p(kIcon, kIcon, kIconGround);
  p.FillRect(3, 7, 14, 11, KelColor{200, 150, 40});
  p.FillRect(3, 10, 29, 27, KelColor{200, 150, 40});
  p.FillRect(5, 13, 29, 27, KelColor{240, 200, 80});
  p.FrameRect(3, 7, 29, 27, 1, KelColor{120, 84, 16});
  p.FillRect(10, 20, 13, 22, kInk);
  p.FillRect(15, 20, 18, 22, kInk);
  p.FillRect(20, 20, 23, 22, kInk);
  return p;
}

KelPixelPainter IconMapGenerator() {
  KelPixelPainter p(kIcon, kIcon, KelColor{0, 0, 0});
  // A tiny sphere map: back in the middle, the four side walls around it, a rim.
  for (int y = 0; y < kIcon; ++y) {
    for (int x = 0; x < kIcon; ++x) {
      const int dx = x - 16, dy = y - 16, d2 = dx * dx + dy * dy;
      if (d2 > 14 * 14) continue;
      KelColor c{232, 222, 158};                                   // front at the rim
      if (d2 <= 12 * 12) {
        if (dy < 0 && -dy >= std::abs(dx)) c = {236, 236, 240};         // up
        else if (dy > 0 && dy >= std::abs(dx)) c = {172, 122, 72};      // down
        else if (dx < 0) c = {180, 216, 170};                           // right
        else c = {234, 192, 168};                                       // left
      }
      if (d2 <= 5 * 5) c = {176, 196, 224};                             // back
      p.Plot(x, y, c);
    }
  }
  return p;
}

KelPixelPainter IconShading() {
  KelPixelPainter p(kIcon, kIcon, kIconGround);
  p.ShadedBall(16, 16, 13, KelColor{120, 150, 210}, 2);
  return p;
}

KelPixelPainter IconMatContrast() {
  KelPixelPainter p(kIcon, kIcon, kIconGround);
  p.FillDisc(16, 16, 12, kInk);
  for (int y = 4; y <= 28; ++y) {
    for (int x = 16; x <= 28; ++x) {
      const int dx = x - 16, dy = y - 16;
      if (dx * dx + dy * dy <= 11 * 11) p.Plot(x, y, kWhite);
    }
  }
  return p;
}

KelPixelPainter IconMatShininess() {
  KelPixelPainter p(kIcon, kIcon, kIconGround);
  p.ShadedBall(16, 16, 13, KelColor{200, 70, 60}, 3);
  return p;
}

KelPixelPainter IconMatShininessExponent() {
  KelPixelPainter p(kIcon, kIcon, kIconGround);
  p.ShadedBall(14, 17, 12, KelColor{200, 70, 60}, 6);
  p.Text(25, 1, "N", 1, kInk);
  return p;
}

}  // namespace

std::vector<KelPaintedPicture> KelPaintDefaultWalls() {
  std::vector<KelPaintedPicture> walls;
  walls.push_back({"upEng.bmp", PaintUp()});
  walls.push_back({"downEng.bmp", PaintDown()});
  walls.push_back({"rightEng.bmp", PaintRight()});
  walls.push_back({"leftEng.bmp", PaintLeft()});
  walls.push_back({"frontEng.bmp", PaintFront()});
  walls.push_back({"backEng.bmp", PaintBack()});
  return walls;
}

std::vector<KelPaintedPicture> KelPaintIcons() {
  std::vector<KelPaintedPicture> icons;
  icons.push_back({"icons/I_WarningMaterial.bmp", IconWarningMaterial()});
  icons.push_back({"icons/I_ParameterMaterial.bmp", IconParameterMaterial()});
  icons.push_back({"icons/I_CatalogMaterial.bmp", IconCatalogMaterial()});
  icons.push_back({"icons/I_PixelCapture.bmp", IconPixelCapture()});
  icons.push_back({"icons/I_FileSelection.bmp", IconFileSelection()});
  icons.push_back({"icons/I_MapGenerator.bmp", IconMapGenerator()});
  icons.push_back({"icons/I_Shading.bmp", IconShading()});
  icons.push_back({"icons/I_MatContrast.bmp", IconMatContrast()});
  icons.push_back({"icons/I_MatShininess.bmp", IconMatShininess()});
  icons.push_back({"icons/I_MatShininessExponent.bmp", IconMatShininessExponent()});
  return icons;
}
