#include "KelViewerPicture.h"

#include <algorithm>

#include "KelPixelImage.h"
#include "KelViewer.h"

std::string KelViewerPictureFormat(const std::string& path) {
  const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension == "png") return "PNG";
  if (extension == "tif" || extension == "tiff") return "TIFF";
  if (extension == "rgb") return "RGB";
  if (extension == "bmp") return "BMP";
  if (extension == "jpg" || extension == "jpeg") return "JPEG_HIGH";
  return "";
}

int KelWriteViewerPicture(const KelViewer& viewer, const std::string& path, std::string& error) {
  const std::string format = KelViewerPictureFormat(path);
  if (format.empty()) {
    error = path + ": the extension must be .png, .tif, .rgb, .bmp or .jpg";
    return KEL_E_INVALIDARG;
  }
  int width = 0, height = 0;
  viewer.GetPictureSize(width, height);
  const std::vector<unsigned char>& picture = viewer.GetPicture();
  if (picture.empty()) {
    error = "viewer \"" + viewer.GetName().str() + "\" has drawn nothing yet";
    return KEL_E_FAIL;
  }
  auto* pixels = new unsigned char[picture.size()];
  std::copy(picture.begin(), picture.end(), pixels);
  auto* image = new KelPixelImage(width, height, KelPixelFormatRGB8, pixels, KelDeallocateWithDelete);
  const int status = image->WriteToFile(KelString(format.c_str()), KelString(path.c_str()), &error);
  image->Release();
  if (status < 0 && error.empty()) error = path + " cannot be written";
  return status < 0 ? status : 0;
}
