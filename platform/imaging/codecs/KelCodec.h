#pragma once
// What every picture codec shares: the decoded raster, the error codes and their one message
// function, the size guard applied before any allocation, the registry that picks a reader
// from a file's first bytes, and the atomic writing of a file.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <functional>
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
// Checks as above, then allocates the raster's buffer. Only `zeroed` buffers are filled with
// zeros first: a reader that writes every byte of the picture does not need it.
Status AllocateRaster(Raster& raster, const std::string& file, int64_t width, int64_t height,
                      KelPixelImageFormat format, uint64_t fileBytes, bool compressed, bool zeroed = true);

// ---------------------------------------------------------------- file helpers
// A picture file opened once for reading: the sniffer and the reader use the same descriptor.
struct InputFile {
  int fd = -1;
  uint64_t size = 0;  // bytes, from the open descriptor
  std::string path;   // for messages
};
// A whole file in memory; the buffer is not zero-filled first, the read fills it.
struct FileBytes {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;
};
// Reads the whole file (at most `maxBytes`) into memory.
Status ReadWholeFile(const InputFile& file, FileBytes& bytes, uint64_t maxBytes);
// A stdio stream over a copy of the descriptor, at the file's start (the caller fcloses it);
// null with errno set on failure.
FILE* OpenStream(const InputFile& file);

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

using ReadFunction = Status (*)(const InputFile& file, Raster& raster);
using SniffFunction = bool (*)(const unsigned char* head, size_t size);
// A writer fills the open file `fd` from its current offset and never closes it; `name` is the
// file's name for messages.
using WriteFunction = Status (*)(int fd, const std::string& name, const RgbPicture& picture);

Status ReadBmp(const InputFile& file, Raster& raster);
Status ReadSgi(const InputFile& file, Raster& raster);
Status ReadTiff(const InputFile& file, Raster& raster);
Status ReadJpeg(const InputFile& file, Raster& raster);
Status ReadPng(const InputFile& file, Raster& raster);
bool SniffBmp(const unsigned char* head, size_t size);
bool SniffSgi(const unsigned char* head, size_t size);
bool SniffTiff(const unsigned char* head, size_t size);
bool SniffJpeg(const unsigned char* head, size_t size);
bool SniffPng(const unsigned char* head, size_t size);

Status WriteBmp(int fd, const std::string& name, const RgbPicture& picture);
Status WriteSgi(int fd, const std::string& name, const RgbPicture& picture);
Status WriteTiff(int fd, const std::string& name, const RgbPicture& picture);
Status WriteJpegHigh(int fd, const std::string& name, const RgbPicture& picture);
Status WritePng(int fd, const std::string& name, const RgbPicture& picture);

// ---------------------------------------------------------------- output helpers
// Output to a file descriptor in big writes. Bytes go into a buffer of about `chunk` bytes that
// is written out whenever it fills; each written chunk is handed to the kernel's write-back at
// once, so that the final flush to disk has little left to wait for.
class FileSink {
 public:
  FileSink(int fd, const std::string& name, size_t chunk = size_t{1} << 20);
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  // Room for `bytes` more bytes at the end of the buffer (written out first when it is full);
  // null when memory runs out. Commit(bytes) then counts what was filled in.
  unsigned char* Reserve(size_t bytes);
  void Commit(size_t bytes) { used_ += bytes; }
  // Copies bytes in; false once a write failed.
  bool Put(const void* data, size_t bytes);
  // Writes out what is left; the status of the first failure, if any.
  Status Finish();

 private:
  bool Flush();

  int fd_;
  const std::string& name_;
  std::vector<unsigned char> buffer_;
  size_t used_ = 0;
  uint64_t written_ = 0;
  int error_ = 0;
};

// Writes every byte (a short write is retried); 0, or the errno of the failure.
int WriteFully(int fd, const void* data, size_t bytes);
// Tells the kernel to start writing [offset, offset + bytes) of `fd` to disk now.
void StartWriteBack(int fd, uint64_t offset, uint64_t bytes);

// Threads worth starting for `work` units that each cost about as much as starting a thread.
int WorthwhileThreads(size_t work);
// Calls work(i) for every i in [0, count) on up to `threads` threads (the caller's included);
// work must not throw. Items go out in order, one at a time.
void ForEachIndex(int count, int threads, const std::function<void(int)>& work);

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
// Writes through `write` into an unnamed file in `path`'s folder (O_TMPFILE), flushes it to disk
// and only then gives it its name, so that a write that fails or is killed leaves neither a
// partial picture nor a temporary name behind, and an existing `path` stays as it was until the
// complete picture replaces it. Where the file system has no unnamed files, a hidden temporary
// file beside `path` is renamed over it instead. Without `flush` the file is named without being
// flushed to disk first (a temporary file that is thrown away).
Status WriteAtomically(const std::string& path, WriteFunction write, const RgbPicture& picture, bool flush = true);

}  // namespace kelcodec
