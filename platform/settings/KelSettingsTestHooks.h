#pragma once
// Hooks for tests of the settings store; the product never calls them.
#include "KelStatus.h"

class KelSettingsStoreTestHooks {
 public:
  // The next SaveRepository that has something to write returns `status` (negative) and
  // writes nothing, as a full disk would.
  static void FailNextSave(KelStatus status);
  // Forgets every repository (pointers to them die) and closes the settings database, so that
  // the next GetRepository starts like a new process: it reads the environment's directories
  // and the stored values again.
  static void DropAllRepositories();
};
