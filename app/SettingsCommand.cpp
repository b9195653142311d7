// kelmat settings: reads and writes the user's setting repositories and the administrator's
// values and locks. KEL_SETTINGS_DIR and KEL_ADMIN_SETTINGS_DIR select the two stores.
//
//   kelmat settings list [REPOSITORY [--all]]
//   kelmat settings get REPOSITORY KEY
//   kelmat settings set REPOSITORY KEY VALUE [--int|--double|--string]
//   kelmat settings admin set REPOSITORY KEY VALUE [--int|--double|--string] [--lock]
//   kelmat settings admin unlock REPOSITORY KEY
//   kelmat settings admin check
//
// Without a type flag, a VALUE that reads wholly as a 32-bit integer is an integer, else one
// that reads as a finite floating number is a double, else it is a string; a number may carry
// a leading "+". Doubles print in the shortest text that reads back as the same double, and as
// a double: 2.0 prints "2.0". REPOSITORY and KEY must not be empty.
//
// Each failure is one line on standard error. Where the settings store itself cannot be opened
// or saved, the store's own line (naming the database and the reason) is that line.
#include <algorithm>
#include <charconv>
#include <map>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "../platform/settings/KelSettingsAdministration.h"
#include "KelCommandLine.h"
#include "KelSettingDeclarations.h"
#include "KelSettingRepository.h"
#include "ModuleLoader.h"

namespace {

using SettingValue = std::variant<int, double, std::string>;

struct SettingsArguments {
  std::string repository;
  std::string key;
  std::string value;
  bool asInt = false;
  bool asDouble = false;
  bool asString = false;
  bool lock = false;
  bool all = false;
};

void Complain(const std::string& text) { KelComplain(text); }

// The digits of a number without the one "+" it may start with ("+-5" stays wrong).
std::string_view Unsigned(const std::string& text) {
  std::string_view digits(text);
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  return digits;
}

std::optional<int> ParseInteger(const std::string& text) {
  int value = 0;
  const std::string_view digits = Unsigned(text);
  const char* end = digits.data() + digits.size();
  auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<double> ParseDouble(const std::string& text) {
  double value = 0.0;
  const std::string_view digits = Unsigned(text);
  const char* end = digits.data() + digits.size();
  auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

const char* TypeWord(KelSettingDeclaration::Type type) {
  switch (type) {
    case KelSettingDeclaration::Type::Integer: return "an integer";
    case KelSettingDeclaration::Type::Double: return "a double";
    default: return "a string";
  }
}

// The value the arguments ask for, or none after a message. A key the program declares takes
// its declared type; a type flag that contradicts it is refused, since the program could not
// read such a value.
std::optional<SettingValue> ValueOf(const SettingsArguments& args) {
  const KelDeclaredSetting* declared = KelFindDeclaredSetting(args.repository, args.key);
  if (declared && !args.asInt && !args.asDouble && !args.asString) {
    SettingsArguments typed = args;
    typed.asInt = declared->type == KelSettingDeclaration::Type::Integer;
    typed.asDouble = declared->type == KelSettingDeclaration::Type::Double;
    typed.asString = declared->type == KelSettingDeclaration::Type::String;
    std::optional<SettingValue> value = ValueOf(typed);
    return value;
  }
  if (declared) {
    const bool agrees = (args.asInt && declared->type == KelSettingDeclaration::Type::Integer) ||
                        (args.asDouble && declared->type == KelSettingDeclaration::Type::Double) ||
                        (args.asString && declared->type == KelSettingDeclaration::Type::String);
    if (!agrees) {
      Complain("\"" + args.key + "\" of \"" + args.repository + "\" holds " + TypeWord(declared->type) +
               "; a value of another type would not be read");
      return std::nullopt;
    }
  }
  if (args.asString) return SettingValue(args.value);
  if (args.asInt) {
    if (auto number = ParseInteger(args.value)) return SettingValue(*number);
    Complain("\"" + args.value + "\" is not a 32-bit integer");
    return std::nullopt;
  }
  if (args.asDouble) {
    if (auto number = ParseDouble(args.value)) return SettingValue(*number);
    Complain("\"" + args.value + "\" is not a finite floating number");
    return std::nullopt;
  }
  if (auto number = ParseInteger(args.value)) return SettingValue(*number);
  if (auto number = ParseDouble(args.value)) return SettingValue(*number);
  return SettingValue(args.value);
}

std::string DoubleText(double value) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error != std::errc()) return "?";
  std::string shortest(text, end);
  // "2" would read back as an integer; "2.0" stays a double.
  if (shortest.find_first_not_of("-0123456789") == std::string::npos) shortest += ".0";
  return shortest;
}

// The printed value of a key, or none when it has no value.
std::optional<std::string> ValueText(KelSettingRepository& repository, const char* key) {
  int integer = 0;
  if (KelSucceeded(repository.ReadSetting(key, &integer, 1))) return std::to_string(integer);
  double real = 0.0;
  if (KelSucceeded(repository.ReadSetting(key, &real, 1))) return DoubleText(real);
  KelUnicodeString text;
  if (KelSucceeded(repository.ReadSetting(key, &text))) return text.str();
  return std::nullopt;
}

// The store has said on standard error why it cannot give the repository.
KelSettingRepository* OpenRepository(const std::string& name) {
  return KelSettingRepository::GetRepository(name.c_str(), 0, KelSettingRepository::ReadWrite);
}

// False, after a message, when a name the subcommand needs is empty.
bool NamesGiven(const SettingsArguments& args, bool withKey) {
  if (args.repository.empty()) {
    Complain("the repository name is empty");
    return false;
  }
  if (withKey && args.key.empty()) {
    Complain("the key of \"" + args.repository + "\" is empty");
    return false;
  }
  return true;
}

// The module's settings are declared when it is loaded; without it only the framework's are
// known, and the loader has said why.
void LoadDeclarations(const KelAppContext& context) { KelLoadModule(context); }

std::string ValueTextOf(const kel_settings::Value& value) {
  if (const int* i = std::get_if<int>(&value)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&value)) return DoubleText(*d);
  return std::get<std::string>(value);
}

// Prints rows as columns two spaces apart; the last column is not padded.
void PrintColumns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], row[i].size());
    }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

// kelmat settings list: the repositories the program knows or the store holds.
int RunListRepositories(const KelAppContext& context) {
  LoadDeclarations(context);
  std::map<std::string, std::pair<int, int>> repositories;  // known keys, stored values
  for (const KelDeclaredSetting& declared : KelDeclaredSettings()) ++repositories[declared.repository].first;
  for (const KelString& name : KelSettingRepository::StoredRepositories()) {
    KelSettingRepository* repository = OpenRepository(name.str());
    if (!repository) continue;
    int stored = 0;
    for (const KelString& key : repository->ListKeys())
      if (repository->SourceOf(key.CastToCharPtr()) == KelSettingRepository::Source::User) ++stored;
    repositories[name.str()].second = stored;
  }
  std::vector<std::vector<std::string>> rows{{"REPOSITORY", "KNOWN KEYS", "STORED VALUES"}};
  for (const auto& [name, counts] : repositories)
    rows.push_back({name, std::to_string(counts.first), std::to_string(counts.second)});
  PrintColumns(rows);
  return 0;
}

// kelmat settings list REPOSITORY --all: every key the program knows or the stores hold.
int RunListAll(const KelAppContext& context, const SettingsArguments& args, KelSettingRepository& repository) {
  LoadDeclarations(context);
  std::map<std::string, const KelDeclaredSetting*> keys;
  std::vector<KelDeclaredSetting> declared = KelDeclaredSettings();
  for (const KelDeclaredSetting& d : declared)
    if (d.repository == args.repository) keys[d.key] = &d;
  for (const KelString& key : repository.ListKeys()) keys.emplace(key.str(), nullptr);
  kel_settings::AdminMap admin;
  const bool adminRead = KelSettingsAdministration::ReadEntries(args.repository.c_str(), admin);
  for (const auto& [key, entry] : admin) keys.emplace(key, nullptr);

  std::vector<std::vector<std::string>> rows{{"KEY", "TYPE", "DEFAULT", "ADMINISTRATOR", "LOCKED", "VALUE", "FROM"}};
  for (const auto& [key, d] : keys) {
    std::vector<std::string> row{key};
    row.push_back(d ? KelSettingTypeName(d->type) : "(unknown key)");
    row.push_back(d ? (d->assumed.empty() ? "\"\"" : d->assumed) : "-");
    auto entry = admin.find(key);
    row.push_back(!adminRead ? "?" : entry != admin.end() && entry->second.value ? ValueTextOf(*entry->second.value) : "-");
    row.push_back(repository.IsLocked(key.c_str()) ? "yes" : "no");
    std::optional<std::string> value = ValueText(repository, key.c_str());
    switch (repository.SourceOf(key.c_str())) {
      case KelSettingRepository::Source::User: row.push_back(value ? *value : "?"); row.push_back("user"); break;
      case KelSettingRepository::Source::Administrator:
        row.push_back(value ? *value : "?");
        row.push_back("administrator");
        break;
      default:
        row.push_back(d ? (d->assumed.empty() ? "\"\"" : d->assumed) : "-");
        row.push_back(d ? "default" : "-");
    }
    rows.push_back(std::move(row));
  }
  PrintColumns(rows);
  return 0;
}

int RunList(const KelAppContext& context, const SettingsArguments& args, bool repositoryGiven) {
  if (!repositoryGiven) {
    if (args.all) {
      Complain("--all lists the keys of one repository: name it (kelmat settings list REPOSITORY --all)");
      return 2;
    }
    return RunListRepositories(context);
  }
  if (!NamesGiven(args, false)) return 2;
  KelSettingRepository* repository = OpenRepository(args.repository);
  if (!repository) return 1;
  if (args.all) return RunListAll(context, args, *repository);
  for (const KelString& key : repository->ListKeys()) {
    std::optional<std::string> text = ValueText(*repository, key.CastToCharPtr());
    if (!text) continue;
    const char* mark = repository->IsLocked(key.CastToCharPtr()) ? " (locked)" : "";
    std::printf("%s = %s%s\n", key.CastToCharPtr(), text->c_str(), mark);
  }
  return 0;
}

int RunGet(const SettingsArguments& args) {
  if (!NamesGiven(args, true)) return 2;
  KelSettingRepository* repository = OpenRepository(args.repository);
  if (!repository) return 1;
  std::optional<std::string> text = ValueText(*repository, args.key.c_str());
  if (!text) {
    Complain("\"" + args.repository + "\" has no value for \"" + args.key + "\"");
    return 1;
  }
  std::printf("%s\n", text->c_str());
  return 0;
}

long Write(KelSettingRepository& repository, const char* key, const SettingValue& value) {
  if (const int* i = std::get_if<int>(&value)) return repository.WriteSetting(key, i, 1, 0);
  if (const double* d = std::get_if<double>(&value)) return repository.WriteSetting(key, d, 1, 0);
  KelUnicodeString text(std::get<std::string>(value));
  return repository.WriteSetting(key, &text, 0);
}

int RunSet(const KelAppContext& context, const SettingsArguments& args) {
  if (!NamesGiven(args, true)) return 2;
  LoadDeclarations(context);
  std::optional<SettingValue> value = ValueOf(args);
  if (!value) return 2;
  KelSettingRepository* repository = OpenRepository(args.repository);
  if (!repository) return 1;
  const char* key = args.key.c_str();
  long status = Write(*repository, key, *value);
  // While the administrator's locks cannot be read, the store refuses every write and has said so.
  if (status == KEL_E_ACCESSDENIED && !repository->IsLocked(key)) return 1;
  if (status == KEL_E_ACCESSDENIED) {
    std::optional<std::string> kept = ValueText(*repository, key);
    Complain("\"" + args.key + "\" of \"" + args.repository + "\" is locked by the administrator; its value stays " +
             (kept ? "\"" + *kept + "\"" : std::string("unset")));
    return 1;
  }
  if (KelFailed(status)) {
    Complain("cannot set \"" + args.key + "\" of \"" + args.repository + "\"");
    return 1;
  }
  // A failed save is reported by the store, with the database and the reason.
  if (KelFailed(repository->SaveRepository(nullptr))) return 1;
  if (!KelFindDeclaredSetting(args.repository, args.key))
    Complain("note: \"" + args.key + "\" is not a key that the module or kelmat knows in \"" + args.repository +
             "\"; it was stored all the same (kelmat settings list " + args.repository + " --all shows the known keys)");
  return 0;
}

int RunAdminSet(const KelAppContext& context, const SettingsArguments& args) {
  if (!NamesGiven(args, true)) return 2;
  LoadDeclarations(context);
  std::optional<SettingValue> value = ValueOf(args);
  if (!value) return 2;
  const char* repository = args.repository.c_str();
  const char* key = args.key.c_str();
  long status;
  if (const int* i = std::get_if<int>(&*value)) {
    status = KelSettingsAdministration::WriteSetting(repository, key, *i, args.lock);
  } else if (const double* d = std::get_if<double>(&*value)) {
    status = KelSettingsAdministration::WriteSetting(repository, key, *d, args.lock);
  } else {
    KelUnicodeString text(std::get<std::string>(*value));
    status = KelSettingsAdministration::WriteSetting(repository, key, text, args.lock);
  }
  return KelSucceeded(status) ? 0 : 1;
}

int RunAdminUnlock(const SettingsArguments& args) {
  if (!NamesGiven(args, true)) return 2;
  long status = KelSettingsAdministration::Unlock(args.repository.c_str(), args.key.c_str());
  if (status == KEL_S_FALSE) {
    Complain("the administrator has no entry for \"" + args.key + "\" of \"" + args.repository + "\"");
    return 1;
  }
  return KelSucceeded(status) ? 0 : 1;
}

int RunAdminCheck() {
  std::string summary;
  if (KelFailed(KelSettingsAdministration::Check(summary))) return 1;
  std::printf("%s\n", summary.c_str());
  return 0;
}

void AddTypeFlags(CLI::App& command, SettingsArguments& args) {
  CLI::Option* asInt = command.add_flag("--int", args.asInt, "store VALUE as an integer");
  CLI::Option* asDouble = command.add_flag("--double", args.asDouble, "store VALUE as a double");
  CLI::Option* asString = command.add_flag("--string", args.asString, "store VALUE as a string");
  asInt->excludes(asDouble)->excludes(asString);
  asDouble->excludes(asString);
}

constexpr const char* kRepositoryHelp =
    "a settings repository, such as MaterialOptionsSettings (kelmat settings list names them all)";
constexpr const char* kKeyHelp = "a key of the repository (kelmat settings list REPOSITORY --all names the known ones)";
constexpr const char* kValueHelp =
    "the value: a key the program knows takes its own type, any other reads as an integer, else a floating number, "
    "else a text (or as --int, --double or --string says)";

const KelSubcommand settingsCommand("settings", [](CLI::App& parser, KelAppContext& context, int& status) {
  auto args = std::make_shared<SettingsArguments>();
  CLI::App* settings = parser.add_subcommand("settings", "Read and write setting repositories");
  settings->require_subcommand(1);

  CLI::App* list = settings->add_subcommand(
      "list", "Name the repositories, or with REPOSITORY print its keys as KEY = VALUE");
  CLI::Option* listed = list->add_option("REPOSITORY", args->repository, kRepositoryHelp);
  list->add_flag("--all", args->all,
                 "every key the module and kelmat know or the stores hold, with its type, default, administrator "
                 "value, lock, the value in force and where it comes from");
  list->callback([args, listed, &context, &status] { status = RunList(context, *args, listed->count() > 0); });

  CLI::App* get = settings->add_subcommand("get", "Print the value of one key");
  get->add_option("REPOSITORY", args->repository, kRepositoryHelp)->required();
  get->add_option("KEY", args->key, kKeyHelp)->required();
  get->callback([args, &status] { status = RunGet(*args); });

  CLI::App* set = settings->add_subcommand("set", "Set and save the value of one key");
  set->add_option("REPOSITORY", args->repository, kRepositoryHelp)->required();
  set->add_option("KEY", args->key, kKeyHelp)->required();
  set->add_option("VALUE", args->value, kValueHelp)->required();
  AddTypeFlags(*set, *args);
  set->callback([args, &context, &status] { status = RunSet(context, *args); });

  CLI::App* admin = settings->add_subcommand(
      "admin", "The administrator's values and locks, in admin.sqlite of KEL_ADMIN_SETTINGS_DIR");
  admin->require_subcommand(1);
  CLI::App* adminSet = admin->add_subcommand("set", "Set the administrator's value of a key");
  adminSet->add_option("REPOSITORY", args->repository, kRepositoryHelp)->required();
  adminSet->add_option("KEY", args->key, kKeyHelp)->required();
  adminSet->add_option("VALUE", args->value, kValueHelp)->required();
  AddTypeFlags(*adminSet, *args);
  adminSet->add_flag("--lock", args->lock, "lock the key: it reads this value and refuses writes");
  adminSet->callback([args, &context, &status] { status = RunAdminSet(context, *args); });

  CLI::App* unlock = admin->add_subcommand("unlock", "Unlock a key");
  unlock->add_option("REPOSITORY", args->repository, kRepositoryHelp)->required();
  unlock->add_option("KEY", args->key, kKeyHelp)->required();
  unlock->callback([args, &status] { status = RunAdminUnlock(*args); });

  CLI::App* check = admin->add_subcommand(
      "check", "Repair the administrator's store after an interrupted write and say what it holds");
  check->callback([&status] { status = RunAdminCheck(); });
});

}  // namespace
