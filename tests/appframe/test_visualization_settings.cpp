// The visualisation settings: defaults, the controller component and its two interfaces,
// pending values, save and rollback, locks, and the reset to administrator values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KelVisualization.h"
#include "shading_options/ShadingTestSupport.h"

namespace {

// The controller as a page gets it: by component name, values interface first.
struct Controller {
  // Must stay ahead of `status`: members are initialized in order, and the initializer of `status`
  // stores the new object here. The other way round, this nullptr would overwrite it and the
  // object would leak.
  OrrinVisualizationSettingAtt* values = nullptr;
  KelStatus status = KelInstantiateComponent("KelVizVisualizationSettingCtrl", IID_OrrinVisualizationSettingAtt,
                                             reinterpret_cast<void**>(&values));
  // Gives back the one reference that creation handed over; a failed creation leaves null and
  // nothing to release. Hold a Controller by name, since a copy would release the same reference
  // again.
  ~Controller() {
    if (values) values->Release();
  }
};

// Looks the repository up on each call, so no test keeps a pointer to it across store.Restart().
KelSettingRepository* VizRepository() { return KelSettingRepository::GetRepository("VisualizationSettings"); }

class VisualizationSettings : public ::testing::Test {
 protected:
  // A new store for each test, so no saved value or lock passes from one test to another.
  KelTempSettingsStore store;
};

TEST_F(VisualizationSettings, FreshStoreGivesThePagePresets) {
  EXPECT_EQ(KelGetAmbientActivation(), 0);
  EXPECT_EQ(KelGetDefaultDiffuseAmbientCoefficient(), 1.0f);
  EXPECT_EQ(KelGetDefaultSpecularCoefficient(), 1.0f);
  // The free functions are compared with float literals and the controller below with a double.
  // 0.64 has no exact binary form, so 0.64f and 0.64 are different numbers and cannot be swapped
  // here.
  EXPECT_EQ(KelGetDefaultShininess(), 0.64f);

  Controller ctrl;
  ASSERT_EQ(ctrl.status, KEL_S_OK);
  ASSERT_NE(ctrl.values, nullptr);
  // Start values that are no defaults, to show that the getter fills in its argument even when it
  // returns KEL_S_FALSE.
  int ambient = 7;
  double shininess = -1.0;
  EXPECT_EQ(ctrl.values->GetAmbientActivation(ambient), KEL_S_FALSE);  // the default, nothing stored
  EXPECT_EQ(ambient, 0);
  EXPECT_EQ(ctrl.values->GetDefaultShininess(shininess), KEL_S_FALSE);
  EXPECT_EQ(shininess, 0.64);
}

TEST_F(VisualizationSettings, OneObjectAnswersBothInterfacesWithExactReferences) {
  Controller ctrl;
  ASSERT_NE(ctrl.values, nullptr);
  // The count is followed through the whole test: 1 after creation, 2 with `info`, 3 with `again`,
  // then 2 and 1 as those are released. Both interfaces must report the same counter.
  EXPECT_EQ(ctrl.values->GetReferenceCount(), 1u);

  KelIVizVisualizationSettingAtt* info = nullptr;
  ASSERT_EQ(ctrl.values->QueryInterface(IID_KelIVizVisualizationSettingAtt, reinterpret_cast<void**>(&info)), KEL_S_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(ctrl.values->GetReferenceCount(), 2u);
  EXPECT_EQ(info->GetReferenceCount(), 2u);

  // Back from the second interface to the first: the same object.
  OrrinVisualizationSettingAtt* again = nullptr;
  ASSERT_EQ(info->QueryInterface(IID_OrrinVisualizationSettingAtt, reinterpret_cast<void**>(&again)), KEL_S_OK);
  EXPECT_EQ(again, ctrl.values);
  EXPECT_EQ(again->Release(), 2u);

  // Starts as a non-null pointer, so the check below proves that a failed query clears it; a
  // caller may then test the pointer alone.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(info->QueryInterface(KelMakeId("KelIUserSettings"), &none), KEL_E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  EXPECT_EQ(info->Release(), 1u);
  EXPECT_EQ(ctrl.values->GetReferenceCount(), 1u);
  // The last release (in Controller's destructor) deletes the object; the leak checker of the
  // sanitizer build would report it otherwise.
}

TEST_F(VisualizationSettings, ControllerCanBeAskedForEitherInterfaceFirst) {
  KelIVizVisualizationSettingAtt* info = nullptr;
  ASSERT_EQ(KelInstantiateComponent("KelVizVisualizationSettingCtrl", IID_KelIVizVisualizationSettingAtt,
                                    reinterpret_cast<void**>(&info)),
            KEL_S_OK);
  ASSERT_NE(info, nullptr);
  KelSettingInfo setting;
  EXPECT_EQ(info->GetDefaultShininessInfo(&setting), KEL_S_OK);
  EXPECT_EQ(setting.GetRepository(), VizRepository());
  EXPECT_EQ(setting.GetKey(), "DefaultShininess");
  // There is no Controller here to release the object. This is its only reference, so the count
  // has to reach 0.
  EXPECT_EQ(info->Release(), 0u);

  void* out = nullptr;
  EXPECT_LT(KelInstantiateComponent("KelVizNoSuchCtrl", IID_OrrinVisualizationSettingAtt, &out), 0);
  // The destructor of Controller relies on this: after a failed creation the pointer is null.
  EXPECT_EQ(out, nullptr);
}

TEST_F(VisualizationSettings, WritesArePendingUntilSavedAndRollBackToTheLastSave) {
  Controller ctrl;
  ASSERT_NE(ctrl.values, nullptr);
  ASSERT_EQ(ctrl.values->SetDefaultShininess(0.75), KEL_S_OK);
  ASSERT_EQ(ctrl.values->SetAmbientActivation(1), KEL_S_OK);
  EXPECT_EQ(KelGetDefaultShininess(), 0.75f);  // readers see the pending value at once
  EXPECT_EQ(KelGetAmbientActivation(), 1);

  // Nothing has been saved yet, so the rollback goes all the way to the defaults.
  EXPECT_EQ(KelRollbackVisualizationRepository(), KEL_S_OK);
  EXPECT_EQ(KelGetDefaultShininess(), 0.64f);
  EXPECT_EQ(KelGetAmbientActivation(), 0);

  ASSERT_EQ(ctrl.values->SetDefaultShininess(0.75), KEL_S_OK);
  EXPECT_EQ(KelSaveVisualizationRepository(), KEL_S_OK);
  ASSERT_EQ(ctrl.values->SetDefaultShininess(0.5), KEL_S_OK);
  EXPECT_EQ(KelRollbackVisualizationRepository(), KEL_S_OK);
  // 0.75 was saved and 0.5 only pending, so the rollback drops the 0.5 and stops at 0.75.
  EXPECT_EQ(KelGetDefaultShininess(), 0.75f);  // the save is the new point of return

  store.Restart();
  EXPECT_EQ(KelGetDefaultShininess(), 0.75f);  // and it outlives the process
  double stored = 0.0;
  // Reads the repository directly, past the controller and the free functions, to check the key
  // and that the value is stored as a double.
  EXPECT_EQ(VizRepository()->ReadSetting("DefaultShininess", &stored, 1), 0);
  EXPECT_EQ(stored, 0.75);
}

TEST_F(VisualizationSettings, SavedValueIsReadByAnotherProcess) {
  Controller ctrl;
  ASSERT_NE(ctrl.values, nullptr);
  ASSERT_EQ(ctrl.values->SetDefaultShininess(0.75), KEL_S_OK);
  ASSERT_EQ(ctrl.values->SetDefaultDiffuseAmbientCoefficient(0.3), KEL_S_OK);
  // The other process sees only what has been saved; without this call it would not find the
  // pending values.
  ASSERT_EQ(KelSaveVisualizationRepository(), KEL_S_OK);
  int status = -1;
  EXPECT_EQ(KelRunKelmatLine("settings get VisualizationSettings DefaultShininess", &status), "0.75\n");
  EXPECT_EQ(status, 0);
  // 0.3 has no exact binary form, so this checks that the value is printed in its short form and
  // not with a tail of digits.
  EXPECT_EQ(KelRunKelmatLine("settings get VisualizationSettings DefaultDiffuseAmbientCoefficient"), "0.3\n");
}

TEST_F(VisualizationSettings, NonFiniteCoefficientsAreRefused) {
  Controller ctrl;
  ASSERT_NE(ctrl.values, nullptr);
  // Refused on writing, before a reader can meet such a value; the two checks below show that the
  // defaults are still in force.
  EXPECT_EQ(ctrl.values->SetDefaultSpecularCoefficient(std::numeric_limits<double>::quiet_NaN()), KEL_E_INVALIDARG);
  EXPECT_EQ(ctrl.values->SetDefaultShininess(std::numeric_limits<double>::infinity()), KEL_E_INVALIDARG);
  EXPECT_EQ(KelGetDefaultSpecularCoefficient(), 1.0f);
  EXPECT_EQ(KelGetDefaultShininess(), 0.64f);
}

TEST_F(VisualizationSettings, WholeNumberStoredAsIntegerReadsAsCoefficient) {
  // `kelmat settings set VisualizationSettings DefaultSpecularCoefficient 0` stores an integer.
  int zero = 0;
  // Zero tells the cases apart: if the integer were ignored because of its type, the reader would
  // return the default 1.0.
  ASSERT_EQ(VizRepository()->WriteSetting("DefaultSpecularCoefficient", &zero, 1, 0), 0);
  EXPECT_EQ(KelGetDefaultSpecularCoefficient(), 0.0f);
  Controller ctrl;
  double value = 9.0;
  // KEL_S_OK and not KEL_S_FALSE, since the value comes from the store even though its type was
  // converted.
  EXPECT_EQ(ctrl.values->GetDefaultSpecularCoefficient(value), KEL_S_OK);
  EXPECT_EQ(value, 0.0);
}

TEST_F(VisualizationSettings, LockedValueRefusesWritesAndItsInfoShowsTheLock) {
  store.Admin("DefaultSpecularCoefficient", 0.5, /*lock=*/true);
  Controller ctrl;
  ASSERT_NE(ctrl.values, nullptr);
  EXPECT_EQ(KelGetDefaultSpecularCoefficient(), 0.5f);
  // Any failure code will do here. What counts is the next line: the refused 0.9 has not replaced
  // the administrator's 0.5.
  EXPECT_LT(ctrl.values->SetDefaultSpecularCoefficient(0.9), 0);
  EXPECT_EQ(KelGetDefaultSpecularCoefficient(), 0.5f);
  EXPECT_EQ(ctrl.values->SetDefaultShininess(0.9), KEL_S_OK);  // its neighbour is free

  KelIVizVisualizationSettingAtt* info = nullptr;
  ASSERT_EQ(ctrl.values->QueryInterface(IID_KelIVizVisualizationSettingAtt, reinterpret_cast<void**>(&info)), KEL_S_OK);
  KelSettingInfo specular, shininess;
  info->GetDefaultSpecularCoefficientInfo(&specular);
  info->GetDefaultShininessInfo(&shininess);
  EXPECT_EQ(specular.GetKey(), "DefaultSpecularCoefficient");
  // The lock is reported for each setting on its own, so a page can disable one field and leave
  // its neighbour free.
  EXPECT_EQ(specular.IsLocked(), 1);
  EXPECT_EQ(shininess.IsLocked(), 0);
  EXPECT_EQ(info->GetAmbientActivationInfo(nullptr), KEL_E_POINTER);
  // QueryInterface added this reference, and Controller releases only its own.
  info->Release();
}

TEST_F(VisualizationSettings, ResetWithoutAdministratorGivesDefaultsSavedAndCommitted) {
  Controller ctrl;
  ctrl.values->SetAmbientActivation(1);
  ctrl.values->SetDefaultDiffuseAmbientCoefficient(0.2);
  ctrl.values->SetDefaultShininess(0.1);
  // The changed values are saved first, so that the reset has to replace stored values and not
  // merely drop pending ones.
  ASSERT_EQ(KelSaveVisualizationRepository(), KEL_S_OK);

  EXPECT_EQ(KelInitializeVisualizationRepository(2, 5), KEL_S_OK);
  EXPECT_EQ(KelGetAmbientActivation(), 0);
  EXPECT_EQ(KelGetDefaultDiffuseAmbientCoefficient(), 1.0f);
  EXPECT_EQ(KelGetDefaultShininess(), 0.64f);
  // If the reset were still pending, this rollback would bring the saved 0.1 back.
  KelRollbackVisualizationRepository();  // the reset is the point of return
  EXPECT_EQ(KelGetDefaultShininess(), 0.64f);
  store.Restart();  // and it was saved
  EXPECT_EQ(KelGetAmbientActivation(), 0);
  EXPECT_EQ(KelGetDefaultShininess(), 0.64f);
}

TEST_F(VisualizationSettings, ResetTakesAdministratorValuesAndDefaultsElsewhere) {
  // Neither value is locked, so the user's 0.9 and 0 below are accepted and hide them. The reset
  // must uncover 0.4 and 1 again, while the specular value, which has no administrator entry, goes
  // from 0.3 to 1.0.
  store.Admin("DefaultShininess", 0.4, /*lock=*/false);
  store.Admin("AmbientActivation", 1, /*lock=*/false);
  Controller ctrl;
  ctrl.values->SetDefaultShininess(0.9);
  ctrl.values->SetAmbientActivation(0);
  ctrl.values->SetDefaultSpecularCoefficient(0.3);
  ASSERT_EQ(KelSaveVisualizationRepository(), KEL_S_OK);

  EXPECT_EQ(KelInitializeVisualizationRepository(2, 5), KEL_S_OK);
  EXPECT_EQ(KelGetDefaultShininess(), 0.4f);
  EXPECT_EQ(KelGetAmbientActivation(), 1);
  EXPECT_EQ(KelGetDefaultSpecularCoefficient(), 1.0f);  // no administrator value: the default
  // Reads again after a restart, to show that the administrator's values and the defaults survive
  // it and the user's saved ones do not return.
  store.Restart();
  EXPECT_EQ(KelGetDefaultShininess(), 0.4f);
  EXPECT_EQ(KelGetDefaultSpecularCoefficient(), 1.0f);
}

TEST_F(VisualizationSettings, ResetArgumentsChooseSourceAndWhatFollows) {
  store.Admin("DefaultShininess", 0.4, /*lock=*/false);
  Controller ctrl;
  ctrl.values->SetDefaultShininess(0.9);
  ASSERT_EQ(KelSaveVisualizationRepository(), KEL_S_OK);

  // Built-in defaults only, left pending: a rollback takes the reset back.
  EXPECT_EQ(KelInitializeVisualizationRepository(1, 0), KEL_S_OK);
  // The administrator's 0.4 is there but not used: with 1 as the first argument the result is the
  // built-in 0.64. With 0 as the second nothing is saved, so the rollback returns to the user's
  // 0.9.
  EXPECT_EQ(KelGetDefaultShininess(), 0.64f);
  KelRollbackVisualizationRepository();
  EXPECT_EQ(KelGetDefaultShininess(), 0.9f);

  // An unknown source is refused before anything changes, so the user's value stays even though
  // the second argument is one that works elsewhere.
  EXPECT_EQ(KelInitializeVisualizationRepository(3, 5), KEL_E_INVALIDARG);
  EXPECT_EQ(KelGetDefaultShininess(), 0.9f);
}

}  // namespace
