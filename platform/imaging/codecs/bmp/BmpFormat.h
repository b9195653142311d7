#pragma once
// Windows and OS/2 bitmap files: the on-disk headers, little-endian throughout.
//
// File header (14 bytes): "BM", file size (unreliable, ignored), two reserved words, offset of
// the pixel data. Then an information header whose first 4 bytes give its size:
//   12        OS/2 1.x core header: 16-bit width and height, palette entries of 3 bytes (BGR)
//   40        Windows 3.x; BITFIELDS masks (12 bytes, 16 with alpha) may follow it
//   52, 56    Windows 3.x with the masks inside the header (RGB, then alpha)
//   108, 124  Windows v4 and v5: masks inside, colour space and profile fields after them
//   16..64    OS/2 2.x, a truncated or extended form of the 40-byte layout; its compression
//             values 3 and 4 mean Huffman 1D and RLE24, not BITFIELDS and JPEG
// Every header but the core one has palette entries of 4 bytes (BGR and a reserved byte).
// Rows are stored bottom first unless the height is negative; each row is padded to a
// multiple of 4 bytes.
#include <cstdint>

namespace kelcodec::bmp {

inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kCoreHeaderSize = 12;
inline constexpr uint32_t kInfoHeaderSize = 40;
inline constexpr uint32_t kInfoV2HeaderSize = 52;
inline constexpr uint32_t kInfoV3HeaderSize = 56;
inline constexpr uint32_t kV4HeaderSize = 108;
inline constexpr uint32_t kV5HeaderSize = 124;
inline constexpr uint32_t kOs2MinHeaderSize = 16;
inline constexpr uint32_t kOs2MaxHeaderSize = 64;

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,  // OS/2 2.x: Huffman 1D
  kJpeg = 4,       // OS/2 2.x: RLE24
  kPng = 5,
  kAlphaBitfields = 6
};

// The fields of either header kind, widened.
struct Header {
  uint32_t pixelOffset = 0;
  uint32_t headerSize = 0;
  bool os2 = false;  // OS/2 1.x or 2.x header
  int64_t width = 0;
  int64_t height = 0;  // positive: rows stored bottom first
  bool topDown = false;
  uint32_t planes = 0;
  uint32_t bitCount = 0;
  uint32_t compression = kRgb;
  uint32_t imageSize = 0;
  uint32_t colorsUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool hasMasks = false;             // the file gives masks (BITFIELDS)
  uint64_t paletteOffset = 0;
  uint32_t paletteEntrySize = 4;
};

// One channel's bit field: where it sits and how wide it is.
struct Field {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t bits = 0;
};

}  // namespace kelcodec::bmp
