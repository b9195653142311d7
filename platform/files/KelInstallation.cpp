// Finding the resource directory and the private files relative to the running program.
#include "KelInstallation.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Answers where resources and private helper files are, working from the places of the program and
// of the loaded framework library. For resources the override wins, then KEL_RESOURCE_DIR, then
// the installed directory, then the source tree if the process runs on the library just built. The
// computed directories are cached on first use, while the override and the variable are read on
// every call.
std::string& Override() {
  static auto* directory = new std::string;
  return *directory;
}

// The error_code overload makes an unreadable path count as no directory instead of throwing.
bool IsDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The directory of the framework library this process runs on.
const fs::path& FrameworkDirectory() {
  // dladdr names the shared object that holds KelGetProgramDirectory; canonical then follows
  // links, so the result can be compared with the build directory. It is empty when either step
  // fails.
  static const fs::path directory = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&KelGetProgramDirectory), &info) || !info.dli_fname) return fs::path();
    std::error_code error;
    fs::path library = fs::canonical(info.dli_fname, error);
    return error ? fs::path() : library.parent_path();
  }();
  return directory;
}

// True when the framework library in use is the one the build tree made: only then may the
// source tree's resources stand in for installed ones.
bool RunningFromTheBuildTree() {
  static const bool fromBuildTree = [] {
    std::error_code error;
    const fs::path built = fs::canonical(KEL_BUILD_LIBRARY_DIR, error);
    return !error && !FrameworkDirectory().empty() && built == FrameworkDirectory();
  }();
  return fromBuildTree;
}

fs::path InstalledResourceDirectory() {
  // With the program in /opt/k/bin this gives /opt/k/share/kelmat/resources; ".." is folded as
  // text, without looking at the disk.
  return (fs::path(KelGetProgramDirectory()) / ".." / "share" / "kelmat" / "resources").lexically_normal();
}

}  // namespace

std::string KelGetProgramDirectory() {
  static const std::string directory = [] {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
  }();
  return directory;
}

std::string KelGetResourceDirectory() {
  if (!Override().empty()) return Override();
  const char* environment = std::getenv("KEL_RESOURCE_DIR");
  // Returned as given, without checking that it exists, so a wrong value is not replaced by the
  // installed directory.
  if (environment && *environment) return environment;
  const fs::path installed = InstalledResourceDirectory();
  if (IsDirectory(installed)) return installed.string();
  if (RunningFromTheBuildTree() && IsDirectory(KEL_SOURCE_RESOURCE_DIR)) return KEL_SOURCE_RESOURCE_DIR;
  return std::string();
}

std::string KelSetResourceDirectory(const std::string& directory) {
  std::string previous = Override();
  // An empty directory removes the override and brings the normal search back; the returned value
  // lets a caller restore the earlier one.
  Override() = directory;
  return previous;
}

std::string KelDescribeResourceSearch() {
  std::string where = "KEL_RESOURCE_DIR is not set, and " + InstalledResourceDirectory().string();
  if (RunningFromTheBuildTree()) return where + " and the source tree's " KEL_SOURCE_RESOURCE_DIR " do not exist";
  return where + " does not exist";
}

std::string KelGetPrivateFilePath(const std::string& name) {
  const fs::path besideProgram = fs::path(KelGetProgramDirectory()) / ".." / "lib" / "kelmat" / name;
  if (Exists(besideProgram)) return besideProgram.lexically_normal().string();
  const fs::path& framework = FrameworkDirectory();
  // A path comes back even when no candidate exists, so the caller must still handle a missing
  // file.
  if (framework.empty()) return besideProgram.lexically_normal().string();
  const fs::path installed = framework / "kelmat" / name;
  const fs::path built = framework / name;
  if (Exists(installed)) return installed.string();
  if (Exists(built) || RunningFromTheBuildTree()) return built.string();
  return installed.string();
}
