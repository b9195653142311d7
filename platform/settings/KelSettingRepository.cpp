// Setting repositories: each keeps the user's present values, the point of return of Rollback
// and what the database held when this process last read or wrote it, and reads through the
// administrator's values and locks.
//
// Choices of this implementation:
// - The second argument of GetRepository, the access type and the controller are accepted and
//   not used: one repository of a name serves every caller. The flags of WriteSetting and
//   Commit are not used either.
// - Only single values are stored: a count other than 1 is refused with KEL_E_INVALIDARG.
//   A NaN double is refused too (the database cannot keep it), and so is a string longer than
//   kMaxTextBytes: settings are paths and names, and SQLite's own limit is near 1 GB.
// - SaveRepository does not move the point of return; Commit alone does.
// - ResetToAdminValues removes the user's value of each listed key, so that the key reads the
//   administrator's value when there is one and none otherwise (the caller's default applies).
// - A key whose value equals the one this process last read or saved is not changed: saving
//   leaves it alone, so another process's save of it survives.
// - The administrator's values and locks are read when a repository opens and again whenever a
//   write or a save finds admin.sqlite changed (another file, size or time: one stat). A key
//   locked meanwhile refuses the write, and a save leaves its stored value alone.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "KelSettingRepository.h"
#include "KelSettingsDatabase.h"
#include "KelSettingsTestHooks.h"

using kel_settings::AdminMap;
using kel_settings::ChangeMap;
using kel_settings::Value;
using kel_settings::ValueMap;

struct KelSettingRepository::Impl {
  KelString name;
  ValueMap present;      // the user's present values
  ValueMap stored;       // the database's values as this process last read or saved them
  ValueMap returnPoint;  // what Rollback restores
  std::set<std::string> dirty;  // keys whose present value differs from the stored one
  AdminMap admin;
  kel_settings::AdminState adminState = kel_settings::AdminState::None;
  kel_settings::AdminStamp adminStamp;  // which administrator's store `admin` was read from

  const kel_settings::AdminEntry* Admin(const std::string& key) const {
    auto found = admin.find(key);
    return found == admin.end() ? nullptr : &found->second;
  }
  bool Locked(const std::string& key) const {
    const kel_settings::AdminEntry* entry = Admin(key);
    return entry && entry->locked;
  }
  // What a read gives: a locked key the administrator's value, else the user's, else the
  // administrator's.
  const Value* Effective(const std::string& key) const {
    const kel_settings::AdminEntry* entry = Admin(key);
    if (entry && entry->locked) return entry->value ? &*entry->value : nullptr;
    if (auto found = present.find(key); found != present.end()) return &found->second;
    return entry && entry->value ? &*entry->value : nullptr;
  }
  void MarkChanged(const std::string& key) {
    auto now = present.find(key);
    auto then = stored.find(key);
    bool same = now == present.end() ? then == stored.end() : then != stored.end() && now->second == then->second;
    if (same) dirty.erase(key);
    else dirty.insert(key);
  }
  void SetPresent(const std::string& key, const Value* value) {
    if (value) present.insert_or_assign(key, *value);
    else present.erase(key);
    MarkChanged(key);
  }
};

namespace {

constexpr size_t kMaxTextBytes = size_t{16} << 20;

// Everything the process keeps: the repositories by name and the one database connection.
struct Store {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<KelSettingRepository>, std::less<>> repositories;
  std::unique_ptr<kel_settings::UserDatabase> database;
  KelStatus failNextSave = KEL_S_OK;
};

// Closing the connection at exit checkpoints the log into settings.sqlite. The repositories
// stay: objects destroyed later may still read them (a save then fails).
void CloseDatabaseAtExit();

Store& TheStore() {
  static Store* store = [] {
    std::atexit(CloseDatabaseAtExit);
    return new Store;  // never destroyed, for the same reason
  }();
  return *store;
}

void CloseDatabaseAtExit() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.mutex);
  store.database.reset();
}

template <typename T>
long ReadValue(const KelSettingRepository::Impl& impl, const char* key, T* out) {
  if (!key || !out) return KEL_E_POINTER;
  const Value* value = impl.Effective(key);
  const T* typed = value ? std::get_if<T>(value) : nullptr;
  if (!typed) return KEL_E_FAIL;
  *out = *typed;
  return KEL_S_OK;
}

// Reads the administrator's values and locks. The stamp is taken before the read, so a store
// replaced during it is read once more at the next check. A store that cannot be read keeps
// the locks read before.
void ReadAdministrator(KelSettingRepository::Impl& impl) {
  impl.adminStamp = kel_settings::StampAdminStore();
  kel_settings::AdminMap entries;
  impl.adminState = kel_settings::LoadAdminEntries(impl.name.str(), entries);
  if (impl.adminState != kel_settings::AdminState::Unreadable) impl.admin = std::move(entries);
}

// Before a write is accepted or saved: the administrator may have changed the store since it
// was read, from another process, so it is read again when its stamp differs. While it cannot
// be read no lock can be known, so nothing is accepted (fail closed); each refused write looks
// again, so a repaired store is seen at once.
bool AdministratorKnown(KelSettingRepository::Impl& impl) {
  if (impl.adminState == kel_settings::AdminState::Unreadable || kel_settings::StampAdminStore() != impl.adminStamp)
    ReadAdministrator(impl);
  return impl.adminState != kel_settings::AdminState::Unreadable;
}

long CheckWrite(KelSettingRepository::Impl& impl, const char* key, const void* values, int count) {
  if (!key || !values) return KEL_E_POINTER;
  if (!*key || count != 1) return KEL_E_INVALIDARG;
  if (!AdministratorKnown(impl)) return KEL_E_ACCESSDENIED;
  if (impl.Locked(key)) return KEL_E_ACCESSDENIED;
  return KEL_S_OK;
}

}  // namespace

KelSettingRepository::KelSettingRepository(Impl* impl) : impl_(impl) {}
KelSettingRepository::~KelSettingRepository() { delete impl_; }

KelSettingRepository* KelSettingRepository::GetRepository(const char* name, int, AccessType,
                                                          KelISysSettingController*) {
  if (!name || !*name) return nullptr;
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.mutex);
  if (auto found = store.repositories.find(name); found != store.repositories.end()) return found->second.get();

  if (!store.database) {
    std::optional<std::filesystem::path> directory = kel_settings::UserSettingsDirectory();
    if (!directory) {
      kel_settings::ReportProblem("neither KEL_SETTINGS_DIR, XDG_CONFIG_HOME nor HOME is set; no settings");
      return nullptr;
    }
    store.database = kel_settings::UserDatabase::Open(*directory);
    if (!store.database) return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  if (KelFailed(store.database->Load(name, impl->stored))) {
    kel_settings::ReportProblem("cannot read the settings \"" + std::string(name) + "\" from " +
                                store.database->Path().string() + ": " + store.database->LastError());
    return nullptr;
  }
  impl->present = impl->stored;
  impl->returnPoint = impl->stored;
  ReadAdministrator(*impl);
  auto repository = std::unique_ptr<KelSettingRepository>(new KelSettingRepository(impl.release()));
  return store.repositories.emplace(name, std::move(repository)).first->second.get();
}

const KelString& KelSettingRepository::GetName() const { return impl_->name; }

long KelSettingRepository::ReadSetting(const char* key, int* values, int count) {
  if (count != 1) return KEL_E_INVALIDARG;
  return ReadValue(*impl_, key, values);
}

long KelSettingRepository::ReadSetting(const char* key, double* values, int count) {
  if (count != 1) return KEL_E_INVALIDARG;
  return ReadValue(*impl_, key, values);
}

long KelSettingRepository::ReadSetting(const char* key, KelUnicodeString* value) {
  std::string text;
  long status = ReadValue(*impl_, key, value ? &text : nullptr);
  if (KelSucceeded(status)) *value = KelUnicodeString(std::move(text));
  return status;
}

long KelSettingRepository::WriteSetting(const char* key, const int* values, int count, int) {
  if (long status = CheckWrite(*impl_, key, values, count); KelFailed(status)) return status;
  Value value(values[0]);
  impl_->SetPresent(key, &value);
  return KEL_S_OK;
}

long KelSettingRepository::WriteSetting(const char* key, const double* values, int count, int) {
  if (long status = CheckWrite(*impl_, key, values, count); KelFailed(status)) return status;
  if (std::isnan(values[0])) return KEL_E_INVALIDARG;
  Value value(values[0]);
  impl_->SetPresent(key, &value);
  return KEL_S_OK;
}

long KelSettingRepository::WriteSetting(const char* key, const KelUnicodeString* value, int) {
  if (long status = CheckWrite(*impl_, key, value, 1); KelFailed(status)) return status;
  if (value->str().size() > kMaxTextBytes) return KEL_E_INVALIDARG;
  Value text(value->str());
  impl_->SetPresent(key, &text);
  return KEL_S_OK;
}

long KelSettingRepository::Commit(int) {
  impl_->returnPoint = impl_->present;
  return KEL_S_OK;
}

long KelSettingRepository::Rollback() {
  std::set<std::string> keys;
  for (const auto& [key, value] : impl_->present) keys.insert(key);
  for (const auto& [key, value] : impl_->returnPoint) keys.insert(key);
  for (const std::string& key : keys) {
    if (impl_->Locked(key)) continue;  // reads give the administrator's value whatever is held
    auto back = impl_->returnPoint.find(key);
    impl_->SetPresent(key, back == impl_->returnPoint.end() ? nullptr : &back->second);
  }
  return KEL_S_OK;
}

long KelSettingRepository::ResetToAdminValues(char** keys, int count) {
  if (count < 0 || (count > 0 && !keys)) return KEL_E_INVALIDARG;
  for (int i = 0; i < count; ++i)
    if (!keys[i]) return KEL_E_POINTER;
  if (!AdministratorKnown(*impl_)) return KEL_E_ACCESSDENIED;
  if (impl_->adminState != kel_settings::AdminState::Loaded) return KEL_E_FAIL;
  for (int i = 0; i < count; ++i)
    if (!impl_->Locked(keys[i])) impl_->SetPresent(keys[i], nullptr);
  return KEL_S_OK;
}

long KelSettingRepository::SaveRepository(const char* name) {
  if (name && impl_->name != name) return KEL_E_INVALIDARG;
  if (impl_->dirty.empty()) return KEL_S_OK;  // nothing changed: the disk is not touched
  // A key locked since it was written is not saved: it goes back to what is stored, and reads
  // give the administrator's value as every locked key does.
  if (!AdministratorKnown(*impl_)) return KEL_E_ACCESSDENIED;
  for (const std::string& key : std::vector<std::string>(impl_->dirty.begin(), impl_->dirty.end())) {
    if (!impl_->Locked(key)) continue;
    auto stored = impl_->stored.find(key);
    impl_->SetPresent(key, stored == impl_->stored.end() ? nullptr : &stored->second);
  }
  if (impl_->dirty.empty()) return KEL_S_OK;

  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.mutex);
  const std::string& repository = impl_->name.str();
  if (KelFailed(store.failNextSave)) {
    KelStatus status = store.failNextSave;
    store.failNextSave = KEL_S_OK;
    kel_settings::ReportProblem("cannot save the settings \"" + repository + "\": a test made the save fail");
    return status;
  }
  if (!store.database) {
    kel_settings::ReportProblem("cannot save the settings \"" + repository + "\": the settings database is closed");
    return KEL_E_FAIL;
  }
  ChangeMap changes;
  for (const std::string& key : impl_->dirty) {
    auto value = impl_->present.find(key);
    changes.emplace(key, value == impl_->present.end() ? std::nullopt : std::optional<Value>(value->second));
  }
  if (long status = store.database->Save(repository, changes); KelFailed(status)) {
    // A store that can only be read is said once, whichever repository meets it.
    if (!store.database->ReadOnlyReason().empty()) {
      kel_settings::ReportProblem("cannot save the settings to " + store.database->Path().string() + ": " +
                                  store.database->ReadOnlyReason() + "; changes are kept only until the program ends");
      return status;
    }
    kel_settings::ReportProblem("cannot save the settings \"" + repository + "\" to " +
                                store.database->Path().string() + ": " + store.database->LastError() +
                                "; the changes are kept unsaved");
    return status;
  }
  for (const auto& [key, value] : changes) {
    if (value) impl_->stored.insert_or_assign(key, *value);
    else impl_->stored.erase(key);
  }
  impl_->dirty.clear();
  return KEL_S_OK;
}

int KelSettingRepository::IsLocked(const char* key) const { return key && impl_->Locked(key) ? 1 : 0; }

KelSettingRepository::Source KelSettingRepository::SourceOf(const char* key) const {
  if (!key) return Source::None;
  const kel_settings::AdminEntry* entry = impl_->Admin(key);
  if (entry && entry->locked) return entry->value ? Source::Administrator : Source::None;
  if (impl_->present.count(key)) return Source::User;
  return entry && entry->value ? Source::Administrator : Source::None;
}

std::vector<KelString> KelSettingRepository::StoredRepositories() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.mutex);
  std::vector<KelString> names;
  if (!store.database) {
    std::optional<std::filesystem::path> directory = kel_settings::UserSettingsDirectory();
    if (!directory) return names;
    store.database = kel_settings::UserDatabase::Open(*directory);
    if (!store.database) return names;
  }
  for (const std::string& name : store.database->Repositories()) names.emplace_back(name);
  return names;
}

std::vector<KelString> KelSettingRepository::ListKeys() const {
  std::set<std::string> keys;
  for (const auto& [key, value] : impl_->present) keys.insert(key);
  for (const auto& [key, entry] : impl_->admin) keys.insert(key);
  std::vector<KelString> listed;
  for (const std::string& key : keys)
    if (impl_->Effective(key)) listed.emplace_back(key);
  return listed;
}

int KelSettingInfo::IsLocked() const { return repository_ ? repository_->IsLocked(key_.CastToCharPtr()) : 0; }

// --------------------------------------------------------------- test hooks
void KelSettingsStoreTestHooks::FailNextSave(KelStatus status) {
  std::lock_guard<std::mutex> hold(TheStore().mutex);
  TheStore().failNextSave = status;
}

void KelSettingRepository::ReloadAdministrator() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.mutex);
  for (auto& [name, repository] : store.repositories) AdministratorKnown(*repository->impl_);
}

void KelSettingsStoreTestHooks::DropAllRepositories() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.mutex);
  store.repositories.clear();
  store.database.reset();
  store.failNextSave = KEL_S_OK;
  kel_settings::ForgetReportedProblems();
}
