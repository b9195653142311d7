#pragma once
// Process-wide tables of the runtime. They are created on first use and never destroyed, so
// that static objects of any library may use them while they are built and torn down.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KelRuntime.h"

namespace kel::runtime {

struct Store {
  std::map<std::string, KelMetaClass*> classesByName;
  std::vector<KelMetaClass*> classesInOrder;
  std::vector<KelDictionaryEntry> dictionary;
  std::map<std::pair<const KelBaseUnknown*, std::string>, KelBaseUnknown*> linkedTies;  // (object, iid key)
  std::map<const KelMetaClass*, Tie_StackCtx*> tieContexts;
  std::map<std::string, KelCreateFunction> components;
};

Store& TheStore();
std::string IdKey(const _GUID& id);
// True when `interfaceMeta`, or an interface it derives from, has the identifier `iid`.
bool InterfaceAnswers(const KelMetaClass* interfaceMeta, const KelIID& iid);

}  // namespace kel::runtime
