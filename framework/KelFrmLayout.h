#pragma once
// A layout of the application frame: the arrangement of windows the user works in. The host
// makes one layout current; page editors and other parts reach the application's callback
// manager through it.
#include "KelCallbackManager.h"
#include "KelViewer.h"

class KelFrmLayout {
 public:
  KelFrmLayout();
  // A layout that is current stops being current when it dies.
  virtual ~KelFrmLayout();
  KelFrmLayout(const KelFrmLayout&) = delete;
  KelFrmLayout& operator=(const KelFrmLayout&) = delete;

  // The application's current layout, or null when there is none.
  static KelFrmLayout* GetCurrentLayout();
  // Makes `layout` current (null: no current layout). The host keeps ownership.
  static void SetCurrentLayout(KelFrmLayout* layout);

  // The layout's callback manager.
  virtual KelCallbackManager* GetCallbackManager();

  // Its windows, in the order they were opened. Both arguments are reserved; pass 0.
  virtual KelListPtrKelFrmWindow GetWindowList(int reserved1, int reserved2) const;
  // Opens a window in the layout, which owns it from then on (null and repeats are ignored).
  void AddWindow(KelFrmWindow* window);
  // Closes and deletes one of its windows; false when it is not one of them.
  bool CloseWindow(KelFrmWindow* window);

 private:
  KelCallbackManager callbackManager_;
  KelFrmWindowSet windows_;  // deleted with the layout
};
