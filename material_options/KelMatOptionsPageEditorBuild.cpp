// The operations of the Material page editor that build and show the Material frame
// (KelMatOptionsFrame).
#include "material_options/KelMatOptionsFrame.h"
#include "material_options/KelMatOptionsPageEditor.h"
#include "material_options/KelMatTrace.h"

void KelMatOptionsPageEditor::BuildEditor(KelDialog* parent) {
  KelMatTrace(3, "(KelMatOptionsPageEditor::BuildEditor) Building dialog objects\n");
  // An earlier frame belongs to its parent's widget tree; the new one only replaces it here.
  frame_ = new KelMatOptionsFrame(parent, "optionsframe", 0x80001);
}

void KelMatOptionsPageEditor::SetUserSettingsValue(void*) {
  KelMatTrace(3, "(KelMatOptionsPageEditor::SetUserSettingsValue) Set default values\n");
  if (frame_) frame_->Init();
}
