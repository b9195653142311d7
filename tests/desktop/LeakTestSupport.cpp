#include "LeakTestSupport.h"

// Read by LeakSanitizer when the process starts (the same list as qt_leaks.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libQt6DBus.so\n"; }
