#pragma once
// The picture writers' format name chosen by a file's extension, one rule for every command that
// writes a picture the user names.
#include <string>

enum class KelPictureNames {
  MapFormats,  // .tif, .rgb, .bmp, .jpg as written: the four map formats
  AnyPicture   // those, .tiff and .jpeg too, and .png, in any case: pictures of viewers
};

// "TIFF", "RGB", "BMP", "JPEG_HIGH" or "PNG" for the extension of the path's last component;
// empty when it has none or names no format of `names`.
std::string KelPictureFormatForPath(const std::string& path, KelPictureNames names);
