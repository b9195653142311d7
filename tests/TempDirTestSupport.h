#pragma once
// A fresh directory under the system's temporary folder for one test, removed with everything
// in it when the object goes. A directory that cannot be made fails the test at once (the
// constructor throws) rather than letting it write somewhere shared.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class KelTestTempDir {
 public:
  // `prefix` names the directory (prefix-XXXXXX), so that one left behind tells whose it was.
  explicit KelTestTempDir(const std::string& prefix = "kel-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory " + pattern);
    path_ = pattern;
  }
  ~KelTestTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  KelTestTempDir(const KelTestTempDir&) = delete;
  KelTestTempDir& operator=(const KelTestTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a name inside the directory.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Writes a file below the directory, making its folders.
  void Write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};
