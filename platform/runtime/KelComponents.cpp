/*
 * Creates objects by component name, from functions registered in the runtime store, and defines
 * the adapter that remembers the object it extends.
 */
#include "KelRuntimeStore.h"

KEL_IMPLEMENT_CLASS(KelExtensionAdapter, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Kel", nullptr)

KelExtensionAdapter::KelExtensionAdapter() = default;
KelExtensionAdapter::~KelExtensionAdapter() = default;
KelBaseUnknown* KelExtensionAdapter::GetExtendedObject() const { return extended_; }
void KelExtensionAdapter::SetExtendedObject(KelBaseUnknown* object) { extended_ = object; }

void KelRegisterComponent(const char* componentName, KelCreateFunction create) {
  // Registering a name again replaces its earlier function; a null name or function is ignored.
  if (componentName && create) kel::runtime::TheStore().components[componentName] = create;
}

KelStatus KelInstantiateComponent(const char* componentName, const KelIID& iid, void** out) {
  if (!out) return KEL_E_POINTER;
  *out = nullptr;
  auto& components = kel::runtime::TheStore().components;
  auto found = componentName ? components.find(componentName) : components.end();
  if (found == components.end()) return KEL_E_FAIL;
  KelBaseUnknown* object = found->second();
  if (!object) return KEL_E_OUTOFMEMORY;
  KelStatus status = object->QueryInterface(iid, out);
  // With a count of 1 from creation, a base interface query makes it 2 and this brings it back to
  // 1; after a failed query it drops to 0 and the object is deleted.
  object->Release();  // the interface given out, if any, keeps the object alive
  return status < 0 ? KEL_E_FAIL : status;
}
