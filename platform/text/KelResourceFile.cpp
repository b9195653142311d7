// Reading the resource directory's TOML text files, and the widget texts.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <toml++/toml.h>

#include "KelMessages.h"
#include "KelResourceFileStore.h"

namespace kel::text {
namespace {

// Larger text files are refused before anything is read.
constexpr long long kMaxTextFileBytes = 1 << 20;

// The size and modification time a file had when it was parsed, with the result. A null file marks
// an entry that has not been filled yet.
struct CacheEntry {
  long long size = -1;
  long long mtime = -1;
  long long mtimeNs = -1;
  std::shared_ptr<const TextFile> file;
};
// Keyed by path alone: each kind has its own folder, so paths built by TextFilePath do not mix
// kinds.
std::map<std::string, CacheEntry>& Cache() {
  static auto* cache = new std::map<std::string, CacheEntry>;
  return *cache;
}

// Files already reported as unreadable, so that each is reported once.
std::set<std::string>& Reported() {
  static auto* reported = new std::set<std::string>;
  return *reported;
}

// The set remembers the path, not the reason, so a file that later fails for another reason stays
// silent.
void ReportOnce(const std::string& path, const std::string& why) {
  if (Reported().insert(path).second) KelPrintMessage("text file " + path + " ignored: " + why);
}

// Keeps a name inside its folder: a slash is not in the accepted set and a leading dot is refused,
// which rules out "..". Dots further on are fine, as in "main.v2".
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    if (!ok) return false;
  }
  return true;
}

const char* Folder(FileKind kind) {
  switch (kind) {
    case FileKind::Dialog: return "texts/dialog/";
    case FileKind::Message: return "texts/msg/";
    case FileKind::Resource: return "texts/rsc/";
  }
  return "texts/";
}

// On failure the result is an empty file with exists false. The caller caches that as well, so a
// broken file is not parsed again until its size or time changes.
std::shared_ptr<TextFile> Parse(FileKind kind, const std::string& path, long long size) {
  auto file = std::make_shared<TextFile>();
  if (size > kMaxTextFileBytes) {
    ReportOnce(path, "larger than " + std::to_string(kMaxTextFileBytes) + " bytes (" + std::to_string(size) + ")");
    return file;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ReportOnce(path, "cannot be opened");
    return file;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  toml::table table;
  try {
    table = toml::parse(bytes.str(), path);
  } catch (const toml::parse_error& error) {
    std::ostringstream why;
    why << error.description() << " (line " << error.source().begin.line << ")";
    ReportOnce(path, why.str());
    return file;
  }
  // Set only after a successful parse, so a valid file without entries still exists.
  file->exists = true;
  if (kind == FileKind::Dialog) {
    // A table per widget: Title, Help, LongHelp. Anything else is not a widget's texts.
    for (const auto& [key, node] : table) {
      const toml::table* widget = node.as_table();
      if (!widget) continue;
      KelWidgetTexts texts;
      // A missing key or a value that is not a string gives no value, and that text stays empty
      // while the widget is kept.
      if (auto v = (*widget)["Title"].value<std::string>()) texts.title = KelUnicodeString(*v);
      if (auto v = (*widget)["Help"].value<std::string>()) texts.help = KelUnicodeString(*v);
      if (auto v = (*widget)["LongHelp"].value<std::string>()) texts.longHelp = KelUnicodeString(*v);
      file->widgets.emplace(std::string(key.str()), std::move(texts));
    }
  } else {
    for (const auto& [key, node] : table)
      if (auto v = node.value<std::string>()) file->entries.emplace(std::string(key.str()), *v);
  }
  return file;
}

}  // namespace

// For a message file "errors" under "/opt/res" this gives "/opt/res/texts/msg/errors.toml". An
// empty result is passed on to LoadTextFile, which answers it with the empty file.
std::string TextFilePath(FileKind kind, const std::string& name, const std::string& directory) {
  if (!PlainName(name)) return std::string();
  std::string base = directory.empty() ? KelGetResourceDirectory() : directory;
  if (base.empty()) return std::string();  // no resource directory: no file, never the working directory's
  if (base.back() != '/') base += '/';
  return base + Folder(kind) + name + ".toml";
}

std::shared_ptr<const TextFile> LoadTextFile(FileKind kind, const std::string& path) {
  static const auto none = std::make_shared<const TextFile>();
  if (path.empty()) return none;
  struct stat info{};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    // Dropping the entry makes a file that comes back be parsed afresh, even with the same size
    // and time.
    Cache().erase(path);
    return none;
  }
  CacheEntry& entry = Cache()[path];
  long long size = info.st_size, mtime = info.st_mtim.tv_sec, mtimeNs = info.st_mtim.tv_nsec;
  // Any difference counts, not just a newer time, so restoring an older copy is noticed. The stamp
  // was taken before reading, so a write during the parse can still show up at the next call.
  // Callers holding the previous file keep it unchanged.
  if (!entry.file || entry.size != size || entry.mtime != mtime || entry.mtimeNs != mtimeNs) {
    entry.file = Parse(kind, path, size);
    entry.size = size;
    entry.mtime = mtime;
    entry.mtimeNs = mtimeNs;
  }
  return entry.file;
}

}  // namespace kel::text

// Leaves texts untouched when it returns 0.
int KelReadWidgetTexts(const char* resourceFile, const KelString& widget, KelWidgetTexts& texts) {
  if (!resourceFile) return 0;
  using namespace kel::text;
  auto file = LoadTextFile(FileKind::Dialog, TextFilePath(FileKind::Dialog, resourceFile));
  auto it = file->widgets.find(widget.str());
  if (it == file->widgets.end()) return 0;
  texts = it->second;
  return 1;
}
