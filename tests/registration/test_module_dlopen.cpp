// The application's way to the module: load libKelMaterial.so at run time, find the page
// factories only as extensions of "KelUserSettingsManager" and through the dictionary, create
// the Material page editor, drive it through KelIUserSettings, and see it die on release.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KelEditor.h"
#include "KelFrmLayout.h"
#include "KelNotification.h"
#include "KelSettingRepository.h"
#include "KelSettingsTestHooks.h"
#include "KelTrace.h"
#include "TempDirTestSupport.h"

namespace {

TEST(ModuleLoad, MaterialPageThroughDlopen) {
  const KelTestTempDir directory("kel-dlopen");
  setenv("KEL_SETTINGS_DIR", directory.path().c_str(), 1);
  unsetenv("KEL_ADMIN_SETTINGS_DIR");
  setenv("KEL_DEVELOPMENT_STAGE", "1", 1);
  std::vector<std::string> trace;
  KelTrace::SetSink([&](int, const char* line) { trace.emplace_back(line); });
  auto traced = [&](const char* line) { return std::count(trace.begin(), trace.end(), line); };

  ASSERT_EQ(fct_FindMetaObject("KelMatOptionsPageEditorFactory"), nullptr);  // not linked in
  // Meta classes and dictionary entries point into the module: it stays loaded.
  void* module = dlopen(KEL_BIN_DIR "/libKelMaterial.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(module, nullptr) << dlerror();
  EXPECT_NE(dlsym(module, "CreateTIEKelIUserSettingsKelMatOptionsPageEditor"), nullptr);

  std::vector<std::string> factories;
  for (const KelMetaClass* meta : KelListExtensionsOf("KelUserSettingsManager")) factories.emplace_back(meta->GetName());
  EXPECT_NE(std::find(factories.begin(), factories.end(), "KelMatOptionsPageEditorFactory"), factories.end());
  const KelMetaClass* factoryClass = fct_FindMetaObject("KelMatOptionsPageEditorFactory");
  ASSERT_NE(factoryClass, nullptr);
  EXPECT_EQ(factoryClass->IsExtensionOf("KelEditorManager2"), 1);

  std::vector<KelPageEditorInfo> editors = KelFindPageEditors();
  auto material = std::find_if(editors.begin(), editors.end(),
                               [](const KelPageEditorInfo& e) { return e.editorClass == "KelMatOptionsPageEditor"; });
  ASSERT_NE(material, editors.end());
  EXPECT_EQ(material->factoryClass, factoryClass);

  // Support and Create, as the settings dialog asks them.
  KelBaseUnknown* made = KelCreateThroughDictionary(factoryClass, "KelIEditorFactory");
  ASSERT_NE(made, nullptr);
  auto* factory = KelQueryInterfaceAs<KelIEditorFactory>(made, IID_KelIEditorFactory);
  made->Release();
  ASSERT_NE(factory, nullptr);
  EXPECT_TRUE(factory->Support("KelMatOptionsPageEditor"));
  EXPECT_FALSE(factory->Support("KelMatShadingPageEditor"));
  KelBaseUnknown* created = factory->Create("KelIUserSettings");
  factory->Release();
  auto* settings = KelQueryInterfaceAs<KelIUserSettings>(created, IID_KelIUserSettings);
  ASSERT_NE(settings, nullptr);
  created->Release();
  EXPECT_EQ(traced("(KelMatOptionsPageEditor::KelMatOptionsPageEditor) Constructor of properties editor\n"), 1);

  // A new environment image, committed: one notification to the current layout's subscribers.
  KelFrmLayout layout;
  KelFrmLayout::SetCurrentLayout(&layout);
  std::vector<void*> notified;
  layout.GetCallbackManager()->AddCallback(
      "KelMatOptionsNotification", [&](KelBaseUnknown*, KelNotification* n, void* data) {
        EXPECT_STREQ(n->IsA(), "KelMatOptionsNotification");
        notified.push_back(data);
      });
  KelSettingRepository* repository = KelSettingRepository::GetRepository("MaterialOptionsSettings");
  ASSERT_NE(repository, nullptr);
  KelUnicodeString path("/maps/room.tif");
  repository->WriteSetting("EnvImagePath", &path, 0);
  settings->CommitModification(nullptr);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0], static_cast<void*>(settings->GetImpl(0)));
  settings->CancelModification(nullptr);
  EXPECT_EQ(settings->CloseWindowFromEditor(), KEL_S_OK);

  EXPECT_EQ(traced("(KelMatOptionsPageEditor::~KelMatOptionsPageEditor) Done\n"), 0);
  settings->Release();
  EXPECT_EQ(traced("(KelMatOptionsPageEditor::~KelMatOptionsPageEditor) Destructor\n"), 1);
  EXPECT_EQ(traced("(KelMatOptionsPageEditor::~KelMatOptionsPageEditor) Done\n"), 1);

  // What the commit saved is there for the next run.
  KelSettingsStoreTestHooks::DropAllRepositories();
  KelUnicodeString saved;
  ASSERT_EQ(KelSettingRepository::GetRepository("MaterialOptionsSettings")->ReadSetting("EnvImagePath", &saved), 0);
  EXPECT_EQ(saved, "/maps/room.tif");

  KelFrmLayout::SetCurrentLayout(nullptr);
  KelTrace::SetSink(nullptr);
  KelSettingsStoreTestHooks::DropAllRepositories();
}

}  // namespace
