#pragma once
// A fixture with its own settings directory (where the vault lives) and a directory of real
// files and links, and a way to run kelmat as another process.
#include <gtest/gtest.h>

#include "KelTestProcess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class DocumentsFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string File(const std::string& relative) const { return (files_ / relative).string(); }
  std::filesystem::path VaultPath() const { return settings_ / "vault.sqlite"; }

  std::filesystem::path root_;      // real path of the test's directory
  std::filesystem::path settings_;  // KEL_SETTINGS_DIR
  std::filesystem::path files_;     // pic.jpg, lib.KelMaterial, notes (no extension), sub/, links

 private:
  std::optional<std::string> savedSettings_;
};

using KelmatRun = KelProcessRun;
// Runs KEL_BIN_DIR/kelmat with these arguments in this process's environment.
inline KelmatRun RunKelmat(const std::vector<std::string>& arguments) { return KelRunKelmat(arguments); }
// The streamed identifier printed by a successful `kelmat vault add`; fails the test otherwise.
std::string AddToVault(const std::vector<std::string>& arguments);

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::vector<std::string> Lines(const std::string& text);
