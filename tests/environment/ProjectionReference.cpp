// Plain transcription of the sphere-map projection, one pixel at a time, one step after the
// other. Only the buffer size and the colour-fetch index use 64-bit arithmetic (the 32-bit
// products overflow for large maps and pictures); everything else is the literal arithmetic.
#include "environment/ProjectionReference.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Map coordinate of row or column index i: -1 at index 0, +1 at index size - 1.
float MapCoordinate(int i, int size) {
  // With size 5, index 1 gives 0.25, then -0.5. The size must be at least 2, or the divisor is
  // zero. The quotient is rounded to float first, while the shift and doubling run in double and
  // are rounded once on return; merging the steps can change the last bit.
  float q = static_cast<float>(i) / static_cast<float>(size - 1);
  return static_cast<float>((static_cast<double>(q) - 0.5) * 2.0);
}

// f(p, h, n) of the sampling step, still a float.
float SampleCoordinate(float p, float h, int n) {
  // Maps p from -h..h to 0..n: with h = 2 and n = 200, p = 0 gives 100. At p = h the result is n
  // itself, one past the last index, and it is not clamped here.
  return floorf(((p / h) + 1.0f) * 0.5f * static_cast<float>(n));
}

}  // namespace

// False means only that a needed wall size is zero, and the caller then gives up the whole map. A
// pixel outside the disc or without a wall returns true with hit.wall at 0. The sizes are looked
// at only inside the disc, so a map of size 2, which is all corners, never fails on them.
bool KelReferenceTracePixel(int size, const KelWallPicture walls[KelSphereMapWallCount], int r,
                            int c, KelReferenceHit& hit) {
  hit = KelReferenceHit{};

  // Map coordinates.
  float y = MapCoordinate(r, size);
  float x = MapCoordinate(c, size);

  // Disc test.
  float y2 = y * y;
  float x2 = x * x;
  float s = y2 + x2;
  if (s > 1.0f) return true;
  hit.insideDisc = true;

  // Ball normal.
  float z =
      -static_cast<float>(std::sqrt((1.0 - static_cast<double>(x2)) - static_cast<double>(y2)));
  float n = sqrtf(z * z + s);
  if (n != 0.0f) {
    x = x / n;
    y = y / n;
    z = z / n;
  }

  // Reflected direction of the viewing ray (0, 0, 1).
  float Rz = 1.0f - (z * z) * 2.0f;
  // At the centre of the map z is -1 and the ray turns straight back to (0, 0, -1), the back wall;
  // at the rim z is 0 and it carries on to (0, 0, 1), the front wall.
  float Rx = (z * x) * -2.0f;
  float Ry = (z * y) * -2.0f;
  float m = sqrtf((Rx * Rx + Ry * Ry) + Rz * Rz);
  if (m != 0.0f) {
    Rx = Rx / m;
    Ry = Ry / m;
    Rz = Rz / m;
  }

  // Room box.
  const KelWallPicture& up = walls[0];
  const KelWallPicture& front = walls[4];
  int upWidth = up.width;
  int upHeight = up.height;
  int frontHeight = front.height;
  // The up and front pictures alone shape the room. An up picture of 400 x 300 and a front height
  // of 200 give halves of 4, 2 and 3 for width, height and depth.
  if (upWidth == 0 || upHeight == 0 || frontHeight == 0) return false;
  float halfWidth = static_cast<float>(upWidth) / 100.0f;
  float halfHeight = static_cast<float>(frontHeight) / 100.0f;
  float halfDepth = static_cast<float>(upHeight) / 100.0f;

  // Ray origin.
  float Ox = x * 0.001f;
  float Oy = y * 0.001f;
  float Oz = z * 0.001f;

  // Wall search.
  int wall = 0;
  // Shared by all six tests. A rejected wall leaves its values behind, but the accepted one sets
  // both coordinates that its sampling case reads.
  float Px = 0.0f, Py = 0.0f, Pz = 0.0f;
  // The first wall accepted wins. The limits are inclusive, so a point on an edge between up and a
  // side wall counts as up. The strict sign test also keeps the division away from zero.
  if (wall == 0 && Ry > 0.0f) {
    float t = (halfHeight - Oy) / Ry;
    Px = Rx * t + Ox;
    Pz = Rz * t + Oz;
    if (std::fabs(Px) <= halfWidth && std::fabs(Pz) <= halfDepth) wall = 1;
  }
  if (wall == 0 && Ry < 0.0f) {
    float t = (-halfHeight - Oy) / Ry;
    Px = Rx * t + Ox;
    Pz = Rz * t + Oz;
    if (std::fabs(Px) <= halfWidth && std::fabs(Pz) <= halfDepth) wall = 2;
  }
  // Positive x is wall 4 and is tried before wall 3, so the search does not follow the wall
  // numbers.
  if (wall == 0 && Rx > 0.0f) {
    float t = (halfWidth - Ox) / Rx;
    Py = Ry * t + Oy;
    Pz = Rz * t + Oz;
    if (std::fabs(Py) <= halfHeight && std::fabs(Pz) <= halfDepth) wall = 4;
  }
  if (wall == 0 && Rx < 0.0f) {
    float t = (-halfWidth - Ox) / Rx;
    Py = Ry * t + Oy;
    Pz = Rz * t + Oz;
    if (std::fabs(Py) <= halfHeight && std::fabs(Pz) <= halfDepth) wall = 3;
  }
  if (wall == 0 && Rz > 0.0f) {
    float t = (halfDepth - Oz) / Rz;
    Px = Rx * t + Ox;
    Py = Ry * t + Oy;
    if (std::fabs(Px) <= halfWidth && std::fabs(Py) <= halfHeight) wall = 5;
  }
  if (wall == 0 && Rz < 0.0f) {
    float t = (-halfDepth - Oz) / Rz;
    Px = Rx * t + Ox;
    Py = Ry * t + Oy;
    if (std::fabs(Px) <= halfWidth && std::fabs(Py) <= halfHeight) wall = 6;
  }
  if (wall == 0) return true;
  hit.wall = wall;

  // Sampling coordinates on the hit wall's own picture size.
  const KelWallPicture& picture = walls[wall - 1];
  int W = picture.width;
  int H = picture.height;
  float column = 0.0f;
  float row = 0.0f;
  switch (wall) {
    case 1:  // up
      column = SampleCoordinate(Px, halfWidth, W);
      row = SampleCoordinate(Pz, halfDepth, H);
      break;
    case 2:  // down
      column = SampleCoordinate(Px, halfWidth, W);
      // The floor is taken before the subtraction, so the mirrored row starts from H: with H = 100
      // and Pz = -halfDepth it is 100, which the colour fetch leaves black.
      row = static_cast<float>(H) - SampleCoordinate(Pz, halfDepth, H);
      break;
    case 3:  // right
      column = SampleCoordinate(Pz, halfDepth, W);
      row = SampleCoordinate(Py, halfHeight, H);
      break;
    case 4:  // left
      column = static_cast<float>(W) - SampleCoordinate(Pz, halfDepth, W);
      row = SampleCoordinate(Py, halfHeight, H);
      break;
    case 5:  // front
    case 6:  // back
      column = SampleCoordinate(Px, halfWidth, W);
      row = SampleCoordinate(Py, halfHeight, H);
      break;
  }
  hit.column = static_cast<long long>(column);
  hit.row = static_cast<long long>(row);
  return true;
}

// The caller owns the returned array and frees it with delete[]. Null stands for a size below 2, a
// byte count that overflows, a failed allocation or a missing wall size.
unsigned char* KelReferenceProjectSphereMap(int size,
                                            const KelWallPicture walls[KelSphereMapWallCount]) {
  if (size < 2) return nullptr;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(size), static_cast<std::size_t>(size),
                             &bytes) ||
      __builtin_mul_overflow(bytes, std::size_t{3}, &bytes)) {
    return nullptr;
  }
  unsigned char* map = new (std::nothrow) unsigned char[bytes];
  if (map == nullptr) return nullptr;

  std::size_t next = 0;
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      unsigned char* out = map + next;
      // Advanced before any continue below, so that a skipped pixel still keeps its own black
      // place.
      next += 3;
      out[0] = out[1] = out[2] = 0;

      KelReferenceHit hit;
      if (!KelReferenceTracePixel(size, walls, r, c, hit)) {
        delete[] map;
        return nullptr;
      }
      if (hit.wall == 0) continue;

      // Colour fetch.
      const KelWallPicture& picture = walls[hit.wall - 1];
      if (picture.pixels == nullptr) continue;
      long long W = picture.width;
      long long H = picture.height;
      long long b = picture.bytesPerPixel;
      if (W <= 0 || H <= 0 || b <= 0) continue;
      long long k = (hit.row * W + hit.column) * b;
      // The last of the three bytes must lie inside the picture. For 2 x 1 pixels of 3 bytes,
      // column 1 gives k = 3 and is copied, while column 2 gives k = 6 and stays black. Bytes
      // beyond the third in a pixel are ignored.
      if (k + 2 < b * W * H) std::memcpy(out, picture.pixels + k, 3);
    }
  }
  return map;
}
