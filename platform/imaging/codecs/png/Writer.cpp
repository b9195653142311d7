// PNG writer (format name "PNG", used for viewer snapshots): RGB, 8 bits per channel, not
// interlaced, top row first.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../KelCodec.h"
#include "PngFormat.h"

namespace kelcodec {
namespace {
using namespace png;

// Runs libpng under its own setjmp and holds only plain data.
bool EncodePhase(png_structp png, png_infop info, FILE* file, const RgbPicture* picture, png_bytepp rows) {
  // An error in any libpng call below jumps back here, and setjmp then returns nonzero. The jump
  // skips destructors, so a local with a destructor must not be added to this function.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture->width), static_cast<png_uint_32>(picture->height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}
}  // namespace

Status WritePng(int fd, const std::string& path, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return Fail(Error::kCannotWrite, path, "empty picture");
  // The row pointers live here, outside EncodePhase, so that a jump out of libpng cannot bypass
  // the vector's destructor.
  std::vector<png_bytep> rows(static_cast<size_t>(picture.height));
  // libpng reads the rows and never writes them.
  for (int y = 0; y < picture.height; ++y) rows[static_cast<size_t>(y)] = const_cast<png_bytep>(picture.RowFromTop(y));
  Messages messages;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return Fail(Error::kOutOfMemory, path, "libpng structures");
  }
  // fclose also closes the descriptor under the stream. The stream therefore owns a duplicate, and
  // the caller's fd stays open.
  const int own = ::dup(fd);
  FILE* file = own < 0 ? nullptr : ::fdopen(own, "wb");
  if (!file) {
    // errno is copied first because close may overwrite it. When fdopen fails it leaves the
    // descriptor open, so the duplicate is closed by hand.
    const int why = errno;
    if (own >= 0) ::close(own);
    png_destroy_write_struct(&png, &info);
    return Fail(Error::kCannotWrite, path, std::strerror(why));
  }
  errno = 0;
  const bool encoded = EncodePhase(png, info, file, &picture, rows.data());
  png_destroy_write_struct(&png, &info);
  const int savedErrno = errno;
  // Buffered bytes may reach the file only now, so a finished encode is not yet a success. Flush
  // and close run after a failed encode too, which releases the stream and its descriptor.
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!encoded) return Fail(Error::kCannotWrite, path, messages.error);
  if (!flushed || !closed) return Fail(Error::kCannotWrite, path, std::strerror(savedErrno ? savedErrno : EIO));
  return Ok();
}

}  // namespace kelcodec
