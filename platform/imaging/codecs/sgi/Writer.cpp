// SGI image writer: RGB, 8 bits per channel, verbatim storage (the three channel planes one
// after another, bottom row first, like our rows).
#include "../KelCodec.h"
#include "SgiFormat.h"

namespace kelcodec {
namespace {
using namespace sgi;

// Keeps only the low 16 bits, so callers must pass values up to 65535.
void Put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
void Put32(unsigned char* p, uint32_t v) {
  // The shifts are 24, 16, 8 and 0, so 255 is written as 00 00 00 FF.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
}  // namespace

Status WriteSgi(int fd, const std::string& name, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return Fail(Error::kCannotWrite, name, "empty picture");
  // Without this check Put16 would drop the high bits, and a width of 65536 would be stored as 0.
  if (picture.width > 65535 || picture.height > 65535)
    return Fail(Error::kTooLarge, name,
                std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " does not fit the 16-bit sizes of an SGI image");
  // Zero-filled, so the name, the unused bytes and the padding need no writes of their own.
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

  FileSink sink(fd, name);
  sink.Put(header, sizeof header);
  const size_t width = static_cast<size_t>(picture.width);
  for (size_t channel = 0; channel < 3; ++channel) {
    for (int y = 0; y < picture.height; ++y) {
      unsigned char* row = sink.Reserve(width);
      // Without a buffer the writing stops, and the sink's own status is what the caller gets.
      if (!row) return sink.Finish();
      // Points at this channel's sample in the row's first pixel; the loop then steps 3 bytes per
      // pixel. With width 10, row 2 of channel 1 starts at 2 * 10 * 3 + 1 = 61.
      const unsigned char* src = picture.pixels + static_cast<size_t>(y) * width * 3 + channel;
      for (size_t x = 0; x < width; ++x) row[x] = src[3 * x];
      sink.Commit(width);
    }
  }
  return sink.Finish();
}

}  // namespace kelcodec
