// Lock widgets read the administrator's locks of the settings store, show them, and make the
// user-input seam refuse input to the widgets under them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "DialogTestSupport.h"
#include "KelDlgWidgets.h"
#include "KelSettingsAdministration.h"
#include "KelSettingsTestHooks.h"
#include "KelUserInput.h"

namespace {

// Each test gets its own settings and administrator stores, with "EnvImagePath" locked and
// "CatalogDefault" merely given an administrator value.
class LockTest : public ::testing::Test {
 protected:
  // The order matters: the directories are redirected first, then the administrator's values are
  // written there, then open repositories are dropped, and the repository the tests use is fetched
  // last. A failed assertion here skips the test body, but TearDown still runs.
  void SetUp() override {
    for (const char* name : {"KEL_SETTINGS_DIR", "KEL_ADMIN_SETTINGS_DIR"}) {
      const char* value = getenv(name);
      // The value is copied into a string because setenv below may invalidate what getenv
      // returned. An unset variable is kept as nullopt, distinct from one set to an empty text.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("KEL_SETTINGS_DIR", (dir_.path() / "user").c_str(), 1);
    setenv("KEL_ADMIN_SETTINGS_DIR", (dir_.path() / "admin").c_str(), 1);
    // The last argument decides the lock: true here, false for the next key, which the assertions
    // at the end of SetUp confirm.
    KelSettingsAdministration::WriteSetting("LockTestSettings", "EnvImagePath", KelUnicodeString("/admin/env.bmp"), true);
    KelSettingsAdministration::WriteSetting("LockTestSettings", "CatalogDefault", KelUnicodeString("/admin/cat"), false);
    KelSettingsStoreTestHooks::DropAllRepositories();
    repository_ = KelSettingRepository::GetRepository("LockTestSettings", 0, KelSettingRepository::ReadWrite, nullptr);
    ASSERT_NE(repository_, nullptr);
    ASSERT_EQ(repository_->IsLocked("EnvImagePath"), 1);
    ASSERT_EQ(repository_->IsLocked("CatalogDefault"), 0);
  }
  // Repositories are dropped while the temporary directory still exists, since dir_ is destroyed
  // with the fixture, after TearDown. A variable that was unset before is removed again, not left
  // empty.
  void TearDown() override {
    KelSettingsStoreTestHooks::DropAllRepositories();
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  }

  KelTestTempDir dir_;
  KelSettingRepository* repository_ = nullptr;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Two locks on one page, one closed and one open, plus a button under neither: refusal must follow
// the association with a lock, not the page the widgets share.
TEST_F(LockTest, LockedSettingRefusesEveryWidgetUnderItsLockOnly) {
  KelDlgFrame page(nullptr, "page", 0);
  auto* imageLock = new KelDlgLock(&page, "ImageLock", 0, repository_, "EnvImagePath");
  auto* catalogLock = new KelDlgLock(&page, "catalogLock", 0, repository_, "CatalogDefault");
  auto* imageEditor = new KelDlgEditor(&page, "envImageEditor", 0);
  auto* fileButton = new KelDlgPushButton(&page, "filePushButton", 0);
  auto* generatorButton = new KelDlgPushButton(&page, "EnvPushButton", 0);  // under no lock
  auto* catalogEditor = new KelDlgEditor(&page, "materialCatalogEditor", 0);
  imageLock->AddAssociatedDialog(imageEditor);
  imageLock->AddAssociatedDialog(fileButton);
  catalogLock->AddAssociatedDialog(catalogEditor);
  KelTestRecorder recorder;
  // Subscribing with the base class name also delivers the derived notifications, as the classes
  // recorded at the end of the test show. The locks are children too and are watched as well.
  for (KelDialog* w : page.GetChildren())
    recorder.AddAnalyseNotificationCB(w, "KelNotification", &KelTestRecorder::Record, nullptr);

  EXPECT_EQ(imageLock->IsLocked(), 1);
  EXPECT_EQ(catalogLock->IsLocked(), 0);
  KelInputResult typed = KelUserInput::Type(imageEditor, "/mine.bmp");
  EXPECT_EQ(typed.status, KEL_E_ACCESSDENIED);
  EXPECT_EQ(typed.reason, "widget 'envImageEditor' is locked by the administrator ('EnvImagePath')");
  EXPECT_EQ(KelUserInput::FocusOut(imageEditor).reason,
            "widget 'envImageEditor' is locked by the administrator ('EnvImagePath')");
  EXPECT_EQ(KelUserInput::Click(fileButton).reason,
            "widget 'filePushButton' is locked by the administrator ('EnvImagePath')");
  EXPECT_EQ(imageEditor->GetText(), "");
  // Has to come before the accepted inputs, because the recorder's list keeps growing. Typing,
  // leaving the editor and clicking were all refused without a single callback.
  EXPECT_TRUE(recorder.calls.empty());

  EXPECT_TRUE(KelUserInput::Click(generatorButton).Done());
  EXPECT_TRUE(KelUserInput::Type(catalogEditor, "/mine.KelMaterial").Done());
  // Each entry has two words, as these callbacks carry no data. The exact comparison also rules
  // out a late notification from the refused inputs.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"EnvPushButton KelPushBActivateNotification",
                                                      "materialCatalogEditor KelEditModifyNotification"}));
}

// The check box itself is never associated with the lock; it is refused because the group around
// it is. The lock also sits inside the group it governs.
TEST_F(LockTest, LockOfAnEnclosingWidgetGovernsWhatIsInside) {
  KelDlgFrame page(nullptr, "page", 0);
  auto* group = new KelDlgToolsOptionsFrame(&page, "envImageFrame", "I_PixelCapture", 0);
  auto* lock = new KelDlgLock(group->GetOptionsFrame(), "ImageLock", 0, repository_, "EnvImagePath");
  auto* check = new KelDlgCheckButton(group->GetOptionsFrame(), "inside", 0);
  lock->AddAssociatedDialog(group);
  EXPECT_EQ(KelUserInput::Toggle(check).reason, "widget 'inside' is locked by the administrator ('EnvImagePath')");
  // The setting stays locked in the store. Ending the association alone is enough for the next
  // input to be accepted.
  lock->RemoveAssociatedDialog(group);
  EXPECT_TRUE(KelUserInput::Toggle(check).Done());
}

TEST_F(LockTest, SettingInformationFormIsCopiedAndReadLive) {
  KelDlgFrame page(nullptr, "page", 0);
  auto* info = new KelSettingInfo(repository_, "EnvImagePath");
  auto* byReference = new KelDlgLock(&page, "byReference", *info, 0);
  auto* byPointer = new KelDlgLock(&page, "byPointer", info, 0);
  // Changed and then deleted before any lock is asked, so a lock that kept the pointer would
  // report the unlocked CatalogDefault or read freed memory.
  info->Set(repository_, "CatalogDefault");  // the locks keep their own copies
  delete info;                               // as the Shading page destroys its information
  // The cast gives the null pointer its type, so the form taking setting information by pointer is
  // chosen. Such a lock has an empty key and counts as unlocked.
  auto* unbound = new KelDlgLock(&page, "unbound", static_cast<const KelSettingInfo*>(nullptr), 0);
  auto* slider = new KelDlgSlider(&page, "slider", 0x40000);
  byPointer->AddAssociatedDialog(slider);
  EXPECT_EQ(byReference->GetSettingKey(), "EnvImagePath");
  EXPECT_EQ(byReference->IsLocked(), 1);
  EXPECT_EQ(byPointer->IsLocked(), 1);
  EXPECT_EQ(unbound->IsLocked(), 0);
  EXPECT_EQ(KelUserInput::Drag(slider, 0.5).reason, "widget 'slider' is locked by the administrator ('EnvImagePath')");
  // Both bound locks are closed, but the slider names byPointer, the one it was associated with.
  // Its value of 0.00 shows that the refused drag to 0.5 moved nothing.
  EXPECT_EQ(KelDumpTree(&page),
            "KelDlgFrame \"page\" visible sensitive\n"
            "  KelDlgLock \"byReference\" visible sensitive setting=\"EnvImagePath\" locked governs=[]\n"
            "  KelDlgLock \"byPointer\" visible sensitive setting=\"EnvImagePath\" locked governs=[slider]\n"
            "  KelDlgLock \"unbound\" visible sensitive setting=\"\" unlocked governs=[]\n"
            "  KelDlgSlider \"slider\" visible sensitive lock=\"byPointer\" locked range=0.00..1.00 steps=0 "
            "value=0.00\n");
}

// SetUp has locked this very key in the administrator's store, so the open state here comes from
// the missing repository and not from the key.
TEST_F(LockTest, LockWithoutRepositoryIsNeverLocked) {
  KelDlgFrame page(nullptr, "page", 0);
  auto* lock = new KelDlgLock(&page, "lock", 0, nullptr, "EnvImagePath");
  auto* check = new KelDlgCheckButton(&page, "check", 0);
  lock->AddAssociatedDialog(check);
  EXPECT_EQ(lock->IsLocked(), 0);
  EXPECT_TRUE(KelUserInput::Toggle(check).Done());
}

}  // namespace
