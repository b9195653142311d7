#pragma once
// The module's one trace channel, "Material", shared by the page editors, the option frames
// and the generator dialog. It exists only once a constructor has created it while the
// application runs at a development stage; it is never destroyed.
#include <cstdarg>

#include "KelTrace.h"

// Creates the channel when there is none and the application is at a development stage
// (asked again at every call while there is none). Constructors call it. Gives the channel or
// null.
KelTrace* KelMatCreateTrace();
// The channel, or null when none was created.
KelTrace* KelMatGetTrace();

// Writes one line at `level` when the channel exists and is active.
inline void __attribute__((format(printf, 2, 3))) KelMatTrace(int level, const char* format, ...) {
  KelTrace* channel = KelMatGetTrace();
  if (!channel || !channel->IsActive()) return;
  va_list arguments;
  va_start(arguments, format);
  channel->VTraPrint(level, format, arguments);
  va_end(arguments);
}
