#pragma once
// Test support for the visualisation settings and the Shading page: a private settings store
// and administrator store in a fresh temporary directory, and a way to run kelmat.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../platform/settings/KelSettingsAdministration.h"
#include "../../platform/settings/KelSettingsTestHooks.h"
#include "KelSettingRepository.h"
#include "KelTestProcess.h"

class KelTempSettingsStore {
 public:
  KelTempSettingsStore() {
    char pattern[] = "/tmp/kel-shading-XXXXXX";
    const char* made = mkdtemp(pattern);
    root_ = made ? made : "/tmp/kel-shading-fallback";
    std::filesystem::create_directories(root_ / "user");
    std::filesystem::create_directories(root_ / "admin");
    setenv("KEL_SETTINGS_DIR", (root_ / "user").c_str(), 1);
    setenv("KEL_ADMIN_SETTINGS_DIR", (root_ / "admin").c_str(), 1);
    KelSettingsStoreTestHooks::DropAllRepositories();
  }
  ~KelTempSettingsStore() {
    KelSettingsStoreTestHooks::DropAllRepositories();
    unsetenv("KEL_SETTINGS_DIR");
    unsetenv("KEL_ADMIN_SETTINGS_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  KelTempSettingsStore(const KelTempSettingsStore&) = delete;
  KelTempSettingsStore& operator=(const KelTempSettingsStore&) = delete;

  // As if the application started again: repositories are read anew from the stores.
  void Restart() { KelSettingsStoreTestHooks::DropAllRepositories(); }

  // The administrator's value of a visualisation setting, read by repositories opened later.
  template <class Value>
  void Admin(const char* key, Value value, bool lock) {
    KelSettingsAdministration::WriteSetting("VisualizationSettings", key, value, lock);
    Restart();
  }

 private:
  std::filesystem::path root_;
};

// Runs kelmat with the arguments (shell words) in the present environment; gives its standard
// output, and its exit status through `status`.
inline std::string KelRunKelmatLine(const std::string& arguments, int* status = nullptr) {
  KelProcessRun run = KelRunProcess(KelShellQuote(std::string(KEL_BIN_DIR) + "/kelmat") + " " + arguments);
  if (status) *status = run.exitCode;
  return run.out;
}
