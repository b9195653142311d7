// JPEG writer for "JPEG_HIGH": baseline, quality 95, no chroma subsampling (4:4:4), optimised
// Huffman tables, top row first.
#include <cerrno>
#include <string>

#include "../KelCodec.h"
#include "JpegFormat.h"

namespace kelcodec {
namespace {
using namespace jpeg;

constexpr int kQuality = 95;
// Baseline JPEG stores sizes in 16 bits, and libjpeg refuses more than this.
constexpr int kMaxSide = JPEG_MAX_DIMENSION;

bool EncodePhase(jpeg_compress_struct* info, ErrorManager* errors, FILE* file, const RgbPicture* picture) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_compress(info);
  jpeg_stdio_dest(info, file);
  info->image_width = static_cast<JDIMENSION>(picture->width);
  info->image_height = static_cast<JDIMENSION>(picture->height);
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, kQuality, TRUE);
  for (int c = 0; c < info->num_components; ++c) {
    info->comp_info[c].h_samp_factor = 1;
    info->comp_info[c].v_samp_factor = 1;
  }
  info->optimize_coding = TRUE;
  info->dct_method = JDCT_ISLOW;
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    // libjpeg reads the rows and never writes them.
    JSAMPROW row = const_cast<JSAMPROW>(picture->RowFromTop(static_cast<int>(info->next_scanline)));
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}
}  // namespace

Status WriteJpegHigh(const std::string& path, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return Fail(Error::kCannotWrite, path, "empty picture");
  if (picture.width > kMaxSide || picture.height > kMaxSide)
    return Fail(Error::kTooLarge, path,
                std::to_string(picture.width) + " x " + std::to_string(picture.height) + " exceeds the JPEG limit of " +
                    std::to_string(kMaxSide));
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Fail(Error::kCannotWrite, path, std::strerror(errno));
  jpeg_compress_struct info;
  std::memset(&info, 0, sizeof info);
  ErrorManager errors;
  Install(errors);
  info.err = &errors.base;
  errno = 0;
  const bool encoded = EncodePhase(&info, &errors, file, &picture);
  jpeg_destroy_compress(&info);
  const int savedErrno = errno;
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!encoded) return Fail(Error::kCannotWrite, path, errors.message);
  if (!flushed || !closed) return Fail(Error::kCannotWrite, path, std::strerror(savedErrno ? savedErrno : EIO));
  return Ok();
}

}  // namespace kelcodec
