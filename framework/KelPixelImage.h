#pragma once
// Pixel images: a reference-counted picture in memory, its file readers and writers.
//
// Buffer layout, for every format: rows packed one after another with no gap, row 0 is the
// BOTTOM row of the picture, pixel (column c, row r) of a picture w pixels wide starts at byte
// (r * w + c) * bytes-per-pixel. Channels come red first (grey first for grey layouts), alpha
// last. 16-bit samples are unsigned 16-bit integers in the machine's byte order.
#include <memory>
#include <string>
#include <vector>

#include "KelRuntime.h"
#include "KelString.h"

enum KelPixelImageFormat : int {
  KelPixelFormatUnknown = 0,
  KelPixelFormatGrey8 = 1,        // 1 byte: grey
  KelPixelFormatRGB8 = 2,         // 3 bytes: red, green, blue
  KelPixelFormatRGBA8 = 3,        // 4 bytes: red, green, blue, alpha
  KelPixelFormatGreyAlpha8 = 4,   // 2 bytes: grey, alpha
  KelPixelFormatPalette8 = 5,     // 1 byte: index into a 256-entry RGBA palette
  KelPixelFormatGrey16 = 6,       // 2 bytes
  KelPixelFormatGreyAlpha16 = 7,  // 4 bytes
  KelPixelFormatRGB16 = 8,        // 6 bytes
  KelPixelFormatRGBA16 = 9        // 8 bytes
};

// Read-only images give no writable pointer to their pixels; format conversion is still
// allowed, because it replaces the buffer instead of changing it.
enum KelReadOnlyState { KelReadWrite = 0, KelReadOnly = 1 };

// Who frees a buffer handed to the constructor.
enum KelDeallocatePixels {
  KelDeallocateWithDelete = 0,  // the image frees it with delete[] when it ends
  KelDeallocateNever = 1        // the caller keeps it and must keep it alive while the image lives
};

// Hook for picture names that are not file paths (a streamed vault document identifier, for
// instance). When a resolver is set and answers true for a name, the loaders read `filePath`
// instead. Process-wide; set it from the user-interface thread. Null removes it.
using KelPicturePathResolver = bool (*)(const char* text, std::string& filePath);
void KelSetPicturePathResolver(KelPicturePathResolver resolver);
KelPicturePathResolver KelGetPicturePathResolver();

class KelPixelImage : public KelBaseUnknown {
  KEL_DECLARE_CLASS(KelPixelImage)
  // An image over `pixels` (laid out as above). Negative sizes count as 0. A palette image
  // starts with an all-black opaque palette.
  KelPixelImage(int width, int height, KelPixelImageFormat format, unsigned char* pixels,
                KelDeallocatePixels mode);
  KelPixelImage(const KelPixelImage&) = delete;
  KelPixelImage& operator=(const KelPixelImage&) = delete;

  KelPixelImageFormat GetFormat() const { return format_; }
  void GetSize(int& width, int& height) const {
    width = width_;
    height = height_;
  }
  // Bytes per pixel of the current format; 0 for an unknown format.
  int GetbytesPerPixel() const;
  const unsigned char* GetPixelsToRead() const { return pixels_; }
  // Null for a read-only image (and when a shared buffer cannot be copied for writing).
  unsigned char* GetPixelsToWrite();
  KelReadOnlyState GetReadOnlyState() const { return readOnly_; }
  void SetReadOnlyState(KelReadOnlyState state) { readOnly_ = state; }

  // Palette of a KelPixelFormatPalette8 image: 256 entries of red, green, blue, alpha.
  const unsigned char* GetPalette() const { return palette_; }
  // Copies `count` RGBA entries (at most 256); the rest become opaque black.
  void SetPalette(const unsigned char* rgba, int count);

  // Converts the pixels in place to KelPixelFormatRGB8 or KelPixelFormatRGBA8, from every
  // format. To RGB8 alpha is dropped (the colour channels are kept as stored, not composited).
  // To RGBA8 a missing alpha becomes 255. 16-bit samples become round(v * 255 / 65535).
  // 0 on success (also when the format is already the one asked for), negative on failure
  // (the image is then unchanged).
  int ChangeFormat(KelPixelImageFormat format);

  // Reads a picture file. The reader is chosen by the file's content, never by its name.
  // Null when the file cannot be read; the overload with `error` says why (the message names
  // the file and the value that was wrong). `flags` is reserved: pass 0.
  static KelPixelImage* CreateFromFile(const KelString& path, KelReadOnlyState state, int flags);
  static KelPixelImage* CreateFromFile(const KelString& path, KelReadOnlyState state, int flags,
                                       std::string* error);
  // Decodes the picture files `paths` on several threads at once, ahead of the loads that
  // will ask for them: each of the next `uses` loads of such a file (CreateFromFile,
  // ReadBMPPixelImage) gets the decoded picture instead of reading the file again, as long as
  // the file is the same (device, inode, size and times). A file that cannot be decoded is
  // left to its load, which reports why. ForgetPrefetched drops what is left.
  static void Prefetch(const std::vector<std::string>& paths, int uses);
  // An image over pixels shared with others (kept alive while the image lives, copied before
  // they are written); null when out of memory.
  static KelPixelImage* CreateShared(int width, int height, KelPixelImageFormat format,
                                     std::shared_ptr<unsigned char[]> pixels);
  static void ForgetPrefetched();
  // The name of the file format recognised from the file's first bytes ("BMP", "TIFF", "JPEG",
  // "PNG", "RGB"), or an empty string.
  static KelString GetFileFormatName(const KelString& path);

  // Writes the picture as "TIFF", "RGB" (SGI image), "BMP", "JPEG_HIGH" or "PNG". The file is written
  // beside its final place and renamed over it only when complete, so a failed write leaves
  // any existing file untouched. 0 on success; negative on failure (never -1):
  // KEL_E_INVALIDARG for an unknown format name or an empty image, KEL_E_OUTOFMEMORY, else
  // KEL_E_FAIL.
  int WriteToFile(const KelString& format, const KelString& path) const;
  int WriteToFile(const KelString& format, const KelString& path, std::string* error) const;
  // As WriteToFile, but not flushed to disk before it is named: for a temporary file that is
  // thrown away (after a crash of the machine it may be short or empty).
  int WriteTemporaryFile(const KelString& format, const KelString& path, std::string* error) const;

 protected:
  ~KelPixelImage() override;

 private:
  void ReplacePixels(unsigned char* pixels, KelPixelImageFormat format);

  int width_;
  int height_;
  KelPixelImageFormat format_;
  unsigned char* pixels_;
  KelDeallocatePixels mode_;
  // Pixels shared with other images (a prefetched picture handed to several loads): kept alive
  // here, and copied before anyone may write them.
  std::shared_ptr<unsigned char[]> shared_;
  KelReadOnlyState readOnly_ = KelReadWrite;
  unsigned char palette_[256 * 4];
};

// Bytes per pixel of a format; 0 for an unknown one.
int KelPixelFormatBytesPerPixel(KelPixelImageFormat format);

// Reads a Windows bitmap. A name with a directory part (containing '/' or '\\') is read as a
// path; a bare name is one of the module's resource bitmaps, looked for in bitmaps/ of the
// resource directory (KelGetResourceDirectory). Other picture formats are read as well (the reader goes by content).
// A new image with one reference for the caller, or null.
KelPixelImage* ReadBMPPixelImage(const char* name, KelReadOnlyState state);
