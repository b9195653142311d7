#pragma once
// What the Material page's tests share: a fixture with its own settings, administrator and file
// directories and a scripted user agent, reads and writes of "MaterialOptionsSettings", and a
// way to run kelmat as another process.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KelSettingRepository.h"
#include "KelTestProcess.h"
#include "KelUserAgent.h"

class MaterialFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Administrator values and locks; repositories read them when they are first opened, so the
  // repositories are forgotten afterwards.
  void AdminInt(const char* key, int value, bool lock);
  void AdminText(const char* key, const std::string& value, bool lock);

  static KelSettingRepository* Repository();
  static std::optional<int> ReadInt(const char* key);
  static std::optional<std::string> ReadText(const char* key);
  static void WriteInt(const char* key, int value);
  static void WriteText(const char* key, const std::string& value);

  // A file under files_ with these bytes; gives its path.
  std::string MakeFile(const std::string& relative, const std::string& bytes = "content");
  // Adds a file to the vault; gives the streamed identifier.
  std::string AddToVault(const std::string& environment, const std::string& file, const std::string& name,
                         const std::string& type = std::string());

  std::filesystem::path root_;   // real path of the test's directory
  std::filesystem::path files_;  // files the tests choose
  KelScriptedUserAgent agent_;

 private:
  void UseAdminStore();
  KelUserAgent* previousAgent_ = nullptr;
};

std::string ReadBytes(const std::filesystem::path& path);

using KelmatRun = KelProcessRun;
// Runs KEL_BIN_DIR/kelmat with these arguments in this process's environment.
inline KelmatRun RunKelmat(const std::vector<std::string>& arguments) { return KelRunKelmat(arguments); }
// Runs `kelmat session SCRIPT [extra...]` with the script written to a file in `directory`.
KelmatRun RunSession(const std::filesystem::path& directory, const std::string& script,
                     const std::vector<std::string>& extra = {});
