#pragma once
// The administrator's side of the settings: values that a key reads while the user has stored
// none and that a reset restores, and locks that make a key read the administrator's value and
// refuse every write. They live in admin.sqlite in $KEL_ADMIN_SETTINGS_DIR; repositories read
// them when they are opened and again when a write or save finds the store changed. Only the administration tool writes them.
#include "KelStatus.h"
#include "KelString.h"
#include "KelSettingsDatabase.h"

#include <string>

class KelSettingsAdministration {
 public:
  // Sets the administrator's value of a key, creating the store when missing. `lock` true
  // locks the key; false keeps the lock it had. Failures are reported on standard error.
  static long WriteSetting(const char* repository, const char* key, int value, bool lock);
  static long WriteSetting(const char* repository, const char* key, double value, bool lock);
  static long WriteSetting(const char* repository, const char* key, const KelUnicodeString& value, bool lock);
  // Unlocks a key; KEL_S_FALSE when the administrator has no entry for it.
  static long Unlock(const char* repository, const char* key);
  // Repairs a store left by an interrupted write and checks that users can read it; `summary`
  // says what it holds. Negative after a message when it cannot be read.
  static long Check(std::string& summary);
  // Every administrator entry of a repository, for listing; false when the store cannot be
  // read (none is not an error: true with no entries).
  static bool ReadEntries(const char* repository, kel_settings::AdminMap& entries);
};
