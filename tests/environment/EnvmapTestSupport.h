#pragma once
// kelmat envmap run as a user runs it, in a folder of the test's own with its own settings store
// and temporary folder; the files it leaves there.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileBytesTestSupport.h"
#include "GeneratorTestSupport.h"
#include "KelTestProcess.h"
#include "TempDirTestSupport.h"

namespace kel_generator_test {

struct Outcome {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

class Envmap : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "settings");
  }

  // Runs kelmat envmap in the test's folder, with its own settings store and temporary folder.
  // `environment` holds further NAME=VALUE words, already quoted.
  Outcome Run(const std::string& arguments, const fs::path& settings = {}, const std::string& environment = {}) const {
    const KelProcessRun run = KelRunProcess(CommandLine(arguments, settings, environment));
    return Outcome{run.exitCode, run.out, run.err};
  }

  // Runs another kelmat command (vault, settings) on the test's settings store.
  KelProcessRun Kelmat(const std::vector<std::string>& arguments) const {
    return KelRunKelmat(arguments, "KEL_SETTINGS_DIR=" + KelShellQuote((dir_ / "settings").string()));
  }

  // Starts such a run without waiting for it, its output thrown away; gives kelmat's process id.
  pid_t Start(const std::string& arguments) const {
    const std::string command = CommandLine(arguments, {}, {}) + " >/dev/null 2>&1 </dev/null";
    const pid_t child = fork();
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }

  // The shell line of a run; kelmat replaces the shell, so its process id is the shell's.
  std::string CommandLine(const std::string& arguments, const fs::path& settings, const std::string& environment) const {
    const fs::path store = settings.empty() ? dir_ / "settings" : settings;
    return "cd " + KelShellQuote(dir_.string()) +
           " && exec env -u KEL_ADMIN_SETTINGS_DIR -u KEL_DEVELOPMENT_STAGE -u KEL_MODULE_PATH KEL_SETTINGS_DIR=" +
           KelShellQuote(store.string()) + " TMPDIR=" + KelShellQuote(dir_.string()) + " " + environment + " " +
           KelShellQuote(KEL_BIN_DIR "/kelmat") + " envmap " + arguments;
  }

  // The files of the test's folder, other than the settings store.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != "settings") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  KelTestTempDir temp_{"kel-envmap"};
  const fs::path dir_ = temp_.path();
};

}  // namespace kel_generator_test
