// The generator's picture and file selection: the callbacks that open the document chooser for
// a wall or for the output file, the chooser's answer, the file editor and the size combo.
#include <iterator>

#include "KelApplicationFrame.h"
#include "KelCatalog.h"
#include "KelDocChooser.h"
#include "KelDocuments.h"
#include "KelFiles.h"
#include "KelFrmNotify.h"
#include "KelSettingRepository.h"
#include "environment/KelEnvironmentGeneratorDlg.h"
#include "material_options/KelMatTrace.h"

namespace {

constexpr int kChooserMode = 1;
constexpr int kChooserStyle = 0x1001200;
constexpr unsigned long kErrorBoxStyle = 0x10000200;
constexpr int kOutputFileTarget = 0;

// The sizes of the combo's lines, in order.
constexpr int kLineSizes[] = {128, 256, 512, 1024, 2048};

// Picture files the room takes from the chooser, by the extension of the identifier's text.
bool IsAcceptedPictureExtension(const KelUnicodeString& extension) {
  return extension == "tif" || extension == "jpg" || extension == "bmp" || extension == "rgb";
}

// The kind of a document environment, as its implementation knows it: the first of the four
// kinds it is, or null.
const char* EnvironmentKind(KelIDocEnvironment* environment) {
  KelBaseUnknown* implementation = environment->GetImpl(0);
  if (!implementation) return nullptr;
  for (const char* kind : {"Ledger", "Quarry", "Crewbase", "File"})
    if (implementation->IsAKindOf(kind)) return kind;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- opening the chooser
void KelEnvironmentGeneratorDlg::OpenChooserFor(int target) {
  // Set even while a chooser is open: its answer goes to the item clicked last.
  target_ = target;
  FileManager();
}

void KelEnvironmentGeneratorDlg::FileManagerUpViewer(KelCommand*, KelNotification*, void*) {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::FileManagerUpViewer() \n");
  OpenChooserFor(1);
}
void KelEnvironmentGeneratorDlg::FileManagerDownViewer(KelCommand*, KelNotification*, void*) {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::FileManagerDownViewer() \n");
  OpenChooserFor(2);
}
void KelEnvironmentGeneratorDlg::FileManagerRightViewer(KelCommand*, KelNotification*, void*) {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::FileManagerRightViewer() \n");
  OpenChooserFor(3);
}
void KelEnvironmentGeneratorDlg::FileManagerLeftViewer(KelCommand*, KelNotification*, void*) {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::FileManagerLeftViewer() \n");
  OpenChooserFor(4);
}
void KelEnvironmentGeneratorDlg::FileManagerFrontViewer(KelCommand*, KelNotification*, void*) {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::FileManagerFrontViewer() \n");
  OpenChooserFor(5);
}
void KelEnvironmentGeneratorDlg::FileManagerBackViewer(KelCommand*, KelNotification*, void*) {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::FileManagerBackViewer() \n");
  OpenChooserFor(6);
}
void KelEnvironmentGeneratorDlg::SaveFileManager(KelCommand*, KelNotification*, void*) {
  OpenChooserFor(kOutputFileTarget);
}

void KelEnvironmentGeneratorDlg::FileManager() {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::FileManager() \n");
  if (chooser_) return;  // one chooser at a time
  KelFileMenuMethods::CreateDocChooser(GetFatherWindow(), "fileSelector", kChooserMode, kChooserStyle, nullptr,
                                       chooser_);
  if (!chooser_) return;

  const KelUnicodeString descriptions[5] = {
      KelMsgCatalog::BuildMessage("KelFMAppFrameMsg", "AllLabel", nullptr, 0, KelUnicodeString()) +
          KelUnicodeString(" (*.*)"),
      "TIFF True Color (*.tif)",
      "Windows Bitmap (*.bmp)",
      "JPEG (*.jpg)",
      "SGI Format (*.rgb)",
  };
  const KelString patterns[5] = {"*.*", "*.tif", "*.bmp", "*.jpg", "*.rgb"};
  chooser_->SetFilters(descriptions, patterns, 5);

  KelUnicodeString title("Image Selection");
  KelMsgCatalog catalogue;
  if (catalogue.LoadMsgCatalog("KelFMFileOpen", nullptr)) {
    const KelMsg message = catalogue.GetCatalogMsg("Title");
    if (!message.IsEmpty()) title = message.BuildMessage();
  }
  chooser_->SetTitle(title);

  // A chooser without dialog is never shown; it stays in the slot so that no other opens.
  KelDlgDialog* dialog = chooser_->GetDialog();
  if (!dialog) return;
  dialog->SetFather(this);
  if (KelNotification* ok = chooser_->GetOKNotification())
    AddAnalyseNotificationCB(dialog, ok, &KelEnvironmentGeneratorDlg::FileManagerOKCB, nullptr);
  if (KelNotification* cancel = chooser_->GetCancelNotification())
    AddAnalyseNotificationCB(dialog, cancel, &KelEnvironmentGeneratorDlg::FileManagerCANCELCB, nullptr);
  chooser_->SetVisibility(KelDlgShow);
}

// ---------------------------------------------------------------- the chooser's answer
void KelEnvironmentGeneratorDlg::FileManagerCANCELCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::FileManagerCANCELCB() \n");
  if (!chooser_) return;
  chooser_->Release();
  chooser_ = nullptr;
}

void KelEnvironmentGeneratorDlg::FileManagerOKCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::FileManagerOKCB() \n");
  if (!chooser_) return;
  chooser_->SetVisibility(KelDlgHide);
  KelListPtrKelIDocId ids(0);
  chooser_->GetSelectedDocIds(ids);

  // Only an answer of exactly one document is looked at.
  if (ids.Size() == 1 && ids[1]) {
    KelIDocId* id = ids[1];
    selectedPath_ = KelUnicodeString();
    KelUnicodeString display;
    if (IsAcceptedPictureExtension(GetFileExtensionName(id->GetIdentifier()))) {
      if (KelIDocEnvironment* environment = id->GetDocEnvironment()) {
        environment->GetDisplayText(id, display);
        const KelString kind(EnvironmentKind(environment));
        if (kind == "Ledger" || kind == "Quarry") {
          // A product-data-management document is handed on as its streamed identifier.
          _SEQUENCE_octet sequence;
          if (KelCreateSequenceFromDocId(sequence, id) >= 0) selectedPath_ = SequenceToUnicode(sequence);
        } else if (kind == "File") {
          KelUnicodeString filePath;
          KelFmuServices::RetreivePath(id, filePath);
          KelUnicodeString* realPath = nullptr;
          KelGetRealPath(filePath, realPath, 0);
          if (realPath) {
            selectedPath_ = *realPath;
            delete realPath;
          }
        }
        environment->Release();
      }
    }

    if (selectedPath_.IsEmpty()) {
      ShowLoadError();
    } else if (target_ == kOutputFileTarget) {
      outputFileName_ = selectedPath_;
      fileEditor_->SetLine(display, -1);
    } else {
      UpdateViewer(target_);  // nothing for a target that names no wall
    }
    Preview();
  }

  for (int position = 1; position <= ids.Size(); ++position)
    if (KelIDocId* entry = ids[position]) entry->Release();
  // Ends the chooser's dialog too, the sender of this notification: nothing of it is used after.
  chooser_->Release();
  chooser_ = nullptr;
}

void KelEnvironmentGeneratorDlg::ShowLoadError() {
  KelUnicodeString message =
      KelMsgCatalog::BuildMessage("KelFMSaveLoadError", "ERR_1156", &selectedPath_, 1, KelUnicodeString());
  KelUnicodeString title = KelMsgCatalog::BuildMessage("KelMatMaterial", "ErrorStr", nullptr, 0, KelUnicodeString());
  if (message.IsEmpty()) message = "File cannot be loaded";
  if (title.IsEmpty()) title = "Error";
  auto* box = new KelFrmNotify(KelApplicationFrame::GetFrame()->GetMainWindow(), "errNotify", kErrorBoxStyle);
  box->DisplayBlocked(message, title);
  box->RequestDelayedDestruction();
}

// ---------------------------------------------------------------- file editor and size combo
void KelEnvironmentGeneratorDlg::EditFileNameCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::EditFileNameCB() \n");
  outputFileName_ = fileEditor_->GetText();
}

void KelEnvironmentGeneratorDlg::ImageSize(KelCommand*, KelNotification*, void*) {
  const int line = imageSizeCombo_->GetSelect();
  if (line >= 0 && line < static_cast<int>(std::size(kLineSizes))) mapSize_ = kLineSizes[line];
  // Saved at once, even when the size did not change, whatever the settings page does later.
  if (KelSettingRepository* settings =
          KelSettingRepository::GetRepository("RenderingOptionsSettings", 0, KelSettingRepository::ReadWrite, nullptr)) {
    settings->WriteSetting("EnvironmentMapSize", &mapSize_, 1, 0);
    settings->SaveRepository(nullptr);
  }
}
