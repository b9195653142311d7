/*
 * Formats printf-style trace lines and sends them to one process-wide sink or, without one, to the
 * channel's own output. TraPrint wraps its arguments for VTraPrint, which drops the call if the
 * channel is inactive and otherwise hands the finished line to Write. A separate function reads
 * the development stage from the environment.
 */
#include "KelTrace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
KelTrace::Sink& TheSink() {
  static KelTrace::Sink* sink = new KelTrace::Sink;  // never destroyed: channels outlive statics
  return *sink;
}
}  // namespace

KelTrace::KelTrace(const char* name, const char* description, int mode, const char* output, int lineCapacity)
    : name_(name ? name : ""),
      description_(description ? description : ""),
      output_(output && *output ? output : "STDERR"),
      mode_(static_cast<KelTraMode>(mode)),
      lineCapacity_(lineCapacity > 0 ? static_cast<size_t>(lineCapacity) : 256) {}

KelTrace::~KelTrace() {
  if (file_) std::fclose(file_);
}

void KelTrace::SetSink(Sink sink) { TheSink() = std::move(sink); }

void KelTrace::TraPrint(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VTraPrint(level, format, arguments);
  va_end(arguments);
}

void KelTrace::VTraPrint(int level, const char* format, va_list arguments) {
  if (!active_ || !format) return;
  std::string line(lineCapacity_, '\0');
  // The first vsnprintf uses up the argument list, so a second pass needs its own copy.
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(line.data(), line.size(), format, arguments);
  if (length < 0) {
    va_end(again);
    return;
  }
  // The length excludes the terminator: a 256-byte buffer holds 255 characters, and a line of 256
  // is formatted again into 257 bytes.
  if (static_cast<size_t>(length) >= line.size()) {
    line.assign(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, again);
  }
  va_end(again);
  line.resize(static_cast<size_t>(length));
  Write(level, line);
}

void KelTrace::Write(int level, const std::string& line) {
  // A sink replaces the output entirely and gets the bare line, without the channel name.
  if (const Sink& sink = TheSink()) {
    sink(level, line.c_str());
    return;
  }
  std::FILE* out = nullptr;
  if (output_ == "STDERR") {
    out = stderr;
  } else if (output_ == "STDOUT") {
    out = stdout;
  } else {
    // Opened at the first line written, for appending; a failed open is tried again with the next
    // line.
    if (!file_) file_ = std::fopen(output_.c_str(), "a");
    out = file_;
  }
  if (!out) return;
  std::fprintf(out, "[%s:%d] %s", name_.c_str(), level, line.c_str());
  std::fflush(out);
}

int KelDevelopmentStage(int) {
  const char* value = std::getenv("KEL_DEVELOPMENT_STAGE");
  if (!value || !*value) return 0;
  errno = 0;
  char* end = nullptr;
  long stage = std::strtol(value, &end, 10);
  if (errno || end == value || *end) return 0;  // not a number: no development stage
  // A value that fits long but not int still means a stage is set, so where long has 64 bits
  // 3000000000 gives 1.
  if (stage > 0x7fffffffL || stage < -0x7fffffffL) return 1;
  return static_cast<int>(stage);
}
