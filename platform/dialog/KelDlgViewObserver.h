#pragma once
// The model's side of a front end's views: whoever shows widgets on screen (the desktop) hears
// here of every change a widget goes through, whether the program or the user made it, so that
// its view follows at once. Page code never includes this header and never knows a view exists.
//
// Observers are told synchronously, on the user-interface thread, after the change is made. A
// widget is announced when its KelDialog base is built (its most derived part does not exist
// yet: an observer reads it later) and when it begins to end (its derived parts are gone: an
// observer only forgets it). With no observer installed every hook costs one test.
#include "KelDialog.h"

enum class KelDlgChange {
  Created,      // the widget's base was just built under its parent
  Destroyed,    // the widget is ending; its pointer must not be used afterwards
  State,        // check state, editor text, combo selection, slider value
  Lines,        // combo lines, slider range or decimals, editor limits
  Text,         // title or icon
  Visibility,
  Sensitivity,
  Locks,        // a lock began or stopped governing the widget
  Drawn,        // a 2D viewer rendered its framebuffer
};

class KelDlgViewObserver {
 public:
  virtual ~KelDlgViewObserver();
  virtual void WidgetChanged(KelDialog* widget, KelDlgChange change) = 0;
};

// Observers are not owned; each must be removed before it ends. Adding one twice is ignored.
void KelAddDlgViewObserver(KelDlgViewObserver* observer);
void KelRemoveDlgViewObserver(KelDlgViewObserver* observer);

// Called by the toolkit where a widget changes.
void KelTellDlgViews(KelDialog* widget, KelDlgChange change);
