// Paints the picture that shows how kelmat envmap takes a set of six faces: on the left a cross
// of upright faces seen from inside the room, each labelled and shaded by the direction it looks
// at, on the right the map the generator makes from them through the same turns as
// `kelmat envmap --cross`.
//
//   make_orientation_picture <file.png>
//
// README.md shows the committed docs/envmap-orientation.png, which is this program's output.
#include <cmath>
#include <cstdio>
#include <string>

#include "../app/EnvmapFaceSets.h"
#include "KelPixelImage.h"
#include "KelPixelPainter.h"
#include "environment/KelEnvironmentRoom.h"

namespace {

constexpr int kSide = 128;
constexpr int kMapSize = 3 * kSide;
const char* const kLabels[kFaceCount] = {"UP", "DOWN", "RIGHT", "LEFT", "FRONT", "BACK"};
// Squares of the 4 x 3 cross, in face order.
constexpr int kCross[kFaceCount][2] = {{1, 0}, {1, 2}, {2, 1}, {0, 1}, {1, 1}, {3, 1}};

// The colour a face shows at (a, b), both -1 to 1 from its left and bottom: a light tint of the
// direction, so that the map shows where the walls meet without a seam.
KelColor Shade(int face, double a, double b) {
  double right, up, forward;
  switch (face) {
    case kFaceFront: right = a, up = b, forward = 1; break;
    case kFaceRight: right = 1, up = b, forward = -a; break;
    case kFaceBack: right = -a, up = b, forward = -1; break;
    case kFaceLeft: right = -1, up = b, forward = a; break;
    case kFaceUp: right = a, up = 1, forward = -b; break;
    default: right = a, up = -1, forward = b; break;
  }
  const double n = std::sqrt(right * right + up * up + forward * forward);
  auto channel = [n](double v) { return static_cast<uint8_t>(std::lround(150 + 80 * v / n)); };
  return {channel(right), channel(up), channel(forward)};
}

KelPixelPainter PaintFace(int face) {
  KelPixelPainter painter(kSide, kSide, {0, 0, 0});
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      painter.Plot(x, y, Shade(face, 2.0 * (x + 0.5) / kSide - 1.0, 1.0 - 2.0 * (y + 0.5) / kSide));
  painter.FrameRect(0, 0, kSide, kSide, 1, {60, 60, 60});
  painter.CentredText(kSide / 2 - 14, kLabels[face], 3, {20, 20, 20});
  // An arrow towards the face's top, and "R" at its right edge: both show how it is turned.
  painter.FillTriangle(kSide / 2, 8, kSide / 2 - 10, 24, kSide / 2 + 10, 24, {20, 20, 20});
  painter.Text(kSide - 20, kSide / 2 - 7, "R", 2, {200, 20, 20});
  return painter;
}

EnvmapPicture ToPicture(const KelPixelPainter& painter) {
  EnvmapPicture picture(painter.Width(), painter.Height());
  const std::vector<uint8_t> pixels = painter.Pixels();
  std::copy(pixels.begin(), pixels.end(), picture.rgb.begin());
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_orientation_picture <file.png>\n");
    return 2;
  }
  const int gap = 32;
  KelPixelPainter sheet(4 * kSide + gap + kMapSize, kMapSize, {255, 255, 255});
  EnvmapScratchFolder scratch;
  KelEnvironmentRoom room;
  for (int face = 0; face < kFaceCount; ++face) {
    const KelPixelPainter painted = PaintFace(face);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        sheet.Plot(kCross[face][0] * kSide + x, kCross[face][1] * kSide + y, painted.At(x, y));
    // The wall picture, turned as kelmat envmap turns it, loaded into the room's wall.
    std::string wall, reason;
    if (!scratch.Write(FaceToWall(static_cast<EnvmapFace>(face), ToPicture(painted)), kEnvmapFaceNames[face], wall,
                       reason)) {
      std::fprintf(stderr, "make_orientation_picture: %s\n", reason.c_str());
      return 1;
    }
    room.UpdateWall(face + 1, KelUnicodeString(wall.c_str()), 0);  // wall indexes 1..6 in the same order
  }
  KelPixelImage* map = room.ComputeEnvironmentSphereMap(kMapSize);
  if (!map) {
    std::fprintf(stderr, "make_orientation_picture: the room gave no map\n");
    return 1;
  }
  const unsigned char* pixels = map->GetPixelsToRead();
  for (int r = 0; r < kMapSize; ++r)  // row 0 of the map is its bottom row
    for (int c = 0; c < kMapSize; ++c) {
      const unsigned char* p = pixels + (static_cast<size_t>(r) * kMapSize + c) * 3;
      sheet.Plot(4 * kSide + gap + c, kMapSize - 1 - r, {p[0], p[1], p[2]});
    }
  map->Release();
  const std::vector<uint8_t> out = sheet.Pixels();
  EnvmapPicture result(sheet.Width(), sheet.Height());
  std::copy(out.begin(), out.end(), result.rgb.begin());
  auto* image = new KelPixelImage(result.width, result.height, KelPixelFormatRGB8, result.rgb.data(), KelDeallocateNever);
  std::string why;
  const int status = image->WriteToFile("PNG", argv[1], &why);
  image->Release();
  if (status != 0) {
    std::fprintf(stderr, "make_orientation_picture: cannot write %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  return 0;
}
