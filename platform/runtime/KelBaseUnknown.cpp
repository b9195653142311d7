/*
 * Base of the runtime's objects: counts references, answers interface queries and reports the
 * class. A query for the base interface returns the object itself; others go through the
 * dictionary, which supplies a tie made for the object. The dispatch methods are stubs that report
 * "not implemented".
 */
#include "KelRuntimeStore.h"

const KelMetaClass* KelBaseUnknown::MetaObject() {
  // Built on the first call and shared by all later ones.
  static KelMetaClass* meta =
      fct_RetrieveMetaObject("KelBaseUnknown", KelClassKindImplementation, nullptr, "KelNull", "Kel", sizeof(KelBaseUnknown));
  return meta;
}
const char* KelBaseUnknown::ClassName() { return MetaObject()->GetName(); }
const KelCLSID& KelBaseUnknown::ClassId() { return MetaObject()->GetClassId(); }

KelBaseUnknown::KelBaseUnknown() : references_(1) {}
// A copy is a new object with its own single reference; the source's count is not taken over.
// Assignment likewise leaves both counts alone.
KelBaseUnknown::KelBaseUnknown(const KelBaseUnknown&) : references_(1) {}
KelBaseUnknown& KelBaseUnknown::operator=(const KelBaseUnknown&) { return *this; }
KelBaseUnknown::~KelBaseUnknown() = default;

KelStatus KelBaseUnknown::QueryInterface(const KelIID& iid, void** out) {
  if (!out) return KEL_E_POINTER;
  *out = nullptr;
  if (iid == IID_KelBaseUnknown) {
    // This reference belongs to the caller, who must Release it.
    AddRef();
    *out = this;
    return KEL_S_OK;
  }
  // The dictionary says which interfaces this object's class, or one of its bases, implements.
  for (const KelMetaClass* meta = GetMetaObject(); meta; meta = meta->GetBase()) {
    for (const KelDictionaryEntry& entry : kel::runtime::TheStore().dictionary) {
      if (entry.implementation != meta || !kel::runtime::InterfaceAnswers(entry.interfaceMeta, iid)) continue;
      KelBaseUnknown* tie = entry.createTie(this, nullptr);
      // The first matching entry decides: if its tie cannot be made, no other entry is tried.
      if (!tie) return KEL_E_OUTOFMEMORY;
      *out = tie;
      return KEL_S_OK;
    }
  }
  return KEL_E_NOINTERFACE;
}

KelBaseUnknown* KelBaseUnknown::QueryInterface(const char* interfaceName) {
  if (!interfaceName) return nullptr;
  void* out = nullptr;
  // Negative statuses are failures. A result that is not null must be released like one from the
  // other overload.
  if (QueryInterface(KelMakeId(interfaceName), &out) < 0) return nullptr;
  return static_cast<KelBaseUnknown*>(out);
}

unsigned long KelBaseUnknown::AddRef() { return ++references_; }

unsigned long KelBaseUnknown::Release() {
  unsigned long left = --references_;
  // The object may be gone after this line, so only the local copy of the count is returned.
  if (left == 0) delete this;
  return left;
}

KelStatus KelBaseUnknown::GetTypeInfoCount(unsigned int* count) {
  // Outputs are cleared even though the call fails, so callers do not read stale values.
  if (count) *count = 0;
  return KEL_E_NOTIMPL;
}
KelStatus KelBaseUnknown::GetTypeInfo(unsigned int, unsigned long, void** info) {
  if (info) *info = nullptr;
  return KEL_E_NOTIMPL;
}
KelStatus KelBaseUnknown::GetIDsOfNames(const KelIID&, char**, unsigned int, unsigned long, long*) {
  return KEL_E_NOTIMPL;
}
KelStatus KelBaseUnknown::Invoke(long, const KelIID&, unsigned long, unsigned short, void*, void*, void*, unsigned int*) {
  return KEL_E_NOTIMPL;
}

const KelMetaClass* KelBaseUnknown::GetMetaObject() const { return MetaObject(); }
const char* KelBaseUnknown::IsA() const { return GetMetaObject()->GetName(); }
int KelBaseUnknown::IsAKindOf(const char* name) const { return GetMetaObject()->IsAKindOf(name); }
KelBaseUnknown* KelBaseUnknown::GetImpl(int) { return this; }
