/*
 * Rasterises rectangles, discs, lines, triangles, colour ramps, shaded balls and block letters
 * into an in-memory grid of RGB colours. Every drawing method ends in Plot, directly or through
 * FillRect, so the bounds check there protects the pixel array. Nothing is blended with what is
 * already painted: a later call replaces the earlier colour, so callers paint from back to front.
 * Pixels() finally turns the grid into a byte buffer, flipping the row order on the way.
 */
#include "KelPixelPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The built-in 5 x 7 font: seven rows of five columns per glyph, '#' is ink.
struct Glyph {
  char letter;
  // Text reads rows[0..6][0..4] without checking lengths, so each string needs five characters.
  const char* rows[7];
};

constexpr Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
};

// Lower case is folded to capitals before the search, so a lower-case entry in kFont would never
// be found. The result points into the static table and needs no freeing.
const Glyph* FindGlyph(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (const Glyph& glyph : kFont) {
    if (glyph.letter == letter) return &glyph;
  }
  return nullptr;  // a blank
}

uint8_t Clamp255(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Weight 0 gives a and 256 gives b; the added 128 rounds to the nearest value. For example, 96 and
// 196 at weight 128 give (12288 + 25088 + 128) / 256 = 146.
KelColor Mix(KelColor a, KelColor b, int weight256) {
  auto channel = [&](uint8_t x, uint8_t y) {
    return Clamp255((x * (256 - weight256) + y * weight256 + 128) / 256);
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

}  // namespace

// Channels are scaled separately and clamped, so strong lightening can shift the hue: at factor
// 330 a channel of 104 becomes 134, while 200 would become 258 and stops at 255.
KelColor KelShade(KelColor color, int factor256) {
  return {Clamp255((color.r * factor256 + 128) / 256), Clamp255((color.g * factor256 + 128) / 256),
          Clamp255((color.b * factor256 + 128) / 256)};
}

// Negative sizes become 0 and give an empty picture. The pixel count is taken from width_ and
// height_, so these must stay declared before pixels_.
KelPixelPainter::KelPixelPainter(int width, int height, KelColor background)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), background) {}

void KelPixelPainter::Plot(int x, int y, KelColor color) {
  // The x test matters even inside the array: an x equal to width_ would otherwise land on the
  // first pixel of the next row.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * width_ + x] = color;
}

KelColor KelPixelPainter::At(int x, int y) const {
  // Outside the picture the answer is black, which a caller cannot tell from a black pixel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0};
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

void KelPixelPainter::FillRect(int x0, int y0, int x1, int y1, KelColor color) {
  // Limiting the loops here keeps oversized rectangles cheap; an empty or reversed one paints
  // nothing.
  for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) Plot(x, y, color);
  }
}

// The four strips overlap at the corners. They are clipped to the picture, not to the rectangle,
// so thickness must not exceed either side.
void KelPixelPainter::FrameRect(int x0, int y0, int x1, int y1, int thickness, KelColor color) {
  FillRect(x0, y0, x1, y0 + thickness, color);
  FillRect(x0, y1 - thickness, x1, y1, color);
  FillRect(x0, y0, x0 + thickness, y1, color);
  FillRect(x1 - thickness, y0, x1, y1, color);
}

// The disc spans 2 * radius + 1 pixels, so radius 4 is 9 wide; radius 0 paints one pixel and a
// negative radius none.
void KelPixelPainter::FillDisc(int cx, int cy, int radius, KelColor color) {
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy <= radius * radius) Plot(cx + dx, cy + dy, color);
    }
  }
}

void KelPixelPainter::Line(int x0, int y0, int x1, int y1, KelColor color) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // dy is held negative, so error combines both distances. From (0,0) to (3,1) it starts at 2 and
  // the pixels are (0,0), (1,0), (2,1), (3,1).
  int error = dx + dy;
  for (;;) {
    Plot(x0, y0, color);
    if (x0 == x1 && y0 == y1) break;
    // Taken before either step so that both tests judge the same state; when both pass, the move
    // is diagonal.
    const int twice = 2 * error;
    if (twice >= dy) { error += dy; x0 += sx; }
    if (twice <= dx) { error += dx; y0 += sy; }
  }
}

void KelPixelPainter::FillTriangle(int x0, int y0, int x1, int y1, int x2, int y2, KelColor color) {
  // Pixel centres inside all three edges (either winding).
  auto edge = [](int ax, int ay, int bx, int by, int px, int py) {
    return static_cast<long>(bx - ax) * (py - ay) - static_cast<long>(by - ay) * (px - ax);
  };
  const int minX = std::min({x0, x1, x2}), maxX = std::max({x0, x1, x2});
  const int minY = std::min({y0, y1, y2}), maxY = std::max({y0, y1, y2});
  for (int y = minY; y <= maxY; ++y) {
    for (int x = minX; x <= maxX; ++x) {
      const long a = edge(x0, y0, x1, y1, x, y), b = edge(x1, y1, x2, y2, x, y),
                 c = edge(x2, y2, x0, y0, x, y);
      // Zero counts as inside, so edges and corners are painted and triangles sharing an edge
      // overlap there. Accepting all-negative values as well covers the opposite winding.
      if ((a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0)) Plot(x, y, color);
    }
  }
}

void KelPixelPainter::VerticalRamp(int x0, int y0, int x1, int y1, KelColor top, KelColor bottom) {
  // Dividing by rows minus one gives the last row weight 256: for y 42 to 130 the span is 87,
  // reached at y = 129. The minimum of 1 avoids dividing by zero for a single row, which gets the
  // top colour.
  const int span = std::max(y1 - y0 - 1, 1);
  for (int y = y0; y < y1; ++y) FillRect(x0, y, x1, y + 1, Mix(top, bottom, (y - y0) * 256 / span));
}

void KelPixelPainter::ShadedBall(int cx, int cy, int radius, KelColor base, int sharpness) {
  // The normal is found by dividing by radius, so zero must not get past here.
  if (radius <= 0) return;
  // Diffuse light from the upper left front, plus a highlight; integer arithmetic on a
  // normalised normal so that the picture is the same on every machine.
  const double lx = -0.45, ly = -0.55, lz = 0.70;
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const int d2 = dx * dx + dy * dy;
      if (d2 > radius * radius) continue;
      const double nx = static_cast<double>(dx) / radius, ny = static_cast<double>(dy) / radius;
      // Depth of the unit sphere towards the viewer; the max stops rounding at the rim from giving
      // a negative root.
      const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
      const double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
      // Unlit parts keep factor 70, and the side facing the light reaches about 299, brighter than
      // the base colour.
      const int shade = static_cast<int>(70 + 230 * diffuse);
      KelColor color = KelShade(base, shade);
      double specular = std::max(0.0, 2.0 * diffuse * nz - lz);  // reflection towards the eye
      // Each pass squares the value, so sharpness 3 raises it to the 8th power: 0.7 falls to about
      // 0.058.
      for (int i = 0; i < sharpness; ++i) specular *= specular;
      color = Mix(color, KelColor{255, 255, 255}, static_cast<int>(240 * specular));
      Plot(cx + dx, cy + dy, color);
    }
  }
}

// A letter takes 6 columns, less the blank one after the last: "BACK" at scale 4 is 4 * 24 - 4 =
// 92. Empty text is handled apart, as the formula would give -scale.
int KelPixelPainter::TextWidth(std::string_view text, int scale) {
  if (text.empty()) return 0;
  return static_cast<int>(text.size()) * 6 * scale - scale;
}

void KelPixelPainter::Text(int x, int y, std::string_view text, int scale, KelColor color,
                           bool mirrored) {
  const int width = TextWidth(text, scale);
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph* glyph = FindGlyph(text[i]);
    // A character without a glyph still takes up its cell, because positions follow from i.
    if (!glyph) continue;
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < 5; ++column) {
        if (glyph->rows[row][column] != '#') continue;
        int gx = static_cast<int>(i) * 6 * scale + column * scale;  // from the text's left
        // Subtracting scale as well keeps gx the left edge of the square: in a text 92 wide at
        // scale 4, column 0 moves to 88 and fills up to 92.
        if (mirrored) gx = width - scale - gx;
        FillRect(x + gx, y + row * scale, x + gx + scale, y + (row + 1) * scale, color);
      }
    }
  }
}

void KelPixelPainter::CentredText(int y, std::string_view text, int scale, KelColor color,
                                  bool mirrored) {
  // Text wider than the picture starts at a negative x and is cut off at both ends.
  Text((width_ - TextWidth(text, scale)) / 2, y, text, scale, color, mirrored);
}

std::vector<uint8_t> KelPixelPainter::Pixels() const {
  // Rows are packed without padding, so a 200 x 200 picture gives exactly 120000 bytes.
  std::vector<uint8_t> out(pixels_.size() * 3);
  size_t k = 0;
  for (int row = 0; row < height_; ++row) {
    const int y = height_ - 1 - row;  // row 0 is the bottom row
    for (int x = 0; x < width_; ++x) {
      const KelColor c = pixels_[static_cast<size_t>(y) * width_ + x];
      out[k++] = c.r;
      out[k++] = c.g;
      out[k++] = c.b;
    }
  }
  return out;
}
