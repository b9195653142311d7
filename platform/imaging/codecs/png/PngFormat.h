#pragma once
// PNG files through libpng: error and warning callbacks that keep libpng's messages for the
// codec instead of printing them, a jump back to the codec on a fatal error, and the limits
// handed to libpng.
//
// Code that calls libpng under a setjmp keeps no C++ object with a destructor alive across
// those calls: a longjmp would skip the destructor.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelcodec::png {

// libpng's own dimension limit, set to this framework's.
inline constexpr png_uint_32 kMaxSide = 65535;
// The largest ancillary chunk (text, profile) libpng may allocate.
inline constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;

struct Messages {
  char error[256] = {};
  int warnings = 0;
};

[[noreturn]] inline void OnError(png_structp png, png_const_charp message) {
  auto* messages = static_cast<Messages*>(png_get_error_ptr(png));
  std::snprintf(messages->error, sizeof messages->error, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

inline void OnWarning(png_structp png, png_const_charp) {
  ++static_cast<Messages*>(png_get_error_ptr(png))->warnings;
}

}  // namespace kelcodec::png
