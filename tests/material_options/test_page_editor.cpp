// The Material page editor as the settings dialog drives it through KelIUserSettings: the
// transaction around the page's writes, the notification of a changed environment image, the
// two kinds of reset, and an editor without a repository.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "KelDialog.h"
#include "KelEditor.h"
#include "KelFrmLayout.h"
#include "KelSettingRepository.h"
#include "KelSettingsAdministration.h"
#include "KelSettingsTestHooks.h"
#include "KelTrace.h"
#include "TempDirTestSupport.h"
#include "material_options/KelMatOptionsFrame.h"
#include "material_options/KelMatOptionsPageEditor.h"

namespace {

constexpr const char* kRepository = "MaterialOptionsSettings";
using Value = std::variant<int, std::string>;
using Values = std::map<std::string, Value>;

class PageEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KEL_SETTINGS_DIR", (directory / "user").c_str(), 1);
    unsetenv("KEL_ADMIN_SETTINGS_DIR");
    setenv("KEL_DEVELOPMENT_STAGE", "1", 1);
    KelSettingsStoreTestHooks::DropAllRepositories();
    KelTrace::SetSink([this](int level, const char* line) { trace.emplace_back(level, line); });
    KelFrmLayout::SetCurrentLayout(&layout);
    layout.GetCallbackManager()->AddCallback("KelMatOptionsNotification",
                                             [this](KelBaseUnknown*, KelNotification*, void* data) {
                                               notified.push_back(data);
                                             });
  }
  void TearDown() override {
    Close();
    KelFrmLayout::SetCurrentLayout(nullptr);
    KelTrace::SetSink(nullptr);
    KelSettingsStoreTestHooks::DropAllRepositories();
  }

  // The editor the way the settings dialog gets it: from its factory, as KelIUserSettings.
  KelIUserSettings* Open() {
    editor = KelCreatePageEditor("KelMatOptionsPageEditor");
    return editor;
  }
  void Close() {
    if (editor) editor->Release();
    editor = nullptr;
  }
  void* EditorObject() const { return editor ? static_cast<void*>(editor->GetImpl(0)) : nullptr; }

  static KelSettingRepository* Repository() { return KelSettingRepository::GetRepository(kRepository); }
  // What the page's frame does when the user changes a value: a write into the repository.
  static void Write(const Values& values) {
    for (const auto& [key, value] : values) {
      if (const int* number = std::get_if<int>(&value)) {
        Repository()->WriteSetting(key.c_str(), number, 1, 0);
      } else {
        KelUnicodeString text(std::get<std::string>(value));
        Repository()->WriteSetting(key.c_str(), &text, 0);
      }
    }
  }
  // The present values of `keys`; a key that cannot be read is left out.
  static Values Read(const Values& keys) {
    Values present;
    for (const auto& [key, kind] : keys) {
      if (std::holds_alternative<int>(kind)) {
        int number = 0;
        if (Repository()->ReadSetting(key.c_str(), &number, 1) >= 0) present[key] = number;
      } else {
        KelUnicodeString text;
        if (Repository()->ReadSetting(key.c_str(), &text) >= 0) present[key] = text.str();
      }
    }
    return present;
  }
  // The values as the next run of the application would find them.
  Values ReadSaved(const Values& keys) {
    Close();
    KelSettingsStoreTestHooks::DropAllRepositories();
    return Read(keys);
  }
  std::string Path() {
    KelUnicodeString path;
    Repository()->ReadSetting("EnvImagePath", &path);
    return path.str();
  }

  KelTestTempDir temp{"kel-page-editor"};
  const std::filesystem::path directory = temp.path();
  KelFrmLayout layout;
  KelIUserSettings* editor = nullptr;
  std::vector<void*> notified;
  std::vector<std::pair<int, std::string>> trace;
};

// Every key of the page with a value of the right kind, to name what to read.
const Values kAllKeys = {
    {"SpecWarningMode", 0},  {"ApplyLinkMode", 0},     {"ApplyForceMode", 0},     {"ReadOnlyCatalog", 0},
    {"MaterialParameter", 0}, {"MaterialParameterLink", 0}, {"materialParamUpdateCheck", 0}, {"SynchroMode", 0},
    {"DisplayBrokenLinkInSpectree", 0}, {"ClearCoatSupport", 0}, {"EnvImagePath", ""}, {"EnvImageType", 0},
    {"CatalogDefault", ""},  {"CatalogDefaultType", 0}};

TEST_F(PageEditor, ConstructionMakesThePresentStateThePointOfReturn) {
  Write({{"EnvImagePath", "/maps/before.tif"}, {"SynchroMode", 1}});  // written before the editor exists
  ASSERT_NE(Open(), nullptr);
  for (int round = 0; round < 2; ++round) {  // a cancel leaves the same point of return
    Write({{"EnvImagePath", "/maps/changed.tif"}, {"SynchroMode", 0}});
    editor->CancelModification(nullptr);
    EXPECT_EQ(Read(kAllKeys), (Values{{"EnvImagePath", "/maps/before.tif"}, {"SynchroMode", 1}})) << round;
  }
  EXPECT_TRUE(notified.empty());
}

TEST_F(PageEditor, CommitOfANewImageNotifiesOnceWithTheEditorAndSaves) {
  ASSERT_NE(Open(), nullptr);
  Write({{"EnvImagePath", "/maps/room.tif"}, {"EnvImageType", 0}, {"ApplyForceMode", 1}});
  editor->CommitModification(nullptr);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0], EditorObject());

  editor->CommitModification(nullptr);  // nothing changed since
  Write({{"ApplyForceMode", 0}});       // a change of something else
  editor->CommitModification(nullptr);
  Write({{"EnvImagePath", "/maps/other.tif"}});  // typed, then typed back
  Write({{"EnvImagePath", "/maps/room.tif"}});
  editor->CommitModification(nullptr);
  EXPECT_EQ(notified.size(), 1u);

  EXPECT_EQ(ReadSaved(kAllKeys), (Values{{"EnvImagePath", "/maps/room.tif"}, {"EnvImageType", 0}, {"ApplyForceMode", 0}}));
}

TEST_F(PageEditor, CancelAfterACommitKeepsWhatWasCommitted) {
  ASSERT_NE(Open(), nullptr);
  Write({{"EnvImagePath", "/maps/room.tif"}, {"SynchroMode", 1}});
  editor->CommitModification(nullptr);
  Write({{"EnvImagePath", "/maps/pending.tif"}, {"SynchroMode", 0}});
  editor->CancelModification(nullptr);
  EXPECT_EQ(Read(kAllKeys), (Values{{"EnvImagePath", "/maps/room.tif"}, {"SynchroMode", 1}}));
  editor->CommitModification(nullptr);
  EXPECT_EQ(notified.size(), 1u);
  EXPECT_EQ(ReadSaved(kAllKeys), (Values{{"EnvImagePath", "/maps/room.tif"}, {"SynchroMode", 1}}));
}

TEST_F(PageEditor, ReceiverReleasingThePageEndsItOnlyWhenTheCommitHasReturned) {
  ASSERT_NE(Open(), nullptr);
  const std::pair<int, std::string> done{2, "(KelMatOptionsPageEditor::~KelMatOptionsPageEditor) Done\n"};
  auto ended = [&] { return std::count(trace.begin(), trace.end(), done); };
  unsigned long left = 99;
  long endedInside = -1;
  // The settings dialog closing on the news: its interface is the last reference to the page.
  auto subscription = layout.GetCallbackManager()->AddCallback(
      "KelMatOptionsNotification", [&](KelBaseUnknown*, KelNotification*, void*) {
        left = editor->Release();
        editor = nullptr;
        endedInside = ended();
      });
  Write({{"EnvImagePath", "/maps/room.tif"}});
  KelIUserSettings* page = editor;
  page->CommitModification(nullptr);
  layout.GetCallbackManager()->RemoveCallback(subscription);
  EXPECT_EQ(left, 0u);         // the tie itself is gone at once
  EXPECT_EQ(endedInside, 0);   // the editor still runs its commit
  EXPECT_EQ(ended(), 1);       // and ends when it returns
  EXPECT_EQ(notified.size(), 1u);
  EXPECT_EQ(ReadSaved({{"EnvImagePath", ""}}), (Values{{"EnvImagePath", "/maps/room.tif"}}));
}

// A layout whose callback manager is not there.
class LayoutWithoutManager : public KelFrmLayout {
 public:
  KelCallbackManager* GetCallbackManager() override { return nullptr; }
};

TEST_F(PageEditor, WithoutLayoutOrManagerNothingIsSentAndTheImageCountsAsCommitted) {
  LayoutWithoutManager bare;
  for (KelFrmLayout* current : {static_cast<KelFrmLayout*>(nullptr), static_cast<KelFrmLayout*>(&bare)}) {
    KelFrmLayout::SetCurrentLayout(current);
    ASSERT_NE(Open(), nullptr);
    Write({{"EnvImagePath", current ? "/maps/bare.tif" : "/maps/none.tif"}});
    editor->CommitModification(nullptr);
    EXPECT_EQ(Read({{"EnvImagePath", ""}}), (Values{{"EnvImagePath", current ? "/maps/bare.tif" : "/maps/none.tif"}}));
    KelFrmLayout::SetCurrentLayout(&layout);
    editor->CommitModification(nullptr);  // the image is the one of the last commit
    EXPECT_TRUE(notified.empty());
    Close();
  }
}

TEST_F(PageEditor, ResetWithAdministratorValues) {
  setenv("KEL_ADMIN_SETTINGS_DIR", (directory / "admin").c_str(), 1);
  ASSERT_GE(KelSettingsAdministration::WriteSetting(kRepository, "SpecWarningMode", 0, false), 0);
  ASSERT_GE(KelSettingsAdministration::WriteSetting(kRepository, "EnvImagePath", KelUnicodeString("/admin/env.tif"), false), 0);
  ASSERT_GE(KelSettingsAdministration::WriteSetting(kRepository, "CatalogDefault", KelUnicodeString("/admin/materials"), false), 0);
  KelSettingsStoreTestHooks::DropAllRepositories();  // repositories read the administrator at opening
  Write({{"SpecWarningMode", 1}, {"SynchroMode", 1}, {"EnvImagePath", "/maps/user.tif"},
         {"DisplayBrokenLinkInSpectree", 1}, {"UnrelatedKey", 7}});
  ASSERT_NE(Open(), nullptr);

  editor->ResetUserSettingsValue();
  // The listed keys read the administrator's value, or none; the others keep theirs.
  const Values afterReset{{"SpecWarningMode", 0}, {"EnvImagePath", "/admin/env.tif"}, {"CatalogDefault", "/admin/materials"},
                          {"DisplayBrokenLinkInSpectree", 1}};
  EXPECT_EQ(Read(kAllKeys), afterReset);
  EXPECT_EQ(Read({{"UnrelatedKey", 0}}), (Values{{"UnrelatedKey", 7}}));
  EXPECT_TRUE(notified.empty());

  // The reset is the new point of return.
  Write({{"SynchroMode", 1}, {"EnvImagePath", "/maps/later.tif"}});
  editor->CancelModification(nullptr);
  EXPECT_EQ(Read(kAllKeys), afterReset);

  // The image changed since the last commit: the next commit tells.
  editor->CommitModification(nullptr);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0], EditorObject());
}

TEST_F(PageEditor, ResetWithoutAdministratorValuesWritesThePageDefaultsAndSaves) {
  Write({{"SpecWarningMode", 0},      {"ApplyLinkMode", 1},       {"ApplyForceMode", 1},
         {"ReadOnlyCatalog", 1},      {"MaterialParameter", 1},   {"MaterialParameterLink", 0},
         {"materialParamUpdateCheck", 1}, {"SynchroMode", 1},     {"DisplayBrokenLinkInSpectree", 1},
         {"ClearCoatSupport", 1},     {"EnvImagePath", "/maps/committed.tif"}, {"EnvImageType", 2},
         {"CatalogDefault", "/catalogs/metal"}, {"CatalogDefaultType", 3}});
  ASSERT_NE(Open(), nullptr);
  Write({{"EnvImagePath", "/maps/pending.tif"}});

  editor->ResetUserSettingsValue();
  const Values defaults{{"SpecWarningMode", 1},      {"ApplyLinkMode", 0},        {"ApplyForceMode", 0},
                        {"ReadOnlyCatalog", 0},      {"MaterialParameter", 0},    {"MaterialParameterLink", 1},
                        {"materialParamUpdateCheck", 0}, {"SynchroMode", 0},      {"DisplayBrokenLinkInSpectree", 1},
                        {"ClearCoatSupport", 0},     {"EnvImagePath", "/maps/committed.tif"}, {"EnvImageType", 0},
                        {"CatalogDefault", ""},      {"CatalogDefaultType", 0}};
  EXPECT_EQ(Read(kAllKeys), defaults);
  editor->CommitModification(nullptr);  // the image is the committed one again
  EXPECT_TRUE(notified.empty());
  EXPECT_EQ(ReadSaved(kAllKeys), defaults);
}

TEST_F(PageEditor, TraceLinesOfTheEditorsOperations) {
  ASSERT_NE(Open(), nullptr);
  Write({{"SynchroMode", 1}});
  editor->SetUserSettingsValue(nullptr);  // before BuildEditor: nothing to show
  EXPECT_EQ(static_cast<KelMatOptionsPageEditor*>(editor->GetImpl(0))->GetFrame(), nullptr);
  EXPECT_EQ(Read({{"SynchroMode", 0}}), (Values{{"SynchroMode", 1}}));
  editor->CommitModification(nullptr);
  editor->CancelModification(nullptr);
  editor->ResetUserSettingsValue();
  Close();
  const std::vector<std::pair<int, std::string>> expected{
      {2, "(KelMatOptionsPageEditor::KelMatOptionsPageEditor) Constructor of properties editor\n"},
      {3, "(KelMatOptionsPageEditor::SetUserSettingsValue) Set default values\n"},
      {3, "(KelMatOptionsPageEditor::CommitModification) Commit modifications\n"},
      {3, "(KelMatOptionsPageEditor::CancelModification) Cancel modifications\n"},
      {3, "(KelMatOptionsPageEditor::ResetUserSettingsValue) Reset default values\n"},
      {2, "(KelMatOptionsPageEditor::~KelMatOptionsPageEditor) Destructor\n"},
      {2, "(KelMatOptionsPageEditor::~KelMatOptionsPageEditor) Done\n"}};
  EXPECT_EQ(trace, expected);
}

TEST_F(PageEditor, BuildEditorTracesThenBuildsThePageUnderTheParent) {
  KelDlgDialog parent(nullptr, "SettingsDialog", 0);
  ASSERT_NE(Open(), nullptr);
  trace.clear();
  editor->BuildEditor(&parent);
  ASSERT_FALSE(trace.empty());
  const std::pair<int, std::string> building{3, "(KelMatOptionsPageEditor::BuildEditor) Building dialog objects\n"};
  EXPECT_EQ(trace.front(), building);  // before anything of the page itself
  KelMatOptionsFrame* page = static_cast<KelMatOptionsPageEditor*>(editor->GetImpl(0))->GetFrame();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetParent(), &parent);
  Close();  // the page stays with its parent
}

TEST_F(PageEditor, WithoutRepositoryTheOperationsTouchNothing) {
  // The settings directory cannot be made: a file stands where it should be.
  std::ofstream(directory / "blocked") << "not a directory";
  setenv("KEL_SETTINGS_DIR", (directory / "blocked" / "settings").c_str(), 1);
  ASSERT_EQ(Repository(), nullptr);
  ASSERT_NE(Open(), nullptr);
  editor->SetUserSettingsValue(nullptr);
  editor->CommitModification(nullptr);
  editor->CancelModification(nullptr);
  editor->ResetUserSettingsValue();
  EXPECT_EQ(trace.size(), 5u);  // the constructor's line and one line per operation
  EXPECT_TRUE(notified.empty());
  Close();
  EXPECT_TRUE(std::filesystem::is_regular_file(directory / "blocked"));
}

}  // namespace
