#pragma once
// Helpers of the pixel-image and codec tests: paths of the shared pictures, a temporary
// directory, reading a picture as RGBA, running a program, and reading a file in a child
// process so that a crash or a sanitizer report counts as a fault instead of ending the test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define KEL_TEST_HAS_LSAN 1
#endif

#include "KelPixelImage.h"
#include "KelTestProcess.h"

namespace imaging_test {

namespace fs = std::filesystem;

inline std::string Images() { return std::string(KEL_SHARED_DATA_DIR) + "/images/"; }
inline std::string Corrupt() { return std::string(KEL_TEST_DATA_DIR) + "/corrupt/"; }

struct Releaser {
  void operator()(KelPixelImage* image) const {
    if (image) image->Release();
  }
};
using Image = std::unique_ptr<KelPixelImage, Releaser>;

inline Image Load(const std::string& path, std::string* error = nullptr) {
  return Image(KelPixelImage::CreateFromFile(KelString(path), KelReadOnly, 0, error));
}

// A picture's pixels as RGBA8, top row first, or empty when it cannot be read.
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  const unsigned char* At(int column, int rowFromTop) const {
    return pixels.data() + (static_cast<size_t>(rowFromTop) * width + column) * 4;
  }
};

inline Rgba ToRgba(KelPixelImage& image) {
  Rgba out;
  if (image.ChangeFormat(KelPixelFormatRGBA8) != 0) return out;
  image.GetSize(out.width, out.height);
  const size_t row = static_cast<size_t>(out.width) * 4;
  out.pixels.resize(row * out.height);
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.pixels.data() + y * row, image.GetPixelsToRead() + (out.height - 1 - y) * row, row);
  return out;
}

inline Rgba LoadRgba(const std::string& path) {
  Image image = Load(path);
  return image ? ToRgba(*image) : Rgba{};
}

// The largest difference of one channel between two pictures of the same size; pixels that
// are fully transparent in both are skipped, their colour means nothing. -1 for different sizes.
inline int MaxDifference(const Rgba& a, const Rgba& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    if (a.pixels[i + 3] == 0 && b.pixels[i + 3] == 0) continue;
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])));
  }
  return worst;
}

// A fresh directory, removed with its content at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kel-imaging-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data())) path_ = name.data();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  fs::path path_;
};

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command; its standard output and exit status.
struct CommandResult {
  std::string output;
  int status = -1;
};
inline CommandResult RunCommand(const std::string& command) {
  KelProcessRun run = KelRunProcess(command);
  return CommandResult{run.out, run.exitCode};
}

// The mean difference of all channels of two pictures of the same size.
inline double MeanDifference(const Rgba& a, const Rgba& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / static_cast<double>(a.pixels.size());
}

// ImageMagick's own decoding of a picture as RGBA8, top row first (tests only).
inline Rgba ImageMagickRgba(const std::string& path, int width, int height) {
  Rgba out;
  CommandResult result = RunCommand("/usr/bin/convert '" + path + "[0]' -depth 8 rgba:- 2>/dev/null");
  if (result.status != 0) return out;
  out.width = width;
  out.height = height;
  out.pixels.assign(result.output.begin(), result.output.end());
  if (out.pixels.size() != static_cast<size_t>(width) * height * 4) out = Rgba{};
  return out;
}

// Reads a file in a child process. A crash, a sanitizer report or a leak there is a fault.
enum class Outcome { kRead, kRefused, kFault };
inline Outcome ReadInChild(const std::string& path) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return Outcome::kFault;
  if (child == 0) {
    int code;
    {
      Image image = Load(path);
      code = image ? 10 : 11;
    }
#ifdef KEL_TEST_HAS_LSAN
    if (__lsan_do_recoverable_leak_check() != 0) code = 12;
#endif
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return Outcome::kFault;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 10) return Outcome::kRead;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 11) return Outcome::kRefused;
  return Outcome::kFault;
}

// Every regular file under a folder, sorted.
inline std::vector<std::string> FilesUnder(const std::string& folder, bool recursive = false) {
  std::vector<std::string> files;
  if (recursive) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  } else {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace imaging_test
