// Shared codec services: messages, the size guard, file helpers, the reader and writer
// registry and the atomic publication of written files.
#include "KelCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kelcodec {

// ---------------------------------------------------------------- errors
const char* ErrorText(Error code) {
  switch (code) {
    case Error::kOk: return "no error";
    case Error::kCannotOpen: return "cannot open the file";
    case Error::kReadFailed: return "read error";
    case Error::kTruncated: return "file is truncated";
    case Error::kNotRecognised: return "not a picture format this program reads";
    case Error::kBadHeader: return "invalid header";
    case Error::kUnsupported: return "unsupported picture variant";
    case Error::kTooLarge: return "picture too large";
    case Error::kCompressionRatio: return "declared picture far larger than the file can hold";
    case Error::kCorruptData: return "corrupt picture data";
    case Error::kOutOfMemory: return "out of memory";
    case Error::kCannotWrite: return "cannot write the file";
    case Error::kUnknownFormat: return "unknown picture format name";
  }
  return "unknown error";
}

Status Ok() { return Status{}; }

Status Fail(Error code, const std::string& file, const std::string& detail) {
  Status status;
  status.code = code;
  status.message = file + ": " + ErrorText(code);
  if (!detail.empty()) status.message += ": " + detail;
  return status;
}

// ---------------------------------------------------------------- raster and size guard
size_t Raster::RowBytes() const {
  return static_cast<size_t>(width) * static_cast<size_t>(KelPixelFormatBytesPerPixel(format));
}

Status CheckPictureSize(const std::string& file, int64_t width, int64_t height, int bytesPerPixel,
                        uint64_t fileBytes, bool compressed) {
  if (width <= 0 || height <= 0)
    return Fail(Error::kBadHeader, file,
                "width " + std::to_string(width) + " and height " + std::to_string(height) +
                    " must both be positive");
  if (width > kMaxDimension || height > kMaxDimension)
    return Fail(Error::kTooLarge, file,
                std::to_string(width) + " x " + std::to_string(height) + " exceeds " +
                    std::to_string(kMaxDimension) + " pixels per side");
  // Both factors are below 2^16 and bytesPerPixel at most 8: no product below can overflow.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > kMaxPixels)
    return Fail(Error::kTooLarge, file,
                std::to_string(width) + " x " + std::to_string(height) + " exceeds " +
                    std::to_string(kMaxPixels) + " pixels");
  const uint64_t bytes = pixels * static_cast<uint64_t>(bytesPerPixel);
  if (bytes > kMaxBytes)
    return Fail(Error::kTooLarge, file, std::to_string(bytes) + " bytes of pixels");
  if (compressed && fileBytes < UINT64_MAX / kMaxRatio && bytes > fileBytes * kMaxRatio + kRatioSlack)
    return Fail(Error::kCompressionRatio, file,
                std::to_string(width) + " x " + std::to_string(height) + " from a file of " +
                    std::to_string(fileBytes) + " bytes");
  return Ok();
}

Status AllocateRaster(Raster& raster, const std::string& file, int64_t width, int64_t height,
                      KelPixelImageFormat format, uint64_t fileBytes, bool compressed) {
  const int bpp = KelPixelFormatBytesPerPixel(format);
  if (bpp == 0) return Fail(Error::kUnsupported, file, "pixel format " + std::to_string(format));
  Status status = CheckPictureSize(file, width, height, bpp, fileBytes, compressed);
  if (!status.ok()) return status;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bpp);
  raster.pixels.reset(new (std::nothrow) unsigned char[bytes]());
  if (!raster.pixels) return Fail(Error::kOutOfMemory, file, std::to_string(bytes) + " bytes");
  raster.width = static_cast<int>(width);
  raster.height = static_cast<int>(height);
  raster.format = format;
  raster.bytes = bytes;
  return Ok();
}

// ---------------------------------------------------------------- file helpers
Status FileSize(const std::string& path, uint64_t& size) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return Fail(Error::kCannotOpen, path, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Fail(Error::kCannotOpen, path, "not a regular file");
  size = static_cast<uint64_t>(info.st_size);
  return Ok();
}

Status ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, uint64_t maxBytes) {
  uint64_t size = 0;
  Status status = FileSize(path, size);
  if (!status.ok()) return status;
  if (size > maxBytes) return Fail(Error::kTooLarge, path, "file of " + std::to_string(size) + " bytes");
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Fail(Error::kCannotOpen, path, std::strerror(errno));
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    return Fail(Error::kOutOfMemory, path, "file of " + std::to_string(size) + " bytes");
  }
  const size_t got = size ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || got != bytes.size()) return Fail(Error::kReadFailed, path, "short read");
  return Ok();
}

bool ByteSpan::U8(uint64_t at, uint32_t& v) const {
  if (!Has(at, 1)) return false;
  v = data_[at];
  return true;
}
bool ByteSpan::U16LE(uint64_t at, uint32_t& v) const {
  if (!Has(at, 2)) return false;
  v = static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8;
  return true;
}
bool ByteSpan::U32LE(uint64_t at, uint32_t& v) const {
  if (!Has(at, 4)) return false;
  v = static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
      static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
  return true;
}
bool ByteSpan::U16BE(uint64_t at, uint32_t& v) const {
  if (!Has(at, 2)) return false;
  v = static_cast<uint32_t>(data_[at]) << 8 | static_cast<uint32_t>(data_[at + 1]);
  return true;
}
bool ByteSpan::U32BE(uint64_t at, uint32_t& v) const {
  if (!Has(at, 4)) return false;
  v = static_cast<uint32_t>(data_[at]) << 24 | static_cast<uint32_t>(data_[at + 1]) << 16 |
      static_cast<uint32_t>(data_[at + 2]) << 8 | static_cast<uint32_t>(data_[at + 3]);
  return true;
}

// ---------------------------------------------------------------- registry
namespace {
const ReaderEntry kReaders[] = {
    {"BMP", SniffBmp, ReadBmp},    {"TIFF", SniffTiff, ReadTiff}, {"JPEG", SniffJpeg, ReadJpeg},
    {"PNG", SniffPng, ReadPng},    {"RGB", SniffSgi, ReadSgi},
};
const WriterEntry kWriters[] = {
    {"TIFF", WriteTiff}, {"RGB", WriteSgi}, {"BMP", WriteBmp}, {"JPEG_HIGH", WriteJpegHigh}, {"PNG", WritePng},
};

// The first bytes of a file; fewer when the file is shorter.
Status ReadHead(const std::string& path, unsigned char* head, size_t& size) {
  uint64_t fileSize = 0;
  Status status = FileSize(path, fileSize);
  if (!status.ok()) return status;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Fail(Error::kCannotOpen, path, std::strerror(errno));
  size = std::fread(head, 1, kSniffBytes, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return Fail(Error::kReadFailed, path, "cannot read the first bytes");
  return Ok();
}
}  // namespace

const ReaderEntry* FindReader(const unsigned char* head, size_t size) {
  for (const ReaderEntry& entry : kReaders)
    if (entry.sniff(head, size)) return &entry;
  return nullptr;
}

const WriterEntry* FindWriter(const std::string& name) {
  for (const WriterEntry& entry : kWriters)
    if (name == entry.name) return &entry;
  return nullptr;
}

Status ReadPicture(const std::string& path, Raster& raster, const char** formatName) {
  unsigned char head[kSniffBytes] = {};
  size_t size = 0;
  Status status = ReadHead(path, head, size);
  if (!status.ok()) return status;
  const ReaderEntry* reader = FindReader(head, size);
  if (!reader) return Fail(Error::kNotRecognised, path, size == 0 ? "empty file" : "unknown first bytes");
  if (formatName) *formatName = reader->name;
  return reader->read(path, raster);
}

std::string SniffFile(const std::string& path) {
  unsigned char head[kSniffBytes] = {};
  size_t size = 0;
  if (!ReadHead(path, head, size).ok()) return std::string();
  const ReaderEntry* reader = FindReader(head, size);
  return reader ? reader->name : std::string();
}

// ---------------------------------------------------------------- atomic writing
namespace {
// The process's file-creation mask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "r");
  mode_t mask = 022;
  if (!status) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
      break;
    }
  }
  std::fclose(status);
  return mask;
}

// Where the file really goes: a symbolic link is followed, so that the picture replaces the
// link's target and the link stays.
std::string Destination(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}
}  // namespace

Status WriteAtomically(const std::string& path, WriteFunction write, const RgbPicture& picture) {
  if (path.empty()) return Fail(Error::kCannotWrite, "(empty path)", "no file name");
  const std::string destination = Destination(path);
  const size_t slash = destination.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? destination : destination.substr(slash + 1);
  if (base.empty()) return Fail(Error::kCannotWrite, path, "the path names a directory");

  std::string temporary = directory + "." + base + ".kel-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return Fail(Error::kCannotWrite, path, std::string("cannot create a file beside it: ") + std::strerror(errno));
  temporary.assign(name.data());

  // The new file gets the mode the old one had, or the usual mode of a new file.
  struct stat old;
  const mode_t mode = ::stat(destination.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  ::fchmod(fd, mode);
  ::close(fd);

  Status status = write(temporary, picture);
  if (status.ok()) {
    const int sync = ::open(temporary.c_str(), O_RDONLY);
    if (sync < 0 || ::fsync(sync) != 0)
      status = Fail(Error::kCannotWrite, path, std::string("cannot flush: ") + std::strerror(errno));
    if (sync >= 0) ::close(sync);
  }
  if (status.ok() && ::rename(temporary.c_str(), destination.c_str()) != 0)
    status = Fail(Error::kCannotWrite, path, std::string("cannot put the file in place: ") + std::strerror(errno));
  if (!status.ok()) {
    ::unlink(temporary.c_str());
    status.message = Replace(status.message, temporary, path);
  }
  return status;
}

}  // namespace kelcodec
