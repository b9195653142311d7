/*
 * Gives each test a fresh directory under /tmp, points the settings store into it through
 * environment variables and installs the scripted user agent, then puts the previous agent back
 * and removes the directory when the test ends. The read and write helpers go through the
 * repository named by kRepository. The administrator helpers write values and locks into a second
 * store and then drop the opened repositories, so the next lookup sees them.
 */
#include "material_options/FrameTestSupport.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "../platform/documents/KelVault.h"
#include "KelDialog.h"
#include "KelSettingsAdministration.h"
#include "KelSettingsTestHooks.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kRepository = "MaterialOptionsSettings";
}  // namespace

void MaterialFixture::SetUp() {
  char pattern[] = "/tmp/kel_material_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root_ = fs::canonical(pattern);
  files_ = root_ / "files";
  fs::create_directories(files_);
  setenv("KEL_SETTINGS_DIR", (root_ / "user").c_str(), 1);
  unsetenv("KEL_ADMIN_SETTINGS_DIR");
  // Must follow the environment changes: a repository left open by an earlier test would still
  // hold the values of that test's directory.
  KelSettingsStoreTestHooks::DropAllRepositories();
  previousAgent_ = KelUserAgent::Set(&agent_);
}

void MaterialFixture::TearDown() {
  // Widgets awaiting deletion go first, while the scripted agent and the settings directory still
  // exist.
  KelFlushDelayedDestruction();
  // The agent is a member of the fixture, so the process-wide pointer would dangle if it were not
  // put back here.
  KelUserAgent::Set(previousAgent_);
  KelSettingsStoreTestHooks::DropAllRepositories();
  unsetenv("KEL_ADMIN_SETTINGS_DIR");
  fs::remove_all(root_);
}

void MaterialFixture::UseAdminStore() { setenv("KEL_ADMIN_SETTINGS_DIR", (root_ / "admin").c_str(), 1); }

void MaterialFixture::AdminInt(const char* key, int value, bool lock) {
  UseAdminStore();
  ASSERT_GE(KelSettingsAdministration::WriteSetting(kRepository, key, value, lock), 0);
  KelSettingsStoreTestHooks::DropAllRepositories();
}

void MaterialFixture::AdminText(const char* key, const std::string& value, bool lock) {
  UseAdminStore();
  ASSERT_GE(KelSettingsAdministration::WriteSetting(kRepository, key, KelUnicodeString(value), lock), 0);
  KelSettingsStoreTestHooks::DropAllRepositories();
}

KelSettingRepository* MaterialFixture::Repository() { return KelSettingRepository::GetRepository(kRepository); }

std::optional<int> MaterialFixture::ReadInt(const char* key) {
  int value = 0;
  // A failed read gives nullopt, which lets a test tell a setting that was never stored from a
  // stored 0.
  if (!Repository() || Repository()->ReadSetting(key, &value, 1) < 0) return std::nullopt;
  return value;
}

std::optional<std::string> MaterialFixture::ReadText(const char* key) {
  KelUnicodeString value;
  if (!Repository() || Repository()->ReadSetting(key, &value) < 0) return std::nullopt;
  return value.str();
}

void MaterialFixture::WriteInt(const char* key, int value) { ASSERT_GE(Repository()->WriteSetting(key, &value, 1, 0), 0); }

void MaterialFixture::WriteText(const char* key, const std::string& value) {
  KelUnicodeString text(value);
  ASSERT_GE(Repository()->WriteSetting(key, &text, 0), 0);
}

std::string MaterialFixture::MakeFile(const std::string& relative, const std::string& bytes) {
  fs::path path = files_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

std::string MaterialFixture::AddToVault(const std::string& environment, const std::string& file,
                                        const std::string& name, const std::string& type) {
  kel_vault::Document added;
  std::string error;
  EXPECT_EQ(kel_vault::Add(environment, file, name, type, added, error), KEL_S_OK) << error;
  return kel_vault::Stream(added);
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}


KelmatRun RunSession(const fs::path& directory, const std::string& script, const std::vector<std::string>& extra) {
  fs::path file = directory / "session.txt";
  // The temporary stream closes at the end of this statement, so the whole script is on disk
  // before the other process reads it.
  std::ofstream(file) << script;
  std::vector<std::string> arguments{"session", file.string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunKelmat(arguments);
}
