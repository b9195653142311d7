#pragma once
// What the installed-tree and package tests share: the files an installed tree must hold, and
// running kelmat (installed or the build tree's) in a clean environment from a directory of the
// test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KelTestProcess.h"
#include "TempDirTestSupport.h"

namespace kel_packaging {

namespace fs = std::filesystem;

// Paths below the prefix that every installed tree holds. The resources are compared whole
// with the source tree's, apart from this list.
inline std::vector<std::string> InstalledFiles() {
  std::vector<std::string> files = {
      "bin/kelmat",
      "lib/libKelFramework.so",
      "lib/libKelFramework.so." KEL_PROJECT_VERSION,
      "lib/kelmat/libKelMaterial.so",
      "share/kelmat/resources/texts/dialog/KelMatOptionsFrame.toml",
      "share/kelmat/resources/bitmaps/frontEng.bmp",
      "share/kelmat/resources/bitmaps/icons/I_MapGenerator.bmp",
      "share/man/man1/kelmat.1.gz",
      "share/bash-completion/completions/kelmat",
      "share/doc/kelmat/copyright",
      "share/doc/kelmat/changelog.gz",
  };
  if (KEL_HAS_DESKTOP)
    for (const char* file : {"bin/kelmat-desktop", "share/applications/kelmat-desktop.desktop",
                             "share/icons/hicolor/32x32/apps/kelmat-desktop.png", "share/man/man1/kelmat-desktop.1.gz"})
      files.push_back(file);
  if (KEL_HAS_RENDER) files.push_back("lib/kelmat/libKelRender.so");
  if (KEL_HAS_MODEL_READER) files.push_back("lib/kelmat/kelmat-model-reader");
  return files;
}

inline std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `program` with these arguments in `workDirectory`, with settings and temporary files of
// the test and nothing that points at the build or source tree: no KEL_RESOURCE_DIR, no
// KEL_MODULE_PATH, no LD_LIBRARY_PATH. `environment` adds VAR=VALUE words.
inline KelProcessRun RunProgram(const fs::path& program, const std::vector<std::string>& arguments,
                                const fs::path& workDirectory, const std::string& environment = "") {
  fs::create_directories(workDirectory / "settings");
  std::string command = "cd " + KelShellQuote(workDirectory.string()) +
                        " && env -u KEL_RESOURCE_DIR -u KEL_MODULE_PATH -u LD_LIBRARY_PATH"
                        " -u KEL_ADMIN_SETTINGS_DIR -u KEL_DEVELOPMENT_STAGE"
                        " KEL_SETTINGS_DIR=" + KelShellQuote((workDirectory / "settings").string()) +
                        " TMPDIR=" + KelShellQuote(workDirectory.string()) + " " + environment + " " +
                        KelShellQuote(program.string());
  for (const std::string& argument : arguments) command += " " + KelShellQuote(argument);
  return KelRunProcess(command);
}

// The RUNPATH and RPATH entries of an ELF file, as readelf shows them; empty when it has none.
inline std::vector<std::string> SearchPaths(const fs::path& file) {
  KelProcessRun run = KelRunProcess("readelf -d " + KelShellQuote(file.string()));
  EXPECT_EQ(run.exitCode, 0) << file << ": " << run.err;
  std::vector<std::string> paths;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos) continue;
    const size_t open = line.find('['), close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream entries(line.substr(open + 1, close - open - 1));
    for (std::string entry; std::getline(entries, entry, ':');) paths.push_back(entry);
  }
  return paths;
}

// The ELF files of an installed tree: programs, libraries, the private files of lib/kelmat/.
inline std::vector<fs::path> ElfFiles(const fs::path& prefix) {
  std::vector<fs::path> files;
  for (const char* folder : {"bin", "lib", "lib/kelmat"}) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(prefix / folder, error)) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      char magic[4] = {};
      std::ifstream(entry.path(), std::ios::binary).read(magic, sizeof magic);
      if (std::string(magic, sizeof magic) == "\x7f" "ELF") files.push_back(entry.path());
    }
  }
  return files;
}

// The default room's map made by the build tree's kelmat, SIZE pixels wide, as BMP bytes.
inline std::string BuildTreeMap(const fs::path& workDirectory, int size) {
  KelProcessRun run = RunProgram(fs::path(KEL_BIN_DIR) / "kelmat",
                                 {"envmap", "--size", std::to_string(size), "--output", "build-tree.bmp"},
                                 workDirectory);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return ReadWholeFile(workDirectory / "build-tree.bmp");
}

}  // namespace kel_packaging
