// JPEG reader: baseline, extended and progressive files, grey (KelPixelFormatGrey8) and
// colour (YCbCr or RGB, to KelPixelFormatRGB8). CMYK and YCCK files are refused. A file that
// ends before its picture does is refused rather than shown padded with grey.
#include <cerrno>
#include <string>

#include "../KelCodec.h"
#include "JpegFormat.h"

namespace kelcodec {
namespace {
using namespace jpeg;

struct Progress {
  jpeg_progress_mgr base;  // first: libjpeg hands the callback a pointer to it
  ErrorManager* errors;
};

void OnProgress(j_common_ptr info) {
  auto* progress = reinterpret_cast<Progress*>(info->progress);
  if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    progress->errors->tooManyScans = true;
    info->err->error_exit(info);
  }
}

// The phases below run libjpeg under their own setjmp and hold only plain data.
bool StartPhase(jpeg_decompress_struct* info, ErrorManager* errors, Progress* progress, FILE* file) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(info);
  info->mem->max_memory_to_use = kMaxWorkingMemory;
  progress->base.progress_monitor = OnProgress;
  progress->errors = errors;
  info->progress = &progress->base;
  jpeg_stdio_src(info, file);
  jpeg_read_header(info, TRUE);
  return true;
}

bool DimensionsPhase(jpeg_decompress_struct* info, ErrorManager* errors) {
  if (setjmp(errors->jump)) return false;
  jpeg_calc_output_dimensions(info);
  return true;
}

bool DecodePhase(jpeg_decompress_struct* info, ErrorManager* errors, Raster* raster) {
  if (setjmp(errors->jump)) return false;
  jpeg_start_decompress(info);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = raster->RowFromTop(static_cast<int>(info->output_scanline));
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return true;
}

// Picks the output colour space; false for colour spaces this reader refuses.
bool ChooseColourSpace(jpeg_decompress_struct& info, KelPixelImageFormat& format) {
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      info.out_color_space = JCS_GRAYSCALE;
      format = KelPixelFormatGrey8;
      return true;
    case JCS_YCbCr:
    case JCS_RGB:
      info.out_color_space = JCS_RGB;
      format = KelPixelFormatRGB8;
      return true;
    default:
      return false;
  }
}

const char* ColourSpaceName(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_CMYK: return "CMYK";
    case JCS_YCCK: return "YCCK";
    default: return "unknown";
  }
}

Status Decode(jpeg_decompress_struct& info, ErrorManager& errors, Progress& progress, FILE* file,
              const std::string& path, uint64_t fileBytes, Raster& raster) {
  if (!StartPhase(&info, &errors, &progress, file)) return Fail(Error::kCorruptData, path, errors.message);
  KelPixelImageFormat format = KelPixelFormatUnknown;
  if (!ChooseColourSpace(info, format))
    return Fail(Error::kUnsupported, path,
                std::string(ColourSpaceName(info.jpeg_color_space)) + " colour space with " +
                    std::to_string(info.num_components) + " components");
  // Checked on the header's size, before libjpeg allocates anything for the picture.
  Status status = CheckPictureSize(path, info.image_width, info.image_height,
                                   KelPixelFormatBytesPerPixel(format), fileBytes, true);
  if (!status.ok()) return status;
  if (!DimensionsPhase(&info, &errors)) return Fail(Error::kCorruptData, path, errors.message);
  // Every scanline is decoded into the raster (or the read fails): no zeros first.
  status = AllocateRaster(raster, path, info.output_width, info.output_height, format, fileBytes, true, false);
  if (!status.ok()) return status;
  if (!DecodePhase(&info, &errors, &raster)) return Fail(Error::kCorruptData, path, errors.message);
  if (errors.truncated)
    return Fail(Error::kTruncated, path, "the data ends before the picture does");
  return Ok();
}

}  // namespace

bool SniffJpeg(const unsigned char* head, size_t size) {
  return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

Status ReadJpeg(const InputFile& input, Raster& raster) {
  const std::string& path = input.path;
  const uint64_t fileBytes = input.size;
  FILE* file = OpenStream(input);
  if (!file) return Fail(Error::kCannotOpen, path, std::strerror(errno));
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  ErrorManager errors;
  Install(errors);
  info.err = &errors.base;
  Progress progress{};
  const Status status = Decode(info, errors, progress, file, path, fileBytes, raster);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  if (!status.ok()) raster = Raster{};
  return status;
}

}  // namespace kelcodec
