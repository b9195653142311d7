#pragma once
// What every registration file of the module shares: the export of the tie creation
// functions, the meta operations of a page-editor factory, and the building of the two kinds
// of tie (the linked KelIUserSettings tie of a page editor, the factory-interface tie built
// anew at every call).
#include <new>

#include "KelEditor.h"

// A tie creation function, exported without name decoration.
#define KEL_MAT_EXPORT extern "C" __attribute__((visibility("default")))

// The meta operations of a page-editor factory. Its meta class is made on first use as an
// extension of "KelEditorManager2", then also of "KelUserSettingsManager"; the runtime can
// create the factory itself through CreateItself.
#define KEL_MAT_IMPLEMENT_FACTORY_CLASS(Class)                                                         \
  KelMetaClass* Class::meta_object = nullptr;                                                          \
  const KelMetaClass* Class::MetaObject() {                                                            \
    if (!meta_object) {                                                                                \
      meta_object = fct_RetrieveMetaObject(#Class, KelClassKindExtension, KelExtensionAdapter::MetaObject(), \
                                           "KelEditorManager2", "Material", sizeof(Class));            \
      if (meta_object) meta_object->SetExtensionOf(fct_FindMetaObject("KelUserSettingsManager"));      \
    }                                                                                                  \
    return meta_object;                                                                                \
  }                                                                                                    \
  KelBaseUnknown* Class::CreateItself() { return new (std::nothrow) Class; }                           \
  KEL_IMPLEMENT_META_OPERATIONS(Class)

namespace kel::material {

// The KelIUserSettings tie of a page editor: the tie already linked to the editor when there
// is one, else a new one. A page editor cannot be made by the runtime: with no editor given,
// the new tie has no implementation and the runtime gives it up.
template <class Editor>
KelBaseUnknown* CreateUserSettingsTie(KelMetaClass*& tieMeta, KelBaseUnknown* editor, void* runtimeArgument) {
  if (KelBaseUnknown* linked = Tie_Link(editor, runtimeArgument, IID_KelIUserSettings)) return linked;
  if (!tieMeta)
    tieMeta = new (std::nothrow) KelMetaClass(IID_KelIUserSettings, "KelIUserSettings", KelIUserSettings::MetaObject(),
                                              Editor::MetaObject(), KelClassKindLinkedTie);
  if (!tieMeta) return nullptr;
  return KelTieUserSettings<Editor>::Build(tieMeta, editor, runtimeArgument, Editor::ClassId(), &Editor::CreateItself);
}

// The tie of a factory interface, always new; with no factory given, the runtime makes one.
template <class Interface, class Factory>
KelBaseUnknown* CreateFactoryTie(KelMetaClass*& tieMeta, KelBaseUnknown* factory, void* runtimeArgument) {
  if (!tieMeta) {
    const KelMetaClass* interfaceMeta = Interface::MetaObject();
    if (!interfaceMeta) return nullptr;
    tieMeta = new (std::nothrow) KelMetaClass(interfaceMeta->GetClassId(), interfaceMeta->GetName(), interfaceMeta,
                                              Factory::MetaObject(), KelClassKindTie);
  }
  if (!tieMeta) return nullptr;
  return KelTieEditorFactory<Interface, Factory>::Build(tieMeta, factory, runtimeArgument, Factory::ClassId(),
                                                        &Factory::CreateItself);
}

// A factory's Create: a new editor, asked for the interface of that name. The editor's
// creation reference is given up at once, so the answer alone keeps it alive; when it does
// not answer to the name, the editor dies here.
template <class Editor>
KelBaseUnknown* CreatePageEditor(const KelUnicodeString& interfaceName) {
  auto* editor = new (std::nothrow) Editor;
  if (!editor) return nullptr;
  KelBaseUnknown* answer = editor->QueryInterface(interfaceName.ConvertToChar());
  editor->Release();
  return answer;
}

}  // namespace kel::material
