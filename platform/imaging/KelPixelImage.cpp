// Pixel images: ownership of the buffer, format conversion, and the loaders and writer that
// go through the codecs.
#include "KelPixelImage.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "KelInstallation.h"
#include "codecs/KelCodec.h"

// Turns picture files into in-memory images and back. A load resolves the name, looks for a
// picture already decoded from the same file, and otherwise decodes it through the codecs; a write
// converts the pixels to RGB8 when needed and hands them to the writer found by format name.
// Prefetch fills a mutex-guarded list that later loads use up, and the images made from one entry
// share its pixel buffer until one is opened for writing or changes format. The deallocation mode
// and the shared pointer together decide who frees a buffer, so replacing a buffer must update
// both.
KEL_IMPLEMENT_CLASS(KelPixelImage, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Kel", nullptr)

// ---------------------------------------------------------------- picture path resolver
namespace {
// Process-wide and read without a lock, also by the worker threads of Prefetch, so set it while no
// load or prefetch is running.
KelPicturePathResolver g_resolver = nullptr;

// The file a loader reads for `name`: the resolver's answer when it recognises the name.
bool Resolve(const char* name, std::string& filePath) {
  // The resolver gets an empty string to fill. Whatever it leaves there is overwritten with the
  // plain name when it answers false.
  filePath.clear();
  if (g_resolver && g_resolver(name, filePath)) return true;
  filePath = name;
  return false;
}
std::string ResolvePicturePath(const char* name) {
  std::string filePath;
  Resolve(name, filePath);
  return filePath;
}
}  // namespace

void KelSetPicturePathResolver(KelPicturePathResolver resolver) { g_resolver = resolver; }
KelPicturePathResolver KelGetPicturePathResolver() { return g_resolver; }

// ---------------------------------------------------------------- formats
int KelPixelFormatBytesPerPixel(KelPixelImageFormat format) {
  switch (format) {
    case KelPixelFormatGrey8: return 1;
    case KelPixelFormatRGB8: return 3;
    case KelPixelFormatRGBA8: return 4;
    case KelPixelFormatGreyAlpha8: return 2;
    case KelPixelFormatPalette8: return 1;
    case KelPixelFormatGrey16: return 2;
    case KelPixelFormatGreyAlpha16: return 4;
    case KelPixelFormatRGB16: return 6;
    case KelPixelFormatRGBA16: return 8;
    default: return 0;
  }
}

namespace {
// Scales 0..65535 to 0..255 with rounding: 128 gives 0, 129 gives 1 and 65535 gives 255. The
// sample is in the machine's byte order and is copied out because p need not be aligned for a
// 16-bit read.
inline unsigned char Sample16To8(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return static_cast<unsigned char>((static_cast<uint32_t>(v) * 255u + 32767u) / 65535u);
}

// One pixel of any format as RGBA8.
void ToRgba(KelPixelImageFormat format, const unsigned char* p, const unsigned char* palette, unsigned char out[4]) {
  // Alpha becomes 255 where the format has none. For Palette8 the index selects four bytes, so
  // index 3 reads bytes 12 to 15, and the palette must hold 1024 bytes to cover every index. The
  // other formats do not touch the palette.
  switch (format) {
    case KelPixelFormatGrey8: out[0] = out[1] = out[2] = p[0]; out[3] = 255; break;
    case KelPixelFormatGreyAlpha8: out[0] = out[1] = out[2] = p[0]; out[3] = p[1]; break;
    case KelPixelFormatRGB8: out[0] = p[0]; out[1] = p[1]; out[2] = p[2]; out[3] = 255; break;
    case KelPixelFormatRGBA8: std::memcpy(out, p, 4); break;
    case KelPixelFormatPalette8: std::memcpy(out, palette + 4 * p[0], 4); break;
    case KelPixelFormatGrey16: out[0] = out[1] = out[2] = Sample16To8(p); out[3] = 255; break;
    case KelPixelFormatGreyAlpha16: out[0] = out[1] = out[2] = Sample16To8(p); out[3] = Sample16To8(p + 2); break;
    case KelPixelFormatRGB16:
      for (int c = 0; c < 3; ++c) out[c] = Sample16To8(p + 2 * c);
      out[3] = 255;
      break;
    case KelPixelFormatRGBA16:
      for (int c = 0; c < 4; ++c) out[c] = Sample16To8(p + 2 * c);
      break;
    default: std::memset(out, 0, 4); break;
  }
}

// A new buffer (new[]) of `count` pixels in RGB8 or RGBA8; null when out of memory.
unsigned char* Convert(const unsigned char* src, KelPixelImageFormat from, const unsigned char* palette, size_t count,
                       KelPixelImageFormat to) {
  const size_t inBytes = static_cast<size_t>(KelPixelFormatBytesPerPixel(from));
  const size_t outBytes = static_cast<size_t>(KelPixelFormatBytesPerPixel(to));
  // No format takes more than 8 bytes per pixel, so this bound keeps both the allocation size and
  // the source offsets within size_t.
  if (count > SIZE_MAX / 8) return nullptr;
  unsigned char* dst = new (std::nothrow) unsigned char[count * outBytes];
  if (!dst) return nullptr;
  unsigned char rgba[4];
  for (size_t i = 0; i < count; ++i) {
    ToRgba(from, src + i * inBytes, palette, rgba);
    // For RGB8 the first three bytes are taken, so alpha is dropped without blending: 200,10,10
    // with alpha 0 stays 200,10,10. This shortcut is why the target must be RGB8 or RGBA8.
    std::memcpy(dst + i * outBytes, rgba, outBytes);
  }
  return dst;
}
}  // namespace

// ---------------------------------------------------------------- the image
KelPixelImage::KelPixelImage(int width, int height, KelPixelImageFormat format, unsigned char* pixels,
                             KelDeallocatePixels mode)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      format_(format),
      pixels_(pixels),
      mode_(mode) {
  // Gives all 256 entries a value, so any index byte converts to opaque black until a real palette
  // is set.
  SetPalette(nullptr, 0);
}

KelPixelImage::~KelPixelImage() {
  // A shared buffer carries KelDeallocateNever; its memory goes when the last shared_ptr holder
  // does.
  if (mode_ == KelDeallocateWithDelete) delete[] pixels_;
}

int KelPixelImage::GetbytesPerPixel() const { return KelPixelFormatBytesPerPixel(format_); }

// Returns null for a read-only image or when the private copy cannot be allocated. The call may
// move the pixels to a new buffer, so pointers obtained earlier must be fetched again.
unsigned char* KelPixelImage::GetPixelsToWrite() {
  if (readOnly_ == KelReadOnly) return nullptr;
  if (shared_) {
    // Written pixels are the image's own: a shared buffer is copied first.
    const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * static_cast<size_t>(GetbytesPerPixel());
    unsigned char* own = new (std::nothrow) unsigned char[bytes ? bytes : 1];
    if (!own) return nullptr;
    std::memcpy(own, pixels_, bytes);
    // The copy has to be complete before this call, which drops the share and may thereby free the
    // source.
    ReplacePixels(own, format_);
  }
  return pixels_;
}

void KelPixelImage::SetPalette(const unsigned char* rgba, int count) {
  // A null pointer or negative count means no entries are supplied, and all 256 become opaque
  // black. With a count of 2, eight bytes are copied and entries 2 to 255 are filled.
  if (!rgba || count < 0) count = 0;
  if (count > 256) count = 256;
  if (count) std::memcpy(palette_, rgba, static_cast<size_t>(count) * 4);
  for (int i = count; i < 256; ++i) {
    palette_[4 * i] = palette_[4 * i + 1] = palette_[4 * i + 2] = 0;
    palette_[4 * i + 3] = 255;
  }
}

// Takes ownership of `pixels`, which must come from new[] and must not be the current buffer,
// since that one is released first. Width and height stay, so the new buffer must hold the same
// number of pixels.
void KelPixelImage::ReplacePixels(unsigned char* pixels, KelPixelImageFormat format) {
  if (mode_ == KelDeallocateWithDelete) delete[] pixels_;
  shared_.reset();
  pixels_ = pixels;
  format_ = format;
  mode_ = KelDeallocateWithDelete;  // the new buffer is the image's own
}

// Converts to RGB8 or RGBA8; any other target is refused unless it is the present format. On an
// error the pixels and the format stay as they were.
int KelPixelImage::ChangeFormat(KelPixelImageFormat format) {
  if (format == format_) return 0;
  if (format != KelPixelFormatRGB8 && format != KelPixelFormatRGBA8) return KEL_E_NOTIMPL;
  if (GetbytesPerPixel() == 0) return KEL_E_INVALIDARG;
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  // Zero pixels and a missing buffer are different cases: the first succeeds with a new label, the
  // second is an error because pixels were promised.
  if (count == 0 || !pixels_) {
    // Nothing to convert: an empty image only changes its label.
    if (count != 0) return KEL_E_POINTER;
    format_ = format;
    return 0;
  }
  unsigned char* converted = Convert(pixels_, format_, palette_, count, format);
  if (!converted) return KEL_E_OUTOFMEMORY;
  ReplacePixels(converted, format);
  return 0;
}

// ---------------------------------------------------------------- prefetched pictures
namespace {
// A file as it was when it was decoded; a load takes the decoded picture only for the same file.
struct FileIdentity {
  // Device and inode identify the file independently of the path used to reach it; size and times
  // detect that its content is no longer what was decoded.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  // The status-change time also moves when a program writes the file and then sets the
  // modification time back.
  timespec changed{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

bool IdentityOf(const std::string& path, FileIdentity& identity) {
  struct stat info;
  // stat follows symbolic links, so a link and its target give the same identity. Directories,
  // pipes and missing files have none.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity = FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  return true;
}

struct Prefetched {
  FileIdentity identity;
  int width = 0;
  int height = 0;
  KelPixelImageFormat format = KelPixelFormatUnknown;
  // Shared with the images made from this entry, so the pixels outlive the entry when it is
  // erased.
  std::shared_ptr<unsigned char[]> pixels;
  unsigned char palette[256 * 4] = {};
  // Loads this entry may still serve; TakePrefetched counts it down.
  int uses = 0;
};

// Guards g_prefetched and the `uses` counts of the entries in it.
std::mutex g_prefetchMutex;
std::vector<std::unique_ptr<Prefetched>> g_prefetched;

// The prefetched picture of the file `path` as a new image sharing its pixels; null when there
// is none for this very file.
KelPixelImage* TakePrefetched(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_prefetchMutex);
  // Without prefetched pictures a load is spared the extra stat call.
  if (g_prefetched.empty()) return nullptr;
  FileIdentity now;
  if (!IdentityOf(path, now)) return nullptr;
  for (auto entry = g_prefetched.begin(); entry != g_prefetched.end(); ++entry) {
    // The same file under any name (relative, real path, link); a file changed since it was
    // decoded is another identity and is read again.
    Prefetched& found = **entry;
    if (!(found.identity == now)) continue;
    KelPixelImage* image = KelPixelImage::CreateShared(found.width, found.height, found.format, found.pixels);
    // The entry keeps its use count, and ReadImage goes on to decode the file itself.
    if (!image) return nullptr;
    if (found.format == KelPixelFormatPalette8) image->SetPalette(found.palette, 256);
    // With uses 2, the first load leaves 1 and the second erases the entry. Erasing invalidates
    // both `entry` and `found`, so neither is touched afterwards; the image holds its own share of
    // the pixels.
    if (--found.uses <= 0) g_prefetched.erase(entry);
    return image;
  }
  return nullptr;
}
}  // namespace

KelPixelImage* KelPixelImage::CreateShared(int width, int height, KelPixelImageFormat format,
                                           std::shared_ptr<unsigned char[]> pixels) {
  // KelDeallocateNever keeps the destructor from deleting memory that shared_ owns. The raw
  // pointer is taken here, before the move below empties `pixels`.
  auto* image = new (std::nothrow) KelPixelImage(width, height, format, pixels.get(), KelDeallocateNever);
  if (image) image->shared_ = std::move(pixels);
  return image;
}

// Decodes the files in parallel and keeps each for `uses` loads. A file that cannot be read is
// skipped silently, and its later load reports the error.
void KelPixelImage::Prefetch(const std::vector<std::string>& paths, int uses) {
  if (uses <= 0 || paths.empty()) return;
  // One slot per path lets the threads store results without a lock. A path listed twice gives two
  // entries, used up one after the other.
  std::vector<std::unique_ptr<Prefetched>> decoded(paths.size());
  std::vector<kelcodec::Raster> rasters(paths.size());
  kelcodec::ForEachIndex(static_cast<int>(paths.size()), kelcodec::WorthwhileThreads(paths.size()), [&](int i) {
    auto entry = std::unique_ptr<Prefetched>(new (std::nothrow) Prefetched);
    if (!entry) return;
    kelcodec::Raster& raster = rasters[static_cast<size_t>(i)];
    // Resolved in the same way as in CreateFromFile, so both reach the same file for one name.
    const std::string path = ResolvePicturePath(paths[static_cast<size_t>(i)].c_str());
    // The identity is taken before and after decoding; if they differ, the pixels may mix old and
    // new content and are discarded.
    FileIdentity before;
    if (!IdentityOf(path, before)) return;
    if (!kelcodec::ReadPicture(path, raster, nullptr).ok()) return;
    // A file that changed while it was read is left to its load.
    if (!IdentityOf(path, entry->identity) || !(entry->identity == before)) return;
    entry->uses = uses;
    entry->width = raster.width;
    entry->height = raster.height;
    entry->format = raster.format;
    std::memcpy(entry->palette, raster.palette, sizeof entry->palette);
    entry->pixels = std::shared_ptr<unsigned char[]>(raster.pixels.release());
    decoded[static_cast<size_t>(i)] = std::move(entry);
  });
  // The lock is taken after decoding, so loads on other threads are not held up by it.
  std::lock_guard<std::mutex> hold(g_prefetchMutex);
  for (auto& entry : decoded)
    if (entry) g_prefetched.push_back(std::move(entry));
}

void KelPixelImage::ForgetPrefetched() {
  // Declared before the lock so that it is destroyed after it: the pictures are freed with the
  // mutex already released. Images made from them keep their pixels.
  std::vector<std::unique_ptr<Prefetched>> dropped;
  std::lock_guard<std::mutex> hold(g_prefetchMutex);
  dropped.swap(g_prefetched);
}

// ---------------------------------------------------------------- reading
namespace {
// Expects a resolved path. Returns a new image, or null with the reason in `error` if that is
// given; on success `error` is left alone.
KelPixelImage* ReadImage(const std::string& path, KelReadOnlyState state, std::string* error) {
  if (KelPixelImage* prefetched = TakePrefetched(path)) {
    prefetched->SetReadOnlyState(state);
    return prefetched;
  }
  kelcodec::Raster raster;
  const kelcodec::Status status = kelcodec::ReadPicture(path, raster, nullptr);
  if (!status.ok()) {
    if (error) *error = status.message;
    return nullptr;
  }
  auto* image = new (std::nothrow)
      KelPixelImage(raster.width, raster.height, raster.format, raster.pixels.get(), KelDeallocateWithDelete);
  if (!image) {
    if (error) *error = path + ": " + kelcodec::ErrorText(kelcodec::Error::kOutOfMemory);
    return nullptr;
  }
  // Released after the image exists: if its allocation fails, the raster still owns the buffer and
  // frees it.
  raster.pixels.release();  // the image owns the buffer now
  if (raster.format == KelPixelFormatPalette8) image->SetPalette(raster.palette, 256);
  image->SetReadOnlyState(state);
  return image;
}
}  // namespace

KelPixelImage* KelPixelImage::CreateFromFile(const KelString& path, KelReadOnlyState state, int flags) {
  return CreateFromFile(path, state, flags, nullptr);
}

KelPixelImage* KelPixelImage::CreateFromFile(const KelString& path, KelReadOnlyState state, int,
                                             std::string* error) {
  return ReadImage(ResolvePicturePath(path.CastToCharPtr()), state, error);
}

// Judged by the file's first bytes, not its extension; empty when the file cannot be opened or no
// reader recognises it.
KelString KelPixelImage::GetFileFormatName(const KelString& path) {
  return KelString(kelcodec::SniffFile(ResolvePicturePath(path.CastToCharPtr())));
}

KelPixelImage* ReadBMPPixelImage(const char* name, KelReadOnlyState state) {
  if (!name || !*name) return nullptr;
  std::string path;
  // A name the resolver knows, or one with a slash or backslash, is used as it is. With the
  // resource directory /res, the bare name open.bmp becomes /res/bitmaps/open.bmp.
  if (!Resolve(name, path) && !std::strchr(name, '/') && !std::strchr(name, '\\')) {
    // A bare name: one of the module's resource bitmaps.
    const std::string directory = KelGetResourceDirectory();
    if (!directory.empty()) path = directory + "/bitmaps/" + name;
  }
  return ReadImage(path, state, nullptr);
}

// ---------------------------------------------------------------- writing
int KelPixelImage::WriteToFile(const KelString& format, const KelString& path) const {
  return WriteToFile(format, path, nullptr);
}

namespace {
// The picture written atomically through the writer of `format`; flushed to disk first when
// `flush` is set.
int WritePicture(const KelPixelImage& image, const KelString& format, const KelString& path, std::string* error,
                 bool flush) {
  auto fail = [&](int status, const std::string& message) {
    if (error) *error = message;
    return status;
  };
  // The name must match a registered writer exactly, including case.
  const kelcodec::WriterEntry* writer = kelcodec::FindWriter(format.str());
  if (!writer) return fail(KEL_E_INVALIDARG, path.str() + ": unknown picture format name \"" + format.str() + "\"");
  int width = 0, height = 0;
  image.GetSize(width, height);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Checked before converting, so Convert gets a source buffer and a format with a known pixel
  // size.
  if (count == 0 || !image.GetPixelsToRead() || image.GetbytesPerPixel() == 0)
    return fail(KEL_E_INVALIDARG, path.str() + ": the image is empty");

  // Writers take RGB8; other formats are written from a converted copy.
  unsigned char* copy = nullptr;
  if (image.GetFormat() != KelPixelFormatRGB8) {
    copy = Convert(image.GetPixelsToRead(), image.GetFormat(), image.GetPalette(), count, KelPixelFormatRGB8);
    if (!copy) return fail(KEL_E_OUTOFMEMORY, path.str() + ": out of memory");
  }
  // The picture borrows its pixels, so the copy is deleted after the write has finished.
  kelcodec::RgbPicture picture{width, height, copy ? copy : image.GetPixelsToRead()};
  const kelcodec::Status status = kelcodec::WriteAtomically(path.str(), writer->write, picture, flush);
  delete[] copy;
  if (!status.ok()) return fail(status.code == kelcodec::Error::kOutOfMemory ? KEL_E_OUTOFMEMORY : KEL_E_FAIL, status.message);
  return 0;
}
}  // namespace

int KelPixelImage::WriteToFile(const KelString& format, const KelString& path, std::string* error) const {
  return WritePicture(*this, format, path, error, true);
}

// Skips the flush to disk, which saves the wait; after a system crash the file's content may be
// lost.
int KelPixelImage::WriteTemporaryFile(const KelString& format, const KelString& path, std::string* error) const {
  return WritePicture(*this, format, path, error, false);
}
