// The Material page's part of the module's registration: meta classes, the factory, the two
// exported tie creation functions and the two interface-dictionary entries.
#include "KelRuntime.h"
#include "registration/KelIMatOptionsPageEditorFactory.h"
#include "registration/KelMatOptionsPageEditorFactory.h"
#include "registration/KelMatRegistration.h"
#include "material_options/KelMatOptionsFrame.h"
#include "material_options/KelMatOptionsNotification.h"
#include "material_options/KelMatOptionsPageEditor.h"

// These macros supply the definitions behind the declaring macros in the class headers. The
// dictionary entries at the end of the file call MetaObject() on two of these classes and on the
// factory interface.
KEL_IMPLEMENT_CLASS(KelMatOptionsPageEditor, KelClassKindImplementation, KelEditor, "KelNull", "Material", nullptr)
KEL_IMPLEMENT_CLASS(KelMatOptionsNotification, KelClassKindImplementation, KelNotification, "KelNull", "Material",
                    nullptr)
KEL_IMPLEMENT_CLASS(KelMatOptionsFrame, KelClassKindImplementation, KelDlgFrame, "KelNull", "Material", nullptr)
KEL_IMPLEMENT_INTERFACE(KelIMatOptionsPageEditorFactory, KelIEditorFactory)
KEL_MAT_IMPLEMENT_FACTORY_CLASS(KelMatOptionsPageEditorFactory)

// ---------------------------------------------------------------- the factory
KelMatOptionsPageEditorFactory::KelMatOptionsPageEditorFactory() = default;
KelMatOptionsPageEditorFactory::~KelMatOptionsPageEditorFactory() = default;
// Only the base part is copied, because the factory has no members of its own.
KelMatOptionsPageEditorFactory::KelMatOptionsPageEditorFactory(const KelMatOptionsPageEditorFactory& other)
    : KelEditorFactory(other) {}
KelMatOptionsPageEditorFactory& KelMatOptionsPageEditorFactory::operator=(const KelMatOptionsPageEditorFactory& other) {
  KelEditorFactory::operator=(other);
  return *this;
}

// Compares the whole name, so a longer name that merely starts with it is refused. The literal has
// to match the class that Create makes.
unsigned char KelMatOptionsPageEditorFactory::Support(const KelUnicodeString& editorName) const {
  return editorName == KelUnicodeString("KelMatOptionsPageEditor");
}

// The template argument fixes which editor is made; the caller's name only selects the interface
// asked of it.
KelBaseUnknown* KelMatOptionsPageEditorFactory::Create(const KelUnicodeString& interfaceName) const {
  return kel::material::CreatePageEditor<KelMatOptionsPageEditor>(interfaceName);
}

// ---------------------------------------------------------------- ties
namespace {
// One slot for each kind of tie, passed to the creation functions below. Both start as constant
// null, so they are ready before the dictionary entries at the end of the file are constructed.
KelMetaClass* g_userSettingsTieMeta = nullptr;  // never freed, like every meta class
KelMetaClass* g_factoryTieMeta = nullptr;
}  // namespace

// The exported name is CreateTIE followed by the interface and then the class it serves, here
// KelIUserSettings and KelMatOptionsPageEditor. The dictionary entry below stores this function's
// address, so signature and entry have to change together.
KEL_MAT_EXPORT KelBaseUnknown* CreateTIEKelIUserSettingsKelMatOptionsPageEditor(KelBaseUnknown* editor,
                                                                                void* runtimeArgument) {
  return kel::material::CreateUserSettingsTie<KelMatOptionsPageEditor>(g_userSettingsTieMeta, editor, runtimeArgument);
}

// Same pattern for the factory: interface first, class second, in both the name and the template
// arguments.
KEL_MAT_EXPORT KelBaseUnknown* CreateTIEKelIMatOptionsPageEditorFactoryKelMatOptionsPageEditorFactory(
    KelBaseUnknown* factory, void* runtimeArgument) {
  return kel::material::CreateFactoryTie<KelIMatOptionsPageEditorFactory, KelMatOptionsPageEditorFactory>(
      g_factoryTieMeta, factory, runtimeArgument);
}

// ---------------------------------------------------------------- dictionary, in load order
namespace {
// Constructed during static initialisation when the module is loaded. Within one source file that
// follows the order of definition, so the editor's entry comes before the factory's; moving these
// lines changes the load order.
const KelFillDictionary g_optionsEditorEntry(KelMatOptionsPageEditor::MetaObject(), KelIUserSettings::MetaObject(),
                                             &CreateTIEKelIUserSettingsKelMatOptionsPageEditor, nullptr, 1);
// Pairs the factory class with its interface, using the second creation function.
const KelFillDictionary g_optionsFactoryEntry(
    KelMatOptionsPageEditorFactory::MetaObject(), KelIMatOptionsPageEditorFactory::MetaObject(),
    &CreateTIEKelIMatOptionsPageEditorFactoryKelMatOptionsPageEditorFactory, nullptr, 1);
}  // namespace
