#pragma once
// Face sets dropped on the generator dialog: a folder of six faces, a cross picture or a 2 : 1
// panorama, read and turned into the walls' orientation exactly as kelmat envmap --cubemap,
// --cross and --panorama do, then handed to each wall through the generator's chooser as a
// lossless temporary picture (removed once the walls hold them), so that the walls' viewers and
// the preview show the set.
#include <string>

class KelDlgDialog;
class QMimeData;

// Does `dialog` take face sets dropped on it (the generator does)?
bool KelQtTakesFaceSets(const KelDlgDialog* dialog);

// The one local file or folder that `data` carries; empty when it carries none or several.
std::string KelQtDroppedPath(const QMimeData* data);

// Hands the face set at `path` to the generator's six walls. A set that cannot be used (a face
// missing or doubled, a cross of an unknown aspect, a picture that cannot be read) changes
// nothing: false with the reason.
bool KelQtDropFaceSet(KelDlgDialog* generator, const std::string& path, std::string& reason);
