// PNG writer for "PNG": RGB, 8 bits per sample, not interlaced, top row first, default zlib
// compression. Used for snapshots of viewers, so that a person can look at what a dialog shows.
#include <cerrno>
#include <string>

#include "../KelCodec.h"
#include "PngFormat.h"

namespace kelcodec {
namespace {
using namespace png;

// Runs libpng under its own setjmp and holds only plain data.
bool EncodePhase(png_structp png, png_infop info, FILE* file, const RgbPicture* picture) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture->width), static_cast<png_uint_32>(picture->height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The picture keeps its bottom row first; PNG stores the top row first.
  for (int y = 0; y < picture->height; ++y) png_write_row(png, picture->RowFromTop(y));
  png_write_end(png, info);
  return true;
}

struct WriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Messages messages;
  ~WriteState() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

}  // namespace

Status WritePng(const std::string& path, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return Fail(Error::kCannotWrite, path, "empty picture");
  if (static_cast<png_uint_32>(picture.width) > kMaxSide || static_cast<png_uint_32>(picture.height) > kMaxSide)
    return Fail(Error::kTooLarge, path,
                std::to_string(picture.width) + " x " + std::to_string(picture.height) + " exceeds " +
                    std::to_string(kMaxSide) + " pixels per side");
  WriteState state;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state.messages, OnError, OnWarning);
  if (state.png) state.info = png_create_info_struct(state.png);
  if (!state.png || !state.info) return Fail(Error::kOutOfMemory, path, "libpng structures");
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Fail(Error::kCannotWrite, path, std::strerror(errno));
  errno = 0;
  const bool encoded = EncodePhase(state.png, state.info, file, &picture);
  const int savedErrno = errno;
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!encoded) return Fail(Error::kCannotWrite, path, state.messages.error);
  if (!flushed || !closed) return Fail(Error::kCannotWrite, path, std::strerror(savedErrno ? savedErrno : EIO));
  return Ok();
}

}  // namespace kelcodec
