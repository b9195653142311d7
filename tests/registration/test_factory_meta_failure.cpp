// A page-editor factory whose meta class cannot be made (memory exhausted at its first use):
// its meta operations answer without one, and the meta class is made at the next use.
#include <gtest/gtest.h>

#include <new>

#include "registration/KelMatRegistration.h"

namespace {

// While set, every allocation that may fail (new (std::nothrow)) fails.
bool failNothrowAllocations = false;

}  // namespace

// The ordinary allocation underneath, so that the ordinary delete frees it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (failNothrowAllocations) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

class TestFactoryWithoutMeta : public KelEditorFactory {
  KEL_DECLARE_CLASS(TestFactoryWithoutMeta)
  TestFactoryWithoutMeta() = default;
  unsigned char Support(const KelUnicodeString&) const override { return 0; }
  KelBaseUnknown* Create(const KelUnicodeString&) const override { return nullptr; }
};

KEL_MAT_IMPLEMENT_FACTORY_CLASS(TestFactoryWithoutMeta)

namespace {

TEST(FactoryMetaClass, AFailedCreationIsAnsweredWithoutOneAndTriedAgain) {
  auto* factory = new TestFactoryWithoutMeta;
  failNothrowAllocations = true;
  const KelMetaClass* meta = factory->GetMetaObject();
  const char* name = factory->IsA();
  const int kind = factory->IsAKindOf("TestFactoryWithoutMeta");
  const KelCLSID id = TestFactoryWithoutMeta::ClassId();
  const char* className = TestFactoryWithoutMeta::ClassName();
  failNothrowAllocations = false;
  EXPECT_EQ(meta, nullptr);
  EXPECT_STREQ(name, "TestFactoryWithoutMeta");
  EXPECT_STREQ(className, "TestFactoryWithoutMeta");
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(id, KelMakeId("TestFactoryWithoutMeta"));

  ASSERT_NE(factory->GetMetaObject(), nullptr);
  EXPECT_STREQ(factory->IsA(), "TestFactoryWithoutMeta");
  EXPECT_EQ(factory->IsAKindOf("TestFactoryWithoutMeta"), 1);
  EXPECT_EQ(TestFactoryWithoutMeta::ClassId(), factory->GetMetaObject()->GetClassId());
  factory->Release();
}

}  // namespace
