/*
 * Describes classes at run time and keeps the registry that finds them by name.
 * fct_RetrieveMetaObject makes one description per name and enters it in two tables of the shared
 * store: a map for lookup and a vector that keeps the order of registration. Each class
 * description points to its base, and questions of kind and extension are answered by walking that
 * chain. Descriptions of ties come from the second constructor, have no base and lean on an
 * interface description instead.
 */
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KelRuntimeStore.h"

namespace kel::runtime {

Store& TheStore() {
  static Store* store = new Store;  // never destroyed (see header)
  return *store;
}

// The length is passed explicitly, so zero bytes inside the identifier do not cut the key short.
// The result is binary, not printable text.
std::string IdKey(const _GUID& id) {
  return std::string(reinterpret_cast<const char*>(&id), sizeof id);
}

// A null description skips the loop and gives false; Tie_Query counts on this for a tie without
// one.
bool InterfaceAnswers(const KelMetaClass* interfaceMeta, const KelIID& iid) {
  for (const KelMetaClass* m = interfaceMeta; m; m = m->GetBase())
    if (m->GetClassId() == iid) return true;
  return false;
}

}  // namespace kel::runtime

struct KelMetaClass::Data {
  std::string name;
  ENUMTypeOfClass kind = KelClassKindUnknown;
  const KelMetaClass* base = nullptr;
  std::string framework;
  size_t size = 0;
  KelCLSID id{};
  const KelMetaClass* interfaceMeta = nullptr;
  const KelMetaClass* implementationMeta = nullptr;
  // Names given to this class itself; those of its bases are found by walking the chain.
  std::vector<std::string> extended;
};

KelMetaClass::KelMetaClass(const char* name, ENUMTypeOfClass kind, const KelMetaClass* base,
                           const char* extendedComponent, const char* framework, size_t instanceSize)
    : data_(new Data) {
  data_->name = name ? name : "";
  data_->kind = kind;
  data_->base = base;
  data_->framework = framework ? framework : "";
  data_->size = instanceSize;
  data_->id = KelMakeId(data_->name.c_str());
  // "KelNull" is the marker for "extends nothing". The null test must come first, because strcmp
  // may not be given a null pointer.
  if (extendedComponent && *extendedComponent && std::strcmp(extendedComponent, "KelNull") != 0)
    data_->extended.emplace_back(extendedComponent);
}

KelMetaClass::KelMetaClass(const KelIID& iid, const char* interfaceName, const KelMetaClass* interfaceMeta,
                           const KelMetaClass* implementationMeta, ENUMTypeOfClass kind)
    : data_(new Data) {
  data_->name = interfaceName ? interfaceName : "";
  data_->kind = kind;
  data_->id = iid;
  data_->interfaceMeta = interfaceMeta;
  data_->implementationMeta = implementationMeta;
  // The empty string stands in for a missing implementation, since assigning a null pointer to a
  // std::string is undefined.
  data_->framework = implementationMeta ? implementationMeta->GetFramework() : "";
}

const char* KelMetaClass::GetName() const { return data_->name.c_str(); }
const KelCLSID& KelMetaClass::GetClassId() const { return data_->id; }
ENUMTypeOfClass KelMetaClass::GetKind() const { return data_->kind; }
const KelMetaClass* KelMetaClass::GetBase() const { return data_->base; }
const char* KelMetaClass::GetFramework() const { return data_->framework.c_str(); }
size_t KelMetaClass::GetInstanceSize() const { return data_->size; }
const KelMetaClass* KelMetaClass::GetInterfaceMeta() const { return data_->interfaceMeta; }
const KelMetaClass* KelMetaClass::GetImplementationMeta() const { return data_->implementationMeta; }

int KelMetaClass::IsAKindOf(const char* name) const {
  if (!name) return 0;
  if (data_->interfaceMeta) return data_->interfaceMeta->IsAKindOf(name);  // a tie is a kind of its interface
  // The walk starts at the class itself: if B derives from A, B answers 1 to both "B" and "A",
  // while A answers 0 to "B".
  for (const KelMetaClass* m = this; m; m = m->GetBase())
    if (m->data_->name == name) return 1;
  return 0;
}

// A name already present is not added twice. Growing the vector can move its strings, so pointers
// from GetExtendedComponents must not be kept across this call.
void KelMetaClass::SetExtensionOf(const KelMetaClass* component) {
  if (!component) return;
  for (const std::string& name : data_->extended)
    if (name == component->GetName()) return;
  data_->extended.emplace_back(component->GetName());
}

// Extension is inherited: a class also extends whatever its bases extend.
int KelMetaClass::IsExtensionOf(const char* componentName) const {
  if (!componentName) return 0;
  for (const KelMetaClass* m = this; m; m = m->GetBase())
    for (const std::string& name : m->data_->extended)
      if (name == componentName) return 1;
  return 0;
}

std::vector<const char*> KelMetaClass::GetExtendedComponents() const {
  std::vector<const char*> names;
  for (const std::string& name : data_->extended) names.push_back(name.c_str());
  return names;
}

KelMetaClass* fct_RetrieveMetaObject(const char* name, ENUMTypeOfClass kind, const KelMetaClass* base,
                                     const char* extendedComponent, const char* framework, size_t instanceSize) {
  if (!name || !*name) return nullptr;
  auto& store = kel::runtime::TheStore();
  auto found = store.classesByName.find(name);
  // The first registration wins: a later call with the same name gets the existing description,
  // and its other arguments are ignored.
  if (found != store.classesByName.end()) return found->second;
  auto* meta = new (std::nothrow) KelMetaClass(name, kind, base, extendedComponent, framework, instanceSize);
  if (!meta) return nullptr;
  store.classesByName.emplace(name, meta);
  store.classesInOrder.push_back(meta);
  return meta;
}

const KelMetaClass* fct_FindMetaObject(const char* name) {
  if (!name) return nullptr;
  auto& store = kel::runtime::TheStore();
  auto found = store.classesByName.find(name);
  return found == store.classesByName.end() ? nullptr : found->second;
}

// Results come in order of registration. A null name gives an empty list, because IsExtensionOf
// then answers 0.
std::vector<const KelMetaClass*> KelListExtensionsOf(const char* componentName) {
  std::vector<const KelMetaClass*> result;
  for (const KelMetaClass* meta : kel::runtime::TheStore().classesInOrder)
    if (meta->IsExtensionOf(componentName)) result.push_back(meta);
  return result;
}
