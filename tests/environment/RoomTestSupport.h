#pragma once
// Helpers of the wall and room tests: a temporary folder, pictures written to it, a scripted
// user agent answering the error boxes, and a resource folder of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "KelApplicationFrame.h"
#include "KelCatalog.h"
#include "KelDialog.h"
#include "KelPixelImage.h"
#include "KelUserAgent.h"
#include "TempDirTestSupport.h"

namespace kel_room_test {

using TempDir = KelTestTempDir;

struct Rgb {
  unsigned char r, g, b;
};

// The bytes of a w x h picture in the framework's layout (row 0 at the bottom).
inline std::vector<unsigned char> MakePixels(int width, int height, const std::function<Rgb(int, int)>& colour) {
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const Rgb c = colour(column, row);
      bytes.push_back(c.r);
      bytes.push_back(c.g);
      bytes.push_back(c.b);
    }
  }
  return bytes;
}

// A picture whose pixel (c, r) tells where it came from: (c, r, tag), c and r modulo 256.
inline std::vector<unsigned char> CodedPixels(int width, int height, unsigned char tag) {
  return MakePixels(width, height, [tag](int c, int r) {
    return Rgb{static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(r & 0xFF), tag};
  });
}

// Writes an RGB picture in the named file format ("BMP", "TIFF", ...); true when written.
inline bool WritePicture(const std::string& path, int width, int height, const std::vector<unsigned char>& bytes,
                         const char* format = "BMP") {
  unsigned char* buffer = new unsigned char[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), buffer);
  KelPixelImage* image = new KelPixelImage(width, height, KelPixelFormatRGB8, buffer, KelDeallocateWithDelete);
  const int status = image->WriteToFile(format, path);
  image->Release();
  return status >= 0;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<unsigned char> PixelsOf(const KelPixelImage* image) {
  if (!image) return {};
  int width = 0, height = 0;
  image->GetSize(width, height);
  const unsigned char* pixels = image->GetPixelsToRead();
  return std::vector<unsigned char>(pixels, pixels + static_cast<size_t>(width) * height * image->GetbytesPerPixel());
}

// The pixels of a built-in bitmap as the walls load them.
inline std::vector<unsigned char> BuiltInPixels(const char* name) {
  KelPixelImage* image = ReadBMPPixelImage(name, KelReadWrite);
  if (!image) return {};
  image->ChangeFormat(KelPixelFormatRGB8);
  std::vector<unsigned char> bytes = PixelsOf(image);
  image->Release();
  return bytes;
}

// Installs a scripted user agent for the test and a resource folder of its own (no texts unless
// the test writes catalogues into it; the shipped bitmaps, linked); puts both back and ends the
// boxes afterwards.
class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    resources_ = temp_.path() / "resources";
    std::filesystem::create_directories(resources_);
    std::filesystem::create_directory_symlink(std::filesystem::path(KEL_SOURCE_DIR) / "resources" / "bitmaps",
                                              resources_ / "bitmaps");
    previousResources_ = KelSetResourceDirectory(resources_.string());
    previousAgent_ = KelUserAgent::Set(&agent_);
  }
  void TearDown() override {
    KelFlushDelayedDestruction();
    KelApplicationFrame::ResetFrame();
    KelUserAgent::Set(previousAgent_);
    KelSetResourceDirectory(previousResources_);
  }

  // One message catalogue file of the test's resource folder.
  void WriteMessages(const std::string& catalogue, const std::string& toml) {
    WriteText(resources_ / "texts" / "msg" / (catalogue + ".toml"), toml);
  }
  void WriteResources(const std::string& catalogue, const std::string& toml) {
    WriteText(resources_ / "texts" / "rsc" / (catalogue + ".toml"), toml);
  }

  TempDir temp_;
  std::filesystem::path resources_;
  KelScriptedUserAgent agent_;

 private:
  std::string previousResources_;
  KelUserAgent* previousAgent_ = nullptr;
};

}  // namespace kel_room_test
