/*
 * Tracks the one current document editor. Opening a document closes the previous one, then redraws
 * the current layout's viewers. Closing clears the pointer before the release, so code run by that
 * release finds no current document.
 */
#include "KelFrmEditor.h"

#include "KelFrmLayout.h"

KEL_IMPLEMENT_CLASS(KelFrmEditor, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Kel", nullptr)

namespace {
KelFrmEditor* current = nullptr;
}

KelFrmEditor::KelFrmEditor(const KelUnicodeString& path) : path_(path) {}

KelFrmEditor::~KelFrmEditor() {
  if (current == this) current = nullptr;
}

KelFrmEditor* KelFrmEditor::GetCurrentEditor() { return current; }

KelFrmEditor* KelFrmEditor::OpenDocument(const KelUnicodeString& path) {
  CloseDocument();
  current = new KelFrmEditor(path);
  // The viewers show the new document at once.
  KelDrawLayoutViewers(KelFrmLayout::GetCurrentLayout());
  return current;
}

void KelFrmEditor::CloseDocument() {
  KelFrmEditor* old = current;
  current = nullptr;
  if (old) old->Release();
}
