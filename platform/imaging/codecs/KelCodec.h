#pragma once
// What every picture codec shares: the decoded raster, the error codes and their one message
// function, the size guard applied before any allocation, the registry that picks a reader
// from a file's first bytes, and the atomic writing of a file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KelPixelImage.h"

namespace kelcodec {

// ---------------------------------------------------------------- errors
enum class Error {
  kOk = 0,
  kCannotOpen,       // the file does not exist or cannot be opened
  kReadFailed,       // an input error while reading
  kTruncated,        // the file ends before the data it declares
  kNotRecognised,    // no reader knows the file's first bytes
  kBadHeader,        // a header field has an impossible value
  kUnsupported,      // a valid variant this reader does not decode
  kTooLarge,         // dimensions beyond the size guard
  kCompressionRatio, // the declared picture is far larger than the file could fill
  kCorruptData,      // the compressed data cannot be decoded
  kOutOfMemory,
  kCannotWrite,      // the output file cannot be created, written or put in place
  kUnknownFormat     // a format name no writer knows
};

// The general text of an error code ("file is truncated", ...).
const char* ErrorText(Error code);

struct Status {
  Error code = Error::kOk;
  std::string message;  // "<file>: <error text>: <detail naming the wrong value>"
  bool ok() const { return code == Error::kOk; }
};

Status Ok();
Status Fail(Error code, const std::string& file, const std::string& detail);

// ---------------------------------------------------------------- decoded raster
// A decoded picture in one of the KelPixelImage layouts; row 0 is the bottom row.
struct Raster {
  int width = 0;
  int height = 0;
  KelPixelImageFormat format = KelPixelFormatUnknown;
  std::unique_ptr<unsigned char[]> pixels;  // allocated with new (std::nothrow), freed with delete[]
  size_t bytes = 0;
  unsigned char palette[256 * 4] = {};  // RGBA, for KelPixelFormatPalette8
  int paletteCount = 0;

  size_t RowBytes() const;
  unsigned char* Row(int fromBottom) { return pixels.get() + static_cast<size_t>(fromBottom) * RowBytes(); }
  // Row `fromTop` of the picture counted from the top, the order most files store.
  unsigned char* RowFromTop(int fromTop) { return Row(height - 1 - fromTop); }
};

// ---------------------------------------------------------------- size guard
// Pictures this framework refuses to decode. Width and height fit the 16-bit fields of most
// formats; the pixel count keeps a 16-bit RGBA picture at 2 GiB; the byte count stays below
// 2^31 because the sphere-map projection indexes pixels with signed 32-bit integers.
inline constexpr int64_t kMaxDimension = 65535;
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
inline constexpr uint64_t kMaxBytes = 0x7fffffffu;
// Compressed data: a decoded picture may be at most kMaxRatio times the file's size, plus
// kRatioSlack. Deflate tops out near 1032:1 and LZW near 1400:1; larger declared sizes are
// "bombs" (a small header that declares gigabytes).
inline constexpr uint64_t kMaxRatio = 2048;
inline constexpr uint64_t kRatioSlack = uint64_t{8} << 20;

// Checks a declared picture against the guard. `bytesPerPixel` is of the decoded layout;
// `fileBytes` is the size of the whole file; `compressed` applies the ratio bound.
Status CheckPictureSize(const std::string& file, int64_t width, int64_t height, int bytesPerPixel,
                        uint64_t fileBytes, bool compressed);
// Checks as above, then allocates the raster's zeroed buffer.
Status AllocateRaster(Raster& raster, const std::string& file, int64_t width, int64_t height,
                      KelPixelImageFormat format, uint64_t fileBytes, bool compressed);

// ---------------------------------------------------------------- file helpers
// Size of a regular file, or a failure naming it.
Status FileSize(const std::string& path, uint64_t& size);
// Reads a whole file (at most `maxBytes`) into memory.
Status ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, uint64_t maxBytes);

// Bounds-checked reads from a byte span: every accessor answers false past the end.
class ByteSpan {
 public:
  ByteSpan(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  size_t size() const { return size_; }
  const unsigned char* data() const { return data_; }
  bool Has(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
  bool U8(uint64_t at, uint32_t& v) const;
  bool U16LE(uint64_t at, uint32_t& v) const;
  bool U32LE(uint64_t at, uint32_t& v) const;
  bool U16BE(uint64_t at, uint32_t& v) const;
  bool U32BE(uint64_t at, uint32_t& v) const;

 private:
  const unsigned char* data_;
  size_t size_;
};

// ---------------------------------------------------------------- readers and writers
// A picture to write: format 2 (RGB, 3 bytes per pixel), row 0 at the bottom.
struct RgbPicture {
  int width = 0;
  int height = 0;
  const unsigned char* pixels = nullptr;
  const unsigned char* RowFromTop(int fromTop) const {
    return pixels + static_cast<size_t>(height - 1 - fromTop) * static_cast<size_t>(width) * 3;
  }
};

using ReadFunction = Status (*)(const std::string& path, Raster& raster);
using SniffFunction = bool (*)(const unsigned char* head, size_t size);
using WriteFunction = Status (*)(const std::string& path, const RgbPicture& picture);

Status ReadBmp(const std::string& path, Raster& raster);
Status ReadSgi(const std::string& path, Raster& raster);
Status ReadTiff(const std::string& path, Raster& raster);
Status ReadJpeg(const std::string& path, Raster& raster);
Status ReadPng(const std::string& path, Raster& raster);
bool SniffBmp(const unsigned char* head, size_t size);
bool SniffSgi(const unsigned char* head, size_t size);
bool SniffTiff(const unsigned char* head, size_t size);
bool SniffJpeg(const unsigned char* head, size_t size);
bool SniffPng(const unsigned char* head, size_t size);

Status WriteBmp(const std::string& path, const RgbPicture& picture);
Status WriteSgi(const std::string& path, const RgbPicture& picture);
Status WriteTiff(const std::string& path, const RgbPicture& picture);
Status WriteJpegHigh(const std::string& path, const RgbPicture& picture);
Status WritePng(const std::string& path, const RgbPicture& picture);

// ---------------------------------------------------------------- registry
struct ReaderEntry {
  const char* name;  // "BMP", "RGB", "TIFF", "JPEG", "PNG"
  SniffFunction sniff;
  ReadFunction read;
};
struct WriterEntry {
  const char* name;  // "BMP", "RGB", "TIFF", "JPEG_HIGH", "PNG"
  WriteFunction write;
};
// The reader that knows these first bytes, or null.
const ReaderEntry* FindReader(const unsigned char* head, size_t size);
// The writer of that format name (exact, case-sensitive), or null.
const WriterEntry* FindWriter(const std::string& name);
// Bytes a sniffer may look at.
inline constexpr size_t kSniffBytes = 16;

// Reads a picture file with the reader its content asks for; `formatName` gets that reader's
// name (may be null).
Status ReadPicture(const std::string& path, Raster& raster, const char** formatName);
// The format name recognised from the file's first bytes, or an empty string.
std::string SniffFile(const std::string& path);
// Writes through `write` into a new file beside `path`, then renames it over `path`. On any
// failure the temporary file is removed and an existing `path` is left as it was.
Status WriteAtomically(const std::string& path, WriteFunction write, const RgbPicture& picture);

}  // namespace kelcodec
