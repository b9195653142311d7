// The table of declared settings, filled by the parts of the program as they load.
#include "KelSettingDeclarations.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Declarations {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, KelDeclaredSetting> byKey;
};

Declarations& All() {
  static auto* all = new Declarations;  // never destroyed: parts may declare late at start-up
  return *all;
}

}  // namespace

bool KelDeclareSettings(const KelSettingDeclaration* table, std::size_t count) {
  Declarations& all = All();
  std::lock_guard<std::mutex> hold(all.mutex);
  for (std::size_t i = 0; i < count; ++i) {
    const KelSettingDeclaration& d = table[i];
    all.byKey.insert_or_assign({d.repository, d.key},
                               KelDeclaredSetting{d.repository, d.key, d.type, d.assumed, d.shownBy});
  }
  return true;
}

std::vector<KelDeclaredSetting> KelDeclaredSettings() {
  Declarations& all = All();
  std::lock_guard<std::mutex> hold(all.mutex);
  std::vector<KelDeclaredSetting> listed;
  for (const auto& [name, declared] : all.byKey) listed.push_back(declared);
  return listed;
}

const KelDeclaredSetting* KelFindDeclaredSetting(const std::string& repository, const std::string& key) {
  Declarations& all = All();
  std::lock_guard<std::mutex> hold(all.mutex);
  auto found = all.byKey.find({repository, key});
  // Entries are never removed, and a map keeps its elements in place.
  return found == all.byKey.end() ? nullptr : &found->second;
}

const char* KelSettingTypeName(KelSettingDeclaration::Type type) {
  switch (type) {
    case KelSettingDeclaration::Type::Integer: return "integer";
    case KelSettingDeclaration::Type::Double: return "double";
    default: return "string";
  }
}
