// The module's "Material" trace channel: made by the first constructor that finds none while
// the application runs at a development stage, asked again until then, never destroyed.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KelEditor.h"
#include "KelSettingsTestHooks.h"
#include "KelTrace.h"
#include "material_options/KelMatTrace.h"

namespace {

TEST(MaterialTrace, MadeOnlyAtADevelopmentStageAndKept) {
  char pattern[] = "/tmp/kel_material_trace_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  setenv("KEL_SETTINGS_DIR", pattern, 1);
  std::vector<std::string> lines;
  KelTrace::SetSink([&](int, const char* line) { lines.emplace_back(line); });
  ASSERT_EQ(KelMatGetTrace(), nullptr) << "this test needs a process of its own";

  unsetenv("KEL_DEVELOPMENT_STAGE");
  KelIUserSettings* quiet = KelCreatePageEditor("KelMatOptionsPageEditor");
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(KelMatGetTrace(), nullptr);
  quiet->CommitModification(nullptr);
  quiet->Release();
  EXPECT_TRUE(lines.empty());

  setenv("KEL_DEVELOPMENT_STAGE", "2", 1);
  KelIUserSettings* traced = KelCreatePageEditor("KelMatOptionsPageEditor");
  ASSERT_NE(traced, nullptr);
  KelTrace* channel = KelMatGetTrace();
  ASSERT_NE(channel, nullptr);
  EXPECT_STREQ(channel->GetName(), "Material");
  EXPECT_STREQ(channel->GetDescription(), "Traces for materials");
  EXPECT_STREQ(channel->GetOutput(), "STDERR");
  EXPECT_EQ(channel->GetMode(), KelTraModeLine);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "(KelMatOptionsPageEditor::KelMatOptionsPageEditor) Constructor of properties editor\n"});

  // Once made, the channel stays, whatever the environment says later; its active flag rules.
  unsetenv("KEL_DEVELOPMENT_STAGE");
  KelIUserSettings* later = KelCreatePageEditor("KelMatOptionsPageEditor");
  EXPECT_EQ(KelMatGetTrace(), channel);
  EXPECT_EQ(lines.size(), 2u);
  channel->SetActive(0);
  later->Release();
  traced->Release();
  EXPECT_EQ(lines.size(), 2u);
  channel->SetActive(1);

  KelTrace::SetSink(nullptr);
  KelSettingsStoreTestHooks::DropAllRepositories();
  std::filesystem::remove_all(pattern);
}

}  // namespace
