/*
 * Entry points for changing, checking and listing the administrator's settings: they screen the
 * arguments, wrap each value in the common Value type and leave the storage work to the
 * kel_settings functions.
 */
#include "KelSettingsAdministration.h"

#include <cmath>

#include "KelSettingsDatabase.h"

using kel_settings::Value;

long KelSettingsAdministration::WriteSetting(const char* repository, const char* key, int value, bool lock) {
  // Tested first, because the std::string parameters below cannot be built from null.
  if (!repository || !key) return KEL_E_POINTER;
  return kel_settings::WriteAdminEntry(repository, key, Value(value), lock);
}

long KelSettingsAdministration::WriteSetting(const char* repository, const char* key, double value, bool lock) {
  if (!repository || !key) return KEL_E_POINTER;
  // SQLite stores a NaN as NULL, and the row would then be skipped on reading as not fitting its
  // type.
  if (std::isnan(value)) return KEL_E_INVALIDARG;
  return kel_settings::WriteAdminEntry(repository, key, Value(value), lock);
}

long KelSettingsAdministration::WriteSetting(const char* repository, const char* key, const KelUnicodeString& value,
                                             bool lock) {
  if (!repository || !key) return KEL_E_POINTER;
  return kel_settings::WriteAdminEntry(repository, key, Value(value.str()), lock);
}

long KelSettingsAdministration::Unlock(const char* repository, const char* key) {
  if (!repository || !key) return KEL_E_POINTER;
  return kel_settings::UnlockAdminEntry(repository, key);
}

long KelSettingsAdministration::Check(std::string& summary) { return kel_settings::CheckAdminStore(summary); }

bool KelSettingsAdministration::ReadEntries(const char* repository, kel_settings::AdminMap& entries) {
  // Needed because a missing store counts as success and leaves the map untouched, so old entries
  // would pass for current ones.
  entries.clear();
  if (!repository) return false;
  return kel_settings::ReadAdminEntries(repository, entries);
}
