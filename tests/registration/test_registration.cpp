// The module's registration as the runtime sees it once the module is loaded: meta classes,
// dictionary entries, exported tie creation functions, the Material factory's Support and
// Create, and the reference counts of what they hand out.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KelEditor.h"
#include "KelSettingsTestHooks.h"
#include "KelTrace.h"
#include "TempDirTestSupport.h"
#include "environment/KelEnvironmentGeneratorDlg.h"
#include "material_options/KelMatOptionsFrame.h"
#include "material_options/KelMatOptionsNotification.h"
#include "material_options/KelMatOptionsPageEditor.h"
#include "registration/KelIMatOptionsPageEditorFactory.h"
#include "registration/KelIMatShadingPageEditorFactory.h"
#include "registration/KelMatOptionsPageEditorFactory.h"
#include "registration/KelMatShadingPageEditorFactory.h"
#include "shading_options/KelMatShadingFrame.h"
#include "shading_options/KelMatShadingPageEditor.h"

// The exported creation functions, under the names the module gives them.
extern "C" KelBaseUnknown* CreateTIEKelIUserSettingsKelMatOptionsPageEditor(KelBaseUnknown*, void*);
// The tests call this function directly, so its name is bound when the program is linked or loaded
// and not through dlsym. C linkage keeps the name unmangled.
extern "C" KelBaseUnknown* CreateTIEKelIMatOptionsPageEditorFactoryKelMatOptionsPageEditorFactory(KelBaseUnknown*, void*);

namespace {

// Every test runs with its own settings directory and the trace channel on, read by a sink.
class Registration : public ::testing::Test {
 protected:
  // The environment is set before the repositories are dropped, so that one opened later in the
  // test reads this test's directory and not settings kept from an earlier test.
  void SetUp() override {
    setenv("KEL_SETTINGS_DIR", directory.c_str(), 1);
    unsetenv("KEL_ADMIN_SETTINGS_DIR");
    setenv("KEL_DEVELOPMENT_STAGE", "1", 1);
    KelSettingsStoreTestHooks::DropAllRepositories();
    // The sink captures this fixture, so it must not outlive it; TearDown takes it away.
    KelTrace::SetSink([this](int, const char* line) { trace.emplace_back(line); });
  }
  void TearDown() override {
    // Removed first, so that nothing traced while the repositories are dropped reaches the vector.
    KelTrace::SetSink(nullptr);
    KelSettingsStoreTestHooks::DropAllRepositories();
  }

  // Makes the factory as the runtime does, through the dictionary, and hands the caller one
  // reference to release. The query adds its own reference, so the one from the creation is given
  // up here. Asking for the module's own interface and using it as KelIEditorFactory relies on the
  // first deriving from the second.
  static KelIEditorFactory* MaterialFactory() {
    KelBaseUnknown* made = KelCreateThroughDictionary(KelMatOptionsPageEditorFactory::MetaObject(),
                                                      "KelIMatOptionsPageEditorFactory");
    auto* factory = KelQueryInterfaceAs<KelIEditorFactory>(made, IID_KelIMatOptionsPageEditorFactory);
    if (made) made->Release();
    return factory;
  }
  // Matches whole lines, so the text passed must include the final "\n".
  int Count(const char* line) const { return static_cast<int>(std::count(trace.begin(), trace.end(), line)); }

  // Must stay above directory, which is initialized from it: members are initialized in the order
  // they are declared.
  KelTestTempDir temp{"kel-registration"};
  const std::filesystem::path directory = temp.path();
  std::vector<std::string> trace;
};

// Traced at the end of the destructor, so counting it shows that destruction ran through and did
// not just begin.
constexpr const char* kDestructorDone = "(KelMatOptionsPageEditor::~KelMatOptionsPageEditor) Done\n";

// One row per class holds what its meta class must report. A new class in the module needs a row
// here, since nothing compares the table with the dictionary.
TEST_F(Registration, MetaClassesOfEveryClassOfTheModule) {
  const std::vector<std::string> managers{"KelEditorManager2", "KelUserSettingsManager"};
  struct Row {
    const KelMetaClass* meta;
    const char* name;
    ENUMTypeOfClass kind;
    const char* base;
    // Compared in order as well as content: KelEditorManager2 comes before KelUserSettingsManager
    // for both factories.
    std::vector<std::string> extended;
    size_t size;
    KelCreateFunction create;
    bool creates;  // only the factories can be made by the runtime
  } rows[] = {
      {KelMatOptionsPageEditor::MetaObject(), "KelMatOptionsPageEditor", KelClassKindImplementation, "KelEditor", {},
       sizeof(KelMatOptionsPageEditor), &KelMatOptionsPageEditor::CreateItself, false},
      {KelMatShadingPageEditor::MetaObject(), "KelMatShadingPageEditor", KelClassKindImplementation, "KelEditor", {},
       sizeof(KelMatShadingPageEditor), &KelMatShadingPageEditor::CreateItself, false},
      {KelMatOptionsPageEditorFactory::MetaObject(), "KelMatOptionsPageEditorFactory", KelClassKindExtension,
       "KelExtensionAdapter", managers, sizeof(KelMatOptionsPageEditorFactory),
       &KelMatOptionsPageEditorFactory::CreateItself, true},
      {KelMatShadingPageEditorFactory::MetaObject(), "KelMatShadingPageEditorFactory", KelClassKindExtension,
       "KelExtensionAdapter", managers, sizeof(KelMatShadingPageEditorFactory),
       &KelMatShadingPageEditorFactory::CreateItself, true},
      {KelMatOptionsNotification::MetaObject(), "KelMatOptionsNotification", KelClassKindImplementation,
       "KelNotification", {}, sizeof(KelMatOptionsNotification), &KelMatOptionsNotification::CreateItself, false},
      {KelMatOptionsFrame::MetaObject(), "KelMatOptionsFrame", KelClassKindImplementation, "KelDlgFrame", {},
       sizeof(KelMatOptionsFrame), &KelMatOptionsFrame::CreateItself, false},
      {KelMatShadingFrame::MetaObject(), "KelMatShadingFrame", KelClassKindImplementation, "KelDlgFrame", {},
       sizeof(KelMatShadingFrame), &KelMatShadingFrame::CreateItself, false},
      {KelEnvironmentGeneratorDlg::MetaObject(), "KelEnvironmentGeneratorDlg", KelClassKindImplementation,
       "KelDlgDialog", {}, sizeof(KelEnvironmentGeneratorDlg), &KelEnvironmentGeneratorDlg::CreateItself, false},
  };
  for (const Row& row : rows) {
    KelBaseUnknown* made = row.create();
    // Every class has a CreateItself, but for those that are not factories it must return null.
    EXPECT_EQ(made != nullptr, row.creates) << row.name;
    if (made) {
      EXPECT_STREQ(made->IsA(), row.name);
      // Release returns the references left, so 0 proves that a created object starts with exactly
      // one.
      EXPECT_EQ(made->Release(), 0u) << row.name;
    }
    ASSERT_NE(row.meta, nullptr) << row.name;
    // Compares addresses: the lookup by name must find the very object MetaObject() returns, not
    // an equal one.
    EXPECT_EQ(fct_FindMetaObject(row.name), row.meta) << row.name;
    EXPECT_STREQ(row.meta->GetName(), row.name);
    EXPECT_EQ(row.meta->GetKind(), row.kind) << row.name;
    ASSERT_NE(row.meta->GetBase(), nullptr) << row.name;
    EXPECT_STREQ(row.meta->GetBase()->GetName(), row.base) << row.name;
    // Copied into strings so that the comparison is by text and not by the address of each name.
    std::vector<std::string> extended;
    for (const char* component : row.meta->GetExtendedComponents()) extended.emplace_back(component);
    EXPECT_EQ(extended, row.extended) << row.name;
    EXPECT_STREQ(row.meta->GetFramework(), "Material") << row.name;
    EXPECT_EQ(row.meta->GetInstanceSize(), row.size) << row.name;
    // The class id is derived from the name alone, so renaming a class also changes its id.
    EXPECT_TRUE(row.meta->GetClassId() == KelMakeId(row.name)) << row.name;
  }

  // CreateItself returns null for this class, but C++ code can still construct it directly, here
  // on the stack and therefore without a Release.
  KelMatOptionsNotification notification;
  EXPECT_STREQ(notification.IsA(), "KelMatOptionsNotification");
  EXPECT_EQ(notification.IsAKindOf("KelNotification"), 1);
  EXPECT_EQ(notification.GetNotificationKind(), 0);
}

TEST_F(Registration, DictionaryEntriesAndExportedCreationFunctions) {
  struct Expected {
    const char* implementation;
    const char* interface;
    const char* exported;
  } expected[] = {
      {"KelMatOptionsPageEditor", "KelIUserSettings", "CreateTIEKelIUserSettingsKelMatOptionsPageEditor"},
      {"KelMatOptionsPageEditorFactory", "KelIMatOptionsPageEditorFactory",
       "CreateTIEKelIMatOptionsPageEditorFactoryKelMatOptionsPageEditorFactory"},
      {"KelMatShadingPageEditor", "KelIUserSettings", "CreateTIEKelIUserSettingsKelMatShadingPageEditor"},
      {"KelMatShadingPageEditorFactory", "KelIMatShadingPageEditorFactory",
       "CreateTIEKelIMatShadingPageEditorFactoryKelMatShadingPageEditorFactory"},
  };
  // The module's four entries, in the order it fills them when it is loaded.
  std::vector<KelDictionaryEntry> module;
  // Entries of other frameworks are skipped and the order of the rest is kept, so module[i] lines
  // up with expected[i].
  for (const KelDictionaryEntry& entry : KelDictionaryEntries())
    if (std::string(entry.implementation->GetFramework()) == "Material") module.push_back(entry);
  // Fatal, because the loop below indexes four entries without checking.
  ASSERT_EQ(module.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(module[i].implementation->GetName(), expected[i].implementation);
    EXPECT_STREQ(module[i].interfaceMeta->GetName(), expected[i].interface);
    // Exported under the plain name, and that is the function the dictionary holds.
    void* symbol = dlsym(RTLD_DEFAULT, expected[i].exported);
    // RTLD_DEFAULT searches the libraries already loaded with global visibility; a creation
    // function that is not exported gives null here.
    EXPECT_NE(symbol, nullptr) << expected[i].exported;
    EXPECT_EQ(symbol, reinterpret_cast<void*>(module[i].createTie)) << expected[i].exported;
  }
  // Both interfaces must count as KelIEditorFactory, since callers use a factory through that base
  // without knowing its own interface.
  EXPECT_EQ(KelIMatOptionsPageEditorFactory::MetaObject()->IsAKindOf("KelIEditorFactory"), 1);
  EXPECT_EQ(KelIMatShadingPageEditorFactory::MetaObject()->IsAKindOf("KelIEditorFactory"), 1);
}

TEST_F(Registration, SupportIsTheWholeEditorName) {
  KelIEditorFactory* factory = MaterialFactory();
  ASSERT_NE(factory, nullptr);
  struct Case {
    const char* name;
    unsigned char expected;
  } cases[] = {{"KelMatOptionsPageEditor", 1}, {"KelMatShadingPageEditor", 0}, {"", 0},
               {"KelIUserSettings", 0},        {"KelMatOptionsPageEditorX", 0}, {"KelMatOptionsPage", 0},
               {"kelmatoptionspageeditor", 0}, {"KelMatOptionsPageEditorFactory", 0}};
  // The near misses rule out looser comparisons: "KelMatOptionsPage" and
  // "KelMatOptionsPageEditorX" a prefix match in either direction, the lower-case name one that
  // ignores case.
  for (const Case& c : cases) EXPECT_EQ(factory->Support(c.name), c.expected) << '"' << c.name << '"';
  factory->Release();
}

TEST_F(Registration, CreateGivesTheUserSettingsTieHoldingTheEditor) {
  KelIEditorFactory* factory = MaterialFactory();
  ASSERT_NE(factory, nullptr);
  KelBaseUnknown* made = factory->Create("KelIUserSettings");
  // Released before the editor is used: what Create returned must not depend on the factory
  // staying alive.
  factory->Release();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetMetaObject()->GetKind(), KelClassKindLinkedTie);
  // The tie answers with its interface's name; the implementation's name is reached through
  // GetImpl(0).
  EXPECT_STREQ(made->IsA(), "KelIUserSettings");
  // GetImpl adds no reference, as the count of 1 below shows, so this pointer is valid only while
  // the tie lives and must not be released.
  auto* editor = static_cast<KelMatOptionsPageEditor*>(made->GetImpl(0));
  ASSERT_NE(editor, nullptr);
  EXPECT_STREQ(editor->IsA(), "KelMatOptionsPageEditor");
  EXPECT_EQ(editor->GetReferenceCount(), 1u);  // the tie's reference; the creation's is given up
  EXPECT_EQ(Count("(KelMatOptionsPageEditor::KelMatOptionsPageEditor) Constructor of properties editor\n"), 1);

  // The framework's own close, whatever the editor replaces.
  auto* settings = KelQueryInterfaceAs<KelIUserSettings>(made, IID_KelIUserSettings);
  // The query returns the same tie with one more reference, which is released below.
  ASSERT_EQ(settings, made);
  EXPECT_EQ(settings->CloseWindowFromEditor(), KEL_S_OK);
  EXPECT_EQ(editor->GetCloseRequestCount(), 1);
  settings->CommitModification(nullptr);
  EXPECT_EQ(Count("(KelMatOptionsPageEditor::CommitModification) Commit modifications\n"), 1);

  // The creation function gives the tie already linked to the editor and builds none.
  KelBaseUnknown* linked = CreateTIEKelIUserSettingsKelMatOptionsPageEditor(editor, nullptr);
  EXPECT_EQ(linked, made);
  // Still 1: a second tie would have taken a reference of its own on the editor.
  EXPECT_EQ(editor->GetReferenceCount(), 1u);
  // The tie now has three references, from Create, the query and the creation function. This
  // release and the next leave one, so the editor must still be alive at the check that follows.
  linked->Release();
  settings->Release();
  EXPECT_EQ(Count(kDestructorDone), 0);
  made->Release();  // the last reference
  EXPECT_EQ(Count(kDestructorDone), 1);
}

TEST_F(Registration, CreateForAnotherInterfaceDestroysTheEditorAtOnce) {
  KelIEditorFactory* factory = MaterialFactory();
  ASSERT_NE(factory, nullptr);
  // The dictionary does know this interface, but for the shading factory; what counts is the pair
  // of implementation and interface, and the options editor has no entry for it.
  EXPECT_EQ(factory->Create("KelIMatShadingPageEditorFactory"), nullptr);
  EXPECT_EQ(factory->Create(""), nullptr);
  factory->Release();
  // Both editors were made in full, then died.
  EXPECT_EQ(Count("(KelMatOptionsPageEditor::KelMatOptionsPageEditor) Constructor of properties editor\n"), 2);
  EXPECT_EQ(Count(kDestructorDone), 2);
}

TEST_F(Registration, FactoryTiesAreNewAtEveryCallAndOnlyFactoriesAreCreatable) {
  auto* object = static_cast<KelBaseUnknown*>(KelMatOptionsPageEditorFactory::CreateItself());
  ASSERT_NE(object, nullptr);
  KelBaseUnknown* a = CreateTIEKelIMatOptionsPageEditorFactoryKelMatOptionsPageEditorFactory(object, nullptr);
  KelBaseUnknown* b = CreateTIEKelIMatOptionsPageEditorFactoryKelMatOptionsPageEditorFactory(object, nullptr);
  ASSERT_TRUE(a && b);
  // Unlike the linked tie of the page editor, a plain tie is built at each call, even for the same
  // object.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->GetMetaObject()->GetKind(), KelClassKindTie);
  EXPECT_EQ(a->GetImpl(0), object);
  // One reference from the creation and one from each of the two ties; releasing a tie gives its
  // reference back, which leaves 1.
  EXPECT_EQ(object->GetReferenceCount(), 3u);
  a->Release();
  b->Release();
  EXPECT_EQ(object->GetReferenceCount(), 1u);
  object->Release();

  // The runtime makes a factory by itself, but never a page editor.
  KelBaseUnknown* factory =
      KelCreateThroughDictionary(KelMatOptionsPageEditorFactory::MetaObject(), "KelIMatOptionsPageEditorFactory");
  ASSERT_NE(factory, nullptr);
  EXPECT_STREQ(factory->GetImpl(0)->IsA(), "KelMatOptionsPageEditorFactory");
  factory->Release();
  // The dictionary has an entry for this pair, but the class's CreateItself returns null, so there
  // is no object to tie.
  EXPECT_EQ(KelCreateThroughDictionary(KelMatOptionsPageEditor::MetaObject(), "KelIUserSettings"), nullptr);
  // A null implementation still gives a tie, one that holds nothing and that the caller must
  // release like the others.
  KelBaseUnknown* empty = CreateTIEKelIUserSettingsKelMatOptionsPageEditor(nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetImpl(0), nullptr);
  empty->Release();
  // Neither the refused creation nor the empty tie may have built an editor along the way.
  EXPECT_EQ(Count("(KelMatOptionsPageEditor::KelMatOptionsPageEditor) Constructor of properties editor\n"), 0);
}

}  // namespace
