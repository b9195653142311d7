// File utilities: temporary directory, file information, real paths, extensions.
#include "KelFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "KelUserDirectories.h"

namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// realpath() of an existing path, or empty.
std::string ResolveExisting(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

const char* KelGetTempDirectory() {
  // Every text handed out stays valid: a set never moves its strings, it only grows by the few
  // distinct values TMPDIR takes in one process, and it is never destroyed (callers at exit).
  static auto& given = *new std::set<std::string>;
  std::string directory = "/tmp/";
  const char* variable = std::getenv("TMPDIR");
  if (variable && *variable && IsDirectory(variable)) {
    directory = variable;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory != "/") directory += '/';
  }
  return given.insert(directory).first->c_str();
}

KelStatus KelGetFileInfo(const char* path, KelFileInfo* record) {
  if (!path) return KEL_E_POINTER;
  struct stat info {};
  if (!*path || stat(path, &info) != 0) return KEL_E_FAIL;
  if (record) {
    record->size = static_cast<int64_t>(info.st_size);
    record->modificationTime = static_cast<int64_t>(info.st_mtim.tv_sec);
    record->isDirectory = S_ISDIR(info.st_mode) ? 1 : 0;
    record->isRegularFile = S_ISREG(info.st_mode) ? 1 : 0;
  }
  return KEL_S_OK;
}

KelStatus KelGetRealPath(const KelUnicodeString& path, KelUnicodeString*& out, int) {
  out = nullptr;
  const std::string& text = path.str();
  if (text.empty() || text.find('\0') != std::string::npos) return KEL_E_INVALIDARG;
  std::string resolved = ResolveExisting(text);
  if (resolved.empty()) {
    // A file that does not exist yet: resolve its directory and keep its name.
    std::string directory = ".";
    std::string name = text;
    std::string::size_type slash = text.find_last_of('/');
    if (slash != std::string::npos) {
      directory = slash == 0 ? "/" : text.substr(0, slash);
      name = text.substr(slash + 1);
    }
    if (name.empty() || name == "." || name == "..") return KEL_E_FAIL;
    std::string base = ResolveExisting(directory);
    if (base.empty() || !IsDirectory(base)) return KEL_E_FAIL;
    resolved = base == "/" ? "/" + name : base + "/" + name;
  }
  out = new KelUnicodeString(resolved);
  return KEL_S_OK;
}

KelUnicodeString GetFileExtensionName(const KelUnicodeString& name) {
  const std::string& text = name.str();
  std::string::size_type slash = text.find_last_of('/');
  std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
  std::string::size_type dot = text.find_last_of('.');
  if (dot == std::string::npos || dot < start) return KelUnicodeString();
  return KelUnicodeString(text.substr(dot + 1));
}

namespace kel_files {

std::optional<std::filesystem::path> UserSettingsDirectory() {
  auto fromEnvironment = [](const char* variable) -> std::optional<std::filesystem::path> {
    const char* value = std::getenv(variable);
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
  };
  if (auto dir = fromEnvironment("KEL_SETTINGS_DIR")) return dir;
  // A relative XDG_CONFIG_HOME is ignored, as the settings store does.
  if (auto xdg = fromEnvironment("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) return *xdg / "kelmat";
  if (auto home = fromEnvironment("HOME")) return *home / ".config" / "kelmat";
  return std::nullopt;
}

}  // namespace kel_files
