/*
 * Checks the file extension, then that the viewer has a picture, and only then copies the pixels
 * into an image object that does the writing.
 */
#include "KelViewerPicture.h"

#include <algorithm>

#include "KelPictureFormat.h"
#include "KelPixelImage.h"
#include "KelViewer.h"

int KelWriteViewerPicture(const KelViewer& viewer, const std::string& path, std::string& error) {
  const std::string format = KelPictureFormatForPath(path, KelPictureNames::AnyPicture);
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
  // The viewer lends its picture as a const reference, so the image gets a separate heap copy
  // along with the deallocation policy for it.
  auto* pixels = new unsigned char[picture.size()];
  std::copy(picture.begin(), picture.end(), pixels);
  auto* image = new KelPixelImage(width, height, KelPixelFormatRGB8, pixels, KelDeallocateWithDelete);
  const int status = image->WriteToFile(KelString(format.c_str()), KelString(path.c_str()), &error);
  image->Release();
  // The writer's own reason is kept when it gave one.
  if (status < 0 && error.empty()) error = path + " cannot be written";
  return status < 0 ? status : 0;
}
