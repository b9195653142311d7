// The Shading page's ties as the runtime sees them: the linked KelIUserSettings tie and the
// factory tie built anew each time. (Its meta classes and dictionary rows are checked with the
// whole module's in tests/registration.)
#include <gtest/gtest.h>

#include "KelEditor.h"
#include "registration/KelIMatShadingPageEditorFactory.h"
#include "registration/KelMatShadingPageEditorFactory.h"
#include "shading_options/KelMatShadingPageEditor.h"
#include "shading_options/ShadingTestSupport.h"

extern "C" KelBaseUnknown* CreateTIEKelIUserSettingsKelMatShadingPageEditor(KelBaseUnknown*, void*);
extern "C" KelBaseUnknown* CreateTIEKelIMatShadingPageEditorFactoryKelMatShadingPageEditorFactory(KelBaseUnknown*,
                                                                                                    void*);

namespace {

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
