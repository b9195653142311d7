#pragma once
// Component runtime: meta classes, the base of every component object, the interface
// dictionary, tie objects and their services, extensions of named components, and the
// instantiation of components by name. Everything here runs on the user-interface thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KelStatus.h"

// ---------------------------------------------------------------- identifiers
struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  friend constexpr bool operator==(const _GUID&, const _GUID&) = default;
};
using KelIID = _GUID;
using KelCLSID = _GUID;

// A deterministic identifier made from a name (two FNV-1a hashes), so that every class and
// interface has a stable identifier without a registry of numbers.
constexpr _GUID KelMakeId(const char* name) {
  uint64_t a = 14695981039346656037ull, b = 1099511628211ull * 31ull;
  for (const char* p = name; *p; ++p) {
    a = (a ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    b = (b ^ static_cast<unsigned char>(*p)) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
  }
  _GUID id{static_cast<uint32_t>(a >> 32), static_cast<uint16_t>(a >> 16), static_cast<uint16_t>(a), {}};
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
  return id;
}

// ---------------------------------------------------------------- meta classes
enum ENUMTypeOfClass {
  KelClassKindUnknown = 0,
  KelClassKindImplementation = 1,  // a class whose objects its code creates itself
  KelClassKindInterface = 2,
  KelClassKindExtension = 3,       // an extension of another component
  KelClassKindComponent = 4,
  KelClassKindTie = 6,             // a tie built anew at every request
  KelClassKindLinkedTie = 7        // one tie per object, found again with Tie_Link
};

class KelBaseUnknown;
class KelMetaClass;
using KelCreateFunction = KelBaseUnknown* (*)();

class KelMetaClass {
 public:
  // The meta class of a class or an interface.
  KelMetaClass(const char* name, ENUMTypeOfClass kind, const KelMetaClass* base,
               const char* extendedComponent, const char* framework, size_t instanceSize);
  // The meta class of a tie: the interface it serves and the class implementing it.
  KelMetaClass(const KelIID& iid, const char* interfaceName, const KelMetaClass* interfaceMeta,
               const KelMetaClass* implementationMeta, ENUMTypeOfClass kind);
  KelMetaClass(const KelMetaClass&) = delete;
  KelMetaClass& operator=(const KelMetaClass&) = delete;

  const char* GetName() const;
  const KelCLSID& GetClassId() const;
  ENUMTypeOfClass GetKind() const;
  const KelMetaClass* GetBase() const;
  const char* GetFramework() const;
  size_t GetInstanceSize() const;
  const KelMetaClass* GetInterfaceMeta() const;       // ties only
  const KelMetaClass* GetImplementationMeta() const;  // ties only

  // 1 when this class, or one of its bases, carries the name; else 0.
  int IsAKindOf(const char* name) const;
  // Declares this class an extension of one more component.
  void SetExtensionOf(const KelMetaClass* component);
  // 1 when this class (or a base) extends the named component.
  int IsExtensionOf(const char* componentName) const;
  // The names of the components this class extends, in the order they were declared.
  std::vector<const char*> GetExtendedComponents() const;

 private:
  struct Data;
  Data* data_;  // never freed: meta classes live as long as the process
};

// Creates the meta class of that name on first use and keeps it for the process; a second
// call with the same name gives the same meta class. An extended component other than
// "KelNull" makes the class an extension of it.
KelMetaClass* fct_RetrieveMetaObject(const char* name, ENUMTypeOfClass kind, const KelMetaClass* base,
                                     const char* extendedComponent, const char* framework,
                                     size_t instanceSize);
// The meta class registered under that name, or null.
const KelMetaClass* fct_FindMetaObject(const char* name);

// ---------------------------------------------------------------- base object
class KelBaseUnknown {
 public:
  KelBaseUnknown();  // one reference, owned by the creator
  virtual ~KelBaseUnknown();
  KelBaseUnknown(const KelBaseUnknown&);             // a copy starts with its own single reference
  KelBaseUnknown& operator=(const KelBaseUnknown&);  // the reference count is not copied

  // Gives the interface with that identifier, with one reference for the caller. An
  // implementation object answers through the interface dictionary (a tie); a tie forwards.
  virtual KelStatus QueryInterface(const KelIID& iid, void** out);
  virtual unsigned long AddRef();
  virtual unsigned long Release();  // the last release deletes the object
  // Dispatch services: not offered by this runtime; they answer KEL_E_NOTIMPL.
  virtual KelStatus GetTypeInfoCount(unsigned int* count);
  virtual KelStatus GetTypeInfo(unsigned int index, unsigned long locale, void** info);
  virtual KelStatus GetIDsOfNames(const KelIID& iid, char** names, unsigned int count,
                                  unsigned long locale, long* ids);
  virtual KelStatus Invoke(long id, const KelIID& iid, unsigned long locale, unsigned short flags,
                           void* params, void* result, void* exception, unsigned int* argError);

  virtual const KelMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* name) const;
  // The implementation behind a tie; an implementation object answers itself.
  virtual KelBaseUnknown* GetImpl(int level = 0);

  // Query by interface name (narrow): one reference for the caller, or null.
  KelBaseUnknown* QueryInterface(const char* interfaceName);
  // The references held on this object (a tie answers its own count).
  virtual unsigned long GetReferenceCount() const { return references_; }

  static const KelMetaClass* MetaObject();
  static const char* ClassName();
  static const KelCLSID& ClassId();

 private:
  unsigned long references_;
};

// Declares the meta operations of a class derived from KelBaseUnknown.
#define KEL_DECLARE_CLASS(Class)                              \
 public:                                                      \
  static const KelMetaClass* MetaObject();                    \
  static const char* ClassName();                             \
  static const KelCLSID& ClassId();                           \
  static KelBaseUnknown* CreateItself();                      \
  const KelMetaClass* GetMetaObject() const override;         \
  const char* IsA() const override;                           \
  int IsAKindOf(const char* name) const override;             \
                                                              \
 private:                                                     \
  static KelMetaClass* meta_object;                           \
                                                              \
 public:

// Defines them. CreateExpr is the body's result of CreateItself (nullptr, or new Class).
#define KEL_IMPLEMENT_CLASS(Class, Kind, Base, ExtendedComponent, Framework, CreateExpr)       \
  KelMetaClass* Class::meta_object = nullptr;                                                  \
  const KelMetaClass* Class::MetaObject() {                                                    \
    if (!meta_object)                                                                          \
      meta_object = fct_RetrieveMetaObject(#Class, Kind, Base::MetaObject(), ExtendedComponent, \
                                           Framework, sizeof(Class));                           \
    return meta_object;                                                                        \
  }                                                                                            \
  KelBaseUnknown* Class::CreateItself() { return CreateExpr; }                                 \
  KEL_IMPLEMENT_META_OPERATIONS(Class)

// The meta operations that read a class's meta class, for a class whose MetaObject() is
// defined. A meta class whose creation failed stays null and is tried again at the next use;
// meanwhile the class answers by its own name.
#define KEL_IMPLEMENT_META_OPERATIONS(Class)                                                   \
  const char* Class::ClassName() {                                                             \
    const KelMetaClass* meta = MetaObject();                                                   \
    return meta ? meta->GetName() : #Class;                                                    \
  }                                                                                            \
  const KelCLSID& Class::ClassId() {                                                           \
    static constexpr KelCLSID id = KelMakeId(#Class);                                          \
    const KelMetaClass* meta = MetaObject();                                                   \
    return meta ? meta->GetClassId() : id;                                                     \
  }                                                                                            \
  const KelMetaClass* Class::GetMetaObject() const { return MetaObject(); }                    \
  const char* Class::IsA() const { return ClassName(); }                                       \
  int Class::IsAKindOf(const char* name) const {                                               \
    const KelMetaClass* meta = MetaObject();                                                   \
    return meta ? meta->IsAKindOf(name) : 0;                                                   \
  }

// Declares an interface (an abstract class derived from KelBaseUnknown or another interface)
// with its identifier IID_<Interface> and its meta class <Interface>::MetaObject().
#define KEL_DECLARE_INTERFACE(Interface) \
 public:                                 \
  static const KelMetaClass* MetaObject(); \
  static const char* ClassName() { return #Interface; } \
 public:
#define KEL_IMPLEMENT_INTERFACE(Interface, BaseInterface)                                       \
  const KelMetaClass* Interface::MetaObject() {                                                 \
    static KelMetaClass* meta = fct_RetrieveMetaObject(#Interface, KelClassKindInterface,        \
                                                       BaseInterface::MetaObject(), "KelNull",   \
                                                       "Kel", sizeof(void*));                    \
    return meta;                                                                                \
  }

inline constexpr KelIID IID_KelBaseUnknown = KelMakeId("KelBaseUnknown");

// ---------------------------------------------------------------- interface dictionary
// Builds the tie through which `implementation` offers an interface. `runtimeArgument` is the
// runtime's own (null when the runtime creates the object itself).
using KelTieCreateFunction = KelBaseUnknown* (*)(KelBaseUnknown* implementation, void* runtimeArgument);

// A static object of this type records, when its module is loaded, that a class implements an
// interface and which function builds its tie.
class KelFillDictionary {
 public:
  KelFillDictionary(const KelMetaClass* implementation, const KelMetaClass* interfaceMeta,
                    KelTieCreateFunction createTie, void* reserved, int flags);
};

struct KelDictionaryEntry {
  const KelMetaClass* implementation;
  const KelMetaClass* interfaceMeta;
  KelTieCreateFunction createTie;
};
// Every entry, in the order they were filled.
std::vector<KelDictionaryEntry> KelDictionaryEntries();
// The classes that implement the named interface.
std::vector<const KelMetaClass*> KelDictionaryImplementers(const char* interfaceName);

// ---------------------------------------------------------------- ties
// A call context that the runtime may set up for a tie class: while a forwarded call runs,
// Current() is that context.
class Tie_StackCtx {
 public:
  explicit Tie_StackCtx(const char* name);
  const char* GetName() const { return name_; }
  static const Tie_StackCtx* Current();
  unsigned long GetCallCount() const { return calls_; }

  // The context that was current is kept by each call, so that calls through ties of the
  // same class may nest (a receiver of a notification calling the editor again).
  template <class Function>
  decltype(auto) Run(Function&& function) {
    struct Scope {
      Tie_StackCtx* ctx;
      const Tie_StackCtx* previous;
      explicit Scope(Tie_StackCtx* c) : ctx(c), previous(c->Enter()) {}
      ~Scope() { ctx->Leave(previous); }
    } scope(this);
    return function();
  }

 private:
  const Tie_StackCtx* Enter();  // gives the context that was current
  void Leave(const Tie_StackCtx* previous);
  const char* name_;
  unsigned long calls_ = 0;
};
// Sets (or, with null, removes) the call context of the ties of one tie meta class. Ties built
// afterwards receive it from Tie_Construct.
void KelSetTieCallContext(const KelMetaClass* tieMeta, Tie_StackCtx* context);

// What every tie keeps: its meta class, its implementation (one reference), its context.
struct KelTieState {
  const KelMetaClass* tieMeta = nullptr;
  KelBaseUnknown* implementation = nullptr;
  Tie_StackCtx* context = nullptr;
  unsigned long references = 1;
};

// A tie already linked to `object` for that interface, with one more reference, or null.
KelBaseUnknown* Tie_Link(KelBaseUnknown* object, void* runtimeArgument, const KelIID& iid);
// Links a new tie to its implementation. With a null object the runtime makes one with
// `create`; when that gives null the tie stays without implementation (state.implementation
// null) and its creator must release it. Returns the call context of the tie class, or null.
Tie_StackCtx* Tie_Construct(KelBaseUnknown* tie, KelTieState& state, const KelMetaClass* tieMeta,
                            KelBaseUnknown* object, void* runtimeArgument, const KelCLSID& classId,
                            KelCreateFunction create);
KelStatus Tie_Query(KelTieState& state, KelBaseUnknown* tie, const KelIID& iid, void** out);
unsigned long Tie_AddRef(KelTieState& state);
unsigned long Tie_Release(KelTieState& state);  // 0: the last reference is gone
void Tie_Destruct(KelTieState& state, KelBaseUnknown* tie);
KelStatus Tie_GetTypeInfoCount(KelTieState& state, unsigned int* count);
KelStatus Tie_GetTypeInfo(KelTieState& state, unsigned int index, unsigned long locale, void** info);
KelStatus Tie_GetIDsOfNames(KelTieState& state, const KelIID& iid, char** names, unsigned int count,
                            unsigned long locale, long* ids);
KelStatus Tie_Invoke(KelTieState& state, long id, const KelIID& iid, unsigned long locale,
                     unsigned short flags, void* params, void* result, void* exception,
                     unsigned int* argError);

// The base operations of a tie, written once: every interface's tie derives from this and adds
// only its forwarding operations, each through Forward().
template <class Interface>
class KelTie : public Interface {
 public:
  KelStatus QueryInterface(const KelIID& iid, void** out) override { return Tie_Query(state_, this, iid, out); }
  unsigned long AddRef() override { return Tie_AddRef(state_); }
  unsigned long Release() override {
    unsigned long left = Tie_Release(state_);
    if (left == 0) delete this;
    return left;
  }
  KelStatus GetTypeInfoCount(unsigned int* count) override { return Tie_GetTypeInfoCount(state_, count); }
  KelStatus GetTypeInfo(unsigned int index, unsigned long locale, void** info) override {
    return Tie_GetTypeInfo(state_, index, locale, info);
  }
  KelStatus GetIDsOfNames(const KelIID& iid, char** names, unsigned int count, unsigned long locale,
                          long* ids) override {
    return Tie_GetIDsOfNames(state_, iid, names, count, locale, ids);
  }
  KelStatus Invoke(long id, const KelIID& iid, unsigned long locale, unsigned short flags, void* params,
                   void* result, void* exception, unsigned int* argError) override {
    return Tie_Invoke(state_, id, iid, locale, flags, params, result, exception, argError);
  }
  const KelMetaClass* GetMetaObject() const override { return state_.tieMeta; }
  KelBaseUnknown* GetImpl(int) override { return state_.implementation; }
  unsigned long GetReferenceCount() const override { return state_.references; }
  ~KelTie() override { Tie_Destruct(state_, this); }

 protected:
  KelTie() = default;
  template <class Function>
  decltype(auto) Forward(Function&& function) {
    if (state_.context) return state_.context->Run(function);
    return function();
  }
  KelTieState state_;
};

// ---------------------------------------------------------------- extensions and components
// Base of an object that extends a named component.
class KelExtensionAdapter : public KelBaseUnknown {
  KEL_DECLARE_CLASS(KelExtensionAdapter)
  KelExtensionAdapter();
  ~KelExtensionAdapter() override;
  // The component this extension object is attached to (none for a free-standing one).
  virtual KelBaseUnknown* GetExtendedObject() const;
  virtual void SetExtendedObject(KelBaseUnknown* object);

 private:
  KelBaseUnknown* extended_ = nullptr;
};

// The meta classes of the classes that extend the named component.
std::vector<const KelMetaClass*> KelListExtensionsOf(const char* componentName);
// Creates an object of the class `implementation` the way the runtime does, through the tie
// of the named interface from the dictionary (the tie's creation function makes the object).
// Gives that interface with one reference, or null when the class cannot be created so.
KelBaseUnknown* KelCreateThroughDictionary(const KelMetaClass* implementation, const char* interfaceName);

// Framework components created by name.
void KelRegisterComponent(const char* componentName, KelCreateFunction create);
KelStatus KelInstantiateComponent(const char* componentName, const KelIID& iid, void** out);
