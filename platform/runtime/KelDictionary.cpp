/*
 * Records which class implements which interface, with the function that makes the tie between
 * them, and searches those records in the order they were added.
 */
#include "KelRuntimeStore.h"

KelFillDictionary::KelFillDictionary(const KelMetaClass* implementation, const KelMetaClass* interfaceMeta,
                                     KelTieCreateFunction createTie, void* /*reserved*/, int /*flags*/) {
  // Incomplete entries are dropped here, so the searches can use the pointers untested.
  if (!implementation || !interfaceMeta || !createTie) return;
  kel::runtime::TheStore().dictionary.push_back({implementation, interfaceMeta, createTie});
}

std::vector<KelDictionaryEntry> KelDictionaryEntries() { return kel::runtime::TheStore().dictionary; }

std::vector<const KelMetaClass*> KelDictionaryImplementers(const char* interfaceName) {
  std::vector<const KelMetaClass*> result;
  for (const KelDictionaryEntry& entry : kel::runtime::TheStore().dictionary)
    if (entry.interfaceMeta->IsAKindOf(interfaceName)) result.push_back(entry.implementation);
  return result;
}

KelBaseUnknown* KelCreateThroughDictionary(const KelMetaClass* implementation, const char* interfaceName) {
  for (const KelDictionaryEntry& entry : kel::runtime::TheStore().dictionary) {
    if (entry.implementation != implementation || !entry.interfaceMeta->IsAKindOf(interfaceName)) continue;
    // With no object, the tie's creation function has the class make one, if it can.
    KelBaseUnknown* tie = entry.createTie(nullptr, nullptr);
    if (!tie) return nullptr;
    // A tie with no object behind it is useless to the caller, so it is released and the creation
    // counts as failed; later entries are not tried.
    if (!tie->GetImpl(0)) {
      tie->Release();
      return nullptr;
    }
    return tie;
  }
  return nullptr;
}
