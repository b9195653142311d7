// The Shading page's part of the module's registration: meta classes, the factory, the two
// exported tie creation functions and the two interface-dictionary entries.
#include "KelRuntime.h"
#include "registration/KelIMatShadingPageEditorFactory.h"
#include "registration/KelMatRegistration.h"
#include "registration/KelMatShadingPageEditorFactory.h"
#include "shading_options/KelMatShadingFrame.h"
#include "shading_options/KelMatShadingPageEditor.h"

// The base named in each line matches the C++ base in the class declaration, and the two must
// change together. The factory uses the module's own macro instead, whose CreateItself really
// makes an object; CreateFactoryTie hands that function on for the case where no factory is given.
KEL_IMPLEMENT_CLASS(KelMatShadingPageEditor, KelClassKindImplementation, KelEditor, "KelNull", "Material", nullptr)
KEL_IMPLEMENT_CLASS(KelMatShadingFrame, KelClassKindImplementation, KelDlgFrame, "KelNull", "Material", nullptr)
KEL_IMPLEMENT_INTERFACE(KelIMatShadingPageEditorFactory, KelIEditorFactory)
KEL_MAT_IMPLEMENT_FACTORY_CLASS(KelMatShadingPageEditorFactory)

// ---------------------------------------------------------------- the factory
KelMatShadingPageEditorFactory::KelMatShadingPageEditorFactory() = default;
KelMatShadingPageEditorFactory::~KelMatShadingPageEditorFactory() = default;
// The factory has no fields, so copying is the base's work alone. Both copy operations are written
// by hand: a field added later must be copied in each of them.
KelMatShadingPageEditorFactory::KelMatShadingPageEditorFactory(const KelMatShadingPageEditorFactory& other)
    : KelEditorFactory(other) {}
KelMatShadingPageEditorFactory& KelMatShadingPageEditorFactory::operator=(const KelMatShadingPageEditorFactory& other) {
  KelEditorFactory::operator=(other);
  return *this;
}

// The name is a literal, not taken from the meta class, so renaming the editor class means
// changing it here too.
unsigned char KelMatShadingPageEditorFactory::Support(const KelUnicodeString& editorName) const {
  return editorName == KelUnicodeString("KelMatShadingPageEditor");
}

// Takes the name of an interface, whereas Support takes the name of the editor class. Every call
// makes another editor; nothing is cached here.
KelBaseUnknown* KelMatShadingPageEditorFactory::Create(const KelUnicodeString& interfaceName) const {
  return kel::material::CreatePageEditor<KelMatShadingPageEditor>(interfaceName);
}

// ---------------------------------------------------------------- ties
namespace {
// Each pointer is filled by the first call of its own tie function and reused afterwards. Both
// have the same type, so swapping them would still compile, but a tie would then be built with the
// meta class of the other interface.
KelMetaClass* g_userSettingsTieMeta = nullptr;  // never freed, like every meta class
KelMetaClass* g_factoryTieMeta = nullptr;
}  // namespace

KEL_MAT_EXPORT KelBaseUnknown* CreateTIEKelIUserSettingsKelMatShadingPageEditor(KelBaseUnknown* editor,
                                                                                void* runtimeArgument) {
  return kel::material::CreateUserSettingsTie<KelMatShadingPageEditor>(g_userSettingsTieMeta, editor, runtimeArgument);
}

KEL_MAT_EXPORT KelBaseUnknown* CreateTIEKelIMatShadingPageEditorFactoryKelMatShadingPageEditorFactory(
    KelBaseUnknown* factory, void* runtimeArgument) {
  return kel::material::CreateFactoryTie<KelIMatShadingPageEditorFactory, KelMatShadingPageEditorFactory>(
      g_factoryTieMeta, factory, runtimeArgument);
}

// ---------------------------------------------------------------- dictionary, in load order
namespace {
// These objects do their work in their constructors, while the library loads. The MetaObject calls
// in the arguments create the factory's meta class at that moment if it does not exist yet. The
// tie meta pointers above start as constant nulls, so they are ready before either entry is built.
const KelFillDictionary g_shadingEditorEntry(KelMatShadingPageEditor::MetaObject(), KelIUserSettings::MetaObject(),
                                             &CreateTIEKelIUserSettingsKelMatShadingPageEditor, nullptr, 1);
const KelFillDictionary g_shadingFactoryEntry(
    KelMatShadingPageEditorFactory::MetaObject(), KelIMatShadingPageEditorFactory::MetaObject(),
    &CreateTIEKelIMatShadingPageEditorFactoryKelMatShadingPageEditorFactory, nullptr, 1);
}  // namespace
