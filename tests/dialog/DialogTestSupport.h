#pragma once
// Shared pieces of the toolkit tests: a subscriber that records what reaches it, and a
// temporary directory that goes away with the test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KelDialog.h"

// Records every callback it receives as "<sender> <notification class> <data>".
class KelTestRecorder : public KelCommand {
 public:
  KelTestRecorder() : KelCommand("recorder") {}
  void Record(KelCommand* sender, KelNotification* notification, void* data) {
    std::string line = sender->GetName().str() + " " + notification->IsA();
    if (data) line += " " + std::string(static_cast<const char*>(data));
    calls.push_back(line);
  }
  std::vector<std::string> calls;
};

class KelTestTempDir {
 public:
  KelTestTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "keldlg-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~KelTestTempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the directory, making its folders.
  void Write(const std::string& relative, const std::string& text) const {
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};
