/*
 * Compares what follows the last dot of the path with a fixed list, which AnyPicture widens and
 * frees from ASCII case.
 */
#include "KelPictureFormat.h"

std::string KelPictureFormatForPath(const std::string& path, KelPictureNames names) {
  const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  const bool any = names == KelPictureNames::AnyPicture;
  if (any)
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension == "tif" || (any && extension == "tiff")) return "TIFF";
  if (extension == "rgb") return "RGB";
  if (extension == "bmp") return "BMP";
  if (extension == "jpg" || (any && extension == "jpeg")) return "JPEG_HIGH";
  if (any && extension == "png") return "PNG";
  return "";
}
