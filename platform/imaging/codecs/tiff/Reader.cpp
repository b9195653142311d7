// TIFF reader. The standard layouts (grey, grey + alpha, RGB, RGBA and palette, interleaved
// unsigned samples of 1 to 16 bits, in strips or tiles, any compression libtiff decodes to plain
// samples) are read row by row here, so that 16-bit samples stay 16-bit. Everything else that
// libtiff's RGBA interface understands (YCbCr, old-style JPEG, CMYK, CIE L*a*b*, LogLuv,
// separate planes) goes through TIFFReadRGBAImageOriented and becomes RGBA8. Only the first
// image of a file is read. Known gap: the Orientation tag is not applied, on either path; the
// picture is read as stored (row 0 of the file at the top), as viewers without orientation
// support show it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "../KelCodec.h"
#include "TiffFormat.h"

namespace kelcodec {
namespace {
using namespace tiff;

std::string Num(uint64_t v) { return std::to_string(v); }

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  int extraKind = -1;  // the kind of the first extra sample (EXTRASAMPLE_*), -1 without one
  bool tiled = false;
  uint32_t tileWidth = 0;
  uint32_t tileHeight = 0;
};

Status ReadLayout(TIFF* tif, const std::string& file, const Messages& messages, Layout& l) {
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
    return Fail(Error::kBadHeader, file, messages.Describe("no image width or length"));
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
    l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0) l.extraKind = extraKinds[0];
  l.tiled = TIFFIsTiled(tif) != 0;
  if (l.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.tileHeight);
    if (l.tileWidth == 0 || l.tileHeight == 0)
      return Fail(Error::kBadHeader, file, "tile of " + Num(l.tileWidth) + " x " + Num(l.tileHeight));
  }
  if (l.samples == 0) return Fail(Error::kBadHeader, file, "0 samples per pixel");
  if (l.sampleFormat == SAMPLEFORMAT_IEEEFP) return Fail(Error::kUnsupported, file, "floating-point samples");
  return Ok();
}

// Which extra sample is an alpha channel follows libtiff's RGBA interface: a grey picture's
// extra sample only when declared alpha; an RGB picture's fourth sample always, associated
// (premultiplied) unless declared unassociated.
bool GreyHasAlpha(const Layout& l) {
  return l.samples >= 2 && (l.extraKind == EXTRASAMPLE_ASSOCALPHA || l.extraKind == EXTRASAMPLE_UNASSALPHA);
}
bool AlphaIsAssociated(const Layout& l) {
  if (l.photometric == PHOTOMETRIC_RGB) return l.extraKind != EXTRASAMPLE_UNASSALPHA;
  return l.extraKind == EXTRASAMPLE_ASSOCALPHA;
}

// The layout read row by row here, or KelPixelFormatUnknown for the RGBA interface.
KelPixelImageFormat DirectFormat(const Layout& l) {
  if (l.samples > 1 && l.planar != PLANARCONFIG_CONTIG) return KelPixelFormatUnknown;
  if (l.sampleFormat != SAMPLEFORMAT_UINT && l.sampleFormat != SAMPLEFORMAT_VOID) return KelPixelFormatUnknown;
  if (l.compression == COMPRESSION_OJPEG) return KelPixelFormatUnknown;
  if (l.bits < 1 || l.bits > 16) return KelPixelFormatUnknown;
  const bool wide = l.bits > 8;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      if (!GreyHasAlpha(l)) return wide ? KelPixelFormatGrey16 : KelPixelFormatGrey8;
      return wide ? KelPixelFormatGreyAlpha16 : KelPixelFormatGreyAlpha8;
    case PHOTOMETRIC_RGB:
      if (l.samples < 3) return KelPixelFormatUnknown;
      if (l.samples == 3) return wide ? KelPixelFormatRGB16 : KelPixelFormatRGB8;
      return wide ? KelPixelFormatRGBA16 : KelPixelFormatRGBA8;
    case PHOTOMETRIC_PALETTE:
      if (l.bits > 8 || l.samples != 1) return KelPixelFormatUnknown;
      return KelPixelFormatPalette8;
    default:
      return KelPixelFormatUnknown;
  }
}

// Uncompressed samples must be in the file before a buffer for them is allocated.
Status CheckRawSize(const std::string& file, const Layout& l, uint64_t fileBytes) {
  if (l.compression != COMPRESSION_NONE) return Ok();
  const uint64_t rowBytes = (static_cast<uint64_t>(l.width) * l.samples * l.bits + 7) / 8;
  const uint64_t raw = rowBytes * l.height;
  if (raw > fileBytes)
    return Fail(Error::kTruncated, file,
                Num(raw) + " bytes of uncompressed samples declared in a file of " + Num(fileBytes) + " bytes");
  return Ok();
}

// ---------------------------------------------------------------- row by row
// Turns packed samples of `count` pixels into the raster's layout: samples of up to 8 bits
// become 8-bit, wider ones 16-bit, scaled so that the largest value stays the largest.
// Premultiplied colours are divided by their alpha, so that every raster holds straight
// alpha whatever the file stored.
class RowConverter {
 public:
  RowConverter(const Layout& l, KelPixelImageFormat format)
      : bits_(l.bits), samples_(l.samples), format_(format), invert_(l.photometric == PHOTOMETRIC_MINISWHITE),
        associated_(AlphaIsAssociated(l)), max_((1u << l.bits) - 1) {}

  void Convert(const unsigned char* src, uint32_t count, unsigned char* dst) const {
    const int out = KelPixelFormatBytesPerPixel(format_);
    const bool grey = format_ == KelPixelFormatGrey8 || format_ == KelPixelFormatGreyAlpha8 ||
                      format_ == KelPixelFormatGrey16 || format_ == KelPixelFormatGreyAlpha16;
    const bool wide = out == 2 * Channels();
    for (uint32_t x = 0; x < count; ++x) {
      if (format_ == KelPixelFormatPalette8) {
        dst[x] = static_cast<unsigned char>(Sample(src, x, 0));
        continue;
      }
      const int channels = Channels();
      const bool alpha = channels == 2 || channels == 4;
      const uint32_t a = alpha ? Sample(src, x, channels - 1) : max_;
      for (int c = 0; c < channels; ++c) {
        uint32_t v = Sample(src, x, c);
        if (grey && c == 0 && invert_) v = max_ - v;
        if (alpha && associated_ && c < channels - 1) v = a ? static_cast<uint32_t>(std::min<uint64_t>(max_, (uint64_t{v} * max_ + a / 2) / a)) : 0;
        if (wide) {
          const uint16_t s = static_cast<uint16_t>(bits_ == 16 ? v : (uint64_t{v} * 65535u + max_ / 2) / max_);
          std::memcpy(dst + static_cast<size_t>(x) * out + 2 * c, &s, 2);
        } else {
          dst[static_cast<size_t>(x) * out + c] = static_cast<unsigned char>(bits_ == 8 ? v : (v * 255u + max_ / 2) / max_);
        }
      }
    }
  }

 private:
  int Channels() const {
    switch (format_) {
      case KelPixelFormatGrey8: case KelPixelFormatGrey16: case KelPixelFormatPalette8: return 1;
      case KelPixelFormatGreyAlpha8: case KelPixelFormatGreyAlpha16: return 2;
      case KelPixelFormatRGB8: case KelPixelFormatRGB16: return 3;
      default: return 4;
    }
  }
  // Sample `s` of pixel `x`. 8 and 16-bit samples come from libtiff as whole bytes (16-bit in
  // the machine's byte order); other sizes are packed most significant bit first and may
  // straddle bytes.
  uint32_t Sample(const unsigned char* src, uint32_t x, int s) const {
    const uint64_t index = static_cast<uint64_t>(x) * samples_ + static_cast<uint64_t>(s);
    if (bits_ == 8) return src[index];
    if (bits_ == 16) {
      uint16_t v;
      std::memcpy(&v, src + 2 * index, 2);
      return v;
    }
    const uint64_t bit = index * bits_;
    if (8 % bits_ == 0) return (src[bit / 8] >> (8 - bits_ - bit % 8)) & max_;
    uint32_t v = 0;
    for (uint64_t b = bit; b < bit + bits_; ++b) v = (v << 1) | ((src[b / 8] >> (7 - b % 8)) & 1u);
    return v;
  }

  uint32_t bits_;
  uint32_t samples_;
  KelPixelImageFormat format_;
  bool invert_;
  bool associated_;
  uint32_t max_;
};

void ReadColormap(TIFF* tif, const Layout& l, Raster& raster) {
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  const int count = 1 << l.bits;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return;  // stays opaque black
  // Some writers store 8-bit values in the 16-bit colour map fields.
  bool eightBit = true;
  for (int i = 0; i < count; ++i)
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
  auto to8 = [&](uint16_t v) { return static_cast<unsigned char>(eightBit ? v : (v * 255u + 32767u) / 65535u); };
  for (int i = 0; i < count; ++i) {
    raster.palette[4 * i] = to8(red[i]);
    raster.palette[4 * i + 1] = to8(green[i]);
    raster.palette[4 * i + 2] = to8(blue[i]);
  }
  raster.paletteCount = count;
}

Status ReadStrips(TIFF* tif, const std::string& file, const Messages& messages, const Layout& l,
                  const RowConverter& convert, Raster& raster) {
  const tmsize_t size = TIFFScanlineSize(tif);
  if (size <= 0) return Fail(Error::kBadHeader, file, messages.Describe("no scanline size"));
  std::vector<unsigned char> line(static_cast<size_t>(size));
  for (uint32_t y = 0; y < l.height; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
      return Fail(Error::kCorruptData, file, "row " + Num(y) + ": " + messages.Describe("cannot decode"));
    convert.Convert(line.data(), l.width, raster.RowFromTop(static_cast<int>(y)));
  }
  return Ok();
}

Status ReadTiles(TIFF* tif, const std::string& file, const Messages& messages, const Layout& l,
                 const RowConverter& convert, Raster& raster) {
  const tmsize_t size = TIFFTileSize(tif);
  const tmsize_t rowSize = TIFFTileRowSize(tif);
  if (size <= 0 || rowSize <= 0) return Fail(Error::kBadHeader, file, messages.Describe("no tile size"));
  std::vector<unsigned char> tile(static_cast<size_t>(size));
  const size_t bpp = static_cast<size_t>(KelPixelFormatBytesPerPixel(raster.format));
  for (uint32_t ty = 0; ty < l.height; ty += l.tileHeight) {
    for (uint32_t tx = 0; tx < l.width; tx += l.tileWidth) {
      if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
        return Fail(Error::kCorruptData, file,
                    "tile at " + Num(tx) + ", " + Num(ty) + ": " + messages.Describe("cannot decode"));
      const uint32_t columns = std::min(l.tileWidth, l.width - tx);
      const uint32_t rows = std::min(l.tileHeight, l.height - ty);
      // Tile widths are multiples of 16 pixels, so every tile row starts on a byte.
      for (uint32_t r = 0; r < rows; ++r)
        convert.Convert(tile.data() + static_cast<size_t>(r) * static_cast<size_t>(rowSize), columns,
                        raster.RowFromTop(static_cast<int>(ty + r)) + tx * bpp);
    }
  }
  return Ok();
}

// Turns the raster upside down: libtiff's RGBA interface below delivers the top row first.
void FlipRows(Raster& raster) {
  const size_t rowBytes = raster.RowBytes();
  for (int a = 0, b = raster.height - 1; a < b; ++a, --b)
    std::swap_ranges(raster.Row(a), raster.Row(a) + rowBytes, raster.Row(b));
}

Status ReadDirect(TIFF* tif, const std::string& file, const Messages& messages, const Layout& l,
                  KelPixelImageFormat format, uint64_t fileBytes, Raster& raster) {
  Status status = CheckRawSize(file, l, fileBytes);
  if (!status.ok()) return status;
  status = AllocateRaster(raster, file, l.width, l.height, format, fileBytes, l.compression != COMPRESSION_NONE);
  if (!status.ok()) return status;
  if (format == KelPixelFormatPalette8) {
    for (int i = 0; i < 256; ++i) raster.palette[4 * i + 3] = 255;
    ReadColormap(tif, l, raster);
  }
  const RowConverter convert(l, format);
  status = l.tiled ? ReadTiles(tif, file, messages, l, convert, raster) : ReadStrips(tif, file, messages, l, convert, raster);
  return status;
}

// ---------------------------------------------------------------- RGBA interface
Status ReadThroughRgba(TIFF* tif, const std::string& file, const Messages& messages, const Layout& l,
                       uint64_t fileBytes, Raster& raster) {
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tif, why))
    return Fail(Error::kUnsupported, file, why[0] ? why : "layout not understood by the RGBA interface");
  Status status = CheckRawSize(file, l, fileBytes);
  if (!status.ok()) return status;
  status = AllocateRaster(raster, file, l.width, l.height, KelPixelFormatRGBA8, fileBytes, l.compression != COMPRESSION_NONE);
  if (!status.ok()) return status;
  // The buffer comes from new[], aligned for any scalar type, so it can hold the packed
  // 32-bit pixels. Asking for the file's own orientation makes libtiff deliver the rows as
  // stored, top row first, like the direct path.
  auto* packed = reinterpret_cast<uint32_t*>(raster.pixels.get());
  const int stored = l.orientation >= ORIENTATION_TOPLEFT && l.orientation <= ORIENTATION_LEFTBOT ? l.orientation
                                                                                                  : ORIENTATION_TOPLEFT;
  if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, packed, stored, 1))
    return Fail(Error::kCorruptData, file, messages.Describe("cannot decode"));
  const size_t count = static_cast<size_t>(l.width) * l.height;
  for (size_t i = 0; i < count; ++i) {
    // The RGBA interface always delivers premultiplied colours; ours are straight.
    const uint32_t p = packed[i];
    const uint32_t a = TIFFGetA(p);
    auto straight = [a](uint32_t c) {
      return static_cast<unsigned char>(a == 255 ? c : a ? std::min(255u, (c * 255u + a / 2) / a) : 0u);
    };
    unsigned char* out = raster.pixels.get() + 4 * i;
    out[0] = straight(TIFFGetR(p));
    out[1] = straight(TIFFGetG(p));
    out[2] = straight(TIFFGetB(p));
    out[3] = static_cast<unsigned char>(a);
  }
  FlipRows(raster);
  return Ok();
}

}  // namespace

bool SniffTiff(const unsigned char* head, size_t size) {
  if (size < 4) return false;
  const bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
  const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return little || big;  // 42: classic TIFF, 43: BigTIFF
}

Status ReadTiff(const InputFile& input, Raster& raster) {
  const std::string& path = input.path;
  const uint64_t fileBytes = input.size;
  // libtiff closes the descriptor it is given: it gets a copy, read from the file's start.
  const int own = ::dup(input.fd);
  if (own < 0 || ::lseek(own, 0, SEEK_SET) != 0) {
    const int why = errno;
    if (own >= 0) ::close(own);
    return Fail(Error::kCannotOpen, path, std::strerror(why));
  }
  Messages messages;
  Handle tif = OpenDescriptor(own, path, "r", messages);
  if (!tif) {
    ::close(own);
    return Fail(Error::kBadHeader, path, messages.Describe("not a readable TIFF file"));
  }
  Layout l;
  Status status = ReadLayout(tif.get(), path, messages, l);
  if (!status.ok()) return status;
  // Both paths allocate at most 8 bytes per pixel: the guard runs before libtiff decodes.
  status = CheckPictureSize(path, l.width, l.height, 4, fileBytes, l.compression != COMPRESSION_NONE);
  if (!status.ok()) return status;
  const KelPixelImageFormat format = DirectFormat(l);
  if (format != KelPixelFormatUnknown) return ReadDirect(tif.get(), path, messages, l, format, fileBytes, raster);
  return ReadThroughRgba(tif.get(), path, messages, l, fileBytes, raster);
}

}  // namespace kelcodec
