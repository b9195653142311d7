#pragma once
// TIFF files through libtiff: opening a file with this framework's handlers, so that
// libtiff's warnings and errors are collected for the message instead of reaching stderr,
// and with a cap on each of libtiff's own allocations.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

namespace kelcodec::tiff {

// The largest single buffer libtiff may allocate for one file (a strip, a tile, a tag array).
inline constexpr tmsize_t kMaxSingleAllocation = tmsize_t{256} << 20;

// What libtiff said about one file.
struct Messages {
  std::string firstError;
  std::string lastWarning;
  int errors = 0;
  std::string Describe(const char* otherwise) const { return firstError.empty() ? otherwise : firstError; }
};

inline std::string Format(const char* module, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  return module && *module ? std::string(module) + ": " + text : std::string(text);
}

inline int CollectError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
  auto* messages = static_cast<Messages*>(user);
  if (messages->errors++ == 0) messages->firstError = Format(module, format, arguments);
  return 1;  // handled: libtiff's global handler (stderr) is not called
}

inline int CollectWarning(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
  static_cast<Messages*>(user)->lastWarning = Format(module, format, arguments);
  return 1;
}

struct Closer {
  void operator()(TIFF* tif) const {
    if (tif) TIFFClose(tif);
  }
};
using Handle = std::unique_ptr<TIFF, Closer>;

// Opens `path` in `mode` ("r", "w") with the collecting handlers; null on failure.
inline Handle Open(const std::string& path, const char* mode, Messages& messages) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return Handle();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, CollectError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, CollectWarning, &messages);
  Handle tif(TIFFOpenExt(path.c_str(), mode, options));
  TIFFOpenOptionsFree(options);
  return tif;
}

// The same over an open descriptor, which libtiff closes with the handle (also on failure:
// the caller closes it then).
inline Handle OpenDescriptor(int fd, const std::string& name, const char* mode, Messages& messages) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return Handle();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, CollectError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, CollectWarning, &messages);
  Handle tif(TIFFFdOpenExt(fd, name.c_str(), mode, options));
  TIFFOpenOptionsFree(options);
  return tif;
}

}  // namespace kelcodec::tiff
