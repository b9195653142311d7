// The Material page's construction: the four groups with their locks, the widgets and their
// subscriptions, the grid, and the hidden generator dialog. Values and editor callbacks are in
// KelMatOptionsFrameValues.cpp, browse buttons and the generator's answers in
// KelMatOptionsFrameBrowse.cpp.
#include "material_options/KelMatOptionsFrame.h"

#include "KelDocChooser.h"
#include "KelSettingRepository.h"
#include "environment/KelEnvironmentGeneratorDlg.h"
#include "material_options/KelMatTrace.h"

// The meta class is defined with the module's other registrations (registration/).

namespace {
// These values are the last argument of every SetGridConstraints call below. The kind of widget
// picks the value, so widgets of one kind are placed by the same rule in all four groups.
constexpr int kJustifyGroup = 30;   // group frames, locks, check buttons
constexpr int kJustifyField = 126;  // editors and push buttons
constexpr int kJustifyLabel = 2;    // the catalogue's comment labels
}  // namespace

// Builds the page from top to bottom: each Build method creates one group, its lock and its
// widgets, subscribes the callbacks and places the group in its own row of this frame, 0 to 3.
// Init runs last, when every widget pointer the builders assign is set; a new group therefore
// belongs before it.
KelMatOptionsFrame::KelMatOptionsFrame(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDlgFrame(parent, name, style) {
  KelMatCreateTrace();
  KelMatTrace(2, "(KelMatOptionsFrame::KelMatOptionsFrame) Constructor of options frame\n");

  // Fetched before any group is built, because every lock takes this pointer together with the
  // name of the setting it governs.
  repository_ =
      KelSettingRepository::GetRepository("MaterialOptionsSettings", 0, KelSettingRepository::ReadWrite, nullptr);
  // On this path no group, lock or generator dialog exists and Init is not run, so code that may
  // run on such a page cannot count on the widget pointers.
  if (!repository_) return;  // an empty page

  BuildModesGroup();
  BuildParametersGroup();
  BuildCatalogueGroup();
  BuildImageGroup();
  Init();
}

// Only the chooser reference is given back here. The widget pointers and the repository pointer
// are just cleared, with no delete or Release.
KelMatOptionsFrame::~KelMatOptionsFrame() {
  KelMatTrace(2, "(KelMatOptionsFrame::~KelMatOptionsFrame) Destructor\n");
  // A chooser still open answers no more once this frame is gone (its subscriptions die with
  // the frame); the slot's reference is this frame's to give back.
  if (chooser_) chooser_->Release();
  chooser_ = nullptr;
  repository_ = nullptr;
  imageEditor_ = catalogueEditor_ = nullptr;
  imageBrowseButton_ = catalogueBrowseButton_ = generatorButton_ = nullptr;
  generator_ = nullptr;
  warningDisplay_ = parameterCreation_ = parameterLink_ = linkMode_ = parameterUpdate_ = nullptr;
  forceMode_ = readOnlyMode_ = brokenLinkMode_ = synchroMode_ = nullptr;
  KelMatTrace(2, "(KelMatOptionsFrame::~KelMatOptionsFrame) Done\n");
}

// Index 0 or below names this class's own resource file; higher indexes go to the base with one
// level taken off. For example, 1 asks KelDialog for its index 0, and 2 for its index 1.
const char* KelMatOptionsFrame::GetResourceFilename(int index) const {
  if (index <= 0) return "KelMatOptionsFrame";
  return KelDialog::GetResourceFilename(index - 1);
}

// Creates a check button under the group's inner frame, subscribes the callback to its modify
// notification and puts it under the lock, which must therefore exist already. The caller stores
// the returned pointer and sets the grid position.
KelDlgCheckButton* KelMatOptionsFrame::AddCheckButton(KelDialog* inner, const char* name, KelDlgLock* lock,
                                                      Callback callback) {
  auto* button = new KelDlgCheckButton(inner, name, 0);
  AddAnalyseNotificationCB(button, button->GetChkBModifyNotification(), callback, nullptr);
  lock->AddAssociatedDialog(button);
  return button;
}

// One lock on the single setting "SpecWarningMode" governs all six buttons, so an administrator
// who locks that setting blocks the whole group, not just the warning display.
void KelMatOptionsFrame::BuildModesGroup() {
  auto* group = new KelDlgToolsOptionsFrame(this, "materialFrame", "I_WarningMaterial", 0);
  KelDlgFrame* inner = group->GetOptionsFrame();
  auto* lock = new KelDlgLock(inner, "WarningLock", 0, repository_, "SpecWarningMode");
  warningDisplay_ = AddCheckButton(inner, "materialWarningDisplay", lock, &KelMatOptionsFrame::WarningModeModifiedCB);
  linkMode_ = AddCheckButton(inner, "materialLinkMode", lock, &KelMatOptionsFrame::LinkModeModifiedCB);
  forceMode_ = AddCheckButton(inner, "materialForceMode", lock, &KelMatOptionsFrame::ForceModeModifiedCB);
  synchroMode_ = AddCheckButton(inner, "materialSynchroMode", lock, &KelMatOptionsFrame::SynchroModeModifiedCB);
  readOnlyMode_ = AddCheckButton(inner, "catalogReadOnlyMode", lock, &KelMatOptionsFrame::ReadOnlyModeModifiedCB);
  brokenLinkMode_ =
      AddCheckButton(inner, "displayBorkenLinkMode", lock, &KelMatOptionsFrame::DisplayBrokenLinkModeModifiedCB);

  // This call places the page itself in its parent's grid, unlike the next one, which places the
  // group inside the page. It is needed once, so the other builders do not repeat it.
  SetGridConstraints(0, 0, 1, 1, kJustifyGroup);
  group->SetGridConstraints(0, 0, 1, 1, kJustifyGroup);
  lock->SetGridConstraints(0, 0, 1, 1, kJustifyGroup);
  // The order here is the order on screen: the loop hands out rows 0 to 5 in column 1, beside the
  // lock in column 0. Moving an entry moves its button.
  KelDlgCheckButton* buttons[] = {warningDisplay_, linkMode_, forceMode_, synchroMode_, readOnlyMode_, brokenLinkMode_};
  int row = 0;
  for (KelDlgCheckButton* button : buttons) button->SetGridConstraints(row++, 1, 1, 1, kJustifyGroup);
  SetGridRowResizable(0, 1);
  // All four groups sit in column 0, so this one call serves them all, while each builder makes
  // its own row resizable.
  SetGridColumnResizable(0, 1);
}

// Built like the modes group, with the three buttons sharing one lock on "MaterialParameter".
void KelMatOptionsFrame::BuildParametersGroup() {
  auto* group = new KelDlgToolsOptionsFrame(this, "parameterFrame", "I_ParameterMaterial", 0);
  KelDlgFrame* inner = group->GetOptionsFrame();
  auto* lock = new KelDlgLock(inner, "ParamLock", 0, repository_, "MaterialParameter");
  parameterCreation_ =
      AddCheckButton(inner, "materialParameterCreation", lock, &KelMatOptionsFrame::ParameterModeModifiedCB);
  parameterLink_ = AddCheckButton(inner, "materialParameterLink", lock, &KelMatOptionsFrame::ParameterLinkModifiedCB);
  parameterUpdate_ =
      AddCheckButton(inner, "materialParameterUpdate", lock, &KelMatOptionsFrame::ParameterUpdateModifiedCB);

  group->SetGridConstraints(1, 0, 1, 1, kJustifyGroup);
  lock->SetGridConstraints(0, 0, 1, 1, kJustifyGroup);
  parameterCreation_->SetGridConstraints(0, 1, 1, 1, kJustifyGroup);
  parameterLink_->SetGridConstraints(1, 1, 1, 1, kJustifyGroup);
  parameterUpdate_->SetGridConstraints(2, 1, 1, 1, kJustifyGroup);
  SetGridRowResizable(1, 1);
}

// The editor and its browse button are both tied to the "CatalogDefault" lock, so a locked path
// can be changed neither by typing nor by browsing.
void KelMatOptionsFrame::BuildCatalogueGroup() {
  auto* group = new KelDlgToolsOptionsFrame(this, "pathFrame", "I_CatalogMaterial", 0);
  KelDlgFrame* inner = group->GetOptionsFrame();
  auto* lock = new KelDlgLock(inner, "catalogLock", 0, repository_, "CatalogDefault");

  catalogueEditor_ = new KelDlgEditor(inner, "materialCatalogEditor", 0);
  AddAnalyseNotificationCB(catalogueEditor_, catalogueEditor_->GetEditModifyNotification(),
                           &KelMatOptionsFrame::CatalogPathModifiedCB, nullptr);
  catalogueEditor_->SetVisibleTextWidth(35);
  // This is the limit on the text itself, while the visible width above only sizes the field. A
  // path of 130 characters entered through KelUserInput::Type is cut to 120.
  catalogueEditor_->SetMaxCharacterWidth(120);
  lock->AddAssociatedDialog(catalogueEditor_);

  catalogueBrowseButton_ = new KelDlgPushButton(inner, "catalogPathButton", 0);
  AddAnalyseNotificationCB(catalogueBrowseButton_, catalogueBrowseButton_->GetPushBActivateNotification(),
                           &KelMatOptionsFrame::DirectoryBrowseCB, nullptr);
  catalogueBrowseButton_->SetIconName("I_FileSelection", "", "", "", 0);
  lock->AddAssociatedDialog(catalogueBrowseButton_);

  // The labels take no input, so they are neither subscribed nor tied to the lock, and local
  // pointers are enough.
  auto* comment = new KelDlgLabel(inner, "pathComment", 0);
  auto* comment2 = new KelDlgLabel(inner, "pathComment2", 0);

  group->SetGridConstraints(2, 0, 1, 1, kJustifyGroup);
  lock->SetGridConstraints(0, 0, 1, 1, kJustifyGroup);
  catalogueEditor_->SetGridConstraints(0, 1, 1, 1, kJustifyField);
  catalogueBrowseButton_->SetGridConstraints(0, 2, 1, 1, kJustifyField);
  // A width of 2 from column 1 stretches the comment under both the editor (column 1) and the
  // browse button (column 2).
  comment->SetGridConstraints(1, 1, 2, 1, kJustifyLabel);
  comment2->SetGridConstraints(2, 1, 2, 1, kJustifyLabel);
  SetGridRowResizable(2, 1);
}

// Follows the catalogue group, with a third control for the generator. The "EnvImagePath" lock
// covers the editor and the browse button.
void KelMatOptionsFrame::BuildImageGroup() {
  auto* group = new KelDlgToolsOptionsFrame(this, "envImageFrame", "I_PixelCapture", 0);
  KelDlgFrame* inner = group->GetOptionsFrame();
  auto* lock = new KelDlgLock(inner, "ImageLock", 0, repository_, "EnvImagePath");

  imageEditor_ = new KelDlgEditor(inner, "envImageEditor", 0);
  AddAnalyseNotificationCB(imageEditor_, imageEditor_->GetEditModifyNotification(),
                           &KelMatOptionsFrame::EnvImageModifiedCB, nullptr);
  imageEditor_->SetVisibleTextWidth(33);
  imageEditor_->SetMaxCharacterWidth(120);
  lock->AddAssociatedDialog(imageEditor_);

  imageBrowseButton_ = new KelDlgPushButton(inner, "filePushButton", 0);
  AddAnalyseNotificationCB(imageBrowseButton_, imageBrowseButton_->GetPushBActivateNotification(),
                           &KelMatOptionsFrame::FilenameBrowseCB, nullptr);
  imageBrowseButton_->SetIconName("I_FileSelection", "", "", "", 0);
  lock->AddAssociatedDialog(imageBrowseButton_);

  // The generator is reached past the lock: its answer is checked when it is written.
  generatorButton_ = new KelDlgPushButton(inner, "EnvPushButton", 0);
  AddAnalyseNotificationCB(generatorButton_, generatorButton_->GetPushBActivateNotification(),
                           &KelMatOptionsFrame::EnvironmentInitCB, nullptr);
  generatorButton_->SetIconName("I_MapGenerator", "", "", "", 0);

  // The dialog is a child of the page, not of this group's inner frame, and takes no place in the
  // grid.
  BuildGeneratorDialog();

  group->SetGridConstraints(3, 0, 1, 1, kJustifyGroup);
  lock->SetGridConstraints(0, 0, 1, 1, kJustifyGroup);
  imageEditor_->SetGridConstraints(0, 1, 1, 1, kJustifyField);
  imageBrowseButton_->SetGridConstraints(0, 2, 1, 1, kJustifyField);
  generatorButton_->SetGridConstraints(0, 3, 1, 1, kJustifyField);
  SetGridRowResizable(3, 1);
}

// Creates the generator dialog once, along with the page, and keeps it hidden, so its answers are
// subscribed before it can be shown.
void KelMatOptionsFrame::BuildGeneratorDialog() {
  generator_ = new KelEnvironmentGeneratorDlg(this);
  generator_->SetVisibility(KelDlgHide);
  AddAnalyseNotificationCB(generator_, generator_->GetDiaOKNotification(), &KelMatOptionsFrame::EnvironmentOKCB,
                           nullptr);
  AddAnalyseNotificationCB(generator_, generator_->GetDiaCANCELNotification(),
                           &KelMatOptionsFrame::EnvironmentCANCELCB, nullptr);
  // Closing the window goes to the same callback as Cancel, so both ways of leaving without OK are
  // handled alike.
  AddAnalyseNotificationCB(generator_, generator_->GetWindCloseNotification(),
                           &KelMatOptionsFrame::EnvironmentCANCELCB, nullptr);
}
