// The generator dialog: construction and layout, the wall viewers with their indicators, the
// preview of the map, the refresh of one wall's viewer, and the end of the dialog.
#include "environment/KelEnvironmentGeneratorDlg.h"

#include <iterator>

#include "Kel2DRep.h"
#include "KelCatalog.h"
#include "KelDocChooser.h"
#include "KelFiles.h"
#include "KelPixelImage.h"
#include "KelSettingRepository.h"
#include "material_options/KelMatTrace.h"

KEL_IMPLEMENT_CLASS(KelEnvironmentGeneratorDlg, KelClassKindImplementation, KelDlgDialog, "KelNull", "Material",
                    nullptr)

namespace {

constexpr unsigned long kDialogStyle = 0x480e00;
constexpr unsigned long kPictureFrameStyle = 0x40000;
constexpr unsigned long kFrameStyle = 0xc0000;
constexpr unsigned long kComboStyle = 0x40000;
constexpr unsigned long kViewerStyle = 0xc0000;
constexpr int kWallViewerSide = 100;
constexpr int kMapViewerSide = 200;
// The preview is always computed at the map viewer's size, whatever size is to be written.
constexpr int kPreviewSize = 200;

// The size combo's lines, in order: the message key of each line and the map size it picks.
struct SizeLine {
  const char* key;
  int size;
};
constexpr SizeLine kSizeLines[] = {
    {"minlarge", 128}, {"small", 256}, {"medium", 512}, {"large", 1024}, {"maxlarge", 2048},
};
constexpr int kSizeLineForOtherSizes = 2;

// Wall indexes of the room.
constexpr int kUp = 1, kDown = 2, kRight = 3, kLeft = 4, kFront = 5, kBack = 6;

}  // namespace

// ---------------------------------------------------------------- construction
KelEnvironmentGeneratorDlg::KelEnvironmentGeneratorDlg(KelDialog* father)
    : KelDlgDialog(father, "EnvironmentDialog", kDialogStyle) {
  KelMatCreateTrace();
  KelMatTrace(3, "KelEnvironmentGeneratorDlg::KelEnvironmentGeneratorDlg(KelDialog *father ) \n");
  Build();
}

void KelEnvironmentGeneratorDlg::Build() {
  KelMatTrace(3, "KelEnvironmentGeneratorDlg::Build() \n");

  pictureFrame_ = new KelDlgFrame(this, "framePicture", kPictureFrameStyle);
  optionFrame_ = new KelDlgFrame(this, "frameOption", kFrameStyle);
  optionFrame_->SetDefaultOrientation(0);
  viewerFrame_ = new KelDlgFrame(this, "FrameViewer", kFrameStyle);
  SetVerticalAttachment(0, 1, pictureFrame_, viewerFrame_, optionFrame_, nullptr);
  SetVerticalAttachment(1, 3, pictureFrame_, viewerFrame_, optionFrame_, nullptr);

  // The output file and the size: defaults, then what the repository holds.
  outputFileName_ = KelUnicodeString(KelGetTempDirectory()) + KelUnicodeString("OrrinEnvironment.bmp");
  mapSize_ = 128;
  if (KelSettingRepository* settings =
          KelSettingRepository::GetRepository("RenderingOptionsSettings", 0, KelSettingRepository::ReadWrite, nullptr)) {
    settings->ReadSetting("EnvironmentMapFilename", &outputFileName_);
    // A stored size beyond what the readers take is ignored like a value of the wrong type: such
    // a map cannot be read back, and the size would fail every later map.
    int stored = mapSize_;
    if (settings->ReadSetting("EnvironmentMapSize", &stored, 1) >= 0 && stored <= kLargestMapSize) mapSize_ = stored;
  }

  auto* sizeLabel = new KelDlgLabel(optionFrame_, "labelImageSize", 0);
  imageSizeCombo_ = new KelDlgCombo(optionFrame_, "imageSizeCombo", kComboStyle);
  int selected = kSizeLineForOtherSizes;  // a stored size that no line offers is kept as it is
  for (int line = 0; line < static_cast<int>(std::size(kSizeLines)); ++line) {
    imageSizeCombo_->SetLine(
        KelMsgCatalog::BuildMessage("KelEnvironmentGeneratorDlg", kSizeLines[line].key, nullptr, 0, KelUnicodeString()),
        -1, KelDlgComboAppend);
    if (kSizeLines[line].size == mapSize_) selected = line;
  }
  imageSizeCombo_->SetSelect(selected, 0);
  imageSizeCombo_->SetVisibleTextWidth(15);
  AddAnalyseNotificationCB(imageSizeCombo_, imageSizeCombo_->GetComboSelectNotification(),
                           &KelEnvironmentGeneratorDlg::ImageSize, nullptr);

  auto* fileLabel = new KelDlgLabel(optionFrame_, "fileLabel", 0);
  fileEditor_ = new KelDlgEditor(optionFrame_, "fileEditor", 0);
  fileEditor_->SetMaxCharacterWidth(100);
  fileEditor_->SetVisibleTextWidth(25);
  fileEditor_->SetLine(outputFileName_, -1);
  AddAnalyseNotificationCB(fileEditor_, fileEditor_->GetEditFocusOutNotification(),
                           &KelEnvironmentGeneratorDlg::EditFileNameCB, nullptr);

  auto* fileButton = new KelDlgPushButton(optionFrame_, "fileButton", 0);
  fileButton->SetIconName("I_FileSelection", "", "", "", 0);
  AddAnalyseNotificationCB(fileButton, fileButton->GetPushBActivateNotification(),
                           &KelEnvironmentGeneratorDlg::SaveFileManager, nullptr);

  optionFrame_->SetHorizontalAttachment(0, 1, sizeLabel, imageSizeCombo_, nullptr);
  optionFrame_->SetHorizontalAttachment(1, 1, fileLabel, fileEditor_, fileButton, nullptr);
  optionFrame_->SetVerticalAttachment(0, 1, sizeLabel, fileLabel, nullptr);
  optionFrame_->SetVerticalAttachment(1, 1, imageSizeCombo_, fileEditor_, nullptr);
  optionFrame_->SetVerticalAttachment(2, 1, fileButton, nullptr);

  // The six wall viewers, on black.
  auto makeWallViewer = [this](const char* name) {
    auto* viewer = new Kel2DViewer(pictureFrame_, name, kViewerStyle, kWallViewerSide, kWallViewerSide, 0);
    viewer->SetGraduatedBackground(0);
    viewer->SetBackgroundColor(0.0f, 0.0f, 0.0f, 1);
    return viewer;
  };
  frontViewer_ = makeWallViewer("frontViewer");
  backViewer_ = makeWallViewer("backViewer");
  leftViewer_ = makeWallViewer("leftViewer");
  rightViewer_ = makeWallViewer("rightViewer");
  upViewer_ = makeWallViewer("upViewer");
  downViewer_ = makeWallViewer("downViewer");

  // An unfolded cube: right, front, left, back in a row; up, front, down in a column.
  pictureFrame_->SetHorizontalAttachment(0, 1, rightViewer_, frontViewer_, leftViewer_, backViewer_, nullptr);
  pictureFrame_->SetHorizontalAttachment(1, 3, rightViewer_, frontViewer_, leftViewer_, backViewer_, nullptr);
  pictureFrame_->SetVerticalAttachment(0, 1, upViewer_, frontViewer_, downViewer_, nullptr);
  pictureFrame_->SetVerticalAttachment(1, 3, upViewer_, frontViewer_, downViewer_, nullptr);

  for (int wall : {kFront, kBack, kRight, kLeft, kUp, kDown}) {
    Kel2DViewer* viewer = WallViewer(wall);
    if (Kel2DImagePixelRep* rep = room_.GetRep(wall)) viewer->AddRep(rep);
    viewer->Draw();
    viewer->Reframe();
  }

  // Pressing a wall viewer reaches its indicator, whose begin-manipulate opens the chooser.
  using Callback = void (KelEnvironmentGeneratorDlg::*)(KelCommand*, KelNotification*, void*);
  struct WallIndicator {
    Kel2DViewer* viewer;
    Kel2DIndicator** indicator;
    const char* name;
    Callback callback;
  };
  const WallIndicator indicators[] = {
      {frontViewer_, &frontIndicator_, "FileManagerFrontPointer", &KelEnvironmentGeneratorDlg::FileManagerFrontViewer},
      {backViewer_, &backIndicator_, "FileManagerBackPointer", &KelEnvironmentGeneratorDlg::FileManagerBackViewer},
      {leftViewer_, &leftIndicator_, "FileManagerLeftPointer", &KelEnvironmentGeneratorDlg::FileManagerLeftViewer},
      {rightViewer_, &rightIndicator_, "FileManagerRightPointer", &KelEnvironmentGeneratorDlg::FileManagerRightViewer},
      {upViewer_, &upIndicator_, "FileManagerUpPointer", &KelEnvironmentGeneratorDlg::FileManagerUpViewer},
      {downViewer_, &downIndicator_, "FileManagerDownPointer", &KelEnvironmentGeneratorDlg::FileManagerDownViewer},
  };
  for (const WallIndicator& wall : indicators) {
    *wall.indicator = new Kel2DIndicator(wall.viewer, wall.name, wall.viewer->GetMain2DViewpoint(), 1, 1);
    wall.viewer->SetForegroundIndicator(*wall.indicator);
    AddAnalyseNotificationCB(*wall.indicator, KelManipulator::GetKelBeginManipulate(), wall.callback, nullptr);
  }

  mapViewer_ = new Kel2DViewer(viewerFrame_, "mapViewer", kViewerStyle, kMapViewerSide, kMapViewerSide, 0);
  mapViewer_->SetGraduatedBackground(0);
  mapViewer_->SetBackgroundColor(0.0f, 0.0f, 0.0f, 1);
  viewerFrame_->Attach4Sides(mapViewer_);

  Preview();
}

// ---------------------------------------------------------------- destruction
KelEnvironmentGeneratorDlg::~KelEnvironmentGeneratorDlg() {
  KelMatTrace(3, "KelEnvironmentGeneratorDlg::~KelEnvironmentGeneratorDlg() \n");
  if (mapViewer_) mapViewer_->DeferUpdate(nullptr, 0);  // a preview nobody looked at stays undone
  for (Kel2DIndicator** indicator :
       {&frontIndicator_, &backIndicator_, &leftIndicator_, &rightIndicator_, &upIndicator_, &downIndicator_}) {
    if (!*indicator) continue;
    (*indicator)->SetFather(nullptr);
    (*indicator)->Destroy();
    *indicator = nullptr;
  }
  if (mapRep_) {
    // Taken out of the map viewer first, so that the viewer never holds an ended representation.
    if (mapViewer_) mapViewer_->RemoveRep(mapRep_);
    mapRep_->Destroy();
    mapRep_ = nullptr;
  }
  if (mapImage_) {
    mapImage_->Release();
    mapImage_ = nullptr;
  }
  // A chooser still open is given back: its dialog, a child of this one, goes with it, and its
  // callbacks into this dialog end with their subscriptions.
  if (chooser_) {
    chooser_->Release();
    chooser_ = nullptr;
  }
  // The wall viewers' representations belong to the room, which ends them after this body.
  for (int wall = kUp; wall <= kBack; ++wall)
    if (Kel2DViewer* viewer = WallViewer(wall))
      if (Kel2DImagePixelRep* rep = room_.GetRep(wall)) viewer->RemoveRep(rep);
  pictureFrame_ = optionFrame_ = viewerFrame_ = nullptr;
  frontViewer_ = backViewer_ = leftViewer_ = rightViewer_ = upViewer_ = downViewer_ = mapViewer_ = nullptr;
  imageSizeCombo_ = nullptr;
  fileEditor_ = nullptr;
}

// ---------------------------------------------------------------- meta and resources
const char* KelEnvironmentGeneratorDlg::GetResourceFilename(int index) const {
  if (index > 0) return KelDialog::GetResourceFilename(index - 1);
  return "KelEnvironmentGeneratorDlg";
}

// ---------------------------------------------------------------- preview and wall viewers
Kel2DViewer* KelEnvironmentGeneratorDlg::WallViewer(int wallIndex) const {
  switch (wallIndex) {
    case kUp: return upViewer_;
    case kDown: return downViewer_;
    case kRight: return rightViewer_;
    case kLeft: return leftViewer_;
    case kFront: return frontViewer_;
    case kBack: return backViewer_;
    default: return nullptr;
  }
}

void KelEnvironmentGeneratorDlg::Preview() {
  KelMatTrace(2, "KelEnvironmentGeneratorDlg::Preview() \n");
  // Computed when the map viewer is next looked at (its two draws counted now), so that a
  // preview replaced before anyone saw it, as each wall of a scripted run replaces the last, is
  // never computed.
  mapViewer_->DeferUpdate([this] { ComputePreview(); }, 2);
}

void KelEnvironmentGeneratorDlg::ComputePreview() {
  if (mapRep_) {
    mapViewer_->RemoveRep(mapRep_);
    mapRep_->Destroy();
    mapRep_ = nullptr;
  }
  if (mapImage_) {
    mapImage_->Release();
    mapImage_ = nullptr;
  }
  mapImage_ = room_.ComputeEnvironmentSphereMap(kPreviewSize);
  if (mapImage_) {
    const float origin[2] = {0.0f, 0.0f};
    mapRep_ = new (nullptr, nullptr, 0) Kel2DImagePixelRep(origin, mapImage_, 2, 0, 0, 0);
    if (mapRep_) mapViewer_->AddRep(mapRep_);
  }
  mapViewer_->Draw();
  mapViewer_->Reframe();
}

void KelEnvironmentGeneratorDlg::UpdateViewer(int wallIndex) {
  Kel2DViewer* viewer = WallViewer(wallIndex);
  if (!viewer) return;
  if (Kel2DImagePixelRep* old = room_.GetRep(wallIndex)) viewer->RemoveRep(old);
  room_.UpdateWall(wallIndex, selectedPath_, 0);
  if (Kel2DImagePixelRep* rep = room_.GetRep(wallIndex)) viewer->AddRep(rep);
  viewer->Draw();
  viewer->Reframe();
}

// ---------------------------------------------------------------- entry points
extern "C" __attribute__((visibility("default"))) KelDlgDialog* KelCreateEnvironmentGeneratorDlg(KelDialog* father) {
  return new KelEnvironmentGeneratorDlg(father);
}

extern "C" __attribute__((visibility("default"))) KelStatus KelEnvironmentGeneratorLastMap(KelDlgDialog* dialog, int* size,
                                                                                     KelUnicodeString* reason) {
  auto* generator = dynamic_cast<KelEnvironmentGeneratorDlg*>(dialog);
  if (!generator || !size || !reason) return KEL_E_POINTER;
  *size = generator->GetMapSize();
  *reason = KelUnicodeString(generator->GetWriteError());
  return KEL_S_OK;
}

extern "C" __attribute__((visibility("default"))) KelStatus KelEnvironmentGeneratorComputeImage(KelDlgDialog* dialog, KelUnicodeString* path) {
  auto* generator = dynamic_cast<KelEnvironmentGeneratorDlg*>(dialog);
  if (!generator || !path) return KEL_E_POINTER;
  return generator->ComputeEnvironmentImage(*path);
}
