// PNG reader: every colour type and bit depth. Palettes and 1, 2 and 4-bit grey are expanded
// to 8 bits, a tRNS chunk becomes an alpha channel, 16-bit samples stay 16-bit (in the
// machine's byte order), interlaced files are de-interlaced. Gamma and colour profiles are not
// applied: the samples are given as stored.
#include <bit>
#include <cerrno>
#include <string>
#include <vector>

#include "../KelCodec.h"
#include "PngFormat.h"

namespace kelcodec {
namespace {
using namespace png;

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int channels = 0;
  int bitDepth = 0;
};

// The phases below run libpng under their own setjmp and hold only plain data.
bool HeaderPhase(png_structp png, png_infop info, FILE* file, Header* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->channels = png_get_channels(png, info);
  header->bitDepth = png_get_bit_depth(png, info);
  return true;
}

bool ImagePhase(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

KelPixelImageFormat FormatOf(const Header& h) {
  static const KelPixelImageFormat eight[] = {KelPixelFormatGrey8, KelPixelFormatGreyAlpha8, KelPixelFormatRGB8,
                                              KelPixelFormatRGBA8};
  static const KelPixelImageFormat sixteen[] = {KelPixelFormatGrey16, KelPixelFormatGreyAlpha16, KelPixelFormatRGB16,
                                                KelPixelFormatRGBA16};
  if (h.channels < 1 || h.channels > 4 || (h.bitDepth != 8 && h.bitDepth != 16)) return KelPixelFormatUnknown;
  return (h.bitDepth == 8 ? eight : sixteen)[h.channels - 1];
}

struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Messages messages;
  ~ReadState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

Status Decode(ReadState& state, FILE* file, const std::string& path, uint64_t fileBytes, Raster& raster) {
  Header header;
  if (!HeaderPhase(state.png, state.info, file, &header)) return Fail(Error::kCorruptData, path, state.messages.error);
  const KelPixelImageFormat format = FormatOf(header);
  if (format == KelPixelFormatUnknown)
    return Fail(Error::kUnsupported, path,
                std::to_string(header.channels) + " channels of " + std::to_string(header.bitDepth) + " bits");
  // libpng writes every row (or the read fails): no zeros first.
  Status status = AllocateRaster(raster, path, header.width, header.height, format, fileBytes, true, false);
  if (!status.ok()) return status;
  // libpng hands the rows top first; each goes to its place counted from the bottom.
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = raster.RowFromTop(static_cast<int>(y));
  if (!ImagePhase(state.png, state.info, rows.data())) return Fail(Error::kCorruptData, path, state.messages.error);
  return Ok();
}

}  // namespace

bool SniffPng(const unsigned char* head, size_t size) { return size >= 8 && png_sig_cmp(head, 0, 8) == 0; }

Status ReadPng(const InputFile& input, Raster& raster) {
  const std::string& path = input.path;
  const uint64_t fileBytes = input.size;
  ReadState state;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state.messages, OnError, OnWarning);
  if (state.png) state.info = png_create_info_struct(state.png);
  if (!state.png || !state.info) return Fail(Error::kOutOfMemory, path, "libpng structures");
  FILE* file = OpenStream(input);
  if (!file) return Fail(Error::kCannotOpen, path, std::strerror(errno));
  const Status status = Decode(state, file, path, fileBytes, raster);
  std::fclose(file);
  if (!status.ok()) raster = Raster{};
  return status;
}

}  // namespace kelcodec
