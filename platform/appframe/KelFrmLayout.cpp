/*
 * Keeps a pointer to the current layout without owning it; a layout destroyed while current clears
 * the pointer itself.
 */
#include "KelFrmLayout.h"

namespace {
KelFrmLayout* g_currentLayout = nullptr;
}

KelFrmLayout::KelFrmLayout() = default;

KelFrmLayout::~KelFrmLayout() {
  if (g_currentLayout == this) g_currentLayout = nullptr;
}

KelFrmLayout* KelFrmLayout::GetCurrentLayout() { return g_currentLayout; }
void KelFrmLayout::SetCurrentLayout(KelFrmLayout* layout) { g_currentLayout = layout; }
KelCallbackManager* KelFrmLayout::GetCallbackManager() { return &callbackManager_; }
