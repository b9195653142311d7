// Windows bitmap writer: 24 bits per pixel, uncompressed, rows bottom first and padded to 4
// bytes, a 40-byte information header. Row 0 of the picture is the bottom row, as in the file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../KelCodec.h"
#include "BmpFormat.h"

namespace kelcodec {
namespace {
using namespace bmp;

void Put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// 2835 pixels per metre is 72 dots per inch.
constexpr uint32_t kPixelsPerMetre = 2835;
}  // namespace

Status WriteBmp(const std::string& path, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return Fail(Error::kCannotWrite, path, "empty picture");
  const uint64_t stride = (static_cast<uint64_t>(picture.width) * 3 + 3) & ~uint64_t{3};
  const uint64_t imageBytes = stride * static_cast<uint64_t>(picture.height);
  const uint64_t fileBytes = kFileHeaderSize + kInfoHeaderSize + imageBytes;
  if (fileBytes > 0xFFFFFFFFu) return Fail(Error::kTooLarge, path, std::to_string(fileBytes) + " bytes for a bitmap");

  unsigned char header[kFileHeaderSize + kInfoHeaderSize] = {};
  header[0] = 'B';
  header[1] = 'M';
  Put32(header + 2, static_cast<uint32_t>(fileBytes));
  Put32(header + 10, kFileHeaderSize + kInfoHeaderSize);
  unsigned char* info = header + kFileHeaderSize;
  Put32(info, kInfoHeaderSize);
  Put32(info + 4, static_cast<uint32_t>(picture.width));
  Put32(info + 8, static_cast<uint32_t>(picture.height));  // positive: bottom row first
  Put16(info + 12, 1);
  Put16(info + 14, 24);
  Put32(info + 16, kRgb);
  Put32(info + 20, static_cast<uint32_t>(imageBytes));
  Put32(info + 24, kPixelsPerMetre);
  Put32(info + 28, kPixelsPerMetre);

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Fail(Error::kCannotWrite, path, std::strerror(errno));
  errno = 0;
  bool ok = std::fwrite(header, sizeof header, 1, file) == 1;
  std::vector<unsigned char> row(static_cast<size_t>(stride), 0);
  for (int y = 0; ok && y < picture.height; ++y) {
    const unsigned char* src = picture.pixels + static_cast<size_t>(y) * static_cast<size_t>(picture.width) * 3;
    for (int x = 0; x < picture.width; ++x) {
      row[3 * static_cast<size_t>(x)] = src[3 * x + 2];
      row[3 * static_cast<size_t>(x) + 1] = src[3 * x + 1];
      row[3 * static_cast<size_t>(x) + 2] = src[3 * x];
    }
    ok = std::fwrite(row.data(), row.size(), 1, file) == 1;
  }
  const int savedErrno = errno;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) return Fail(Error::kCannotWrite, path, std::strerror(savedErrno ? savedErrno : EIO));
  return Ok();
}

}  // namespace kelcodec
