#pragma once
// The page editor of the Shading page: the settings dialog drives it through its
// KelIUserSettings tie. The page writes the user's changes into the visualisation settings at
// once; the editor keeps them (and applies them to every viewer of the current layout), drops
// them, or resets them.
#include "KelEditor.h"

class KelMatShadingFrame;

class KelMatShadingPageEditor : public KelEditor {
  KEL_DECLARE_CLASS(KelMatShadingPageEditor)
  // Reads and commits nothing.
  KelMatShadingPageEditor();
  ~KelMatShadingPageEditor() override;
  KelMatShadingPageEditor(const KelMatShadingPageEditor&) = delete;
  KelMatShadingPageEditor& operator=(const KelMatShadingPageEditor&) = delete;

  // Builds the page under `parent`; the frame belongs to the parent's widget tree.
  void BuildEditor(KelDialog* parent) override;
  // Shows the present values again on the page built last (nothing before BuildEditor).
  void SetUserSettingsValue(void* data) override;
  // The administrator's values, or the defaults where there are none; saved at once. The page
  // shows them at the next SetUserSettingsValue.
  void ResetUserSettingsValue() override;
  // Applies the present values to every viewer of the current layout, redraws them, and saves.
  void CommitModification(void* data) override;
  // Drops the pending changes; viewers and page are not touched.
  void CancelModification(void* data) override;
  using KelEditor::CancelModification;
  using KelEditor::CommitModification;

  KelMatShadingFrame* GetFrame() const { return frame_; }

 private:
  KelMatShadingFrame* frame_ = nullptr;  // not owned: a child of the parent widget
};
