#pragma once
// The settings that a program's parts read, declared once each with its type, the value a
// reader assumes when nothing is stored, and the widget that shows it, so that a tool can list
// every setting there is and tell a known key from a typing mistake. Parts declare their tables
// when they are loaded (the module when it is opened, the framework at start).
#include <cstddef>
#include <string>
#include <vector>

struct KelSettingDeclaration {
  enum class Type { Integer, Double, String };
  const char* repository;
  const char* key;
  Type type;
  const char* assumed;  // the value a reader assumes when nothing is stored, as text
  const char* shownBy;  // the widget that shows and edits it, or what writes it
};

// Adds a table of declarations (copied). Returns true, so that a part can declare its table in
// the initialiser of a static variable.
bool KelDeclareSettings(const KelSettingDeclaration* table, std::size_t count);

// One declared setting, as kept.
struct KelDeclaredSetting {
  std::string repository;
  std::string key;
  KelSettingDeclaration::Type type;
  std::string assumed;
  std::string shownBy;
};
// Every declared setting, sorted by repository and key.
std::vector<KelDeclaredSetting> KelDeclaredSettings();
// The declaration of one key, or null.
const KelDeclaredSetting* KelFindDeclaredSetting(const std::string& repository, const std::string& key);
// The word for a type: "integer", "double" or "string".
const char* KelSettingTypeName(KelSettingDeclaration::Type type);
