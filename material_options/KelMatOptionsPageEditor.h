#pragma once
// The page editor of the Material page: the settings dialog drives it through its
// KelIUserSettings tie. It owns the transaction around the frame's writes into
// "MaterialOptionsSettings": the state at the last commit is what a cancel returns to.
#include "KelEditor.h"
#include "KelString.h"

class KelSettingRepository;
class KelMatOptionsFrame;

class KelMatOptionsPageEditor : public KelEditor {
  KEL_DECLARE_CLASS(KelMatOptionsPageEditor)
  // Opens the repository and makes its present state the point of return.
  KelMatOptionsPageEditor();
  ~KelMatOptionsPageEditor() override;

  // Builds the page under `parent`; the frame belongs to the parent's widget tree.
  void BuildEditor(KelDialog* parent) override;
  // Shows the stored values again on the page built last (nothing before BuildEditor).
  void SetUserSettingsValue(void* data) override;
  // The administrator's values of the page's keys, or the built-in ones when there are none.
  void ResetUserSettingsValue() override;
  // Saves the repository; tells the current layout's subscribers when the environment image
  // changed since the last commit.
  void CommitModification(void* data) override;
  // Returns every value to the last commit.
  void CancelModification(void* data) override;
  using KelEditor::CancelModification;
  using KelEditor::CommitModification;

  KelMatOptionsFrame* GetFrame() const { return frame_; }
  const KelUnicodeString& GetCommittedImagePath() const { return committedImagePath_; }

  KelMatOptionsPageEditor(const KelMatOptionsPageEditor&) = delete;
  KelMatOptionsPageEditor& operator=(const KelMatOptionsPageEditor&) = delete;

 private:
  KelSettingRepository* repository_ = nullptr;  // not owned
  KelMatOptionsFrame* frame_ = nullptr;         // not owned: a child of the parent widget
  KelUnicodeString committedImagePath_;         // "EnvImagePath" at the last commit
};
