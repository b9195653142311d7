#pragma once
// Visualisation settings: whether ambient lighting is active, and the diffuse-ambient, specular
// and shininess coefficients of the default material that every viewer applies. They live in
// the settings repository "VisualizationSettings" and are locked by the administrator like any
// other setting. Option pages reach them through the component "KelVizVisualizationSettingCtrl";
// the application reads them with the KelGet* functions and keeps, drops or resets pending
// changes with the repository functions below.
#include "KelRuntime.h"
#include "KelSettingRepository.h"

inline constexpr const char* KelVizRepositoryName = "VisualizationSettings";
inline constexpr const char* KelVizControllerComponentName = "KelVizVisualizationSettingCtrl";

inline constexpr const char* KelVizAmbientActivationKey = "AmbientActivation";                      // int
inline constexpr const char* KelVizDiffuseAmbientKey = "DefaultDiffuseAmbientCoefficient";          // double
inline constexpr const char* KelVizSpecularKey = "DefaultSpecularCoefficient";                      // double
inline constexpr const char* KelVizShininessKey = "DefaultShininess";                               // double

// The values a setting has when neither the user nor the administrator stored one.
// An ambient activation of 0 means ambient lighting is on.
inline constexpr int KelVizDefaultAmbientActivation = 0;
inline constexpr double KelVizDefaultDiffuseAmbientCoefficient = 1.0;
inline constexpr double KelVizDefaultSpecularCoefficient = 1.0;
inline constexpr double KelVizDefaultShininess = 0.64;

// Read and write of each value. A read gives the present (pending) value: KEL_S_OK when one is
// stored, KEL_S_FALSE when the default was given, negative (value untouched) when the settings
// store is not available. A write makes the value present at once; it fails with a negative
// status on a locked setting (KEL_E_ACCESSDENIED), a non-finite number (KEL_E_INVALIDARG) or a
// missing store, and the value stays as it was.
class OrrinVisualizationSettingAtt : public KelBaseUnknown {
  KEL_DECLARE_INTERFACE(OrrinVisualizationSettingAtt)
  virtual KelStatus GetAmbientActivation(int& value) = 0;
  virtual KelStatus SetAmbientActivation(int value) = 0;
  virtual KelStatus GetDefaultDiffuseAmbientCoefficient(double& value) = 0;
  virtual KelStatus SetDefaultDiffuseAmbientCoefficient(double value) = 0;
  virtual KelStatus GetDefaultSpecularCoefficient(double& value) = 0;
  virtual KelStatus SetDefaultSpecularCoefficient(double value) = 0;
  virtual KelStatus GetDefaultShininess(double& value) = 0;
  virtual KelStatus SetDefaultShininess(double value) = 0;
};
inline constexpr KelIID IID_OrrinVisualizationSettingAtt = KelMakeId("OrrinVisualizationSettingAtt");

// The setting information of each value (repository and key), which a lock widget needs to show
// and enforce the administrator's lock. Negative when the settings store is not available; the
// information is then left as it was.
class KelIVizVisualizationSettingAtt : public KelBaseUnknown {
  KEL_DECLARE_INTERFACE(KelIVizVisualizationSettingAtt)
  virtual KelStatus GetAmbientActivationInfo(KelSettingInfo* info) = 0;
  virtual KelStatus GetDefaultDiffuseAmbientCoefficientInfo(KelSettingInfo* info) = 0;
  virtual KelStatus GetDefaultSpecularCoefficientInfo(KelSettingInfo* info) = 0;
  virtual KelStatus GetDefaultShininessInfo(KelSettingInfo* info) = 0;
};
inline constexpr KelIID IID_KelIVizVisualizationSettingAtt = KelMakeId("KelIVizVisualizationSettingAtt");

// The present values, as a viewer applies them. A value that cannot be read is the default;
// the coefficients are narrowed to float.
int KelGetAmbientActivation();
float KelGetDefaultDiffuseAmbientCoefficient();
float KelGetDefaultSpecularCoefficient();
float KelGetDefaultShininess();

// Keeps the pending changes: saves them to storage and makes them the point of return. Gives
// the status of the save (negative: nothing could be written, the values stay pending and
// unsaved, and a later save retries).
KelStatus KelSaveVisualizationRepository();
// Drops the pending changes: every value returns to the point of return.
KelStatus KelRollbackVisualizationRepository();

// What KelInitializeVisualizationRepository restores (first argument).
inline constexpr int KelVizInitDefaults = 1;        // the built-in defaults
inline constexpr int KelVizInitAdminOrDefaults = 2; // the administrator's values; defaults where
                                                    // the administrator set none
// What it does with the restored values afterwards (second argument, bits).
inline constexpr int KelVizInitCommit = 1;          // they become the point of return
inline constexpr int KelVizInitSave = 4;            // they are saved to storage
// Resets the four values. Locked values keep the administrator's value whatever is asked.
// The page editor's reset is (KelVizInitAdminOrDefaults, KelVizInitCommit | KelVizInitSave),
// that is (2, 5). Negative when the store is unavailable, the source is unknown, or the save
// failed.
KelStatus KelInitializeVisualizationRepository(int source, int then);
