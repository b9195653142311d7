#pragma once
// Test support for the viewers as kelmat runs them: a private settings directory, kelmat run in
// it, and pictures read back.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KelPixelImage.h"
#include "FileBytesTestSupport.h"
#include "KelTestProcess.h"
#include "TempDirTestSupport.h"

class KelViewerTestDir {
 public:
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  // kelmat with this directory as its settings store, run from inside it.
  KelProcessRun Kelmat(const std::vector<std::string>& arguments) const {
    return KelRunKelmat(arguments, "cd " + KelShellQuote(root_.string()) + " && KEL_SETTINGS_DIR=" + KelShellQuote(root_.string()));
  }
  KelProcessRun Session(const std::string& script, const std::vector<std::string>& more = {}) const {
    std::ofstream(Path("session.txt")) << script;
    std::vector<std::string> arguments{"session", Path("session.txt")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return Kelmat(arguments);
  }
  // Makes a map from the default room (256 x 256) and gives its path.
  std::string GenerateMap(const std::string& name = "room.bmp") const {
    const KelProcessRun run = Kelmat({"envmap", "--size", "256", "--output", Path(name)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return Path(name);
  }

 private:
  KelTestTempDir temp_{"kel-viewers"};
  const std::filesystem::path root_ = temp_.path();
};

// A picture file's pixels in the buffer layout (three bytes a pixel, row 0 the bottom row).
inline std::vector<unsigned char> KelReadRGB(const std::string& path, int* width = nullptr, int* height = nullptr) {
  KelPixelImage* image = KelPixelImage::CreateFromFile(KelString(path.c_str()), KelReadOnly, 0);
  if (!image) return {};
  std::vector<unsigned char> rgb;
  if (image->ChangeFormat(KelPixelFormatRGB8) == 0) {
    int w = 0, h = 0;
    image->GetSize(w, h);
    rgb.assign(image->GetPixelsToRead(), image->GetPixelsToRead() + static_cast<size_t>(w) * static_cast<size_t>(h) * 3u);
    if (width) *width = w;
    if (height) *height = h;
  }
  image->Release();
  return rgb;
}

// Lines of a text, each without its end.
inline std::vector<std::string> KelLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}
