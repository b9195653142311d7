// TIFF writer: RGB, 8 bits per sample, interleaved, top row first, lossless Deflate with the
// horizontal predictor (LZW when this libtiff lacks Deflate), strips of about 64 KiB.
#include <algorithm>
#include <vector>

#include "../KelCodec.h"
#include "TiffFormat.h"

namespace kelcodec {

Status WriteTiff(const std::string& path, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return Fail(Error::kCannotWrite, path, "empty picture");
  tiff::Messages messages;
  tiff::Handle tif = tiff::Open(path, "w", messages);
  if (!tif) return Fail(Error::kCannotWrite, path, messages.Describe("cannot create the file"));

  const uint32_t width = static_cast<uint32_t>(picture.width);
  const uint32_t height = static_cast<uint32_t>(picture.height);
  const uint16_t compression =
      TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE) ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_LZW;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  const uint32_t rowsPerStrip = static_cast<uint32_t>(std::max<size_t>(1, (size_t{64} << 10) / rowBytes));
  TIFF* t = tif.get();
  bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(t, TIFFTAG_COMPRESSION, compression) &&
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  // libtiff's predictor may work in the buffer it is given: each row goes through a copy.
  std::vector<unsigned char> row(rowBytes);
  for (uint32_t y = 0; ok && y < height; ++y) {
    const unsigned char* src = picture.RowFromTop(static_cast<int>(y));
    std::copy(src, src + rowBytes, row.begin());
    ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
  }
  ok = ok && TIFFWriteDirectory(t) == 1 && TIFFFlush(t) == 1;
  tif.reset();  // closes the file
  if (!ok || messages.errors > 0) return Fail(Error::kCannotWrite, path, messages.Describe("write failed"));
  return Ok();
}

}  // namespace kelcodec
