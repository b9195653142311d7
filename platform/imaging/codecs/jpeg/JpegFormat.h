#pragma once
// JPEG files through libjpeg: an error manager that turns libjpeg's fatal errors into a jump
// back to the calling codec (libjpeg's own would call exit()) and keeps every message away
// from stderr, plus the limits this framework puts on decoding.
//
// Code that calls libjpeg under a setjmp keeps no C++ object with a destructor alive across
// those calls: a longjmp would skip the destructor.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace kelcodec::jpeg {

// A progressive file may hold any number of scans; each one is a pass over the whole
// picture, so a tiny file with millions of scans would decode for hours.
inline constexpr int kMaxScans = 1000;
// libjpeg's working memory for one picture (whole-picture coefficient buffers of
// progressive files).
inline constexpr long kMaxWorkingMemory = 1L << 30;

struct ErrorManager {
  jpeg_error_mgr base;  // first, so that a j_common_ptr's err is this object
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool truncated = false;   // a "premature end of data" warning: libjpeg padded the picture
  bool tooManyScans = false;
};

[[noreturn]] inline void ErrorExit(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  if (manager->tooManyScans)
    std::snprintf(manager->message, sizeof manager->message, "more than %d progressive scans", kMaxScans);
  else
    (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Level -1 is a warning, higher levels are trace messages; none is printed.
inline void EmitMessage(j_common_ptr info, int level) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  if (level < 0) {
    ++info->err->num_warnings;
    if (info->err->msg_code == JWRN_JPEG_EOF) manager->truncated = true;
  }
}

inline void OutputMessage(j_common_ptr) {}

inline void Install(ErrorManager& manager) {
  jpeg_std_error(&manager.base);
  manager.base.error_exit = ErrorExit;
  manager.base.emit_message = EmitMessage;
  manager.base.output_message = OutputMessage;
}

}  // namespace kelcodec::jpeg
