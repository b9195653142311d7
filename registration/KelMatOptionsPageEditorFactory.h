#pragma once
// Makes the Material page editor for the settings dialog. An extension of the editor-manager
// components; it holds nothing between calls.
#include "KelEditor.h"

class KelMatOptionsPageEditorFactory : public KelEditorFactory {
  KEL_DECLARE_CLASS(KelMatOptionsPageEditorFactory)
  KelMatOptionsPageEditorFactory();
  ~KelMatOptionsPageEditorFactory() override;
  // True for "KelMatOptionsPageEditor", the whole name and nothing else.
  unsigned char Support(const KelUnicodeString& editorName) const override;
  // A new Material page editor's interface of that name, or null (the editor then dies).
  KelBaseUnknown* Create(const KelUnicodeString& interfaceName) const override;

 protected:
  KelMatOptionsPageEditorFactory(const KelMatOptionsPageEditorFactory& other);
  KelMatOptionsPageEditorFactory& operator=(const KelMatOptionsPageEditorFactory& other);
};
