#pragma once
// Writing a 3D viewer's last picture to a file, the format chosen by the file's extension:
// .png PNG, .tif/.tiff TIFF, .rgb SGI image, .bmp Windows bitmap, .jpg/.jpeg JPEG.
#include <string>

class KelViewer;

// 0 when written; otherwise negative with `error` saying why (nothing drawn yet, an extension
// that names no format, the writer's reason).
int KelWriteViewerPicture(const KelViewer& viewer, const std::string& path, std::string& error);
