// Windows bitmap reader: 1, 2, 4, 8, 16, 24 and 32 bits per pixel, BITFIELDS and alpha
// bitfields, RLE4 and RLE8, bottom-up and top-down rows, OS/2 1.x and 2.x headers.
// Indexed pictures become KelPixelFormatPalette8; the others RGB8, or RGBA8 when the file
// gives an alpha mask.
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <string>
#include <vector>

#include "../KelCodec.h"
#include "BmpFormat.h"

namespace kelcodec {
namespace {
using namespace bmp;

std::string Num(uint64_t v) { return std::to_string(v); }

// ---------------------------------------------------------------- headers
Status ReadCoreHeader(const ByteSpan& in, const std::string& file, Header& h) {
  uint32_t w, hh, planes, bits;
  const uint64_t at = kFileHeaderSize;
  if (!in.U16LE(at + 4, w) || !in.U16LE(at + 6, hh) || !in.U16LE(at + 8, planes) || !in.U16LE(at + 10, bits))
    return Fail(Error::kTruncated, file, "OS/2 header cut short");
  h.os2 = true;
  h.width = w;
  h.height = hh;
  h.planes = planes;
  h.bitCount = bits;
  h.paletteEntrySize = 3;
  return Ok();
}

Status ReadInfoHeader(const ByteSpan& in, const std::string& file, Header& h) {
  const uint64_t at = kFileHeaderSize;
  if (!in.Has(at, h.headerSize)) return Fail(Error::kTruncated, file, "header of " + Num(h.headerSize) + " bytes cut short");
  uint32_t w, hh, planes, bits;
  in.U32LE(at + 4, w);
  in.U32LE(at + 8, hh);
  in.U16LE(at + 12, planes);
  in.U16LE(at + 14, bits);
  h.width = static_cast<int32_t>(w);
  h.height = static_cast<int32_t>(hh);
  h.planes = planes;
  h.bitCount = bits;
  // Fields an OS/2 2.x header may leave out read as 0.
  auto field = [&](uint32_t offset, uint32_t& v) {
    v = 0;
    if (offset + 4 <= h.headerSize) in.U32LE(at + offset, v);
  };
  field(16, h.compression);
  field(20, h.imageSize);
  field(32, h.colorsUsed);
  if (h.height < 0) {
    h.topDown = true;
    h.height = -h.height;  // widened to 64 bits: no overflow for INT32_MIN
  }
  return Ok();
}

Status ReadMasks(const ByteSpan& in, const std::string& file, Header& h) {
  const bool bitfields = h.compression == kBitfields || h.compression == kAlphaBitfields;
  if (!bitfields) return Ok();
  const uint64_t headerStart = kFileHeaderSize;
  if (h.headerSize >= kInfoV2HeaderSize) {
    // Masks inside the header; the alpha mask from 56 bytes on.
    for (int i = 0; i < 3; ++i) in.U32LE(headerStart + 40 + 4 * i, h.masks[i]);
    if (h.headerSize >= kInfoV3HeaderSize) in.U32LE(headerStart + 52, h.masks[3]);
  } else {
    const int count = h.compression == kAlphaBitfields ? 4 : 3;
    const uint64_t at = headerStart + h.headerSize;
    for (int i = 0; i < count; ++i)
      if (!in.U32LE(at + 4 * i, h.masks[i])) return Fail(Error::kTruncated, file, "BITFIELDS masks cut short");
    h.paletteOffset += 4 * count;
  }
  h.hasMasks = true;
  return Ok();
}

Status ReadHeader(const ByteSpan& in, const std::string& file, Header& h) {
  uint32_t magic;
  if (!in.U16LE(0, magic) || magic != 0x4D42) return Fail(Error::kNotRecognised, file, "no \"BM\" signature");
  if (!in.U32LE(10, h.pixelOffset) || !in.U32LE(kFileHeaderSize, h.headerSize))
    return Fail(Error::kTruncated, file, "file header cut short");

  Status status;
  const uint32_t size = h.headerSize;
  if (size == kCoreHeaderSize) {
    status = ReadCoreHeader(in, file, h);
  } else if (size == kInfoHeaderSize || size == kInfoV2HeaderSize || size == kInfoV3HeaderSize ||
             size == kV4HeaderSize || size == kV5HeaderSize) {
    status = ReadInfoHeader(in, file, h);
  } else if (size >= kOs2MinHeaderSize && size <= kOs2MaxHeaderSize) {
    status = ReadInfoHeader(in, file, h);
    h.os2 = true;
  } else {
    return Fail(Error::kBadHeader, file, "header size " + Num(size));
  }
  if (!status.ok()) return status;
  h.paletteOffset = kFileHeaderSize + static_cast<uint64_t>(size);
  if (h.os2 && size != kCoreHeaderSize && (h.compression == 3 || h.compression == 4))
    return Fail(Error::kUnsupported, file,
                h.compression == 3 ? "OS/2 Huffman 1D compression" : "OS/2 RLE24 compression");
  return ReadMasks(in, file, h);
}

Status Validate(const Header& h, const std::string& file) {
  if (h.planes != 1) return Fail(Error::kBadHeader, file, "planes " + Num(h.planes) + " (must be 1)");
  // OS/2 2.x's compressions 3 and 4 were refused with the header.
  if (h.compression == kJpeg) return Fail(Error::kUnsupported, file, "embedded JPEG data");
  if (h.compression == kPng) return Fail(Error::kUnsupported, file, "embedded PNG data");
  if (h.width <= 0) return Fail(Error::kBadHeader, file, "width " + std::to_string(h.width));
  if (h.height <= 0) return Fail(Error::kBadHeader, file, "height " + std::to_string(h.height));
  switch (h.bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    case 64: return Fail(Error::kUnsupported, file, "64 bits per pixel");
    default: return Fail(Error::kBadHeader, file, "bits per pixel " + Num(h.bitCount));
  }
  switch (h.compression) {
    case kRgb: break;
    case kRle8:
    case kRle4:
      if (h.bitCount != (h.compression == kRle8 ? 8u : 4u))
        return Fail(Error::kBadHeader, file, "RLE compression with " + Num(h.bitCount) + " bits per pixel");
      // Run-length data always starts at the bottom row.
      if (h.topDown) return Fail(Error::kBadHeader, file, "top-down rows with RLE compression");
      break;
    case kBitfields:
    case kAlphaBitfields:
      if (h.bitCount != 16 && h.bitCount != 32)
        return Fail(Error::kBadHeader, file, "BITFIELDS with " + Num(h.bitCount) + " bits per pixel");
      break;
    default: return Fail(Error::kBadHeader, file, "compression " + Num(h.compression));
  }
  if (h.pixelOffset < h.paletteOffset)
    return Fail(Error::kBadHeader, file, "pixel data offset " + Num(h.pixelOffset) + " inside the headers");
  return Ok();
}

// ---------------------------------------------------------------- palette
// Reads the palette of an indexed picture into raster.palette. The palette the header declares
// must lie in the file; entries past 2^bits cannot be addressed and are skipped, and indexes
// past the palette read as opaque black.
Status ReadPalette(const ByteSpan& in, const std::string& file, const Header& h, Raster& raster) {
  const uint32_t addressable = 1u << h.bitCount;
  uint64_t declared = h.colorsUsed ? h.colorsUsed : addressable;
  if (h.os2 && h.headerSize == kCoreHeaderSize) {
    // OS/2 1.x has no count: the palette fills the space before the pixels.
    declared = std::min<uint64_t>(addressable, (h.pixelOffset - h.paletteOffset) / h.paletteEntrySize);
  }
  if (!in.Has(h.paletteOffset, declared * h.paletteEntrySize))
    return Fail(Error::kBadHeader, file, "palette of " + Num(declared) + " colours does not fit in the file");
  const uint64_t used = std::min<uint64_t>(declared, addressable);
  for (int i = 0; i < 256; ++i) {
    unsigned char* entry = raster.palette + 4 * i;
    entry[0] = entry[1] = entry[2] = 0;
    entry[3] = 255;
    if (static_cast<uint64_t>(i) < used) {
      const unsigned char* bgr = in.data() + h.paletteOffset + static_cast<uint64_t>(i) * h.paletteEntrySize;
      entry[0] = bgr[2];
      entry[1] = bgr[1];
      entry[2] = bgr[0];
    }
  }
  raster.paletteCount = static_cast<int>(used);
  return Ok();
}

// ---------------------------------------------------------------- uncompressed rows
uint64_t Stride(const Header& h) { return ((static_cast<uint64_t>(h.width) * h.bitCount + 31) / 32) * 4; }

// The pixel rows must lie in the file; the last row may lack its padding.
Status CheckPixelData(const ByteSpan& in, const std::string& file, const Header& h) {
  const uint64_t need = Stride(h) * static_cast<uint64_t>(h.height - 1) +
                        (static_cast<uint64_t>(h.width) * h.bitCount + 7) / 8;
  if (!in.Has(h.pixelOffset, need))
    return Fail(Error::kTruncated, file,
                Num(need) + " bytes of pixels declared at offset " + Num(h.pixelOffset) + ", " +
                    Num(in.size() > h.pixelOffset ? in.size() - h.pixelOffset : 0) + " present");
  return Ok();
}

const unsigned char* FileRow(const ByteSpan& in, const Header& h, int64_t fileRow) {
  return in.data() + h.pixelOffset + Stride(h) * static_cast<uint64_t>(fileRow);
}
// The raster row that a file row fills.
unsigned char* TargetRow(Raster& raster, const Header& h, int64_t fileRow) {
  return h.topDown ? raster.RowFromTop(static_cast<int>(fileRow)) : raster.Row(static_cast<int>(fileRow));
}

void DecodeIndexed(const ByteSpan& in, const Header& h, Raster& raster) {
  const int bits = static_cast<int>(h.bitCount);
  const int perByte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int64_t y = 0; y < h.height; ++y) {
    const unsigned char* src = FileRow(in, h, y);
    unsigned char* dst = TargetRow(raster, h, y);
    for (int64_t x = 0; x < h.width; ++x) {
      const int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
      dst[x] = static_cast<unsigned char>((src[x / perByte] >> shift) & mask);
    }
  }
}

void Decode24(const ByteSpan& in, const Header& h, Raster& raster) {
  for (int64_t y = 0; y < h.height; ++y) {
    const unsigned char* src = FileRow(in, h, y);
    unsigned char* dst = TargetRow(raster, h, y);
    for (int64_t x = 0; x < h.width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
}

// ---------------------------------------------------------------- bit fields
Status MakeField(uint32_t mask, uint32_t bitCount, const char* name, const std::string& file, Field& f) {
  f = Field{};
  if (mask == 0) return Ok();  // a channel the file does not store reads as 0
  if (bitCount < 32 && (mask >> bitCount) != 0)
    return Fail(Error::kBadHeader, file, std::string(name) + " mask " + Num(mask) + " wider than the pixel");
  f.mask = mask;
  f.shift = static_cast<uint32_t>(std::countr_zero(mask));
  const uint32_t bits = mask >> f.shift;
  if ((bits & (bits + 1)) != 0)
    return Fail(Error::kBadHeader, file, std::string(name) + " mask " + Num(mask) + " is not contiguous");
  f.bits = static_cast<uint32_t>(std::popcount(bits));
  return Ok();
}

// A field's value scaled to 0..255, rounded: a 5-bit 31 is 255, not 248.
inline unsigned char Scale(uint32_t pixel, const Field& f) {
  if (f.bits == 0) return 0;
  const uint64_t max = (uint64_t{1} << f.bits) - 1;
  const uint64_t v = (pixel & f.mask) >> f.shift;
  return static_cast<unsigned char>((v * 255 + max / 2) / max);
}

Status DecodeBitfields(const ByteSpan& in, const std::string& file, const Header& h, Raster& raster) {
  uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
  if (!h.hasMasks) {
    // Defaults of BI_RGB: 5-5-5 for 16 bits, 8-8-8 for 32; the top bits are unused, never alpha.
    if (h.bitCount == 16) {
      masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
    } else {
      masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF;
    }
    masks[3] = 0;
  }
  Field fields[4];
  const char* names[4] = {"red", "green", "blue", "alpha"};
  for (int i = 0; i < 4; ++i) {
    Status status = MakeField(masks[i], h.bitCount, names[i], file, fields[i]);
    if (!status.ok()) return status;
  }
  const int bpp = raster.format == KelPixelFormatRGBA8 ? 4 : 3;
  const int bytes = static_cast<int>(h.bitCount / 8);
  for (int64_t y = 0; y < h.height; ++y) {
    const unsigned char* src = FileRow(in, h, y);
    unsigned char* dst = TargetRow(raster, h, y);
    for (int64_t x = 0; x < h.width; ++x) {
      const unsigned char* p = src + x * bytes;
      const uint32_t pixel = bytes == 2 ? static_cast<uint32_t>(p[0] | p[1] << 8)
                                        : static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
      for (int c = 0; c < bpp; ++c) dst[x * bpp + c] = Scale(pixel, fields[c]);
    }
  }
  return Ok();
}

// ---------------------------------------------------------------- run-length data
// RLE8 and RLE4. A pair (n > 0, v) repeats v (RLE4: its two nibbles in turn) n times; a pair
// (0, e) is an escape: 0 end of row, 1 end of picture, 2 a move right and up by the next two
// bytes, 3..255 that many literal pixels, padded to a 16-bit boundary. Runs are clipped to the
// row, moves to the picture; pixels never written keep index 0. Data that ends before the
// last row is reached is a truncated file.
Status DecodeRle(const ByteSpan& in, const std::string& file, const Header& h, Raster& raster) {
  const bool four = h.compression == kRle4;
  uint64_t pos = h.pixelOffset;
  uint64_t end = in.size();
  if (h.imageSize != 0 && h.imageSize < end - pos) end = pos + h.imageSize;
  const unsigned char* d = in.data();
  const int64_t width = h.width;
  const int64_t height = h.height;
  int64_t x = 0;
  int64_t y = 0;
  auto put = [&](unsigned char index) {
    if (x < width && y < height) raster.Row(static_cast<int>(y))[x] = index;
    ++x;
  };
  while (y < height) {
    if (end - pos < 2) return Fail(Error::kTruncated, file, "run-length data ends at row " + std::to_string(y));
    const unsigned count = d[pos];
    const unsigned value = d[pos + 1];
    pos += 2;
    if (count > 0) {
      const int64_t n = std::min<int64_t>(count, std::max<int64_t>(0, width - x));
      for (int64_t i = 0; i < n; ++i)
        put(four ? static_cast<unsigned char>((i & 1) ? value & 0x0F : value >> 4) : static_cast<unsigned char>(value));
      x += count - n;  // the part past the row is dropped
      continue;
    }
    if (value == 0) {  // end of row
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // move
      if (end - pos < 2) return Fail(Error::kTruncated, file, "run-length move cut short");
      x += d[pos];
      y += d[pos + 1];
      pos += 2;
    } else {  // literal pixels
      const uint64_t dataBytes = four ? (value + 1) / 2 : value;
      const uint64_t padded = (dataBytes + 1) & ~uint64_t{1};
      if (end - pos < dataBytes) return Fail(Error::kTruncated, file, "literal run cut short at row " + std::to_string(y));
      for (unsigned i = 0; i < value; ++i) {
        const unsigned char byte = d[pos + (four ? i / 2 : i)];
        if (x >= width) break;
        put(four ? static_cast<unsigned char>((i & 1) ? byte & 0x0F : byte >> 4) : byte);
      }
      pos += std::min<uint64_t>(padded, end - pos);
    }
  }
  return Ok();
}


// Swaps the first and third byte of `count` three-byte pixels, four pixels at a time where the
// processor has byte shuffles.
#if defined(__x86_64__)
__attribute__((target("ssse3"))) void SwapRedAndBlueShuffled(unsigned char* p, size_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  size_t i = 0;
  // Sixteen bytes are read and written back for twelve: the last four go back unchanged.
  for (; 3 * i + 16 <= 3 * count; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 3 * i), _mm_shuffle_epi8(v, order));
  }
  for (; i < count; ++i) std::swap(p[3 * i], p[3 * i + 2]);
}
#endif

void SwapRedAndBlue(unsigned char* p, size_t count) {
#if defined(__x86_64__)
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  if (shuffles) {
    SwapRedAndBlueShuffled(p, count);
    return;
  }
#endif
  for (size_t i = 0; i < count; ++i) std::swap(p[3 * i], p[3 * i + 2]);
}

// The common 24-bit, uncompressed, bottom-up bitmap is read straight into the raster (its rows
// are the raster's rows, bottom first): no copy of the whole file in memory. False when the file
// is of another kind, or its headers do not lie in its first bytes; the general reader then
// takes it, with every check and message of its own.
bool ReadPlain24(const InputFile& file, Raster& raster, Status& status) {
  const std::string& path = file.path;
  unsigned char head[4096];
  const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof head, file.size));
  if (::pread(file.fd, head, want, 0) != static_cast<ssize_t>(want)) return false;
  const ByteSpan in(head, want);
  Header h;
  if (!ReadHeader(in, path, h).ok() || !Validate(h, path).ok()) return false;
  if (h.bitCount != 24 || h.compression != kRgb || h.topDown) return false;
  if (!CheckPictureSize(path, h.width, h.height, 3, file.size, false).ok()) return false;
  const uint64_t stride = Stride(h);
  const uint64_t rowBytes = static_cast<uint64_t>(h.width) * 3;
  const uint64_t need = stride * static_cast<uint64_t>(h.height - 1) + rowBytes;
  if (h.pixelOffset > file.size || need > file.size - h.pixelOffset) return false;

  status = AllocateRaster(raster, path, h.width, h.height, KelPixelFormatRGB8, file.size, false, false);
  if (!status.ok()) return true;
  auto readAt = [&](unsigned char* to, uint64_t bytes, uint64_t offset) {
    for (uint64_t got = 0; got < bytes;) {
      const ssize_t done = ::pread(file.fd, to + got, bytes - got, static_cast<off_t>(offset + got));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      got += static_cast<uint64_t>(done);
    }
    return true;
  };
  // Blue, green, red in the file; red first in the raster. Rows are read some hundred kilobytes
  // at a time and turned while they are still in the cache, instead of in a second pass over
  // the whole raster.
  bool ok = true;
  const uint64_t rowsAtOnce = std::max<uint64_t>(1, (uint64_t{256} << 10) / rowBytes);
  for (int64_t y = 0; ok && y < h.height;) {
    const int64_t rows = std::min<int64_t>(static_cast<int64_t>(rowsAtOnce), h.height - y);
    unsigned char* to = raster.Row(static_cast<int>(y));
    const uint64_t offset = h.pixelOffset + stride * static_cast<uint64_t>(y);
    if (stride == rowBytes) {
      ok = readAt(to, rowBytes * static_cast<uint64_t>(rows), offset);
    } else {
      for (int64_t k = 0; ok && k < rows; ++k)
        ok = readAt(raster.Row(static_cast<int>(y + k)), rowBytes, offset + stride * static_cast<uint64_t>(k));
    }
    for (int64_t k = 0; ok && k < rows; ++k)
      SwapRedAndBlue(raster.Row(static_cast<int>(y + k)), static_cast<size_t>(h.width));
    y += rows;
  }
  if (!ok) {
    raster = Raster{};
    status = Fail(Error::kReadFailed, path, "short read");
    return true;
  }
  status = Ok();
  return true;
}

}  // namespace

bool SniffBmp(const unsigned char* head, size_t size) { return size >= 2 && head[0] == 'B' && head[1] == 'M'; }

Status ReadBmp(const InputFile& file, Raster& raster) {
  const std::string& path = file.path;
  Status plain;
  if (ReadPlain24(file, raster, plain)) return plain;
  FileBytes bytes;
  Status status = ReadWholeFile(file, bytes, kMaxBytes + (uint64_t{1} << 20));
  if (!status.ok()) return status;
  const ByteSpan in(bytes.data.get(), bytes.size);

  Header h;
  status = ReadHeader(in, path, h);
  if (!status.ok()) return status;
  status = Validate(h, path);
  if (!status.ok()) return status;

  const bool rle = h.compression == kRle4 || h.compression == kRle8;
  const bool indexed = h.bitCount <= 8;
  KelPixelImageFormat format = KelPixelFormatRGB8;
  if (indexed) {
    format = KelPixelFormatPalette8;
  } else if (h.hasMasks && h.masks[3] != 0) {
    format = KelPixelFormatRGBA8;
  }
  status = CheckPictureSize(path, h.width, h.height, KelPixelFormatBytesPerPixel(format), bytes.size, rle);
  if (!status.ok()) return status;
  if (!rle) {
    // Uncompressed: the file must hold every row before anything is allocated.
    status = CheckPixelData(in, path, h);
    if (!status.ok()) return status;
  } else if (!in.Has(h.pixelOffset, 2)) {
    return Fail(Error::kTruncated, path,
                "run-length data declared at offset " + Num(h.pixelOffset) + " of a file of " + Num(in.size()) + " bytes");
  }
  // Only the 24-bit rows fill every byte of the raster; the other layouts start from zeros.
  status = AllocateRaster(raster, path, h.width, h.height, format, bytes.size, rle, rle || h.bitCount != 24);
  if (!status.ok()) return status;
  if (indexed) {
    status = ReadPalette(in, path, h, raster);
    if (!status.ok()) return status;
  }

  if (rle) return DecodeRle(in, path, h, raster);
  if (indexed) {
    DecodeIndexed(in, h, raster);
    return Ok();
  }
  if (h.bitCount == 24) {
    Decode24(in, h, raster);
    return Ok();
  }
  return DecodeBitfields(in, path, h, raster);
}

}  // namespace kelcodec
