// The visualisation settings as the application reads and keeps them: the KelGet* functions
// and the save, rollback and reset of the repository "VisualizationSettings".
#include "KelVisualization.h"
#include "KelSettingDeclarations.h"
#include "KelVisualizationStore.h"

#include <cmath>
#include <iterator>

namespace kel::viz {

KelSettingRepository* Repository() {
  return KelSettingRepository::GetRepository(KelVizRepositoryName, 0, KelSettingRepository::ReadWrite, nullptr);
}

KelStatus ReadInteger(const char* key, int defaultValue, int& value) {
  KelSettingRepository* repository = Repository();
  if (!repository) return KEL_E_FAIL;
  int stored = defaultValue;
  if (repository->ReadSetting(key, &stored, 1) < 0) {
    value = defaultValue;
    return KEL_S_FALSE;
  }
  value = stored;
  return KEL_S_OK;
}

KelStatus ReadDouble(const char* key, double defaultValue, double& value) {
  KelSettingRepository* repository = Repository();
  if (!repository) return KEL_E_FAIL;
  double stored = defaultValue;
  if (repository->ReadSetting(key, &stored, 1) >= 0 && std::isfinite(stored)) {
    value = stored;
    return KEL_S_OK;
  }
  // A whole number typed without a decimal point is stored as an integer; it is the same value.
  int whole = 0;
  if (repository->ReadSetting(key, &whole, 1) >= 0) {
    value = static_cast<double>(whole);
    return KEL_S_OK;
  }
  value = defaultValue;
  return KEL_S_FALSE;
}

KelStatus WriteInteger(const char* key, int value) {
  KelSettingRepository* repository = Repository();
  if (!repository) return KEL_E_FAIL;
  long status = repository->WriteSetting(key, &value, 1, 0);
  return status < 0 ? static_cast<KelStatus>(status) : KEL_S_OK;
}

KelStatus WriteDouble(const char* key, double value) {
  if (!std::isfinite(value)) return KEL_E_INVALIDARG;
  KelSettingRepository* repository = Repository();
  if (!repository) return KEL_E_FAIL;
  long status = repository->WriteSetting(key, &value, 1, 0);
  return status < 0 ? static_cast<KelStatus>(status) : KEL_S_OK;
}

KelStatus FillInfo(const char* key, KelSettingInfo* info) {
  if (!info) return KEL_E_POINTER;
  KelSettingRepository* repository = Repository();
  if (!repository) return KEL_E_FAIL;
  info->Set(repository, key);
  return KEL_S_OK;
}

}  // namespace kel::viz

int KelGetAmbientActivation() {
  int value = KelVizDefaultAmbientActivation;
  kel::viz::ReadInteger(KelVizAmbientActivationKey, KelVizDefaultAmbientActivation, value);
  return value;
}

float KelGetDefaultDiffuseAmbientCoefficient() {
  double value = KelVizDefaultDiffuseAmbientCoefficient;
  kel::viz::ReadDouble(KelVizDiffuseAmbientKey, KelVizDefaultDiffuseAmbientCoefficient, value);
  return static_cast<float>(value);
}

float KelGetDefaultSpecularCoefficient() {
  double value = KelVizDefaultSpecularCoefficient;
  kel::viz::ReadDouble(KelVizSpecularKey, KelVizDefaultSpecularCoefficient, value);
  return static_cast<float>(value);
}

float KelGetDefaultShininess() {
  double value = KelVizDefaultShininess;
  kel::viz::ReadDouble(KelVizShininessKey, KelVizDefaultShininess, value);
  return static_cast<float>(value);
}

KelStatus KelSaveVisualizationRepository() {
  KelSettingRepository* repository = kel::viz::Repository();
  if (!repository) return KEL_E_FAIL;
  long status = repository->SaveRepository(nullptr);
  // What the user kept is the point of return even when the disk refused it: the values stay
  // pending for the next save, and a later cancel does not take them back.
  repository->Commit(0);
  return status < 0 ? static_cast<KelStatus>(status) : KEL_S_OK;
}

KelStatus KelRollbackVisualizationRepository() {
  KelSettingRepository* repository = kel::viz::Repository();
  if (!repository) return KEL_E_FAIL;
  long status = repository->Rollback();
  return status < 0 ? static_cast<KelStatus>(status) : KEL_S_OK;
}

namespace {

void WriteDefaults() {
  // A locked value refuses the write and keeps the administrator's value, as it should.
  kel::viz::WriteInteger(KelVizAmbientActivationKey, KelVizDefaultAmbientActivation);
  kel::viz::WriteDouble(KelVizDiffuseAmbientKey, KelVizDefaultDiffuseAmbientCoefficient);
  kel::viz::WriteDouble(KelVizSpecularKey, KelVizDefaultSpecularCoefficient);
  kel::viz::WriteDouble(KelVizShininessKey, KelVizDefaultShininess);
}

}  // namespace

KelStatus KelInitializeVisualizationRepository(int source, int then) {
  if (source != KelVizInitDefaults && source != KelVizInitAdminOrDefaults) return KEL_E_INVALIDARG;
  KelSettingRepository* repository = kel::viz::Repository();
  if (!repository) return KEL_E_FAIL;

  bool restored = false;
  if (source == KelVizInitAdminOrDefaults) {
    // A key the administrator gave no value loses the user's value and reads as its default.
    char* keys[] = {const_cast<char*>(KelVizAmbientActivationKey), const_cast<char*>(KelVizDiffuseAmbientKey),
                    const_cast<char*>(KelVizSpecularKey), const_cast<char*>(KelVizShininessKey)};
    restored = repository->ResetToAdminValues(keys, static_cast<int>(std::size(keys))) >= 0;
  }
  if (!restored) WriteDefaults();

  KelStatus result = KEL_S_OK;
  if (then & KelVizInitSave) {
    long status = repository->SaveRepository(nullptr);
    if (status < 0) result = static_cast<KelStatus>(status);
  }
  if (then & KelVizInitCommit) repository->Commit(0);
  return result;
}

namespace {

using Type = KelSettingDeclaration::Type;

// The visualisation settings, declared for the tools that list every setting.
const KelSettingDeclaration kVisualizationSettings[] = {
    {KelVizRepositoryName, KelVizAmbientActivationKey, Type::Integer, "0",
     "Shading page: check button ambientDisplay (checked for 0)"},
    {KelVizRepositoryName, KelVizDiffuseAmbientKey, Type::Double, "1.0", "Shading page: slider diffuseambientSlider"},
    {KelVizRepositoryName, KelVizSpecularKey, Type::Double, "1.0", "Shading page: slider specularSlider"},
    {KelVizRepositoryName, KelVizShininessKey, Type::Double, "0.64",
     "Shading page: slider roughnessSlider (1 - shininess; locked with DefaultSpecularCoefficient)"},
};

const bool declared = KelDeclareSettings(kVisualizationSettings, std::size(kVisualizationSettings));

}  // namespace
