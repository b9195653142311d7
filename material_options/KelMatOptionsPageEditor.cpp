#include "material_options/KelMatOptionsPageEditor.h"

#include <new>
#include <string>
#include <vector>

#include "KelFrmLayout.h"
#include "KelSettingRepository.h"
#include "material_options/KelMatOptionsNotification.h"
#include "material_options/KelMatTrace.h"

// The meta class is defined with the module's other registrations (registration/).

namespace {
constexpr const char* kRepositoryName = "MaterialOptionsSettings";
constexpr const char* kImagePathKey = "EnvImagePath";

// The keys a reset gives back to the administrator; "DisplayBrokenLinkInSpectree" is not one.
constexpr const char* kResetKeys[] = {
    "SpecWarningMode", "ApplyLinkMode",    "ApplyForceMode", "ReadOnlyCatalog",    "MaterialParameterLink",
    "MaterialParameter", "materialParamUpdateCheck", "SynchroMode", "ClearCoatSupport", "EnvImagePath",
    "CatalogDefault",  "CatalogDefaultType", "EnvImageType"};

// The values the page assumes when nothing is stored, in the order a failed reset writes them.
struct DefaultInteger {
  const char* key;
  int value;
};
constexpr DefaultInteger kDefaultsBeforeImage[] = {
    {"SpecWarningMode", 1},   {"ApplyLinkMode", 0},         {"ApplyForceMode", 0},
    {"ReadOnlyCatalog", 0},   {"MaterialParameter", 0},     {"MaterialParameterLink", 1},
    {"materialParamUpdateCheck", 0}, {"SynchroMode", 0},    {"ClearCoatSupport", 0}};
}  // namespace

KelMatOptionsPageEditor::KelMatOptionsPageEditor() {
  KelMatCreateTrace();
  KelMatTrace(2, "(KelMatOptionsPageEditor::KelMatOptionsPageEditor) Constructor of properties editor\n");
  repository_ = KelSettingRepository::GetRepository(kRepositoryName, 0, KelSettingRepository::ReadWrite, nullptr);
  if (!repository_) return;
  repository_->ReadSetting(kImagePathKey, &committedImagePath_);
  repository_->Commit(0);
}

KelMatOptionsPageEditor::~KelMatOptionsPageEditor() {
  KelMatTrace(2, "(KelMatOptionsPageEditor::~KelMatOptionsPageEditor) Destructor\n");
  repository_ = nullptr;
  frame_ = nullptr;
  KelMatTrace(2, "(KelMatOptionsPageEditor::~KelMatOptionsPageEditor) Done\n");
}

void KelMatOptionsPageEditor::CommitModification(void*) {
  KelMatTrace(3, "(KelMatOptionsPageEditor::CommitModification) Commit modifications\n");
  if (!repository_) return;
  repository_->SaveRepository(nullptr);
  // What was kept is the new point of return: a later cancel must not undo saved values.
  repository_->Commit(0);

  KelUnicodeString imagePath;
  repository_->ReadSetting(kImagePathKey, &imagePath);
  if (!(imagePath == committedImagePath_)) {
    if (KelFrmLayout* layout = KelFrmLayout::GetCurrentLayout()) {
      KelCallbackManager* manager = layout->GetCallbackManager();
      if (auto* notification = new (std::nothrow) KelMatOptionsNotification) {
        if (manager) manager->DispatchCallbacks(notification, this);
        notification->Release();  // a receiver that wants it longer holds its own reference
      }
    }
  }
  committedImagePath_ = imagePath;
}

void KelMatOptionsPageEditor::CancelModification(void*) {
  KelMatTrace(3, "(KelMatOptionsPageEditor::CancelModification) Cancel modifications\n");
  if (!repository_) return;
  repository_->Rollback();
  repository_->Commit(0);
}

void KelMatOptionsPageEditor::ResetUserSettingsValue() {
  KelMatTrace(3, "(KelMatOptionsPageEditor::ResetUserSettingsValue) Reset default values\n");
  if (!repository_) return;

  std::vector<std::string> names(std::begin(kResetKeys), std::end(kResetKeys));
  std::vector<char*> list;
  list.reserve(names.size());
  for (std::string& name : names) list.push_back(name.data());

  if (repository_->ResetToAdminValues(list.data(), static_cast<int>(list.size())) >= 0) {
    repository_->Commit(0);
    return;
  }
  // No administrator values: the page's own defaults, keeping the image of the last commit.
  for (const DefaultInteger& setting : kDefaultsBeforeImage) repository_->WriteSetting(setting.key, &setting.value, 1, 0);
  repository_->WriteSetting(kImagePathKey, &committedImagePath_, 0);
  const int zero = 0;
  const KelUnicodeString empty;
  repository_->WriteSetting("EnvImageType", &zero, 1, 0);
  repository_->WriteSetting("CatalogDefault", &empty, 0);
  repository_->WriteSetting("CatalogDefaultType", &zero, 1, 0);
  repository_->SaveRepository(nullptr);
  repository_->Commit(0);  // saved, so also the point of return
}
