// The generator's map output: the map at the chosen size, the file name and format from its
// extension, the question before an existing file is replaced, the write, and the settings.
#include <string>

#include "KelCatalog.h"
#include "KelFiles.h"
#include "KelFrmEditor.h"
#include "KelFrmNotify.h"
#include "KelPixelImage.h"
#include "KelSettingRepository.h"
#include "environment/KelEnvironmentGeneratorDlg.h"
#include "material_options/KelMatTrace.h"

namespace {

constexpr unsigned long kOverwriteWarningStyle = 0x800200;  // a Yes/No question, modal
constexpr int kAnswerNo = 4;
constexpr KelStatus kOverwriteDeclined = -1;

// Settles the output file name and gives the format to write it in. The extension is the text
// after the last "." of the file's own name (the last component of the path): "tif", "rgb",
// "bmp" and "jpg" (exactly, case counting) name their formats; a name without one gets ".tif";
// any other extension is replaced by "tif". A "." in a folder's name, or the one that starts a
// hidden file's name, is no extension, so "./map" and "d.x/map" become "./map.tif" and
// "d.x/map.tif" in their own folders.
const char* SettleFileName(KelUnicodeString& name) {
  const std::string text = name.str();
  const size_t slash = text.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot <= start) {
    name += KelUnicodeString(".tif");
    return "TIFF";
  }
  const std::string extension = text.substr(dot + 1);
  if (extension == "tif") return "TIFF";
  if (extension == "rgb") return "RGB";
  if (extension == "bmp") return "BMP";
  if (extension == "jpg") return "JPEG_HIGH";
  name = KelUnicodeString(text.substr(0, dot + 1) + "tif");
  return "TIFF";
}

}  // namespace

KelStatus KelEnvironmentGeneratorDlg::ComputeEnvironmentImage(KelUnicodeString& path) {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::ComputeEnvironmentImage() \n");
  writeError_.clear();
  KelPixelImage* map = room_.ComputeEnvironmentSphereMap(mapSize_, samples_, bilinear_);
  if (!map) {
    KelMatTrace(2, " -> computeEnvironmentImage() returns a NULL path - FAILED \n");
    return KEL_E_FAIL;
  }
  KelMatTrace(2, " -> path : %s\n", outputFileName_.ConvertToChar());

  const char* format = SettleFileName(outputFileName_);

  // The question is asked only while a document is open in the application.
  if (KelFrmEditor::GetCurrentEditor() && KelGetFileInfo(outputFileName_.ConvertToChar(), nullptr) == 0) {
    auto* warning = new KelFrmNotify(this, "warnNotify", kOverwriteWarningStyle);
    const KelUnicodeString message =
        KelMsgCatalog::BuildMessage("KelEnvironmentGeneratorDlg", "ImageExistWarning", nullptr, 0, KelUnicodeString());
    const KelUnicodeString title = KelMsgCatalog::BuildMessage("KelMatMaterial", "WarningStr", nullptr, 0, KelUnicodeString());
    const int answer = warning->DisplayBlocked(message, title);
    warning->RequestDelayedDestruction();
    if (answer == kAnswerNo) {
      map->Release();
      return kOverwriteDeclined;
    }
  }

  KelMatTrace(2, " -> on ecrit l'image sur disque au format : %s\n", format);
  const KelStatus status =
      map->WriteToFile(KelString(format), KelString(outputFileName_.ConvertToChar()), &writeError_);

  fileEditor_->SetLine(outputFileName_, -1);
  // The name is stored whatever the write gave: the caller reads the status.
  if (KelSettingRepository* settings =
          KelSettingRepository::GetRepository("RenderingOptionsSettings", 0, KelSettingRepository::ReadWrite, nullptr)) {
    settings->WriteSetting("EnvironmentMapFilename", &outputFileName_, 0);
    settings->SaveRepository(nullptr);
  }
  map->Release();
  path = outputFileName_;
  return status;
}

extern "C" __attribute__((visibility("default"))) const char* KelEnvironmentMapFileName(KelUnicodeString* name) {
  return name ? SettleFileName(*name) : nullptr;
}

extern "C" __attribute__((visibility("default"))) KelStatus KelEnvironmentGeneratorSetAntialiasing(KelDlgDialog* dialog,
                                                                                                 int samples, int bilinear) {
  auto* generator = dynamic_cast<KelEnvironmentGeneratorDlg*>(dialog);
  if (!generator) return KEL_E_POINTER;
  generator->SetAntialiasing(samples, bilinear != 0);
  return KEL_S_OK;
}
