// Windows bitmap writer: 24 bits per pixel, uncompressed, rows bottom first and padded to 4
// bytes, a 40-byte information header. Row 0 of the picture is the bottom row, as in the file.
#include <cstring>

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

// One row in the file's blue, green, red order, padding included.
void PutRow(const unsigned char* src, size_t width, size_t stride, unsigned char* out) {
  for (size_t x = 0; x < width; ++x) {
    out[3 * x] = src[3 * x + 2];
    out[3 * x + 1] = src[3 * x + 1];
    out[3 * x + 2] = src[3 * x];
  }
  std::memset(out + 3 * width, 0, stride - 3 * width);
}
}  // namespace

Status WriteBmp(int fd, const std::string& name, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return Fail(Error::kCannotWrite, name, "empty picture");
  const uint64_t stride = (static_cast<uint64_t>(picture.width) * 3 + 3) & ~uint64_t{3};
  const uint64_t imageBytes = stride * static_cast<uint64_t>(picture.height);
  const uint64_t fileBytes = kFileHeaderSize + kInfoHeaderSize + imageBytes;
  if (fileBytes > 0xFFFFFFFFu) return Fail(Error::kTooLarge, name, std::to_string(fileBytes) + " bytes for a bitmap");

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

  FileSink sink(fd, name);
  sink.Put(header, sizeof header);
  const size_t width = static_cast<size_t>(picture.width);
  for (int y = 0; y < picture.height; ++y) {
    unsigned char* row = sink.Reserve(static_cast<size_t>(stride));
    if (!row) break;
    PutRow(picture.pixels + static_cast<size_t>(y) * width * 3, width, static_cast<size_t>(stride), row);
    sink.Commit(static_cast<size_t>(stride));
  }
  return sink.Finish();
}

}  // namespace kelcodec
