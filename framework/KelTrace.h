#pragma once
// Trace channels: named, process-wide diagnostic outputs written with printf-style lines at a
// level. A channel writes only while it is active; callers read IsActive() before formatting.
// Tests can install one process-wide sink that receives every line instead of the output.
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

// How a channel hands its lines on. Only line mode exists: every TraPrint is written at once.
enum KelTraMode { KelTraModeLine = 0 };

class KelTrace {
 public:
  // `output` is "STDERR", "STDOUT" or the path of a file the lines are appended to.
  // `lineCapacity` is the size of the formatting buffer a line starts with; longer lines are
  // formatted in full all the same.
  KelTrace(const char* name, const char* description, int mode, const char* output, int lineCapacity);
  ~KelTrace();
  KelTrace(const KelTrace&) = delete;
  KelTrace& operator=(const KelTrace&) = delete;

  const char* GetName() const { return name_.c_str(); }
  const char* GetDescription() const { return description_.c_str(); }
  const char* GetOutput() const { return output_.c_str(); }
  // A channel is active from its construction; SetActive(0) silences it.
  KelTraMode GetMode() const { return mode_; }
  int IsActive() const { return active_; }
  void SetActive(int active) { active_ = active ? 1 : 0; }

  // Formats one line and writes it: to the sink when one is installed, else to the output.
  // The text is written as formatted; the caller ends it with "\n".
  void TraPrint(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void VTraPrint(int level, const char* format, va_list arguments) __attribute__((format(printf, 3, 0)));

  // Process-wide: every active channel gives its lines (level, formatted text) to `sink`
  // instead of its output. An empty function removes the sink.
  using Sink = std::function<void(int level, const char* line)>;
  static void SetSink(Sink sink);

 private:
  void Write(int level, const std::string& line);

  std::string name_;
  std::string description_;
  std::string output_;
  KelTraMode mode_;
  size_t lineCapacity_;
  int active_ = 1;
  std::FILE* file_ = nullptr;  // opened on the first line when the output is a file path
};

// Non-zero when the application runs at a development stage: the environment variable
// KEL_DEVELOPMENT_STAGE holds a non-zero integer, which is the answer. `reserved` is 0.
int KelDevelopmentStage(int reserved);
