#pragma once
// Makes the Shading page editor for the settings dialog. An extension of the editor-manager
// components; it holds nothing between calls.
#include "KelEditor.h"

class KelMatShadingPageEditorFactory : public KelEditorFactory {
  KEL_DECLARE_CLASS(KelMatShadingPageEditorFactory)
  KelMatShadingPageEditorFactory();
  ~KelMatShadingPageEditorFactory() override;
  // True for "KelMatShadingPageEditor", the whole name and nothing else.
  unsigned char Support(const KelUnicodeString& editorName) const override;
  // A new Shading page editor's interface of that name, or null (the editor then dies).
  KelBaseUnknown* Create(const KelUnicodeString& interfaceName) const override;

 protected:
  KelMatShadingPageEditorFactory(const KelMatShadingPageEditorFactory& other);
  KelMatShadingPageEditorFactory& operator=(const KelMatShadingPageEditorFactory& other);
};
