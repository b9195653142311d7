#pragma once
// The application frame: the one object that stands for the running application, and its main
// window, the parent of the application's message boxes.
#include "KelDialog.h"

class KelApplicationFrame : public KelBaseUnknown {
  KEL_DECLARE_CLASS(KelApplicationFrame)
  // The application frame, made on first use.
  static KelApplicationFrame* GetFrame();
  // Ends the frame and its main window with every widget under it (open message boxes
  // included); the next GetFrame makes a new one. For hosts that end, and for tests.
  static void ResetFrame();

  // The main window: a visible window named "MainWindow", owned by the frame.
  KelDlgWindow* GetMainWindow() const { return mainWindow_; }

  ~KelApplicationFrame() override;

 private:
  KelApplicationFrame();
  KelDlgWindow* mainWindow_;
};
