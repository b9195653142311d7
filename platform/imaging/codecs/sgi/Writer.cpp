// SGI image writer: RGB, 8 bits per channel, verbatim storage (the three channel planes one
// after another, bottom row first, like our rows).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../KelCodec.h"
#include "SgiFormat.h"

namespace kelcodec {
namespace {
using namespace sgi;

void Put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
}  // namespace

Status WriteSgi(const std::string& path, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return Fail(Error::kCannotWrite, path, "empty picture");
  if (picture.width > 65535 || picture.height > 65535)
    return Fail(Error::kTooLarge, path,
                std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " does not fit the 16-bit sizes of an SGI image");
  unsigned char header[kHeaderSize] = {};
  Put16(header + kOffMagic, kMagic);
  header[kOffStorage] = kStorageVerbatim;
  header[kOffBpc] = 1;
  Put16(header + kOffDimension, 3);
  Put16(header + kOffXsize, static_cast<uint32_t>(picture.width));
  Put16(header + kOffYsize, static_cast<uint32_t>(picture.height));
  Put16(header + kOffZsize, 3);
  Put32(header + kOffPixmin, 0);
  Put32(header + kOffPixmax, 255);
  Put32(header + kOffColormap, kColormapNormal);

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Fail(Error::kCannotWrite, path, std::strerror(errno));
  errno = 0;
  bool ok = std::fwrite(header, sizeof header, 1, file) == 1;
  const size_t width = static_cast<size_t>(picture.width);
  std::vector<unsigned char> row(width);
  for (int channel = 0; ok && channel < 3; ++channel) {
    for (int y = 0; ok && y < picture.height; ++y) {
      const unsigned char* src = picture.pixels + static_cast<size_t>(y) * width * 3;
      for (size_t x = 0; x < width; ++x) row[x] = src[3 * x + static_cast<size_t>(channel)];
      ok = std::fwrite(row.data(), row.size(), 1, file) == 1;
    }
  }
  const int savedErrno = errno;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) return Fail(Error::kCannotWrite, path, std::strerror(savedErrno ? savedErrno : EIO));
  return Ok();
}

}  // namespace kelcodec
