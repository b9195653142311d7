/*
 * Holds the module's single trace channel, created on demand at a development stage and reused by
 * later calls.
 */
#include "material_options/KelMatTrace.h"

namespace {
KelTrace* g_materialTrace = nullptr;  // never destroyed: classes trace in their destructors
}

KelTrace* KelMatCreateTrace() {
  if (!g_materialTrace && KelDevelopmentStage(0))
    g_materialTrace = new KelTrace("Material", "Traces for materials", 0, "STDERR", 1024);
  return g_materialTrace;
}

KelTrace* KelMatGetTrace() { return g_materialTrace; }
