#pragma once
// The editor of the application's current document. There is one only while the host has a
// document open (OpenDocument); GetCurrentEditor gives null otherwise.
#include "KelRuntime.h"
#include "KelString.h"

class KelFrmEditor : public KelBaseUnknown {
  KEL_DECLARE_CLASS(KelFrmEditor)
  // The editor of the current document, or null when no document is open.
  static KelFrmEditor* GetCurrentEditor();
  // Opens a document: its editor becomes the current one (a document open before is closed).
  static KelFrmEditor* OpenDocument(const KelUnicodeString& path);
  // Closes the current document, if any.
  static void CloseDocument();

  const KelUnicodeString& GetDocumentPath() const { return path_; }
  ~KelFrmEditor() override;

 private:
  explicit KelFrmEditor(const KelUnicodeString& path);
  KelUnicodeString path_;
};
