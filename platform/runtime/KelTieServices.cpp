/*
 * Shared machinery of tie objects, which answer for an interface and pass other requests to an
 * implementation object. Tie_Construct fills the state that Tie_Query, the reference counting and
 * Tie_Destruct then work on. Linked ties are also entered in the runtime store, where Tie_Link
 * finds them by object and interface identifier.
 */
#include "KelRuntimeStore.h"

namespace {
const Tie_StackCtx* g_currentContext = nullptr;

// For a tie description the class identifier is the interface's, so this key matches the one
// Tie_Link builds from its iid.
std::pair<const KelBaseUnknown*, std::string> LinkKey(const KelBaseUnknown* object, const KelMetaClass* tieMeta) {
  return {object, kel::runtime::IdKey(tieMeta->GetClassId())};
}
}  // namespace

Tie_StackCtx::Tie_StackCtx(const char* name) : name_(name ? name : "") {}
const Tie_StackCtx* Tie_StackCtx::Current() { return g_currentContext; }
// The caller must hand the result to Leave. Nested calls then unwind: B entered inside A receives
// A, and leaving B makes A current again.
const Tie_StackCtx* Tie_StackCtx::Enter() {
  const Tie_StackCtx* previous = g_currentContext;
  g_currentContext = this;
  ++calls_;
  return previous;
}
void Tie_StackCtx::Leave(const Tie_StackCtx* previous) { g_currentContext = previous; }

// Tie_Construct copies the pointer into the tie's state, so a change here reaches only ties built
// afterwards.
void KelSetTieCallContext(const KelMetaClass* tieMeta, Tie_StackCtx* context) {
  auto& contexts = kel::runtime::TheStore().tieContexts;
  if (context)
    contexts[tieMeta] = context;
  else
    contexts.erase(tieMeta);
}

KelBaseUnknown* Tie_Link(KelBaseUnknown* object, void*, const KelIID& iid) {
  if (!object) return nullptr;
  auto& links = kel::runtime::TheStore().linkedTies;
  auto found = links.find({object, kel::runtime::IdKey(iid)});
  if (found == links.end()) return nullptr;
  // The caller receives a reference of its own and must release it.
  found->second->AddRef();
  return found->second;
}

Tie_StackCtx* Tie_Construct(KelBaseUnknown* tie, KelTieState& state, const KelMetaClass* tieMeta, KelBaseUnknown* object,
                            void*, const KelCLSID&, KelCreateFunction create) {
  auto& store = kel::runtime::TheStore();
  state.tieMeta = tieMeta;
  state.references = 1;
  if (object) {
    // An object passed in still belongs to its caller, so the tie takes its own reference.
    object->AddRef();
  } else if (create) {
    object = create();  // its creation reference becomes the tie's
  }
  state.implementation = object;
  // The table holds no reference to the tie, and a newer tie for the same key replaces the older
  // entry.
  if (object && tieMeta && tieMeta->GetKind() == KelClassKindLinkedTie) store.linkedTies[LinkKey(object, tieMeta)] = tie;
  auto context = store.tieContexts.find(tieMeta);
  state.context = context == store.tieContexts.end() ? nullptr : context->second;
  return state.context;
}

KelStatus Tie_Query(KelTieState& state, KelBaseUnknown* tie, const KelIID& iid, void** out) {
  if (!out) return KEL_E_POINTER;
  *out = nullptr;
  const KelMetaClass* interfaceMeta = state.tieMeta ? state.tieMeta->GetInterfaceMeta() : nullptr;
  if (iid == IID_KelBaseUnknown || kel::runtime::InterfaceAnswers(interfaceMeta, iid)) {
    Tie_AddRef(state);
    *out = tie;
    return KEL_S_OK;
  }
  if (!state.implementation) return KEL_E_NOINTERFACE;
  return state.implementation->QueryInterface(iid, out);
}

unsigned long Tie_AddRef(KelTieState& state) { return ++state.references; }
// Only counts; acting on zero is left to the caller.
unsigned long Tie_Release(KelTieState& state) { return --state.references; }

void Tie_Destruct(KelTieState& state, KelBaseUnknown* tie) {
  auto& links = kel::runtime::TheStore().linkedTies;
  if (state.implementation && state.tieMeta) {
    auto found = links.find(LinkKey(state.implementation, state.tieMeta));
    // A newer tie may have taken over the entry, which must then stay.
    if (found != links.end() && found->second == tie) links.erase(found);
  }
  KelBaseUnknown* implementation = state.implementation;
  // Cleared before the release, so code that runs during it finds no implementation here.
  state.implementation = nullptr;
  if (implementation) implementation->Release();
}

KelStatus Tie_GetTypeInfoCount(KelTieState&, unsigned int* count) {
  if (count) *count = 0;
  return KEL_E_NOTIMPL;
}
KelStatus Tie_GetTypeInfo(KelTieState&, unsigned int, unsigned long, void** info) {
  if (info) *info = nullptr;
  return KEL_E_NOTIMPL;
}
KelStatus Tie_GetIDsOfNames(KelTieState&, const KelIID&, char**, unsigned int, unsigned long, long*) {
  return KEL_E_NOTIMPL;
}
KelStatus Tie_Invoke(KelTieState&, long, const KelIID&, unsigned long, unsigned short, void*, void*, void*,
                     unsigned int*) {
  return KEL_E_NOTIMPL;
}
