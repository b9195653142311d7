#pragma once
// The user-input seam: the only way user actions enter the widget model, used alike by tests,
// scripted sessions and a front end. Each action checks that the widget may take it, changes the
// widget as the user would and sends its one notification. It refuses, with the reason, input
// to a widget that is hidden (itself or an enclosing widget), insensitive (the same), governed
// by a lock whose setting the administrator has locked (a lock of the widget or of an enclosing
// widget), or that does not take that action. After an action that was carried out, the widgets
// whose delayed destruction was asked for are deleted.
#include <string>

#include "KelDialog.h"
#include "KelDlgWidgets.h"

class KelViewer;

// A drag in a 3D viewer, in pixels of the viewer (right and down positive), or a turn of the
// wheel (Zoom: factor above 1 comes closer).
struct KelViewerDrag {
  enum Kind { Orbit, Pan, Zoom };
  Kind kind = Orbit;
  double dx = 0.0;
  double dy = 0.0;
  double factor = 1.0;
};

struct KelInputResult {
  KelStatus status = KEL_S_OK;  // negative: refused
  std::string reason;           // why it was refused, or a note on what was done ("cut to 120")
  bool Done() const { return status >= 0; }
  explicit operator bool() const { return Done(); }
};

class KelUserInput {
 public:
  static KelInputResult Toggle(KelDlgCheckButton* button);
  // Replaces the editor's text; longer than the editor's character limit, it is cut there.
  static KelInputResult Type(KelDlgEditor* editor, const KelUnicodeString& text);
  static KelInputResult FocusOut(KelDlgEditor* editor);
  static KelInputResult Click(KelDlgPushButton* button);
  static KelInputResult Pick(KelDlgCombo* combo, int line);
  // The value ends inside the range, on a step when the slider has steps.
  static KelInputResult Drag(KelDlgSlider* slider, double value);
  static KelInputResult Ok(KelDlgDialog* dialog);
  static KelInputResult Cancel(KelDlgDialog* dialog);
  static KelInputResult Close(KelDlgWindow* window);
  // A press in a widget that takes one (viewers); others refuse.
  static KelInputResult Press(KelDialog* widget, const KelUserPress& press = KelUserPress());

  // A drag in a 3D viewer moves its camera and draws it; a standard view (front, back, top,
  // bottom, right, left, iso) fits the part into it from that side and draws it. Refused for a
  // missing viewer, a move that is no finite number, a zoom factor of 0 or less, an unknown view.
  static KelInputResult Drag(KelViewer* viewer, const KelViewerDrag& drag);
  static KelInputResult View(KelViewer* viewer, const std::string& name);

  // The reason `widget` cannot take input now, or empty: hidden, insensitive or locked.
  static std::string Refusal(const KelDialog* widget);
};

// The first widget, depth first from `root` (itself included), named `name`; a path "A/B/C"
// finds C under B under A, each at any depth below the one before. Null when none.
KelDialog* KelFindByName(KelDialog* root, const std::string& path);
template <class T>
T* KelFindWidget(KelDialog* root, const std::string& path) {
  return dynamic_cast<T*>(KelFindByName(root, path));
}
