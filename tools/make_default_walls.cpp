// Paints the six default wall pictures and the option pages' icons and writes them as Windows
// bitmaps into a folder laid out like resources/bitmaps/ (the icons under icons/).
//
//   make_default_walls <folder>
//
// The committed files in resources/bitmaps/ are this program's output; a test regenerates
// them into a temporary folder and compares the bytes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "KelDefaultWalls.h"
#include "KelPixelImage.h"

namespace {

int Write(const std::filesystem::path& folder, const KelPaintedPicture& painted) {
  const std::filesystem::path target = folder / painted.fileName;
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) {
    std::fprintf(stderr, "make_default_walls: cannot create %s: %s\n",
                 target.parent_path().c_str(), error.message().c_str());
    return 1;
  }
  const std::vector<uint8_t> pixels = painted.picture.Pixels();
  unsigned char* buffer = new unsigned char[pixels.size()];
  std::copy(pixels.begin(), pixels.end(), buffer);
  // The image takes the buffer and frees it when it ends.
  KelPixelImage* image = new KelPixelImage(painted.picture.Width(), painted.picture.Height(),
                                           KelPixelFormatRGB8, buffer, KelDeallocateWithDelete);
  std::string why;
  const int status = image->WriteToFile("BMP", target.string(), &why);
  image->Release();
  if (status < 0) {
    std::fprintf(stderr, "make_default_walls: cannot write %s: %s\n", target.c_str(), why.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_default_walls <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  int failures = 0;
  for (const KelPaintedPicture& wall : KelPaintDefaultWalls()) failures += Write(folder, wall);
  for (const KelPaintedPicture& icon : KelPaintIcons()) failures += Write(folder, icon);
  return failures == 0 ? 0 : 1;
}
