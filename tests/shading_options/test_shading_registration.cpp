// The Shading page's part of the module's registration as the runtime sees it: the meta classes
// of its three classes, the dictionary entries that follow the Material page's, the exported tie
// creation functions, the linked KelIUserSettings tie and the factory tie built anew each time.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "KelDialog.h"
#include "KelEditor.h"
#include "registration/KelIMatShadingPageEditorFactory.h"
#include "registration/KelMatShadingPageEditorFactory.h"
#include "shading_options/KelMatShadingFrame.h"
#include "shading_options/KelMatShadingPageEditor.h"
#include "shading_options/KelShadingTestSupport.h"

extern "C" KelBaseUnknown* CreateTIEKelIUserSettingsKelMatShadingPageEditor(KelBaseUnknown*, void*);
extern "C" KelBaseUnknown* CreateTIEKelIMatShadingPageEditorFactoryKelMatShadingPageEditorFactory(KelBaseUnknown*,
                                                                                                    void*);

namespace {

TEST(ShadingRegistration, MetaClassesOfTheShadingRows) {
  struct Row {
    const KelMetaClass* meta;
    const char* name;
    ENUMTypeOfClass kind;
    const char* base;
    std::vector<std::string> extended;
    size_t size;
    bool creatable;
  } rows[] = {
      {KelMatShadingPageEditor::MetaObject(), "KelMatShadingPageEditor", KelClassKindImplementation, "KelEditor", {},
       sizeof(KelMatShadingPageEditor), false},
      {KelMatShadingPageEditorFactory::MetaObject(), "KelMatShadingPageEditorFactory", KelClassKindExtension,
       "KelExtensionAdapter", {"KelEditorManager2", "KelUserSettingsManager"}, sizeof(KelMatShadingPageEditorFactory),
       true},
      {KelMatShadingFrame::MetaObject(), "KelMatShadingFrame", KelClassKindImplementation, "KelDlgFrame", {},
       sizeof(KelMatShadingFrame), false},
  };
  const KelCreateFunction creators[] = {&KelMatShadingPageEditor::CreateItself,
                                        &KelMatShadingPageEditorFactory::CreateItself,
                                        &KelMatShadingFrame::CreateItself};
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    ASSERT_NE(row.meta, nullptr) << row.name;
    EXPECT_EQ(fct_FindMetaObject(row.name), row.meta) << row.name;
    EXPECT_STREQ(row.meta->GetName(), row.name);
    EXPECT_EQ(row.meta->GetKind(), row.kind) << row.name;
    ASSERT_NE(row.meta->GetBase(), nullptr) << row.name;
    EXPECT_STREQ(row.meta->GetBase()->GetName(), row.base) << row.name;
    std::vector<std::string> extended;
    for (const char* component : row.meta->GetExtendedComponents()) extended.emplace_back(component);
    EXPECT_EQ(extended, row.extended) << row.name;
    EXPECT_STREQ(row.meta->GetFramework(), "Material") << row.name;
    EXPECT_EQ(row.meta->GetInstanceSize(), row.size) << row.name;
    EXPECT_TRUE(row.meta->GetClassId() == KelMakeId(row.name)) << row.name;

    KelBaseUnknown* made = creators[i]();
    EXPECT_EQ(made != nullptr, row.creatable) << row.name;
    if (made) {
      EXPECT_STREQ(made->IsA(), row.name);
      EXPECT_EQ(made->Release(), 0u);
    }
  }
}

TEST(ShadingRegistration, DictionaryRowsFollowTheMaterialPageAndNameTheExportedFunctions) {
  struct Expected {
    const char* implementation;
    const char* interface;
    const char* exported;
  } expected[] = {
      {"KelMatOptionsPageEditor", "KelIUserSettings", "CreateTIEKelIUserSettingsKelMatOptionsPageEditor"},
      {"KelMatOptionsPageEditorFactory", "KelIMatOptionsPageEditorFactory",
       "CreateTIEKelIMatOptionsPageEditorFactoryKelMatOptionsPageEditorFactory"},
      {"KelMatShadingPageEditor", "KelIUserSettings", "CreateTIEKelIUserSettingsKelMatShadingPageEditor"},
      {"KelMatShadingPageEditorFactory", "KelIMatShadingPageEditorFactory",
       "CreateTIEKelIMatShadingPageEditorFactoryKelMatShadingPageEditorFactory"},
  };
  std::vector<KelDictionaryEntry> module;
  for (const KelDictionaryEntry& entry : KelDictionaryEntries())
    if (std::string(entry.implementation->GetFramework()) == "Material") module.push_back(entry);
  ASSERT_EQ(module.size(), std::size(expected));
  for (size_t i = 0; i < module.size(); ++i) {
    EXPECT_STREQ(module[i].implementation->GetName(), expected[i].implementation) << i;
    EXPECT_STREQ(module[i].interfaceMeta->GetName(), expected[i].interface) << i;
    void* symbol = dlsym(RTLD_DEFAULT, expected[i].exported);
    EXPECT_NE(symbol, nullptr) << expected[i].exported;
    EXPECT_EQ(symbol, reinterpret_cast<void*>(module[i].createTie)) << expected[i].exported;
  }
  EXPECT_EQ(KelIMatShadingPageEditorFactory::MetaObject()->IsAKindOf("KelIEditorFactory"), 1);
}

TEST(ShadingRegistration, UserSettingsTieIsLinkedOnceAndFactoryTiesAreNewEachTime) {
  KelTempSettingsStore store;
  KelBaseUnknown* factory = KelMatShadingPageEditorFactory::CreateItself();
  ASSERT_NE(factory, nullptr);
  KelBaseUnknown* a = CreateTIEKelIMatShadingPageEditorFactoryKelMatShadingPageEditorFactory(factory, nullptr);
  KelBaseUnknown* b = CreateTIEKelIMatShadingPageEditorFactoryKelMatShadingPageEditorFactory(factory, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  const KelMetaClass* factoryTie = a->GetMetaObject();
  EXPECT_EQ(factoryTie->GetKind(), KelClassKindTie);
  EXPECT_STREQ(factoryTie->GetName(), "KelIMatShadingPageEditorFactory");
  EXPECT_TRUE(factoryTie->GetClassId() == IID_KelIMatShadingPageEditorFactory);
  EXPECT_EQ(factoryTie->GetInterfaceMeta(), KelIMatShadingPageEditorFactory::MetaObject());
  EXPECT_EQ(factoryTie->GetImplementationMeta(), KelMatShadingPageEditorFactory::MetaObject());
  EXPECT_EQ(factory->GetReferenceCount(), 3u);

  // Create through the tie: the editor lives on the answer's reference alone.
  KelBaseUnknown* made = static_cast<KelIEditorFactory*>(a)->Create("KelIUserSettings");
  a->Release();
  b->Release();
  EXPECT_EQ(factory->GetReferenceCount(), 1u);
  EXPECT_EQ(factory->Release(), 0u);
  ASSERT_NE(made, nullptr);
  const KelMetaClass* editorTie = made->GetMetaObject();
  EXPECT_EQ(editorTie->GetKind(), KelClassKindLinkedTie);
  EXPECT_STREQ(editorTie->GetName(), "KelIUserSettings");
  EXPECT_TRUE(editorTie->GetClassId() == IID_KelIUserSettings);
  EXPECT_EQ(editorTie->GetImplementationMeta(), KelMatShadingPageEditor::MetaObject());
  KelBaseUnknown* editor = made->GetImpl(0);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetReferenceCount(), 1u);

  // The creation function finds the tie already linked to the editor and builds none.
  KelBaseUnknown* linked = CreateTIEKelIUserSettingsKelMatShadingPageEditor(editor, nullptr);
  EXPECT_EQ(linked, made);
  EXPECT_EQ(editor->GetReferenceCount(), 1u);
  linked->Release();
  EXPECT_EQ(made->Release(), 0u);

  // The runtime cannot make a Shading page editor by itself: the new tie stays empty.
  KelBaseUnknown* empty = CreateTIEKelIUserSettingsKelMatShadingPageEditor(nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetImpl(0), nullptr);
  empty->Release();
}

}  // namespace
