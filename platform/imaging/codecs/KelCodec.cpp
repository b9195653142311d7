// Shared codec services: messages, the size guard, file helpers, the reader and writer
// registry and the atomic publication of written files.
#include "KelCodec.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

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
  // Reached by a value with no case above, so a new error code needs its text added there.
  return "unknown error";
}

Status Ok() { return Status{}; }

// Builds "file: text: detail". For example kReadFailed on a.tif with "short read" gives "a.tif:
// read error: short read"; an empty detail leaves out the last part.
Status Fail(Error code, const std::string& file, const std::string& detail) {
  Status status;
  status.code = code;
  status.message = file + ": " + ErrorText(code);
  if (!detail.empty()) status.message += ": " + detail;
  return status;
}

// ---------------------------------------------------------------- raster and size guard
size_t Raster::RowBytes() const {
  // Both factors are widened before multiplying, so the product is not computed in int.
  return static_cast<size_t>(width) * static_cast<size_t>(KelPixelFormatBytesPerPixel(format));
}

Status CheckPictureSize(const std::string& file, int64_t width, int64_t height, int bytesPerPixel,
                        uint64_t fileBytes, bool compressed) {
  // The sizes arrive as 64-bit values so that a reader can pass an unsigned 32-bit header field
  // without it turning negative.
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
  // Each side may be within its limit while the area is not, so the pixel count has a limit of its
  // own.
  if (pixels > kMaxPixels)
    return Fail(Error::kTooLarge, file,
                std::to_string(width) + " x " + std::to_string(height) + " exceeds " +
                    std::to_string(kMaxPixels) + " pixels");
  const uint64_t bytes = pixels * static_cast<uint64_t>(bytesPerPixel);
  if (bytes > kMaxBytes)
    return Fail(Error::kTooLarge, file, std::to_string(bytes) + " bytes of pixels");
  // Rejects a small compressed file that declares a huge picture. The first comparison keeps
  // fileBytes * kMaxRatio from overflowing, and the slack leaves room for small files that
  // compress very well.
  if (compressed && fileBytes < UINT64_MAX / kMaxRatio && bytes > fileBytes * kMaxRatio + kRatioSlack)
    return Fail(Error::kCompressionRatio, file,
                std::to_string(width) + " x " + std::to_string(height) + " from a file of " +
                    std::to_string(fileBytes) + " bytes");
  return Ok();
}

// Gives the raster a buffer for the declared picture after checking its size, so a bad header
// costs no memory. Dimensions, format and byte count are set after the allocation succeeded.
Status AllocateRaster(Raster& raster, const std::string& file, int64_t width, int64_t height,
                      KelPixelImageFormat format, uint64_t fileBytes, bool compressed, bool zeroed) {
  const int bpp = KelPixelFormatBytesPerPixel(format);
  if (bpp == 0) return Fail(Error::kUnsupported, file, "pixel format " + std::to_string(format));
  Status status = CheckPictureSize(file, width, height, bpp, fileBytes, compressed);
  if (!status.ok()) return status;
  // The same product has passed CheckPictureSize, so it is known to stay within kMaxBytes.
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bpp);
  // The trailing () clears the buffer. Without it the bytes are indeterminate, and the reader must
  // write every one of them.
  raster.pixels.reset(zeroed ? new (std::nothrow) unsigned char[bytes]() : new (std::nothrow) unsigned char[bytes]);
  if (!raster.pixels) return Fail(Error::kOutOfMemory, file, std::to_string(bytes) + " bytes");
  raster.width = static_cast<int>(width);
  raster.height = static_cast<int>(height);
  raster.format = format;
  raster.bytes = bytes;
  return Ok();
}

// ---------------------------------------------------------------- file helpers
Status ReadWholeFile(const InputFile& file, FileBytes& bytes, uint64_t maxBytes) {
  if (file.size > maxBytes) return Fail(Error::kTooLarge, file.path, "file of " + std::to_string(file.size) + " bytes");
  const size_t size = static_cast<size_t>(file.size);
  // An empty file still gets one byte, so the data pointer is non-null after success.
  bytes.data.reset(new (std::nothrow) unsigned char[size ? size : 1]);
  if (!bytes.data) return Fail(Error::kOutOfMemory, file.path, "file of " + std::to_string(size) + " bytes");
  size_t got = 0;
  while (got < size) {
    // pread takes its own offset and leaves the descriptor's position alone. It may return fewer
    // bytes than asked for, hence the loop.
    const ssize_t done = ::pread(file.fd, bytes.data.get() + got, size - got, static_cast<off_t>(got));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return Fail(Error::kReadFailed, file.path, std::strerror(errno));
    // End of file before `size` bytes means the file shrank after it was opened; the check after
    // the loop reports it as a short read.
    if (done == 0) break;
    got += static_cast<size_t>(done);
  }
  if (got != size) return Fail(Error::kReadFailed, file.path, "short read");
  bytes.size = size;
  return Ok();
}

FILE* OpenStream(const InputFile& file) {
  // The stream gets its own descriptor, so fclose on it leaves file.fd open for its owner. The
  // caller must close the stream.
  const int own = ::dup(file.fd);
  if (own < 0) return nullptr;
  FILE* stream = ::fdopen(own, "rb");
  if (!stream) {
    // close may change errno, and the caller should see why fdopen failed.
    const int why = errno;
    ::close(own);
    errno = why;
    return nullptr;
  }
  // A duplicated descriptor shares its position with the original, so an earlier stream on the
  // same file may have moved it.
  std::rewind(stream);
  return stream;
}

bool ByteSpan::U8(uint64_t at, uint32_t& v) const {
  // Like the other readers below, it returns false and leaves `v` unchanged when the bytes are not
  // all inside the span.
  if (!Has(at, 1)) return false;
  v = data_[at];
  return true;
}
bool ByteSpan::U16LE(uint64_t at, uint32_t& v) const {
  if (!Has(at, 2)) return false;
  // The low byte comes first: 34 12 in the file gives 0x1234.
  v = static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8;
  return true;
}
bool ByteSpan::U32LE(uint64_t at, uint32_t& v) const {
  if (!Has(at, 4)) return false;
  // The bytes are widened to unsigned before shifting; as int, a byte of 0x80 or more shifted by
  // 24 would reach the sign bit.
  v = static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
      static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
  return true;
}
bool ByteSpan::U16BE(uint64_t at, uint32_t& v) const {
  if (!Has(at, 2)) return false;
  // The high byte comes first: 12 34 in the file gives 0x1234.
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
// FindReader takes the first entry whose sniff function accepts the bytes, so order matters if two
// could accept the same file.
const ReaderEntry kReaders[] = {
    {"BMP", SniffBmp, ReadBmp},    {"TIFF", SniffTiff, ReadTiff}, {"JPEG", SniffJpeg, ReadJpeg},
    {"PNG", SniffPng, ReadPng},    {"RGB", SniffSgi, ReadSgi},
};
// These names are what callers pass to FindWriter. They differ in part from the reader names: JPEG
// is written as JPEG_HIGH.
const WriterEntry kWriters[] = {
    {"TIFF", WriteTiff}, {"RGB", WriteSgi}, {"BMP", WriteBmp}, {"JPEG_HIGH", WriteJpegHigh}, {"PNG", WritePng},
};

// Opens a picture file for reading: a regular file, its size, and its first bytes (fewer when
// the file is shorter). The caller closes file.fd when it is not negative.
Status OpenPicture(const std::string& path, InputFile& file, unsigned char* head, size_t& size) {
  file.path = path;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) return Fail(Error::kCannotOpen, path, std::strerror(errno));
  struct stat info;
  if (::fstat(file.fd, &info) != 0) return Fail(Error::kCannotOpen, path, std::strerror(errno));
  // Checked on the open descriptor, not on the path, so the file tested is the one that will be
  // read.
  if (!S_ISREG(info.st_mode)) return Fail(Error::kCannotOpen, path, "not a regular file");
  // Opened without blocking so that a FIFO never hangs the open; a regular file reads as usual.
  ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  file.size = static_cast<uint64_t>(info.st_size);
  size = 0;
  // Stops at kSniffBytes or at the end of the file. Using pread leaves the position at the start
  // for the reader that follows.
  while (size < kSniffBytes) {
    const ssize_t done = ::pread(file.fd, head + size, kSniffBytes - size, static_cast<off_t>(size));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return Fail(Error::kReadFailed, path, "cannot read the first bytes");
    if (done == 0) break;
    size += static_cast<size_t>(done);
  }
  return Ok();
}

// Closes the descriptor on every way out, including an OpenPicture that fails after opening the
// file.
struct Closing {
  InputFile& file;
  ~Closing() {
    if (file.fd >= 0) ::close(file.fd);
  }
};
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
  InputFile file;
  // Holds a reference to `file`, so it must be declared after it; locals are destroyed in reverse
  // order, and the descriptor is closed while `file` still exists.
  Closing closing{file};
  Status status = OpenPicture(path, file, head, size);
  if (!status.ok()) return status;
  const ReaderEntry* reader = FindReader(head, size);
  if (!reader) return Fail(Error::kNotRecognised, path, size == 0 ? "empty file" : "unknown first bytes");
  // Set before decoding, so the name is known even when the reader then reports an error.
  if (formatName) *formatName = reader->name;
  return reader->read(file, raster);
}

std::string SniffFile(const std::string& path) {
  unsigned char head[kSniffBytes] = {};
  size_t size = 0;
  InputFile file;
  Closing closing{file};
  if (!OpenPicture(path, file, head, size).ok()) return std::string();
  const ReaderEntry* reader = FindReader(head, size);
  return reader ? reader->name : std::string();
}

// ---------------------------------------------------------------- atomic writing
namespace {
// The process's file-creation mask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "r");
  // Used when /proc cannot be read or has no Umask line; a new file then gets 0666 & ~022 = 0644.
  mode_t mask = 022;
  if (!status) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      // The kernel prints the mask in octal, hence base 8; the spaces after the colon are skipped
      // by strtoul.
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
  // lstat looks at the link itself, where stat would report its target.
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    // realpath fails for a link whose target does not exist; the path is then used as given.
    if (resolved) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again without end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}
}  // namespace

namespace {
// Hidden names this writer gives a file beside its target: ".<name>.kel-<pid>-XXXXXX".
std::string HiddenPrefix(const std::string& directory, const std::string& base) {
  return directory + "." + base + ".kel-";
}

// A hidden file left by a writer of this target that was killed between naming its file and
// putting it in place (its process is gone) is removed.
void RemoveLeftovers(const std::string& directory, const std::string& base) {
  DIR* folder = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!folder) return;
  const std::string prefix = "." + base + ".kel-";
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    // The prefix contains the target's own name, so hidden files belonging to other targets are
    // left alone.
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    // A number greater than zero followed by a dash is required. The sign matters because kill
    // gives zero and negative values the meaning of process groups.
    if (pid <= 0 || end == nullptr || *end != '-') continue;
    // Signal 0 tests for the process without sending anything. Any error but ESRCH, such as a lack
    // of permission, means it may still run, so its file stays.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink((directory + name).c_str());
  }
  ::closedir(folder);
}

// Gives the unnamed file `fd` the name `name`; 0 or the errno.
int LinkUnnamed(int fd, const std::string& name) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  // The /proc entry is a link to the open file; AT_SYMLINK_FOLLOW makes linkat name that file
  // instead of the link.
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int viaProc = errno;
  // The name is taken, so the second method could not help; the caller picks another name or goes
  // through a hidden one.
  if (viaProc == EEXIST) return viaProc;
  // Linking straight from the descriptor may need a privilege, so it comes second. If it fails
  // too, the first error is the one reported.
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return viaProc;
}

// A name beside the target that nobody uses yet, made by linking `fd` to it (unnamed file) or
// by creating it (fd < 0: the new descriptor is returned in `created`). 0 or the errno.
int HiddenName(const std::string& prefix, int fd, std::string& name, int& created) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[8];
    uint64_t noise = 0;
    // Without kernel randomness the process id and attempt number are mixed, so that repeated
    // attempts still vary the name.
    if (::getentropy(&noise, sizeof noise) != 0) noise = static_cast<uint64_t>(::getpid()) * 2654435761u + static_cast<uint64_t>(attempt);
    // Six letters are drawn from one 64-bit value, each from a position six bits higher. For a.tif
    // and process 4711 a name could be .a.tif.kel-4711-Ab3xYz.
    for (int i = 0; i < 6; ++i) tail[i] = kLetters[(noise >> (6 * i)) % 62];
    tail[6] = '\0';
    name = prefix + std::to_string(::getpid()) + "-" + tail;
    if (fd >= 0) {
      const int failed = LinkUnnamed(fd, name);
      // A taken name leads to another attempt; success or any other error ends the search.
      if (failed != EEXIST) return failed;
    } else {
      // O_EXCL makes creation fail if the name exists, so another writer's file is not opened.
      // Mode 0600 keeps it private until WriteAtomically sets the final mode.
      created = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (created >= 0) return 0;
      if (errno != EEXIST) return errno;
    }
  }
  return EEXIST;
}
}  // namespace

// Writes the picture to a file without a visible name and puts it in place when complete, so a
// reader of the path sees the old picture or the whole new one. On failure the old file stays as
// it was.
Status WriteAtomically(const std::string& path, WriteFunction write, const RgbPicture& picture, bool flush) {
  if (path.empty()) return Fail(Error::kCannotWrite, "(empty path)", "no file name");
  const std::string destination = Destination(path);
  const size_t slash = destination.rfind('/');
  // The directory keeps its slash: /tmp/a.tif splits into /tmp/ and a.tif, while a plain a.tif has
  // an empty directory, which is opened as ".".
  const std::string directory = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? destination : destination.substr(slash + 1);
  if (base.empty()) return Fail(Error::kCannotWrite, path, "the path names a directory");
  const std::string prefix = HiddenPrefix(directory, base);
  RemoveLeftovers(directory, base);

  // The new file gets the mode the old one had, or the usual mode of a new file.
  struct stat old;
  const bool exists = ::stat(destination.c_str(), &old) == 0;
  const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());

  // An unnamed file in the target's folder where the file system has them; else a hidden one.
  std::string temporary;  // the hidden name while the file has one
  // Naming an unnamed file goes through /proc/self/fd.
  static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
  // O_TMPFILE creates a file with no name, which vanishes by itself if the process dies before
  // linking it. It must be in the target's folder because links and renames do not cross file
  // systems.
  int fd = canName ? ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    const int why = canName ? errno : EOPNOTSUPP;
    // These errors mean unnamed files are not supported here, so a hidden file is tried. Others,
    // such as a missing folder or no permission, would stop that as well.
    if (why != EOPNOTSUPP && why != EISDIR && why != EINVAL)
      return Fail(Error::kCannotWrite, path, std::string("cannot create a file beside it: ") + std::strerror(why));
    if (const int failed = HiddenName(prefix, -1, temporary, fd))
      return Fail(Error::kCannotWrite, path, std::string("cannot create a file beside it: ") + std::strerror(failed));
  }
  ::fchmod(fd, mode);

  Status status = write(fd, temporary.empty() ? path : temporary, picture);
  // The content goes to disk before the file gets its final name, so a crash cannot leave that
  // name on data still waiting to be written.
  if (status.ok() && flush && ::fsync(fd) != 0)
    status = Fail(Error::kCannotWrite, path, std::string("cannot flush: ") + std::strerror(errno));
  if (status.ok() && unnamed) {
    // A new file is named at once; an existing one is replaced through a hidden name, because a
    // link never replaces a name.
    int failed = exists ? EEXIST : LinkUnnamed(fd, destination);
    int unused = -1;
    // EEXIST also arises when another process creates the target after the check above; that case
    // takes the hidden name too.
    if (failed == EEXIST) failed = HiddenName(prefix, fd, temporary, unused);
    if (failed) status = Fail(Error::kCannotWrite, path, std::string("cannot put the file in place: ") + std::strerror(failed));
  }
  // rename replaces the old file in one step. A new file linked directly has no hidden name and is
  // already in place.
  if (status.ok() && !temporary.empty() && ::rename(temporary.c_str(), destination.c_str()) != 0)
    status = Fail(Error::kCannotWrite, path, std::string("cannot put the file in place: ") + std::strerror(errno));
  ::close(fd);
  if (!status.ok()) {
    if (!temporary.empty()) ::unlink(temporary.c_str());
    // The writer was given the hidden name for its messages; the caller should see the path it
    // asked for.
    if (!temporary.empty()) status.message = Replace(status.message, temporary, path);
  }
  return status;
}

// ---------------------------------------------------------------- output helpers
int WriteFully(int fd, const void* data, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (bytes > 0) {
    // write may accept only part of the data, so the loop continues with the rest; an interrupted
    // call is repeated.
    const ssize_t done = ::write(fd, p, bytes);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // No progress and no error would otherwise keep the loop going for ever.
    if (done == 0) return EIO;
    p += done;
    bytes -= static_cast<size_t>(done);
  }
  return 0;
}

// Asks the kernel to begin writing this range without waiting for it, which leaves less for a
// later fsync. It is a hint: the result is ignored, and it does not replace the fsync.
void StartWriteBack(int fd, uint64_t offset, uint64_t bytes) {
  ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(bytes), SYNC_FILE_RANGE_WRITE);
}

FileSink::FileSink(int fd, const std::string& name, size_t chunk) : fd_(fd), name_(name) {
  try {
    buffer_.resize(chunk);
  } catch (const std::bad_alloc&) {
    // The failure is remembered instead of thrown; Flush, Reserve and Finish then report it.
    error_ = ENOMEM;
  }
}

bool FileSink::Flush() {
  // The first error sticks: nothing more is written after it, so no later block can follow a gap
  // in the file.
  if (error_ != 0) return false;
  if (used_ == 0) return true;
  error_ = WriteFully(fd_, buffer_.data(), used_);
  if (error_ != 0) return false;
  // The range begins at written_, which must still be the offset before this block; it moves on
  // afterwards.
  StartWriteBack(fd_, written_, used_);
  written_ += used_;
  used_ = 0;
  return true;
}

// Returns room for `bytes` contiguous bytes, or null after an error. used_ is not moved here, so
// the space does not yet count as output. A later Reserve may reallocate the buffer and invalidate
// the pointer.
unsigned char* FileSink::Reserve(size_t bytes) {
  if (error_ != 0) return nullptr;
  if (used_ + bytes > buffer_.size() && !Flush()) return nullptr;
  // A request larger than the whole buffer has just forced a flush, so used_ is 0 and no pending
  // output is affected by growing it.
  if (bytes > buffer_.size()) {
    try {
      buffer_.resize(bytes);
    } catch (const std::bad_alloc&) {
      error_ = ENOMEM;
      return nullptr;
    }
  }
  return buffer_.data() + used_;
}

bool FileSink::Put(const void* data, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (bytes > 0) {
    const size_t room = buffer_.size() - used_;
    // After a failed allocation the buffer has no room at all, so this path is taken and Flush
    // ends the loop.
    if (room == 0) {
      if (!Flush()) return false;
      continue;
    }
    // Data larger than the free room is split: with 10 bytes free, 25 bytes start with a piece of
    // 10 and continue after a flush.
    const size_t take = std::min(room, bytes);
    std::memcpy(buffer_.data() + used_, p, take);
    used_ += take;
    p += take;
    bytes -= take;
  }
  return error_ == 0;
}

// Must be called after the last Put: it writes what is still buffered and is where a remembered
// error becomes a Status.
Status FileSink::Finish() {
  Flush();
  if (error_ == ENOMEM) return Fail(Error::kOutOfMemory, name_, "output buffer");
  if (error_ != 0) return Fail(Error::kCannotWrite, name_, std::strerror(error_));
  return Ok();
}

int WorthwhileThreads(size_t work) {
  // hardware_concurrency may return 0 when the number is unknown, which counts as one.
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  // Three items on eight processors give 3 threads and 200 items give 8. No work still gives 1,
  // and 64 is the ceiling.
  return static_cast<int>(std::clamp<size_t>(work, 1, std::min<size_t>(hardware, 64)));
}

void ForEachIndex(int count, int threads, const std::function<void(int)>& work) {
  // Threads draw the next index from this counter, so each index is handed out once and a slow
  // item does not hold up the rest. Relaxed order is enough for that; the joins make the results
  // visible to the caller.
  std::atomic<int> next{0};
  auto loop = [&]() {
    for (int i = next.fetch_add(1, std::memory_order_relaxed); i < count; i = next.fetch_add(1, std::memory_order_relaxed))
      work(i);
  };
  std::vector<std::thread> workers;
  // The calling thread counts as one, so 4 threads for 2 items means one extra worker.
  threads = std::clamp(threads, 1, std::max(count, 1));
  try {
    workers.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) workers.emplace_back(loop);
  } catch (...) {
    // Fewer threads than asked for: the others take the rest.
  }
  loop();
  // The workers use locals of this function by reference, so it must not return before they have
  // ended.
  for (std::thread& worker : workers) worker.join();
}

}  // namespace kelcodec
