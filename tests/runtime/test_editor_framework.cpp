// The page-editor framework as the settings dialog uses it: factories found as extensions of
// "KelUserSettingsManager", Support and Create through the factory interface, the editor driven
// through its KelIUserSettings tie, and the framework's own editor defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KelEditor.h"

namespace editor_test {

std::vector<std::string> g_calls;  // what the test editors were asked, in order
// Raised and lowered by the editor's constructor and destructor, so a reference kept too long
// shows as a count that does not return to 0.
int g_editorsAlive = 0;

// Each override records its call in g_calls, which lets the tests check that a call through the
// tie arrives at the editor, and in which order.
class ProbeEditor : public KelEditor {
  KEL_DECLARE_CLASS(ProbeEditor)
  ProbeEditor() { ++g_editorsAlive; }
  ~ProbeEditor() override { --g_editorsAlive; }
  void BuildEditor(KelDialog* parent) override { g_calls.push_back(parent ? "build(parent)" : "build(null)"); }
  void SetUserSettingsValue(void*) override { g_calls.push_back("set"); }
  void CommitModification(void*) override { g_calls.push_back("commit"); }
  void CancelModification(void*) override { g_calls.push_back("cancel"); }
  void ResetUserSettingsValue() override { g_calls.push_back("reset"); }
  // The tie must not reach this one: closing is the framework's business.
  KelStatus CloseWindowFromEditor() override {
    g_calls.push_back("own close");
    return KEL_E_FAIL;
  }
};
KEL_IMPLEMENT_CLASS(ProbeEditor, KelClassKindImplementation, KelEditor, "KelNull", "Test", nullptr)

// An editor in the dictionary that no factory supports.
class OrphanEditor : public KelEditor {
  KEL_DECLARE_CLASS(OrphanEditor)
};
KEL_IMPLEMENT_CLASS(OrphanEditor, KelClassKindImplementation, KelEditor, "KelNull", "Test", nullptr)

class ITestProbeFactory : public KelIEditorFactory {
  KEL_DECLARE_INTERFACE(ITestProbeFactory)
};
KEL_IMPLEMENT_INTERFACE(ITestProbeFactory, KelIEditorFactory)

class ProbeFactory : public KelEditorFactory {
  KEL_DECLARE_CLASS(ProbeFactory)
  unsigned char Support(const KelUnicodeString& name) const override { return name == "ProbeEditor"; }
  // The name is that of an interface, while Support is given an editor class. The query adds its
  // own reference before the creator's is released, so a successful answer keeps the editor alive
  // by itself. If the query gives null, that release destroys the editor.
  KelBaseUnknown* Create(const KelUnicodeString& name) const override {
    auto* editor = new ProbeEditor;
    KelBaseUnknown* answer = editor->QueryInterface(name.ConvertToChar());
    editor->Release();
    return answer;
  }
};
// Being an extension of KelUserSettingsManager is how the search for editors comes to this
// factory, and the creating function lets the runtime make one.
KEL_IMPLEMENT_CLASS(ProbeFactory, KelClassKindExtension, KelExtensionAdapter, "KelUserSettingsManager", "Test",
                    new ProbeFactory)

KelBaseUnknown* CreateProbeEditorTie(KelBaseUnknown* object, void* argument) {
  // An editor that already has its linked tie gets that one back. Without this step, a second
  // query would build another tie and the test that expects the same pointer would fail.
  if (KelBaseUnknown* linked = Tie_Link(object, argument, IID_KelIUserSettings)) return linked;
  // Static, so all ties built here share one meta class, made at the first request.
  static auto* meta = new KelMetaClass(IID_KelIUserSettings, "KelIUserSettings", KelIUserSettings::MetaObject(),
                                       ProbeEditor::MetaObject(), KelClassKindLinkedTie);
  return KelTieUserSettings<ProbeEditor>::Build(meta, object, argument, ProbeEditor::ClassId(), &ProbeEditor::CreateItself);
}
KelBaseUnknown* CreateOrphanEditorTie(KelBaseUnknown* object, void* argument) {
  static auto* meta = new KelMetaClass(IID_KelIUserSettings, "KelIUserSettings", KelIUserSettings::MetaObject(),
                                       OrphanEditor::MetaObject(), KelClassKindLinkedTie);
  return KelTieUserSettings<OrphanEditor>::Build(meta, object, argument, OrphanEditor::ClassId(),
                                                 &OrphanEditor::CreateItself);
}
KelBaseUnknown* CreateProbeFactoryTie(KelBaseUnknown* object, void* argument) {
  // The tie is registered for the derived ITestProbeFactory, yet the tests ask for
  // KelIEditorFactory: a derived interface has to answer for its base.
  static auto* meta = new KelMetaClass(KelMakeId("ITestProbeFactory"), "ITestProbeFactory",
                                       ITestProbeFactory::MetaObject(), ProbeFactory::MetaObject(), KelClassKindTie);
  return KelTieEditorFactory<ITestProbeFactory, ProbeFactory>::Build(meta, object, argument, ProbeFactory::ClassId(),
                                                                     &ProbeFactory::CreateItself);
}

// These objects are at namespace scope, so their constructors fill the dictionary before the tests
// run. The orphan is entered first, and the search has to pass over it to reach the probe.
const KelFillDictionary g_orphanEntry(OrphanEditor::MetaObject(), KelIUserSettings::MetaObject(), &CreateOrphanEditorTie,
                                      nullptr, 1);
const KelFillDictionary g_probeEntry(ProbeEditor::MetaObject(), KelIUserSettings::MetaObject(), &CreateProbeEditorTie,
                                     nullptr, 1);
const KelFillDictionary g_factoryEntry(ProbeFactory::MetaObject(), ITestProbeFactory::MetaObject(),
                                       &CreateProbeFactoryTie, nullptr, 1);

TEST(EditorFramework, ManagerComponentsExistFromTheStart) {
  for (const char* name : {"KelEditorManager2", "KelUserSettingsManager"}) {
    const KelMetaClass* meta = fct_FindMetaObject(name);
    ASSERT_NE(meta, nullptr) << name;
    EXPECT_EQ(meta->GetKind(), KelClassKindComponent) << name;
  }
}

TEST(EditorFramework, FindsTheEditorsThatSomeFactorySupports) {
  std::vector<KelPageEditorInfo> editors = KelFindPageEditors();
  // Both editors implement KelIUserSettings, but ProbeFactory supports only one of them.
  ASSERT_EQ(editors.size(), 1u);
  EXPECT_EQ(editors[0].editorClass, "ProbeEditor");
  EXPECT_EQ(editors[0].factoryClass, ProbeFactory::MetaObject());
  EXPECT_EQ(g_editorsAlive, 0);  // finding creates factories only

  // Three ways to get nothing: an editor in the dictionary without a supporting factory, an
  // unknown name and a null name.
  EXPECT_EQ(KelCreatePageEditor("OrphanEditor"), nullptr);
  EXPECT_EQ(KelCreatePageEditor("NoSuchEditor"), nullptr);
  EXPECT_EQ(KelCreatePageEditor(nullptr), nullptr);
}

TEST(EditorFramework, FactoryTieForwardsSupportAndCreate) {
  KelBaseUnknown* made = KelCreateThroughDictionary(ProbeFactory::MetaObject(), "KelIEditorFactory");
  ASSERT_NE(made, nullptr);
  auto* factory = KelQueryInterfaceAs<KelIEditorFactory>(made, IID_KelIEditorFactory);
  // The query took a reference of its own, so the one from the creation is given back and factory
  // holds the last.
  made->Release();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->Support("ProbeEditor"), 1);
  EXPECT_EQ(factory->Support("OrphanEditor"), 0);

  KelBaseUnknown* none = factory->Create("KelINothing");  // the editor does not answer and dies
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(g_editorsAlive, 0);
  KelBaseUnknown* editor = factory->Create("KelIUserSettings");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(g_editorsAlive, 1);
  factory->Release();
  EXPECT_EQ(g_editorsAlive, 1);  // the editor does not depend on its factory
  editor->Release();
  EXPECT_EQ(g_editorsAlive, 0);
}

TEST(EditorFramework, UserSettingsTieReachesTheEditor) {
  // The list is shared by the tests of this file, so each test that compares it empties it first.
  g_calls.clear();
  KelIUserSettings* settings = KelCreatePageEditor("ProbeEditor");
  ASSERT_NE(settings, nullptr);
  // The cast relies on the object behind the tie being the ProbeEditor asked for above. The
  // pointer takes no reference, so it may be used only while settings is held.
  auto* editor = static_cast<ProbeEditor*>(settings->GetImpl(0));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetReferenceCount(), 1u);  // the tie's only

  settings->BuildEditor(nullptr);
  settings->SetUserSettingsValue(nullptr);
  settings->CommitModification(nullptr);
  settings->CancelModification(nullptr);
  settings->ResetUserSettingsValue();
  // ProbeEditor's own method would answer KEL_E_FAIL and record a call. The success and the
  // missing entry in g_calls show that the tie did not go there; the request is counted on the
  // editor instead.
  EXPECT_EQ(settings->CloseWindowFromEditor(), KEL_S_OK);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"build(null)", "set", "commit", "cancel", "reset"}));
  EXPECT_EQ(editor->GetCloseRequestCount(), 1);

  // The editor's own queries give the same linked tie again.
  auto* again = KelQueryInterfaceAs<KelIUserSettings>(editor, IID_KelIUserSettings);
  EXPECT_EQ(again, settings);
  // Gives back the second query's reference, so that the release of settings is the last one and
  // ends the editor too.
  again->Release();
  EXPECT_EQ(g_editorsAlive, 1);
  settings->Release();
  EXPECT_EQ(g_editorsAlive, 0);
}

TEST(EditorFramework, DefaultsOfTheEditorBase) {
  g_calls.clear();
  // Made directly, without a tie, so the test holds the only reference and must release it at the
  // end.
  auto* editor = new ProbeEditor;
  EXPECT_EQ(editor->GetEditorTitle(), "ProbeEditor");
  EXPECT_EQ(editor->OKToRepaintOnCommit(), 1);
  EXPECT_EQ(editor->QueryAcceptDocument(nullptr), 1);
  EXPECT_EQ(editor->GetUndoFromEditor(), nullptr);
  // The second list starts with an entry to show that it is emptied and not merely left alone.
  std::vector<KelBaseUnknown*> selection{editor}, edited{editor};
  EXPECT_EQ(editor->ExtractFromSelection(selection, edited), 0);
  EXPECT_TRUE(edited.empty());
  // The list forms commit and cancel the editor's own state once.
  KelEditor* base = editor;
  // Called through the base pointer because ProbeEditor declares the forms with one argument under
  // the same names, which hides the list forms in the derived class.
  base->CommitModification(selection, nullptr);
  base->CancelModification(selection, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"commit", "cancel"}));
  // A negative size is raised to 0, and the other dimension keeps its value: 300 and -5 become 300
  // and 0.
  editor->SetEditorSize(300, -5);
  int width = 0, height = 0;
  editor->GetEditorSize(width, height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 0);
  EXPECT_FALSE(editor->IsCloseRequested());
  editor->Release();
}

}  // namespace editor_test
