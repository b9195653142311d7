/*
 * Supplies the default behaviour of page editors and their factories, and lets a host find and
 * create the registered page editors. Discovery pairs each class listed for KelIUserSettings with
 * the first factory extending KelUserSettingsManager that supports it; creation makes that factory
 * anew and asks it for the interface. Objects are reference counted: the helpers release what they
 * created after querying it, and the caller holds the reference to the interface it gets back.
 */
#include "KelEditor.h"

#include <algorithm>

KEL_IMPLEMENT_INTERFACE(KelIUserSettings, KelBaseUnknown)
KEL_IMPLEMENT_INTERFACE(KelIEditorFactory, KelBaseUnknown)
KEL_IMPLEMENT_CLASS(KelEditor, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelEditorFactory, KelClassKindImplementation, KelExtensionAdapter, "KelNull", "Kel", nullptr)

namespace {
// The framework's editor-manager components. Factories of page editors extend them; their
// meta classes exist from the framework's load on, so that a module loaded later finds them.
struct KelEditorManagerComponents {
  // Runs while the module's static objects are initialised, through the one constant object
  // declared with the struct.
  KelEditorManagerComponents() {
    for (const char* name : {"KelEditorManager2", "KelUserSettingsManager"})
      fct_RetrieveMetaObject(name, KelClassKindComponent, KelBaseUnknown::MetaObject(), "KelNull", "Kel",
                             sizeof(KelBaseUnknown));
  }
} const registerEditorManagers;
}  // namespace

// ---------------------------------------------------------------- KelEditor
KelEditor::KelEditor() = default;
KelEditor::~KelEditor() = default;
// Only the base part is copied; the size and the count of close requests are not taken from the
// other editor.
KelEditor::KelEditor(const KelEditor& other) : KelBaseUnknown(other) {}
KelEditor& KelEditor::operator=(const KelEditor& other) {
  KelBaseUnknown::operator=(other);
  return *this;
}

void KelEditor::BuildEditor(KelDialog*) {}

KelStatus KelEditor::CloseWindowFromEditor() {
  // The request is only counted here; no window is closed.
  ++closeRequests_;
  return KEL_S_OK;
}

KelUnicodeString KelEditor::GetEditorTitle() const { return KelUnicodeString(IsA()); }
void KelEditor::SetPropertyValue(const std::vector<KelBaseUnknown*>&, void*) {}
void KelEditor::SetUserSettingsValue(void*) {}
void KelEditor::ResetUserSettingsValue() {}
void KelEditor::CommitModification(void*) {}
// The list forms drop the list and forward to the form that takes data alone, so an editor that
// overrides just that one, as the Material page does, is reached through both.
void KelEditor::CommitModification(const std::vector<KelBaseUnknown*>&, void* data) { CommitModification(data); }
void KelEditor::CancelModification(void*) {}
void KelEditor::CancelModification(const std::vector<KelBaseUnknown*>&, void* data) { CancelModification(data); }
int KelEditor::OKToRepaintOnCommit() const { return 1; }

int KelEditor::ExtractFromSelection(const std::vector<KelBaseUnknown*>&, std::vector<KelBaseUnknown*>& edited) {
  // Emptied so that entries from an earlier call are not mistaken for a result.
  edited.clear();
  return 0;
}

int KelEditor::QueryAcceptDocument(KelBaseUnknown*) const { return 1; }

void KelEditor::SetEditorSize(int width, int height) {
  // Negative sizes are stored as 0: (-5, 300) becomes 0 by 300.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

void KelEditor::GetEditorSize(int& width, int& height) const {
  width = width_;
  height = height_;
}

KelBaseUnknown* KelEditor::GetUndoFromEditor() { return nullptr; }

// ---------------------------------------------------------------- KelEditorFactory
KelEditorFactory::KelEditorFactory() = default;
KelEditorFactory::~KelEditorFactory() = default;
KelEditorFactory::KelEditorFactory(const KelEditorFactory& other) : KelExtensionAdapter(other) {}
KelEditorFactory& KelEditorFactory::operator=(const KelEditorFactory& other) {
  KelExtensionAdapter::operator=(other);
  return *this;
}

// ---------------------------------------------------------------- host side
namespace {
// A factory class created the runtime's way, as the host-side factory interface.
KelIEditorFactory* MakeFactory(const KelMetaClass* factoryClass) {
  KelBaseUnknown* made = KelCreateThroughDictionary(factoryClass, "KelIEditorFactory");
  if (!made) return nullptr;
  auto* factory = KelQueryInterfaceAs<KelIEditorFactory>(made, IID_KelIEditorFactory);
  // The queried interface holds its own reference, so the one from creation is given up here. When
  // the query failed, this lets go of the unwanted object.
  made->Release();
  return factory;
}
}  // namespace

std::vector<KelPageEditorInfo> KelFindPageEditors() {
  std::vector<const KelMetaClass*> candidates;
  for (const KelMetaClass* editor : KelDictionaryImplementers("KelIUserSettings"))
    if (std::find(candidates.begin(), candidates.end(), editor) == candidates.end()) candidates.push_back(editor);

  std::vector<KelPageEditorInfo> found;
  // Factories form the outer loop, so the result is ordered by factory first and by candidate
  // second.
  for (const KelMetaClass* factoryClass : KelListExtensionsOf("KelUserSettingsManager")) {
    KelIEditorFactory* factory = MakeFactory(factoryClass);
    if (!factory) continue;
    for (const KelMetaClass* editor : candidates) {
      bool known = std::any_of(found.begin(), found.end(),
                               [&](const KelPageEditorInfo& info) { return info.editorClass == editor->GetName(); });
      // When two factories support the same editor, the one listed first keeps it.
      if (!known && factory->Support(KelUnicodeString(editor->GetName())))
        found.push_back({KelString(editor->GetName()), factoryClass});
    }
    // Only the factory's class is remembered in the result, so this instance is no longer needed.
    factory->Release();
  }
  return found;
}

KelIUserSettings* KelCreatePageEditor(const KelPageEditorInfo& editor) {
  KelIEditorFactory* factory = MakeFactory(editor.factoryClass);
  if (!factory) return nullptr;
  KelIUserSettings* settings = nullptr;
  // Create receives just the interface name, so on this new factory Support is the only call that
  // says which editor is meant. It has to come first, on the same object.
  if (factory->Support(KelUnicodeString(editor.editorClass))) {
    KelBaseUnknown* made = factory->Create(KelUnicodeString("KelIUserSettings"));
    // The factory answers with what the editor gave for that name; make sure it is the interface.
    settings = KelQueryInterfaceAs<KelIUserSettings>(made, IID_KelIUserSettings);
    if (made) made->Release();
  }
  factory->Release();
  return settings;
}

KelIUserSettings* KelCreatePageEditor(const char* editorClass) {
  if (!editorClass) return nullptr;
  // Discovery runs again on each call, so a caller creating several editors does better to keep
  // the list and use the other overload. An unknown name gives null.
  for (const KelPageEditorInfo& info : KelFindPageEditors())
    if (info.editorClass == editorClass) return KelCreatePageEditor(info);
  return nullptr;
}
