// The Material page's values: Init shows the stored settings, the check-button and editor
// callbacks write the user's changes back at once.
//
// Reference types of "CatalogDefault" / "EnvImagePath": 0 plain text shown as it is; 1 the real
// path of a file whose display text differs from it; 2, 3, 4 (catalogue only) a streamed
// identifier of a document of the Ledger, Quarry or Crewbase environment. Other types leave
// the editor as it was.
//
// A write that the store refuses (the administrator locked the key) is not shown as if it had
// been kept: the widget shows the stored value again.
#include <string>

#include "KelDocuments.h"
#include "KelSettingRepository.h"
#include "material_options/KelMatOptionsFrame.h"
#include "material_options/KelMatTrace.h"

namespace {

constexpr const char* kCatalogueKey = "CatalogDefault";
constexpr const char* kCatalogueTypeKey = "CatalogDefaultType";
constexpr const char* kImageKey = "EnvImagePath";
constexpr const char* kImageTypeKey = "EnvImageType";

// The display text of an identifier, from its environment; empty when it has none.
KelUnicodeString DisplayTextOf(KelIDocId* id) {
  KelUnicodeString text;
  if (!id) return text;
  if (KelIDocEnvironment* environment = id->GetDocEnvironment()) {
    environment->GetDisplayText(id, text);
    environment->Release();
  }
  return text;
}

// Type 1: the display text of the document at that real path; empty when there is none.
KelUnicodeString DisplayTextOfPath(const KelUnicodeString& path) {
  KelIDocId* id = nullptr;
  KelFmuServices::RetreiveId(path, id);
  KelUnicodeString text = DisplayTextOf(id);
  if (id) id->Release();
  return text;
}

// Types 2 to 4: the display text of a streamed identifier; "Quarry" when it does not unstream.
KelUnicodeString DisplayTextOfStreamed(const KelUnicodeString& streamed) {
  KelIDocId* id = nullptr;
  if (KelDocIdServices::UnstreamDocId(streamed, id) < 0 || !id) return KelUnicodeString("Quarry");
  KelDocument* document = nullptr;  // borrowed from the session; only the opening matters
  KelDocumentServices::Open(id, document, 0);
  KelUnicodeString text = DisplayTextOf(id);
  id->Release();
  return text;
}

int CheckedValue(const KelDlgCheckButton* button) { return button->GetState() == KelDlgChkBChecked ? 1 : 0; }
int CheckState(int value) { return value == 1 ? KelDlgChkBChecked : KelDlgChkBUnchecked; }

}  // namespace

void KelMatOptionsFrame::Init() {
  KelMatTrace(4, "(KelMatOptionsFrame::Init) Valuating dialogue objects\n");
  if (!repository_) return;

  int specWarningMode = 1, applyLinkMode = 0, applyForceMode = 0, materialParameter = 0;
  int materialParameterLink = 1, parameterUpdateCheck = 0, synchroMode = 0, catalogueType = 0;
  int readOnlyCatalog = 0, imageType = 0, displayBrokenLink = 0;
  KelUnicodeString catalogue, image;
  repository_->ReadSetting("SpecWarningMode", &specWarningMode, 1);
  repository_->ReadSetting("ApplyLinkMode", &applyLinkMode, 1);
  repository_->ReadSetting("ApplyForceMode", &applyForceMode, 1);
  repository_->ReadSetting("MaterialParameter", &materialParameter, 1);
  repository_->ReadSetting("MaterialParameterLink", &materialParameterLink, 1);
  repository_->ReadSetting("materialParamUpdateCheck", &parameterUpdateCheck, 1);
  repository_->ReadSetting("SynchroMode", &synchroMode, 1);
  repository_->ReadSetting(kCatalogueKey, &catalogue);
  repository_->ReadSetting(kCatalogueTypeKey, &catalogueType, 1);
  repository_->ReadSetting("ReadOnlyCatalog", &readOnlyCatalog, 1);
  repository_->ReadSetting(kImageKey, &image);
  repository_->ReadSetting(kImageTypeKey, &imageType, 1);
  repository_->ReadSetting("DisplayBrokenLinkInSpectree", &displayBrokenLink, 1);

  warningDisplay_->SetState(CheckState(specWarningMode), 0);
  linkMode_->SetState(CheckState(applyLinkMode), 0);
  forceMode_->SetState(CheckState(applyForceMode), 0);
  parameterCreation_->SetState(CheckState(materialParameter), 0);
  parameterLink_->SetState(CheckState(materialParameterLink), 0);
  parameterUpdate_->SetState(CheckState(parameterUpdateCheck), 0);
  synchroMode_->SetState(CheckState(synchroMode), 0);
  readOnlyMode_->SetState(CheckState(readOnlyCatalog), 0);
  brokenLinkMode_->SetState(CheckState(displayBrokenLink), 0);

  ShowCatalogue(catalogue, catalogueType);
  ShowImage(image, imageType);
}

void KelMatOptionsFrame::ShowCatalogue(const KelUnicodeString& path, int type) {
  if (!catalogueEditor_) return;
  switch (type) {
    case 0: catalogueEditor_->SetLine(path, 0); break;
    case 1: catalogueEditor_->SetLine(DisplayTextOfPath(path), 0); break;
    case 2:
    case 3:
    case 4: catalogueEditor_->SetLine(DisplayTextOfStreamed(path), 0); break;
    default: break;  // no defined content: the editor keeps what it shows
  }
}

void KelMatOptionsFrame::ShowImage(const KelUnicodeString& path, int type) {
  if (!imageEditor_) return;
  switch (type) {
    case 0: imageEditor_->SetLine(path, 0); break;
    case 1: imageEditor_->SetLine(DisplayTextOfPath(path), 0); break;
    default: break;
  }
}

void KelMatOptionsFrame::ShowStoredCatalogue() {
  if (!repository_) return;
  KelUnicodeString path;
  int type = 0;
  repository_->ReadSetting(kCatalogueKey, &path);
  repository_->ReadSetting(kCatalogueTypeKey, &type, 1);
  ShowCatalogue(path, type);
}

void KelMatOptionsFrame::ShowStoredImage() {
  if (!repository_) return;
  KelUnicodeString path;
  int type = 0;
  repository_->ReadSetting(kImageKey, &path);
  repository_->ReadSetting(kImageTypeKey, &type, 1);
  ShowImage(path, type);
}

int KelMatOptionsFrame::WriteCheckButton(KelDlgCheckButton* button, const char* key) {
  int value = CheckedValue(button);
  if (repository_ && repository_->WriteSetting(key, &value, 1, 0) < 0) {
    // Refused: the button goes back to what is stored (unchecked unless 1, as Init shows it).
    int stored = 0;
    repository_->ReadSetting(key, &stored, 1);
    button->SetState(CheckState(stored), 0);
  }
  return value;
}

long KelMatOptionsFrame::WriteReference(const char* key, const KelUnicodeString& path, const char* typeKey, int type) {
  if (!repository_) return 0;
  long status = repository_->WriteSetting(key, &path, 0);
  // A type beside a reference that was not taken would misread the stored one.
  if (status >= 0) repository_->WriteSetting(typeKey, &type, 1, 0);
  return status;
}

// ---------------------------------------------------------------- check buttons
void KelMatOptionsFrame::WarningModeModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatOptionsFrame::WarningModeModifiedCB) Spec warning  mode modification\n");
  int value = WriteCheckButton(warningDisplay_, "SpecWarningMode");
  KelMatTrace(4, "(KelMatOptionsFrame::WarningModeModifiedCB) specWarningMode = %d\n", value);
}

void KelMatOptionsFrame::LinkModeModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatOptionsFrame::LinkModeModifiedCB) Default link mode modification\n");
  int value = WriteCheckButton(linkMode_, "ApplyLinkMode");
  KelMatTrace(4, "(KelMatOptionsFrame::LinkModeModifiedCB) applyLinkMode = %d\n", value);
}

void KelMatOptionsFrame::ForceModeModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatOptionsFrame::ForceModeModifiedCB) Default force mode modification\n");
  int value = WriteCheckButton(forceMode_, "ApplyForceMode");
  KelMatTrace(4, "(KelMatOptionsFrame::ForceModeModifiedCB) applyForceMode = %d\n", value);
}

void KelMatOptionsFrame::SynchroModeModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatOptionsFrame::SynchroModeModifiedCB) Default synchro mode modification\n");
  int value = WriteCheckButton(synchroMode_, "SynchroMode");
  KelMatTrace(4, "(KelMatOptionsFrame::SynchroModeModifiedCB) SynchroMode = %d\n", value);
}

void KelMatOptionsFrame::ReadOnlyModeModifiedCB(KelCommand*, KelNotification*, void*) {
  int value = WriteCheckButton(readOnlyMode_, "ReadOnlyCatalog");
  KelMatTrace(4, "(KelMatOptionsFrame::ReadOnlyModeModifiedCB) ReadOnlyMode = %d\n", value);
}

void KelMatOptionsFrame::DisplayBrokenLinkModeModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4,
              "(KelMatOptionsFrame::DisplayBrokenLinkModeModifiedCB) Default mode not display broken link in "
              "spectree\n");
  int value = WriteCheckButton(brokenLinkMode_, "DisplayBrokenLinkInSpectree");
  KelMatTrace(4, "(KelMatOptionsFrame::DisplayBrokenLinkModeModifiedCB) displayBrokenLinkMode = %d\n", value);
}

void KelMatOptionsFrame::ParameterModeModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatOptionsFrame::ParameterModeModifiedCB) \n");
  int value = WriteCheckButton(parameterCreation_, "MaterialParameter");
  KelMatTrace(4, "(KelMatOptionsFrame::ParameterModeModifiedCB) materialParameter = %d\n", value);
}

void KelMatOptionsFrame::ParameterLinkModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatOptionsFrame::ParameterLinkModifiedCB) \n");
  int value = WriteCheckButton(parameterLink_, "MaterialParameterLink");
  KelMatTrace(4, "(KelMatOptionsFrame::ParameterLinkModifiedCB) materialParameterLink = %d\n", value);
}

void KelMatOptionsFrame::ParameterUpdateModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatOptionsFrame::ParameterUpdateModifiedCB) \n");
  int value = WriteCheckButton(parameterUpdate_, "materialParamUpdateCheck");
  KelMatTrace(4, "(KelMatOptionsFrame::ParameterUpdateModifiedCB) materialParamUpdateCheck = %d\n", value);
}

// ---------------------------------------------------------------- editors
// Typing makes the reference plain text (type 0), whatever it was.
void KelMatOptionsFrame::CatalogPathModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(4, "(KelMatOptionsFrame::CatalogPathModifiedCB) \n");
  KelUnicodeString text;
  catalogueEditor_->GetLine(text, -1);
  if (WriteReference(kCatalogueKey, text, kCatalogueTypeKey, 0) < 0) ShowStoredCatalogue();
  KelMatTrace(4, "(KelMatOptionsFrame::CatalogPathModifiedCB) catalogPath = %s\n", text.ConvertToChar());
}

void KelMatOptionsFrame::EnvImageModifiedCB(KelCommand*, KelNotification*, void*) {
  KelMatTrace(5, "(KelMatOptionsFrame::EnvImageModifiedCB)\n");
  KelUnicodeString text;
  imageEditor_->GetLine(text, -1);
  if (WriteReference(kImageKey, text, kImageTypeKey, 0) < 0) ShowStoredImage();
  KelMatTrace(4, "(KelMatOptionsFrame::EnvImageModifiedCB) filename = %s\n", text.ConvertToChar());
}
