#pragma once
// A small raster painter for the pictures the project draws itself (the default wall pictures
// and the icons). It paints in display coordinates: x to the right, y downwards from the top
// row. Pixels() hands the picture over in the framework's buffer layout, where row 0 is the
// bottom row, three bytes per pixel, red first.
#include <cstdint>
#include <string_view>
#include <vector>

struct KelColor {
  uint8_t r, g, b;
};

class KelPixelPainter {
 public:
  KelPixelPainter(int width, int height, KelColor background);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Every drawing operation clips to the picture.
  void Plot(int x, int y, KelColor color);
  KelColor At(int x, int y) const;
  // The rectangle [x0, x1) x [y0, y1).
  void FillRect(int x0, int y0, int x1, int y1, KelColor color);
  // A frame `thickness` pixels wide inside the rectangle [x0, x1) x [y0, y1).
  void FrameRect(int x0, int y0, int x1, int y1, int thickness, KelColor color);
  // A disc of the given radius around the pixel centre (cx, cy), radius in pixels.
  void FillDisc(int cx, int cy, int radius, KelColor color);
  // A line one pixel wide (Bresenham).
  void Line(int x0, int y0, int x1, int y1, KelColor color);
  // A filled triangle.
  void FillTriangle(int x0, int y0, int x1, int y1, int x2, int y2, KelColor color);
  // A vertical colour ramp over [x0, x1) x [y0, y1), `top` at y0 and `bottom` at y1 - 1.
  void VerticalRamp(int x0, int y0, int x1, int y1, KelColor top, KelColor bottom);
  // A ball lit from the upper left, with a highlight whose size falls as `sharpness` rises.
  void ShadedBall(int cx, int cy, int radius, KelColor base, int sharpness);

  // Letters with the built-in 5 x 7 font, each glyph pixel drawn as a square of `scale`
  // pixels, one blank glyph column between letters. (x, y) is the upper left corner of the
  // first letter as displayed. With `mirrored` the text is painted as its mirror image
  // (the letters run right to left and each is reversed), so that it reads right in a
  // picture that is later shown mirrored.
  void Text(int x, int y, std::string_view text, int scale, KelColor color, bool mirrored = false);
  // The width in pixels that Text paints.
  static int TextWidth(std::string_view text, int scale);
  static int TextHeight(int scale) { return 7 * scale; }
  // Text centred horizontally on the picture.
  void CentredText(int y, std::string_view text, int scale, KelColor color, bool mirrored = false);

  // The picture in the framework's layout: row 0 is the bottom row, 3 bytes per pixel.
  std::vector<uint8_t> Pixels() const;

 private:
  int width_;
  int height_;
  std::vector<KelColor> pixels_;  // display order: top row first
};

// Shades a colour: factor 256 keeps it, less darkens, more lightens (clamped).
KelColor KelShade(KelColor color, int factor256);
