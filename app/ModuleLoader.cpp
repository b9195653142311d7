#include "ModuleLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "KelMessages.h"
#include "KelInstallation.h"

namespace {
constexpr const char* kModuleFile = "libKelMaterial.so";
constexpr int kCannotLoad = 2;

struct LoadState {
  bool tried = false;
  int status = 0;
  std::string path;  // the module's path once loaded
};

LoadState& State() {
  static LoadState state;
  return state;
}
}  // namespace

std::string KelModulePath(const KelAppContext&) {
  const char* configured = std::getenv("KEL_MODULE_PATH");
  if (configured && *configured) {
    // A relative path is taken from the working directory. dlopen would look a bare file name
    // up along the library search path (which holds the program's own directory) instead.
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(configured, error);
    if (error) path = configured;
    if (std::filesystem::is_directory(path, error)) return (path / kModuleFile).string();
    return path.string();
  }
  return KelGetPrivateFilePath(kModuleFile);
}

int KelLoadModule(const KelAppContext& context) {
  LoadState& state = State();
  if (state.tried) return state.status;
  state.tried = true;

  const std::string path = KelModulePath(context);
  // The runtime keeps meta classes and dictionary entries that point into the module, so it
  // is never unloaded.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) {
    const char* reason = dlerror();
    KelPrintMessage("cannot load the material module " + path + ": " + (reason ? reason : "unknown reason"));
    return state.status = kCannotLoad;
  }
  if (!dlsym(module, "KelMaterialModuleName")) {
    KelPrintMessage(path + " is not the material module (it has no KelMaterialModuleName)");
    return state.status = kCannotLoad;
  }
  // Without its texts and pictures the module would show empty pages and paint black maps.
  if (KelGetResourceDirectory().empty()) {
    KelPrintMessage("no resource directory: " + KelDescribeResourceSearch() + " (set KEL_RESOURCE_DIR to the directory)");
    return state.status = kCannotLoad;
  }
  state.path = path;
  return state.status = 0;
}

const std::string& KelLoadedModulePath() { return State().path; }
