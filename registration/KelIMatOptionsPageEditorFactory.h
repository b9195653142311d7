#pragma once
// The factory interface of the Material page editor.
#include "KelEditor.h"

class KelIMatOptionsPageEditorFactory : public KelIEditorFactory {
  KEL_DECLARE_INTERFACE(KelIMatOptionsPageEditorFactory)
};
inline constexpr KelIID IID_KelIMatOptionsPageEditorFactory = KelMakeId("KelIMatOptionsPageEditorFactory");
