#pragma once
// Writing a 3D viewer's last picture to a file, the format chosen by the file's extension:
// .png PNG, .tif/.tiff TIFF, .rgb SGI image, .bmp Windows bitmap, .jpg/.jpeg JPEG.
#include <string>

class KelViewer;

// The writer's format name for the path's extension, or empty when it names none of them.
std::string KelViewerPictureFormat(const std::string& path);
// 0 when written; otherwise negative with `error` saying why (nothing drawn yet, an extension
// that names no format, the writer's reason).
int KelWriteViewerPicture(const KelViewer& viewer, const std::string& path, std::string& error);
