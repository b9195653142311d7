/*
 * Carries the settings dialog's requests to the Shading page and to the visualisation repository.
 * The frame writes changes into the settings itself, so this class passes no values from the
 * widgets: commit reads the settings, pushes them to the viewers and saves, while cancel and reset
 * act on the repository alone. Only SetUserSettingsValue uses the frame, to make it read the
 * settings again.
 */
#include "shading_options/KelMatShadingPageEditor.h"

#include "KelFrmLayout.h"
#include "KelViewer.h"
#include "KelVisualization.h"
#include "material_options/KelMatTrace.h"
#include "shading_options/KelMatShadingFrame.h"

// The meta class is defined with the module's other registrations (registration/).

KelMatShadingPageEditor::KelMatShadingPageEditor() {
  KelMatCreateTrace();
  KelMatTrace(2, "(KelMatShadingPageEditor::KelMatShadingPageEditor) Constructor of properties editor\n");
}

KelMatShadingPageEditor::~KelMatShadingPageEditor() {
  KelMatTrace(2, "(KelMatShadingPageEditor::~KelMatShadingPageEditor) Destructor\n");
  frame_ = nullptr;
  KelMatTrace(2, "(KelMatShadingPageEditor::~KelMatShadingPageEditor) Done\n");
}

void KelMatShadingPageEditor::BuildEditor(KelDialog* parent) {
  KelMatTrace(3, "(KelMatShadingPageEditor::BuildEditor) Building dialog objects\n");
  // An earlier frame belongs to its parent's widget tree; the new one only replaces it here.
  frame_ = new KelMatShadingFrame(parent, "shadingframe", 0x80001);
}

void KelMatShadingPageEditor::SetUserSettingsValue(void*) {
  KelMatTrace(3, "(KelMatShadingPageEditor::SetUserSettingsValue) Set default values\n");
  if (frame_) frame_->Init();
}

void KelMatShadingPageEditor::CommitModification(void*) {
  KelMatTrace(3, "(KelMatShadingPageEditor::CommitModification) Commit modifications\n");
  if (KelFrmLayout* layout = KelFrmLayout::GetCurrentLayout()) {
    KelListPtrKelFrmWindow windows(0);
    windows = layout->GetWindowList(0, 0);
    // The window list counts from 1, so the last index is Size() itself.
    for (int i = 1; i <= windows.Size(); ++i) {
      KelFrmWindow* window = windows[i];
      if (!window) continue;
      KelViewer* viewer = window->GetViewer();
      if (!viewer) continue;
      if (KelVizViewer* viz = viewer->GetVizViewer()) {
        viz->SetAmbientActivation(static_cast<unsigned int>(KelGetAmbientActivation()));
        viz->SetDefaultMaterialProperties(KelGetDefaultDiffuseAmbientCoefficient(), KelGetDefaultSpecularCoefficient(),
                                          KelGetDefaultShininess());
      }
      // Redraws the viewer even when it has no visualisation viewer to receive the values.
      viewer->Draw();
    }
  }
  // Stands outside the layout test, so the changes are saved even when no layout is open.
  KelSaveVisualizationRepository();
}

void KelMatShadingPageEditor::CancelModification(void*) {
  KelMatTrace(3, "(KelMatShadingPageEditor::CancelModification) Cancel modifications\n");
  // The widgets go on showing the dropped values until SetUserSettingsValue is called.
  KelRollbackVisualizationRepository();
}

void KelMatShadingPageEditor::ResetUserSettingsValue() {
  KelMatTrace(3, "(KelMatShadingPageEditor::ResetUserSettingsValue) Reset default values\n");
  KelInitializeVisualizationRepository(KelVizInitAdminOrDefaults, KelVizInitCommit | KelVizInitSave);
}
