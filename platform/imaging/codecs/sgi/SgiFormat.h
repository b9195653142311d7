#pragma once
// SGI image files (".rgb", ".sgi", ".bw"): the on-disk header, big-endian throughout.
//
// A 512-byte header: magic 474, storage (0 verbatim, 1 RLE), bytes per channel (1 or 2),
// dimension (1: one row, 2: one channel, 3: zsize channels), xsize, ysize, zsize (16-bit
// each), minimum and maximum pixel value, 4 unused bytes, an 80-byte name, a colour-map kind
// (0 normal; 1 dithered, 2 screen and 3 colour-map images are obsolete), then padding.
// Channels are stored one after another, each as ysize rows of xsize samples, bottom row
// first. RLE files follow the header with two tables of ysize * zsize 32-bit values, the
// start offset and the length of each row's run data (row y of channel z at y + z * ysize).
#include <cstdint>

namespace kelcodec::sgi {

inline constexpr uint32_t kMagic = 474;
inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kStorageVerbatim = 0;
inline constexpr uint32_t kStorageRle = 1;
inline constexpr uint32_t kColormapNormal = 0;
inline constexpr uint32_t kMaxChannels = 4;

struct Header {
  uint32_t storage = 0;
  uint32_t bytesPerChannel = 0;
  uint32_t dimension = 0;
  uint32_t xsize = 0;
  uint32_t ysize = 0;
  uint32_t zsize = 0;
  uint32_t pixmin = 0;
  uint32_t pixmax = 0;
  uint32_t colormap = 0;
};

// Byte offsets of the header fields.
inline constexpr uint32_t kOffMagic = 0;
inline constexpr uint32_t kOffStorage = 2;
inline constexpr uint32_t kOffBpc = 3;
inline constexpr uint32_t kOffDimension = 4;
inline constexpr uint32_t kOffXsize = 6;
inline constexpr uint32_t kOffYsize = 8;
inline constexpr uint32_t kOffZsize = 10;
inline constexpr uint32_t kOffPixmin = 12;
inline constexpr uint32_t kOffPixmax = 16;
inline constexpr uint32_t kOffName = 24;
inline constexpr uint32_t kNameSize = 80;
inline constexpr uint32_t kOffColormap = 104;

// An RLE control unit: low 7 bits a count (0 ends the row); the high bit set means that many
// literal samples follow, clear means the next sample repeats that many times.
inline constexpr uint32_t kRleLiteral = 0x80;
inline constexpr uint32_t kRleCountMask = 0x7f;

}  // namespace kelcodec::sgi
