#pragma once
// The factory interface of the Shading page editor.
#include "KelEditor.h"

class KelIMatShadingPageEditorFactory : public KelIEditorFactory {
  KEL_DECLARE_INTERFACE(KelIMatShadingPageEditorFactory)
};
inline constexpr KelIID IID_KelIMatShadingPageEditorFactory = KelMakeId("KelIMatShadingPageEditorFactory");
