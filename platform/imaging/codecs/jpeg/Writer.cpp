// JPEG writer for "JPEG_HIGH": baseline, quality 95, no chroma subsampling (4:4:4), the
// standard Huffman tables, top row first.
//
// The picture is cut into stripes of whole block rows that are compressed on several threads at
// once, each as a small JPEG of its own with the same settings and tables; their entropy-coded
// data are joined with restart markers (a restart interval of one stripe), which is exactly
// what one sequential encoder with that interval would write: every stripe starts with fresh DC
// predictions and ends on a byte boundary. Stripes go to the file in order, a bounded batch at a
// time, so memory stays small whatever the picture's size.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "../KelCodec.h"
#include "JpegFormat.h"

namespace kelcodec {
namespace {
using namespace jpeg;

constexpr int kQuality = 95;
// Baseline JPEG stores sizes in 16 bits, and libjpeg refuses more than this.
constexpr int kMaxSide = JPEG_MAX_DIMENSION;
// Block rows (8 pixel rows each, no subsampling) in a stripe.
constexpr int kStripeBlockRows = 8;

// One stripe compressed as a JPEG of its own, in memory (libjpeg's buffer, freed with free()).
struct Stripe {
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  ~Stripe() { std::free(bytes); }
};

bool EncodeStripe(jpeg_compress_struct* info, ErrorManager* errors, const RgbPicture* picture, int firstRow, int rows,
                  Stripe* out) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_compress(info);
  jpeg_mem_dest(info, &out->bytes, &out->size);
  info->image_width = static_cast<JDIMENSION>(picture->width);
  info->image_height = static_cast<JDIMENSION>(rows);
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, kQuality, TRUE);
  for (int c = 0; c < info->num_components; ++c) {
    info->comp_info[c].h_samp_factor = 1;
    info->comp_info[c].v_samp_factor = 1;
  }
  info->optimize_coding = FALSE;  // the same standard tables in every stripe
  info->dct_method = JDCT_ISLOW;
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    // libjpeg reads the rows and never writes them.
    JSAMPROW row = const_cast<JSAMPROW>(picture->RowFromTop(firstRow + static_cast<int>(info->next_scanline)));
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

void Compress(const RgbPicture& picture, int firstRow, int rows, Stripe& out) {
  jpeg_compress_struct info;
  std::memset(&info, 0, sizeof info);
  ErrorManager errors;
  Install(errors);
  info.err = &errors.base;
  if (!EncodeStripe(&info, &errors, &picture, firstRow, rows, &out)) {
    std::memcpy(out.message, errors.message, sizeof out.message);
    std::free(out.bytes);
    out.bytes = nullptr;
    out.size = 0;
  }
  jpeg_destroy_compress(&info);
}

// Where a stripe's scan starts (just after its start-of-scan segment) and ends (before its
// end-of-image marker); false when the stripe is not laid out as libjpeg writes it.
bool FindScan(const Stripe& stripe, size_t& headerEnd, size_t& scanEnd) {
  const unsigned char* p = stripe.bytes;
  const size_t n = stripe.size;
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8 || p[n - 2] != 0xFF || p[n - 1] != 0xD9) return false;
  size_t at = 2;
  while (at + 4 <= n) {
    if (p[at] != 0xFF) return false;
    const unsigned marker = p[at + 1];
    const size_t length = static_cast<size_t>(p[at + 2]) << 8 | p[at + 3];
    if (length < 2 || at + 2 + length > n - 2) return false;
    at += 2 + length;
    if (marker == 0xDA) {
      headerEnd = at;
      scanEnd = n - 2;
      return true;
    }
  }
  return false;
}

// The offset of the frame header's height in the first stripe's header, or 0.
size_t FrameHeightOffset(const unsigned char* p, size_t headerEnd) {
  for (size_t at = 2; at + 4 <= headerEnd;) {
    const unsigned marker = p[at + 1];
    const size_t length = static_cast<size_t>(p[at + 2]) << 8 | p[at + 3];
    if (marker == 0xC0) return at + 5;  // FF C0, length, precision, then the height
    at += 2 + length;
  }
  return 0;
}
}  // namespace

Status WriteJpegHigh(int fd, const std::string& path, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return Fail(Error::kCannotWrite, path, "empty picture");
  if (picture.width > kMaxSide || picture.height > kMaxSide)
    return Fail(Error::kTooLarge, path,
                std::to_string(picture.width) + " x " + std::to_string(picture.height) + " exceeds the JPEG limit of " +
                    std::to_string(kMaxSide));
  // A restart interval counts blocks and is at most 65535.
  const int blocksPerRow = (picture.width + 7) / 8;
  const int blockRows = std::clamp(65535 / blocksPerRow, 1, kStripeBlockRows);
  const int stripeRows = blockRows * 8;
  const int stripes = (picture.height + stripeRows - 1) / stripeRows;
  const int threads = WorthwhileThreads(static_cast<size_t>(stripes) / 2);
  const int batch = std::min(stripes, threads * 2);

  FileSink sink(fd, path);
  std::vector<Stripe> work(static_cast<size_t>(batch));
  for (int first = 0; first < stripes; first += batch) {
    const int count = std::min(batch, stripes - first);
    for (int i = 0; i < count; ++i) {
      Stripe& stripe = work[static_cast<size_t>(i)];
      std::free(stripe.bytes);
      stripe.bytes = nullptr;
      stripe.size = 0;
    }
    ForEachIndex(count, threads, [&](int i) {
      const int row = (first + i) * stripeRows;
      Compress(picture, row, std::min(stripeRows, picture.height - row), work[static_cast<size_t>(i)]);
    });
    for (int i = 0; i < count; ++i) {
      const Stripe& stripe = work[static_cast<size_t>(i)];
      size_t headerEnd = 0, scanEnd = 0;
      if (!stripe.bytes) return Fail(Error::kCannotWrite, path, stripe.message);
      if (!FindScan(stripe, headerEnd, scanEnd)) return Fail(Error::kCannotWrite, path, "unexpected encoder output");
      const int index = first + i;
      if (index == 0) {
        // The file's headers are the first stripe's, with the whole height and the interval.
        std::vector<unsigned char> header(stripe.bytes, stripe.bytes + headerEnd);
        const size_t height = FrameHeightOffset(header.data(), headerEnd);
        if (height == 0) return Fail(Error::kCannotWrite, path, "unexpected encoder output");
        header[height] = static_cast<unsigned char>(picture.height >> 8);
        header[height + 1] = static_cast<unsigned char>(picture.height);
        // The scan's own header is the last segment: the restart interval goes before it.
        size_t scanHeader = 2;
        for (size_t at = 2; at < headerEnd;) {
          scanHeader = at;
          at += 2 + (static_cast<size_t>(header[at + 2]) << 8 | header[at + 3]);
        }
        const unsigned interval = static_cast<unsigned>(blocksPerRow * blockRows);
        const unsigned char restart[6] = {0xFF, 0xDD, 0x00, 0x04, static_cast<unsigned char>(interval >> 8),
                                          static_cast<unsigned char>(interval)};
        header.insert(header.begin() + static_cast<std::ptrdiff_t>(scanHeader), restart, restart + 6);
        sink.Put(header.data(), header.size());
      } else {
        const unsigned char marker[2] = {0xFF, static_cast<unsigned char>(0xD0 + (index - 1) % 8)};
        sink.Put(marker, 2);
      }
      sink.Put(stripe.bytes + headerEnd, scanEnd - headerEnd);
    }
  }
  const unsigned char end[2] = {0xFF, 0xD9};
  sink.Put(end, 2);
  return sink.Finish();
}

}  // namespace kelcodec
