// TIFF writer: RGB, 8 bits per sample, interleaved, top row first, lossless Deflate with the
// horizontal predictor, strips of about 64 KiB. The strips are predicted and compressed here,
// many at a time on several threads (libdeflate, its fastest level), and handed to libtiff as
// raw strips in order; a bounded batch of strips is in memory at any time.
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "../KelCodec.h"
#include "TiffFormat.h"

namespace kelcodec {
namespace {

constexpr size_t kStripBytes = size_t{64} << 10;
// Fastest Deflate level: the maps compress about as well as at the default level (they are
// mostly smooth pictures and black corners), at a fraction of the time.
constexpr int kDeflateLevel = 1;

struct Strip {
  std::vector<unsigned char> predicted;
  std::vector<unsigned char> compressed;
  size_t size = 0;  // compressed bytes; 0 when compression failed
};

// The horizontal predictor of 8-bit interleaved RGB: each sample becomes its difference to
// the same sample of the pixel on its left, row by row.
void Predict(const RgbPicture& picture, uint32_t firstRow, uint32_t rows, unsigned char* out) {
  const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
  for (uint32_t r = 0; r < rows; ++r) {
    const unsigned char* src = picture.RowFromTop(static_cast<int>(firstRow + r));
    unsigned char* dst = out + r * rowBytes;
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    for (size_t i = 3; i < rowBytes; ++i) dst[i] = static_cast<unsigned char>(src[i] - src[i - 3]);
  }
}
}  // namespace

Status WriteTiff(int fd, const std::string& name, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return Fail(Error::kCannotWrite, name, "empty picture");
  const uint32_t width = static_cast<uint32_t>(picture.width);
  const uint32_t height = static_cast<uint32_t>(picture.height);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  const uint32_t rowsPerStrip = static_cast<uint32_t>(std::clamp<size_t>(kStripBytes / rowBytes, 1, height));
  const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;

  // libtiff closes the descriptor it is given: it gets a copy.
  const int own = ::dup(fd);
  if (own < 0) return Fail(Error::kCannotWrite, name, std::strerror(errno));
  tiff::Messages messages;
  tiff::Handle tif = tiff::OpenDescriptor(own, name, "w", messages);
  if (!tif) {
    ::close(own);
    return Fail(Error::kCannotWrite, name, messages.Describe("cannot create the file"));
  }
  TIFF* t = tif.get();
  bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

  // Batches of a few strips per thread: compressed in parallel, then written in order.
  const int threads = WorthwhileThreads(strips / 4);
  const uint32_t batch = std::min<uint32_t>(strips, static_cast<uint32_t>(threads) * 8);
  std::vector<Strip> work;
  bool outOfMemory = false;
  try {
    work.resize(batch);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  for (uint32_t first = 0; ok && !outOfMemory && first < strips; first += batch) {
    const uint32_t count = std::min(batch, strips - first);
    std::atomic<bool> failed{false};
    ForEachIndex(static_cast<int>(count), threads, [&](int i) {
      Strip& strip = work[static_cast<size_t>(i)];
      const uint32_t row = (first + static_cast<uint32_t>(i)) * rowsPerStrip;
      const uint32_t rows = std::min(rowsPerStrip, height - row);
      const size_t bytes = rows * rowBytes;
      libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
      try {
        strip.predicted.resize(bytes);
        if (compressor) strip.compressed.resize(libdeflate_zlib_compress_bound(compressor, bytes));
      } catch (const std::bad_alloc&) {
        if (compressor) libdeflate_free_compressor(compressor);
        failed = true;
        return;
      }
      strip.size = 0;
      if (compressor) {
        Predict(picture, row, rows, strip.predicted.data());
        strip.size = libdeflate_zlib_compress(compressor, strip.predicted.data(), bytes, strip.compressed.data(),
                                              strip.compressed.size());
        libdeflate_free_compressor(compressor);
      }
      if (strip.size == 0) failed = true;
    });
    if (failed) {
      outOfMemory = true;
      break;
    }
    for (uint32_t i = 0; ok && i < count; ++i) {
      const Strip& strip = work[i];
      ok = TIFFWriteRawStrip(t, first + i, const_cast<unsigned char*>(strip.compressed.data()),
                             static_cast<tmsize_t>(strip.size)) == static_cast<tmsize_t>(strip.size);
    }
    // What libtiff wrote so far starts on its way to the disk (libtiff writes the descriptor's
    // copy, the same file).
    StartWriteBack(fd, 0, 0);
  }
  ok = ok && !outOfMemory && TIFFWriteDirectory(t) == 1 && TIFFFlush(t) == 1;
  tif.reset();  // closes the copy of the descriptor
  if (outOfMemory) return Fail(Error::kOutOfMemory, name, "strip buffers");
  if (!ok || messages.errors > 0) return Fail(Error::kCannotWrite, name, messages.Describe("write failed"));
  return Ok();
}

}  // namespace kelcodec
