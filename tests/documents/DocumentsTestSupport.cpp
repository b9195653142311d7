/*
 * Gives each test a temporary directory with settings, files and links, and points
 * KEL_SETTINGS_DIR into it, so that this process and the kelmat processes it runs use the same
 * vault. Teardown restores the variable and deletes the directory. The free functions run kelmat
 * and handle whole files as raw bytes.
 */
#include "DocumentsTestSupport.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void DocumentsFixture::SetUp() {
  char pattern[] = "/tmp/keldocs-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // Resolved first, because tests compare these paths with real paths and /tmp may itself be a
  // link.
  root_ = fs::canonical(pattern);
  settings_ = root_ / "settings";
  files_ = root_ / "files";
  fs::create_directories(settings_);
  fs::create_directories(files_ / "sub");
  WriteBytes(files_ / "sub" / "pic.jpg", "not really a picture");
  WriteBytes(files_ / "sub" / "lib.KelMaterial", "catalogue");
  WriteBytes(files_ / "sub" / "notes", "no extension");
  fs::create_symlink(files_ / "sub", files_ / "linkdir");
  fs::create_symlink(files_ / "sub" / "pic.jpg", files_ / "link.jpg");
  // Copied before setenv, which may invalidate the pointer from getenv.
  if (const char* dir = std::getenv("KEL_SETTINGS_DIR")) savedSettings_ = dir;
  setenv("KEL_SETTINGS_DIR", settings_.c_str(), 1);
}

void DocumentsFixture::TearDown() {
  if (savedSettings_) setenv("KEL_SETTINGS_DIR", savedSettings_->c_str(), 1);
  else unsetenv("KEL_SETTINGS_DIR");
  fs::remove_all(root_);
}

std::string AddToVault(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"vault", "add"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  KelmatRun run = RunKelmat(all);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  EXPECT_EQ(lines.size(), 1u) << run.out;
  // EXPECT does not stop the test, so empty output must not be indexed.
  return lines.empty() ? std::string() : lines[0];
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
