// The component runtime as a module uses it: meta classes, the interface dictionary, ties and
// their reference counts, call contexts, creation through the dictionary, components by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "KelRuntime.h"

namespace runtime_test {

// ---------------------------------------------------------------- test interfaces and classes
class ITestCounter : public KelBaseUnknown {
  KEL_DECLARE_INTERFACE(ITestCounter)
  virtual int Next() = 0;
};
KEL_IMPLEMENT_INTERFACE(ITestCounter, KelBaseUnknown)
constexpr KelIID IID_ITestCounter = KelMakeId("ITestCounter");

class ITestNamed : public KelBaseUnknown {
  KEL_DECLARE_INTERFACE(ITestNamed)
  virtual const char* Name() = 0;
};
KEL_IMPLEMENT_INTERFACE(ITestNamed, KelBaseUnknown)
constexpr KelIID IID_ITestNamed = KelMakeId("ITestNamed");

int g_alive = 0;  // objects of the classes below that have not been destroyed

class Counter : public KelBaseUnknown {
  KEL_DECLARE_CLASS(Counter)
  Counter() { ++g_alive; }
  ~Counter() override { --g_alive; }
  virtual int Next() {
    ++value;
    if (reenter) {  // calls itself again through a tie of the same class
      reenter = false;
      void* again = nullptr;
      QueryInterface(IID_ITestCounter, &again);
      auto* tie = static_cast<ITestCounter*>(static_cast<KelBaseUnknown*>(again));
      tie->Next();
      tie->Release();
    }
    seenContext = Tie_StackCtx::Current();
    return value;
  }
  virtual const char* Name() { return "counter"; }
  int value = 0;
  bool reenter = false;
  const Tie_StackCtx* seenContext = nullptr;
};
KEL_IMPLEMENT_CLASS(Counter, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Test", new (std::nothrow) Counter)

class SpecialCounter : public Counter {
  KEL_DECLARE_CLASS(SpecialCounter)
};
KEL_IMPLEMENT_CLASS(SpecialCounter, KelClassKindImplementation, Counter, "TestHost", "Test", nullptr)

// Implements ITestCounter through ties built anew; the runtime cannot create it. Its meta class
// does not name Counter as base, so it does not inherit Counter's dictionary entries.
class Uncreatable : public Counter {
  KEL_DECLARE_CLASS(Uncreatable)
};
KEL_IMPLEMENT_CLASS(Uncreatable, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Test", nullptr)

template <class Interface>
class TieBase : public KelTie<Interface> {
 protected:
  Counter* Impl() { return static_cast<Counter*>(this->state_.implementation); }
};

class TieCounter : public TieBase<ITestCounter> {
 public:
  int Next() override {
    return Forward([&] { return Impl()->Next(); });
  }
};
class TieNamed : public TieBase<ITestNamed> {
 public:
  const char* Name() override {
    return Forward([&] { return Impl()->Name(); });
  }
};

template <class Tie>
KelBaseUnknown* BuildTie(const KelMetaClass* meta, KelBaseUnknown* object, KelCreateFunction create) {
  auto* tie = new Tie;
  Tie_Construct(tie, tie->State(), meta, object, nullptr, KelMakeId("x"), create);
  return tie;
}

// Tie classes expose their state to the builders of this test only.
class TieCounterBuilt : public TieCounter {
 public:
  KelTieState& State() { return state_; }
};
class TieNamedBuilt : public TieNamed {
 public:
  KelTieState& State() { return state_; }
};

KelMetaClass* CounterTieMeta() {  // one linked tie per object
  static auto* meta = new KelMetaClass(IID_ITestCounter, "ITestCounter", ITestCounter::MetaObject(),
                                       Counter::MetaObject(), KelClassKindLinkedTie);
  return meta;
}
KelMetaClass* NamedTieMeta() {  // a new tie at every request
  static auto* meta =
      new KelMetaClass(IID_ITestNamed, "ITestNamed", ITestNamed::MetaObject(), Counter::MetaObject(), KelClassKindTie);
  return meta;
}
KelMetaClass* UncreatableTieMeta() {
  static auto* meta = new KelMetaClass(IID_ITestCounter, "ITestCounter", ITestCounter::MetaObject(),
                                       Uncreatable::MetaObject(), KelClassKindTie);
  return meta;
}

KelBaseUnknown* CreateCounterTie(KelBaseUnknown* object, void* argument) {
  if (KelBaseUnknown* linked = Tie_Link(object, argument, IID_ITestCounter)) return linked;
  return BuildTie<TieCounterBuilt>(CounterTieMeta(), object, &Counter::CreateItself);
}
KelBaseUnknown* CreateNamedTie(KelBaseUnknown* object, void*) {
  return BuildTie<TieNamedBuilt>(NamedTieMeta(), object, &Counter::CreateItself);
}
KelBaseUnknown* CreateUncreatableTie(KelBaseUnknown* object, void*) {
  return BuildTie<TieCounterBuilt>(UncreatableTieMeta(), object, &Uncreatable::CreateItself);
}

const KelFillDictionary g_counterEntry(Counter::MetaObject(), ITestCounter::MetaObject(), &CreateCounterTie, nullptr, 1);
const KelFillDictionary g_namedEntry(Counter::MetaObject(), ITestNamed::MetaObject(), &CreateNamedTie, nullptr, 1);
const KelFillDictionary g_uncreatableEntry(Uncreatable::MetaObject(), ITestCounter::MetaObject(), &CreateUncreatableTie,
                                           nullptr, 1);
// Incomplete entries are refused.
const KelFillDictionary g_refusedEntry(nullptr, ITestCounter::MetaObject(), &CreateCounterTie, nullptr, 1);

template <class I>
I* Query(KelBaseUnknown* object, const KelIID& iid) {
  void* out = nullptr;
  if (object->QueryInterface(iid, &out) < 0) return nullptr;
  return static_cast<I*>(static_cast<KelBaseUnknown*>(out));
}

std::vector<std::string> Names(const std::vector<const KelMetaClass*>& metas) {
  std::vector<std::string> names;
  for (const KelMetaClass* meta : metas) names.emplace_back(meta->GetName());
  return names;
}

// ---------------------------------------------------------------- meta classes
TEST(MetaClass, IsMadeOnceAndFoundByName) {
  const KelMetaClass* meta = Counter::MetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta, Counter::MetaObject());
  EXPECT_EQ(meta, fct_FindMetaObject("Counter"));
  // A second request under the same name gives the first meta class, whatever it asks.
  EXPECT_EQ(fct_RetrieveMetaObject("Counter", KelClassKindExtension, nullptr, "Other", "Else", 1), meta);
  EXPECT_EQ(meta->GetKind(), KelClassKindImplementation);
  EXPECT_STREQ(meta->GetFramework(), "Test");
  EXPECT_EQ(meta->GetInstanceSize(), sizeof(Counter));
  EXPECT_EQ(meta->GetBase(), KelBaseUnknown::MetaObject());
  EXPECT_TRUE(Counter::ClassId() == KelMakeId("Counter"));
  EXPECT_STREQ(Counter::ClassName(), "Counter");

  EXPECT_EQ(fct_FindMetaObject("NoSuchClass"), nullptr);
  EXPECT_EQ(fct_FindMetaObject(nullptr), nullptr);
  EXPECT_EQ(fct_RetrieveMetaObject("", KelClassKindImplementation, nullptr, "KelNull", "Test", 1), nullptr);
}

TEST(MetaClass, IsAKindOfFollowsTheBases) {
  SpecialCounter object;
  struct Case {
    const char* name;
    int expected;
  } cases[] = {{"SpecialCounter", 1}, {"Counter", 1}, {"KelBaseUnknown", 1}, {"Uncreatable", 0},
               {"Special", 0},        {"", 0},        {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(object.IsAKindOf(c.name), c.expected) << (c.name ? c.name : "null");
  EXPECT_STREQ(object.IsA(), "SpecialCounter");
  EXPECT_EQ(object.GetMetaObject(), SpecialCounter::MetaObject());
}

TEST(MetaClass, ExtensionsOfNamedComponents) {
  // SpecialCounter extends "TestHost" from its creation; Counter is made an extension later.
  auto* counter = fct_RetrieveMetaObject("Counter", KelClassKindImplementation, nullptr, "KelNull", "Test", 0);
  const KelMetaClass* host = fct_RetrieveMetaObject("TestOtherHost", KelClassKindComponent, nullptr, "KelNull", "Test", 0);
  ASSERT_NE(SpecialCounter::MetaObject(), nullptr);
  EXPECT_EQ(Names(KelListExtensionsOf("TestHost")), std::vector<std::string>{"SpecialCounter"});
  EXPECT_TRUE(KelListExtensionsOf("TestOtherHost").empty());

  counter->SetExtensionOf(host);
  counter->SetExtensionOf(host);     // once is enough
  counter->SetExtensionOf(nullptr);  // ignored
  ASSERT_EQ(counter->GetExtendedComponents().size(), 1u);
  EXPECT_STREQ(counter->GetExtendedComponents()[0], "TestOtherHost");
  // A class extends what its base extends.
  EXPECT_EQ(Names(KelListExtensionsOf("TestOtherHost")), (std::vector<std::string>{"Counter", "SpecialCounter"}));
  EXPECT_EQ(SpecialCounter::MetaObject()->IsExtensionOf("TestOtherHost"), 1);
  EXPECT_EQ(Uncreatable::MetaObject()->IsExtensionOf("TestOtherHost"), 0);
}

// ---------------------------------------------------------------- dictionary
TEST(Dictionary, HoldsTheFilledEntriesInOrder) {
  std::vector<std::string> rows;
  for (const KelDictionaryEntry& entry : KelDictionaryEntries())
    rows.push_back(std::string(entry.implementation->GetName()) + ":" + entry.interfaceMeta->GetName());
  EXPECT_EQ(rows, (std::vector<std::string>{"Counter:ITestCounter", "Counter:ITestNamed", "Uncreatable:ITestCounter"}));
  EXPECT_EQ(Names(KelDictionaryImplementers("ITestCounter")), (std::vector<std::string>{"Counter", "Uncreatable"}));
  EXPECT_EQ(Names(KelDictionaryImplementers("KelBaseUnknown")).size(), 3u);  // every interface is one
  EXPECT_TRUE(KelDictionaryImplementers("ITestNothing").empty());
}

// ---------------------------------------------------------------- ties and reference counts
TEST(Tie, LinkedTieIsFoundAgainAndHoldsItsObject) {
  auto* counter = new Counter;
  ASSERT_EQ(g_alive, 1);
  auto* first = Query<ITestCounter>(counter, IID_ITestCounter);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(counter->GetReferenceCount(), 2u);  // the creator's and the tie's
  EXPECT_EQ(first->GetMetaObject(), CounterTieMeta());
  EXPECT_STREQ(first->IsA(), "ITestCounter");
  EXPECT_EQ(first->GetImpl(0), counter);

  auto* second = Query<ITestCounter>(counter, IID_ITestCounter);
  EXPECT_EQ(second, first);  // the linked tie, one more reference on it, none on the object
  EXPECT_EQ(Tie_Link(counter, nullptr, IID_ITestCounter), first);
  EXPECT_EQ(counter->GetReferenceCount(), 2u);
  EXPECT_EQ(first->GetReferenceCount(), 3u);  // the two queries' and Tie_Link's, read on the tie
  EXPECT_EQ(first->Next(), 1);
  EXPECT_EQ(counter->value, 1);

  counter->Release();  // the creator lets go: the tie keeps the object
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(first->Release(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(first->Release(), 0u);  // the last reference to the tie ends both
  EXPECT_EQ(g_alive, 0);
}

TEST(Tie, DeadTieIsNoLongerLinked) {
  auto* counter = new Counter;
  auto* tie = Query<ITestCounter>(counter, IID_ITestCounter);
  ASSERT_NE(tie, nullptr);
  tie->Release();
  EXPECT_EQ(Tie_Link(counter, nullptr, IID_ITestCounter), nullptr);
  auto* fresh = Query<ITestCounter>(counter, IID_ITestCounter);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Next(), 1);
  fresh->Release();
  EXPECT_EQ(counter->GetReferenceCount(), 1u);
  counter->Release();
  EXPECT_EQ(g_alive, 0);
}

TEST(Tie, UnlinkedTiesAreBuiltAnew) {
  auto* counter = new Counter;
  auto* a = Query<ITestNamed>(counter, IID_ITestNamed);
  auto* b = Query<ITestNamed>(counter, IID_ITestNamed);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(counter->GetReferenceCount(), 3u);
  EXPECT_STREQ(a->Name(), "counter");
  a->Release();
  b->Release();
  EXPECT_EQ(counter->GetReferenceCount(), 1u);
  counter->Release();
  EXPECT_EQ(g_alive, 0);
}

TEST(Tie, QueriesThroughATie) {
  auto* counter = new Counter;
  auto* tie = Query<ITestCounter>(counter, IID_ITestCounter);
  ASSERT_NE(tie, nullptr);
  // The tie answers for its own interface and for the base; others go to the object.
  void* out = nullptr;
  EXPECT_EQ(tie->QueryInterface(IID_KelBaseUnknown, &out), KEL_S_OK);
  EXPECT_EQ(out, static_cast<KelBaseUnknown*>(tie));
  auto* named = Query<ITestNamed>(tie, IID_ITestNamed);
  ASSERT_NE(named, nullptr);
  EXPECT_STREQ(named->Name(), "counter");
  // An interface nobody implements: a failure, nothing given, no reference taken.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(tie->QueryInterface(KelMakeId("ITestNothing"), &out), KEL_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(counter->QueryInterface("ITestNothing"), nullptr);
  EXPECT_EQ(counter->QueryInterface(IID_ITestCounter, nullptr), KEL_E_POINTER);
  EXPECT_EQ(counter->GetReferenceCount(), 3u);  // creator, counter tie, named tie

  named->Release();
  tie->Release();  // the reference from the base-interface query
  tie->Release();
  EXPECT_EQ(counter->GetReferenceCount(), 1u);
  counter->Release();
  EXPECT_EQ(g_alive, 0);
}

TEST(Tie, ForwardedCallsRunInTheCallContextOfTheirTieClass) {
  Tie_StackCtx context("counter calls");
  KelSetTieCallContext(CounterTieMeta(), &context);
  auto* counter = new Counter;
  auto* tie = Query<ITestCounter>(counter, IID_ITestCounter);
  ASSERT_NE(tie, nullptr);

  tie->Next();
  EXPECT_EQ(counter->seenContext, &context);
  EXPECT_EQ(Tie_StackCtx::Current(), nullptr);
  EXPECT_EQ(context.GetCallCount(), 1u);

  // A call that comes back through the same tie class while the first one runs: when both
  // return, no context is current any more.
  counter->reenter = true;
  tie->Next();
  EXPECT_EQ(counter->value, 3);
  EXPECT_EQ(context.GetCallCount(), 3u);
  EXPECT_EQ(Tie_StackCtx::Current(), nullptr);

  // Contexts of different classes nest and unwind.
  Tie_StackCtx outer("outer");
  outer.Run([&] {
    tie->Next();
    EXPECT_EQ(counter->seenContext, &context);
    EXPECT_EQ(Tie_StackCtx::Current(), &outer);
  });
  EXPECT_EQ(Tie_StackCtx::Current(), nullptr);

  KelSetTieCallContext(CounterTieMeta(), nullptr);
  tie->Release();
  counter->Release();
  auto* plain = new Counter;
  auto* plainTie = Query<ITestCounter>(plain, IID_ITestCounter);
  plainTie->Next();
  EXPECT_EQ(plain->seenContext, nullptr);  // a tie built after the context was removed
  plainTie->Release();
  plain->Release();
  EXPECT_EQ(g_alive, 0);
}

// ---------------------------------------------------------------- creation by the runtime
TEST(Creation, ThroughTheDictionary) {
  KelBaseUnknown* made = KelCreateThroughDictionary(Counter::MetaObject(), "ITestCounter");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(g_alive, 1);
  ASSERT_NE(made->GetImpl(0), nullptr);
  EXPECT_EQ(made->GetImpl(0)->GetReferenceCount(), 1u);  // the tie's, nothing more
  EXPECT_STREQ(made->GetImpl(0)->IsA(), "Counter");
  made->Release();
  EXPECT_EQ(g_alive, 0);

  // A class whose CreateItself gives nothing, an interface the class does not implement.
  EXPECT_EQ(KelCreateThroughDictionary(Uncreatable::MetaObject(), "ITestCounter"), nullptr);
  EXPECT_EQ(KelCreateThroughDictionary(Counter::MetaObject(), "ITestNothing"), nullptr);
  EXPECT_EQ(g_alive, 0);
}

TEST(Creation, ComponentsByName) {
  KelRegisterComponent("TestCounterComponent", &Counter::CreateItself);
  void* out = nullptr;
  ASSERT_EQ(KelInstantiateComponent("TestCounterComponent", IID_ITestCounter, &out), KEL_S_OK);
  auto* counter = static_cast<ITestCounter*>(static_cast<KelBaseUnknown*>(out));
  EXPECT_EQ(counter->Next(), 1);
  EXPECT_EQ(g_alive, 1);
  counter->Release();
  EXPECT_EQ(g_alive, 0);

  // The component does not offer the interface: failure, and the object made for it is gone.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(KelInstantiateComponent("TestCounterComponent", KelMakeId("ITestNothing"), &out), KEL_E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_alive, 0);
  EXPECT_EQ(KelInstantiateComponent("NoSuchComponent", IID_ITestCounter, &out), KEL_E_FAIL);
  EXPECT_EQ(KelInstantiateComponent("TestCounterComponent", IID_ITestCounter, nullptr), KEL_E_POINTER);
}

}  // namespace runtime_test
