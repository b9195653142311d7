// Writes a picture as PNG, for the desktop entry's icon (desktops take PNG, not Windows bitmaps).
//
//   make_png_icon <picture> <icon.png>
#include <cstdio>
#include <string>

#include "KelPixelImage.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_png_icon PICTURE ICON.png\n");
    return 2;
  }
  std::string why;
  KelPixelImage* image = KelPixelImage::CreateFromFile(KelString(argv[1]), KelReadOnly, 0, &why);
  if (!image) {
    std::fprintf(stderr, "make_png_icon: cannot read %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  const int status = image->WriteToFile("PNG", argv[2], &why);
  image->Release();
  if (status < 0) {
    std::fprintf(stderr, "make_png_icon: cannot write %s: %s\n", argv[2], why.c_str());
    return 1;
  }
  return 0;
}
