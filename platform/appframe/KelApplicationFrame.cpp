/*
 * Holds one application frame, created with its main window by the first GetFrame. ResetFrame
 * clears the pointer before releasing the old frame, and the destructor clears it only when it
 * still points to the frame being destroyed.
 */
#include "KelApplicationFrame.h"

KEL_IMPLEMENT_CLASS(KelApplicationFrame, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Kel", nullptr)

namespace {
KelApplicationFrame* frame = nullptr;
}

KelApplicationFrame::KelApplicationFrame() : mainWindow_(new KelDlgWindow(nullptr, "MainWindow", 0)) {}

KelApplicationFrame::~KelApplicationFrame() {
  delete mainWindow_;  // with every window and box under it
  if (frame == this) frame = nullptr;
}

KelApplicationFrame* KelApplicationFrame::GetFrame() {
  if (!frame) frame = new KelApplicationFrame;
  return frame;
}

void KelApplicationFrame::ResetFrame() {
  KelApplicationFrame* old = frame;
  frame = nullptr;
  if (old) old->Release();
}
