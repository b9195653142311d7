#pragma once
// The body of the Material page: four groups (application modes and warnings, material
// parameters, the default catalogue, the environment image), each under a lock widget, and the
// environment map generator dialog, built once and kept hidden until its button is pressed.
// Every change the user makes is written into "MaterialOptionsSettings" at once and stays
// pending until the page editor keeps or drops it. Without that repository the page is empty.
#include "KelDialog.h"
#include "KelDlgWidgets.h"

class KelEnvironmentGeneratorDlg;
class KelIDocId;
class KelIFmuDocChooser;
class KelSettingRepository;

class KelMatOptionsFrame : public KelDlgFrame {
  KEL_DECLARE_CLASS(KelMatOptionsFrame)
  KelMatOptionsFrame(KelDialog* parent, const KelString& name, unsigned long style);
  ~KelMatOptionsFrame() override;
  KelMatOptionsFrame(const KelMatOptionsFrame&) = delete;
  KelMatOptionsFrame& operator=(const KelMatOptionsFrame&) = delete;

  // "KelMatOptionsFrame" for an index of 0 or less; the toolkit's answer for index - 1 beyond.
  const char* GetResourceFilename(int index) const override;
  // Shows the stored material settings. Does nothing on an empty page.
  virtual void Init();

  // The generator dialog (borrowed; it belongs to this frame's widget tree), or null.
  KelEnvironmentGeneratorDlg* GetGeneratorDialog() const { return generator_; }

 private:
  // Construction, group by group.
  void BuildModesGroup();
  void BuildParametersGroup();
  void BuildCatalogueGroup();
  void BuildImageGroup();
  void BuildGeneratorDialog();
  KelDlgCheckButton* AddCheckButton(KelDialog* inner, const char* name, KelDlgLock* lock,
                                    void (KelMatOptionsFrame::*callback)(KelCommand*, KelNotification*, void*));

  // Showing stored references (Init, and after a write that the store refused).
  void ShowCatalogue(const KelUnicodeString& path, int type);
  void ShowImage(const KelUnicodeString& path, int type);
  void ShowStoredCatalogue();
  void ShowStoredImage();
  // One check button's value into its setting; a refused write shows the stored value again.
  int WriteCheckButton(KelDlgCheckButton* button, const char* key);
  // Writes a reference and its type; the type only when the reference was taken. Negative when
  // the store refused the reference.
  long WriteReference(const char* key, const KelUnicodeString& path, const char* typeKey, int type);

  // Check buttons and editors.
  void WarningModeModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void LinkModeModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void ForceModeModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void SynchroModeModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void ReadOnlyModeModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void DisplayBrokenLinkModeModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void ParameterModeModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void ParameterLinkModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void ParameterUpdateModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void CatalogPathModifiedCB(KelCommand* sender, KelNotification* notification, void* data);
  void EnvImageModifiedCB(KelCommand* sender, KelNotification* notification, void* data);

  // Browse buttons, their choosers, and the generator.
  void DirectoryBrowseCB(KelCommand* sender, KelNotification* notification, void* data);
  void OnDocChooserOK(KelCommand* sender, KelNotification* notification, void* data);
  void OnDocChooserCancel(KelCommand* sender, KelNotification* notification, void* data);
  void FilenameBrowseCB(KelCommand* sender, KelNotification* notification, void* data);
  void FilenameBrowseOKCB(KelCommand* sender, KelNotification* notification, void* data);
  void FilenameBrowseCancelCB(KelCommand* sender, KelNotification* notification, void* data);
  void EnvironmentInitCB(KelCommand* sender, KelNotification* notification, void* data);
  void EnvironmentOKCB(KelCommand* sender, KelNotification* notification, void* data);
  void EnvironmentCANCELCB(KelCommand* sender, KelNotification* notification, void* data);

  using Callback = void (KelMatOptionsFrame::*)(KelCommand*, KelNotification*, void*);
  // Opens the chooser of a browse button, unless one is open already.
  void OpenChooser(bool catalogue, const KelUnicodeString& defaultTitle, Callback ok, Callback cancel);
  // Releases the chooser and empties the slot.
  void DropChooser();

  // None of these is owned: widgets belong to the widget tree, the repository to the settings
  // framework, the chooser to the document chooser services (released when it answers).
  KelIFmuDocChooser* chooser_ = nullptr;
  KelSettingRepository* repository_ = nullptr;
  KelDlgEditor* imageEditor_ = nullptr;
  KelDlgEditor* catalogueEditor_ = nullptr;
  KelDlgPushButton* imageBrowseButton_ = nullptr;
  KelDlgPushButton* catalogueBrowseButton_ = nullptr;
  KelDlgPushButton* generatorButton_ = nullptr;
  KelEnvironmentGeneratorDlg* generator_ = nullptr;
  KelDlgCheckButton* warningDisplay_ = nullptr;
  KelDlgCheckButton* parameterCreation_ = nullptr;
  KelDlgCheckButton* parameterLink_ = nullptr;
  KelDlgCheckButton* linkMode_ = nullptr;
  KelDlgCheckButton* parameterUpdate_ = nullptr;
  KelDlgCheckButton* forceMode_ = nullptr;
  KelDlgCheckButton* readOnlyMode_ = nullptr;
  KelDlgCheckButton* brokenLinkMode_ = nullptr;
  KelDlgCheckButton* synchroMode_ = nullptr;
};
