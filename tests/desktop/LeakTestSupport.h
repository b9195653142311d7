#pragma once
// Leak checks with Qt: fontconfig, which Qt loads for the fonts, keeps its caches until the
// process ends, and D-Bus one buffer. The tests' own processes take the suppressions at start-up
// (LeakTestSupport.cpp); a program they start takes the same list from qt_leaks.supp.
#include <string>

// LSAN_OPTIONS for a child process, with the suppression file of tests/desktop.
inline std::string KelLeakOptionsForChild() {
  return "LSAN_OPTIONS=suppressions=" KEL_SOURCE_DIR "/tests/desktop/qt_leaks.supp";
}
