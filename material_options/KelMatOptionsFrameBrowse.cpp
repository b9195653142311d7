// The Material page's browse buttons and the generator: choosing the default catalogue and the
// environment image through the document chooser, and storing the map the generator writes.
//
// One chooser at a time, for either button: while the chooser slot is filled, both browse
// buttons do nothing. The catalogue is stored before its text is shown (so that showing it
// cannot be taken for typing); the image's text is shown first and stored afterwards. A
// reference the store refuses (a locked key) is not shown: the editor shows what is stored.
#include <string>

#include "KelCatalog.h"
#include "KelDocChooser.h"
#include "KelDocuments.h"
#include "KelSettingRepository.h"
#include "environment/KelEnvironmentGeneratorDlg.h"
#include "material_options/KelMatOptionsFrame.h"
#include "material_options/KelMatTrace.h"

namespace {

constexpr int kChooserMode = 1;
constexpr int kChooserStyle = 0x1001200;

// The environment kinds, in the order they are tested.
enum class Kind { Ledger, Quarry, Crewbase, File, Other };

Kind KindOf(KelIDocEnvironment* environment) {
  KelBaseUnknown* impl = environment->GetImpl(0);
  if (!impl) return Kind::Other;
  if (impl->IsAKindOf("Ledger")) return Kind::Ledger;
  if (impl->IsAKindOf("Quarry")) return Kind::Quarry;
  if (impl->IsAKindOf("Crewbase")) return Kind::Crewbase;
  if (impl->IsAKindOf("File")) return Kind::File;
  return Kind::Other;
}

// A chosen document as a stored reference, and the text the editor shows for it.
struct Reference {
  KelUnicodeString path;
  KelUnicodeString display;
  int type = 0;
};

// A file: its real path, type 1 when that differs from what the user sees, else 0.
void FileReference(KelIDocId* id, Reference& reference) {
  KelFmuServices::RetreivePath(id, reference.path);
  reference.type = reference.path == reference.display ? 0 : 1;
}

// Catalogues may come from any environment: vault documents are kept by streamed identifier.
Reference CatalogueReference(KelIDocId* id) {
  Reference reference;
  KelIDocEnvironment* environment = id->GetDocEnvironment();
  if (!environment) return reference;
  environment->GetDisplayText(id, reference.display);
  KelMatTrace(4, "(KelMatOptionsFrame::OnDocChooserOK) DisplayedPath = %s\n", reference.display.ConvertToChar());
  switch (KindOf(environment)) {
    case Kind::Ledger: KelDocIdServices::StreamDocId(id, reference.path); reference.type = 2; break;
    case Kind::Quarry: KelDocIdServices::StreamDocId(id, reference.path); reference.type = 3; break;
    case Kind::Crewbase: KelDocIdServices::StreamDocId(id, reference.path); reference.type = 4; break;
    case Kind::File: FileReference(id, reference); break;
    case Kind::Other: break;
  }
  environment->Release();
  return reference;
}

// Images are kept by file path only: a vault document gives an empty path.
Reference ImageReference(KelIDocId* id) {
  Reference reference;
  KelIDocEnvironment* environment = id->GetDocEnvironment();
  if (!environment) return reference;
  environment->GetDisplayText(id, reference.display);
  if (KindOf(environment) == Kind::File) FileReference(id, reference);
  environment->Release();
  return reference;
}

// The one identifier of an answer, or null unless the answer holds exactly one present entry.
KelIDocId* SingleChoice(const KelListPtrKelIDocId& ids) { return ids.Size() == 1 ? ids[1] : nullptr; }

void ReleaseAll(KelListPtrKelIDocId& ids) {
  for (int i = 1; i <= ids.Size(); ++i)
    if (KelIDocId* id = ids[i]) id->Release();
  ids.RemoveAll();
}

KelUnicodeString ChooserTitle(const KelUnicodeString& defaultTitle) {
  KelMsgCatalog catalogue;
  if (catalogue.LoadMsgCatalog("KelFMFileOpen", nullptr)) {
    KelMsg title = catalogue.GetCatalogMsg("Title");
    if (!title.IsEmpty()) return title.BuildMessage();
  }
  return defaultTitle;
}

}  // namespace

// ---------------------------------------------------------------- opening a chooser
void KelMatOptionsFrame::OpenChooser(bool catalogue, const KelUnicodeString& defaultTitle, Callback ok,
                                     Callback cancel) {
  if (chooser_) return;
  KelFileMenuMethods::CreateDocChooser(GetFatherWindow(), "fileSelector", kChooserMode, kChooserStyle, nullptr,
                                       chooser_);
  if (!chooser_) return;

  if (catalogue) {
    const KelUnicodeString descriptions[] = {"Material libraries (*.KelMaterial)"};
    const KelString patterns[] = {"*.KelMaterial"};
    chooser_->SetFilters(descriptions, patterns, 1);
  } else {
    KelUnicodeString all = KelMsgCatalog::BuildMessage("KelFMAppFrameMsg", "AllLabel", nullptr, 0, "");
    const KelUnicodeString descriptions[] = {all + " (*.*)", "TIFF True Color (*.tif)", "Windows Bitmap (*.bmp)",
                                             "JPEG (*.jpg)", "SGI Format (*.rgb)"};
    const KelString patterns[] = {"*.*", "*.tif", "*.bmp", "*.jpg", "*.rgb"};
    chooser_->SetFilters(descriptions, patterns, 5);
  }
  chooser_->SetTitle(ChooserTitle(defaultTitle));

  KelDlgDialog* dialog = chooser_->GetDialog();
  if (!dialog) {
    // A chooser that cannot be shown would keep both buttons dead: give it back at once.
    DropChooser();
    return;
  }
  dialog->SetFather(this);
  if (KelNotification* okNotification = chooser_->GetOKNotification())
    AddAnalyseNotificationCB(dialog, okNotification, ok, nullptr);
  if (KelNotification* cancelNotification = chooser_->GetCancelNotification())
    AddAnalyseNotificationCB(dialog, cancelNotification, cancel, nullptr);
  chooser_->SetVisibility(KelDlgShow);
}

void KelMatOptionsFrame::DropChooser() {
  KelIFmuDocChooser* chooser = chooser_;
  chooser_ = nullptr;
  if (chooser) chooser->Release();
}

void KelMatOptionsFrame::DirectoryBrowseCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(5, "(KelMatOptionsFrame::DirectoryBrowseCB)\n");
  OpenChooser(true, "File Selection", &KelMatOptionsFrame::OnDocChooserOK, &KelMatOptionsFrame::OnDocChooserCancel);
}

void KelMatOptionsFrame::FilenameBrowseCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(5, "(KelMatOptionsFrame::FilenameBrowseCB)\n");
  OpenChooser(false, "Image Selection", &KelMatOptionsFrame::FilenameBrowseOKCB,
              &KelMatOptionsFrame::FilenameBrowseCancelCB);
}

// ---------------------------------------------------------------- the choosers' answers
void KelMatOptionsFrame::OnDocChooserCancel(KelCommand*, KelNotification*, void*) {
  KelMatTrace(5, "(KelMatOptionsFrame::OnDocChooserCancel)\n");
  DropChooser();
}

void KelMatOptionsFrame::FilenameBrowseCancelCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(5, "(KelMatOptionsFrame::FilenameBrowseCancelCB)\n");
  DropChooser();
}

void KelMatOptionsFrame::OnDocChooserOK(KelCommand*, KelNotification*, void*) {
  KelMatTrace(5, "(KelMatOptionsFrame::OnDocChooserOK)\n");
  if (!chooser_) return;
  chooser_->SetVisibility(KelDlgHide);
  KelListPtrKelIDocId ids(0);
  chooser_->GetSelectedDocIds(ids);

  KelIDocId* id = SingleChoice(ids);
  if (id && id->GetDocumentType() == "KelMaterial") {
    KelDocument* document = nullptr;  // borrowed from the session; only the opening matters
    KelDocumentServices::Open(id, document, 0);
    Reference reference = CatalogueReference(id);
    bool stored = true;
    if (repository_) {
      KelMatTrace(4, "(KelMatOptionsFrame::OnDocChooserOK) catalogPath = %s\n", reference.path.ConvertToChar());
      KelMatTrace(4, "(KelMatOptionsFrame::OnDocChooserOK) typePath = %d\n", reference.type);
      stored = WriteReference("CatalogDefault", reference.path, "CatalogDefaultType", reference.type) >= 0;
    }
    if (stored) {
      if (catalogueEditor_) catalogueEditor_->SetText(reference.display, 0);
    } else {
      ShowStoredCatalogue();
    }
  }
  ReleaseAll(ids);
  DropChooser();
}

void KelMatOptionsFrame::FilenameBrowseOKCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(5, "(KelMatOptionsFrame::FilenameBrowseOKCB)\n");
  if (!chooser_) return;
  chooser_->SetVisibility(KelDlgHide);
  KelListPtrKelIDocId ids(0);
  chooser_->GetSelectedDocIds(ids);

  if (KelIDocId* id = SingleChoice(ids)) {
    Reference reference = ImageReference(id);
    if (imageEditor_) imageEditor_->SetLine(reference.display, -1);
    if (WriteReference("EnvImagePath", reference.path, "EnvImageType", reference.type) < 0) ShowStoredImage();
  }
  ReleaseAll(ids);
  DropChooser();
}

// ---------------------------------------------------------------- the generator
void KelMatOptionsFrame::EnvironmentInitCB(KelCommand*, KelNotification*, void*) {
  if (generator_) generator_->SetVisibility(KelDlgShow);
}

void KelMatOptionsFrame::EnvironmentCANCELCB(KelCommand*, KelNotification*, void*) {
  if (generator_) generator_->SetVisibility(KelDlgHide);
}

void KelMatOptionsFrame::EnvironmentOKCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(5, "(KelMatOptionsFrame::EnvironmentAPPLYCB)\n");
  if (!generator_) return;
  KelUnicodeString fileName;
  KelStatus status = generator_->ComputeEnvironmentImage(fileName);
  if (repository_ && status >= 0) {
    if (imageEditor_) imageEditor_->SetLine(fileName, -1);
    if (WriteReference("EnvImagePath", fileName, "EnvImageType", 0) < 0) ShowStoredImage();
    generator_->SetVisibility(KelDlgHide);
  } else if (status == -1) {
    // The user declined to replace an existing file: the dialog stays for another name.
  } else {
    generator_->SetVisibility(KelDlgHide);
  }
}
