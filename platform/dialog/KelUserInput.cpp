/*
 * Performs a user's actions on widgets and viewers, and refuses those that a user could not make.
 * A widget action passes Check, then tests its own argument if it needs to, and only then opens an
 * Action and calls the widget's User method, which changes the state and notifies. Delayed
 * destructions run when the outermost Action ends, so a callback can request one while its widget
 * is still in use further up the stack. Viewer actions test their input, move the camera and
 * redraw.
 */
#include "KelUserInput.h"

#include <cmath>

#include "KelViewer.h"

namespace {

// Actions may nest (a callback that acts as the user would); delayed destructions wait for the
// outermost one to end.
int depth = 0;

struct Action {
  // A click whose callback toggles a check button takes depth through 1, 2, 1 and 0, and only the
  // last step flushes.
  Action() { ++depth; }
  ~Action() {
    if (--depth == 0) KelFlushDelayedDestruction();
  }
};

std::string Quoted(const KelDialog* widget) { return "'" + widget->GetName().str() + "'"; }

KelInputResult Refused(KelStatus status, std::string reason) { return KelInputResult{status, std::move(reason)}; }

// The common checks; empty when the widget may take input.
KelInputResult Check(const KelDialog* widget, const char* kind) {
  // Null is tested here as well as in Refusal, so that it gets its own status and not the one for
  // denied access.
  if (!widget) return Refused(KEL_E_POINTER, std::string("no ") + kind + " to take the input");
  std::string why = KelUserInput::Refusal(widget);
  if (!why.empty()) return Refused(KEL_E_ACCESSDENIED, why);
  return KelInputResult{};
}

// Cuts a UTF-8 text after `limit` characters (code points).
std::string CutCharacters(const std::string& text, int limit, bool& cut) {
  int characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // Tested only when a further character starts, so a text of exactly `limit` characters is not
    // cut: with a limit of 2, "ab" stays whole and "abc" becomes "ab". The cut falls before a lead
    // byte and never splits a character.
    if (characters == limit) {
      cut = true;
      return text.substr(0, i);
    }
    ++characters;
  }
  cut = false;
  return text;
}

}  // namespace

std::string KelUserInput::Refusal(const KelDialog* widget) {
  if (!widget) return "no widget";
  // The first reason that holds is the one reported: a widget both hidden and locked is called
  // hidden.
  if (!widget->IsShownOnScreen()) return "widget " + Quoted(widget) + " is hidden";
  if (!widget->IsSensitiveOnScreen()) return "widget " + Quoted(widget) + " is insensitive";
  if (const KelDlgLock* lock = widget->FindActiveLock())
    return "widget " + Quoted(widget) + " is locked by the administrator ('" + lock->GetSettingKey().str() + "')";
  return std::string();
}

KelInputResult KelUserInput::Toggle(KelDlgCheckButton* button) {
  KelInputResult result = Check(button, "check button");
  if (!result) return result;
  // Declared before the call and alive until the return, so destructions delayed by the callbacks
  // wait until the widget's method has finished.
  Action action;
  button->UserToggle();
  return result;
}

KelInputResult KelUserInput::Type(KelDlgEditor* editor, const KelUnicodeString& text) {
  KelInputResult result = Check(editor, "editor");
  if (!result) return result;
  // Tested on the full text, before any cut, so a line break beyond the character limit is refused
  // too.
  if (!editor->IsMultiLine() && text.str().find_first_of("\n\r") != std::string::npos)
    return Refused(KEL_E_INVALIDARG, "editor " + Quoted(editor) + " holds one line: a line break cannot be typed in it");
  bool cut = false;
  std::string typed = text.str();
  if (editor->GetMaxCharacterWidth() > 0) typed = CutCharacters(typed, editor->GetMaxCharacterWidth(), cut);
  if (cut) {
    // The shortened text is still typed below; this status and the reason tell the caller that
    // part of it was lost.
    result.status = KEL_S_FALSE;
    result.reason = "text cut to " + std::to_string(editor->GetMaxCharacterWidth()) + " characters";
  }
  Action action;
  editor->UserType(KelUnicodeString(typed));
  return result;
}

KelInputResult KelUserInput::FocusOut(KelDlgEditor* editor) {
  KelInputResult result = Check(editor, "editor");
  if (!result) return result;
  Action action;
  editor->UserFocusOut();
  return result;
}

KelInputResult KelUserInput::Click(KelDlgPushButton* button) {
  KelInputResult result = Check(button, "push button");
  if (!result) return result;
  Action action;
  button->UserClick();
  return result;
}

KelInputResult KelUserInput::Pick(KelDlgCombo* combo, int line) {
  KelInputResult result = Check(combo, "combo");
  if (!result) return result;
  // UserPick stores the line unchecked, so this test keeps the selection within the combo's lines.
  if (line < 0 || line >= combo->GetLineCount())
    return Refused(KEL_E_INVALIDARG, "combo " + Quoted(combo) + " has no line " + std::to_string(line));
  Action action;
  combo->UserPick(line);
  return result;
}

KelInputResult KelUserInput::Drag(KelDlgSlider* slider, double value) {
  KelInputResult result = Check(slider, "slider");
  if (!result) return result;
  // A NaN would pass through the clamps of SnapValue. A finite value outside the range is not
  // refused but snapped: 12 on [0, 10] becomes 10.
  if (!std::isfinite(value)) return Refused(KEL_E_INVALIDARG, "slider " + Quoted(slider) + " takes no such value");
  Action action;
  slider->UserDrag(slider->SnapValue(value));
  return result;
}

KelInputResult KelUserInput::Ok(KelDlgDialog* dialog) {
  KelInputResult result = Check(dialog, "dialog");
  if (!result) return result;
  Action action;
  dialog->UserOk();
  return result;
}

KelInputResult KelUserInput::Cancel(KelDlgDialog* dialog) {
  KelInputResult result = Check(dialog, "dialog");
  if (!result) return result;
  Action action;
  dialog->UserCancel();
  return result;
}

KelInputResult KelUserInput::Close(KelDlgWindow* window) {
  KelInputResult result = Check(window, "window");
  if (!result) return result;
  Action action;
  window->UserClose();
  return result;
}

KelInputResult KelUserInput::Press(KelDialog* widget, const KelUserPress& press) {
  KelInputResult result = Check(widget, "widget");
  if (!result) return result;
  Action action;
  KelStatus status = widget->HandleUserPress(press);
  // The widget can still be named after its handler ran, because destructions delayed during the
  // press wait for the end of `action`.
  if (status == KEL_E_NOTIMPL) return Refused(KEL_E_NOTIMPL, "widget " + Quoted(widget) + " does not accept a press");
  result.status = status;
  // Only negative statuses are failures; others go back to the caller without a reason.
  if (status < 0) result.reason = "widget " + Quoted(widget) + " refused the press";
  return result;
}

namespace {
KelDialog* FindOne(KelDialog* root, const std::string& name) {
  if (!root) return nullptr;
  // The root itself may match. Otherwise the search goes depth first in child order, so of several
  // widgets with the same name the first one met is returned.
  if (root->GetName() == name.c_str()) return root;
  for (KelDialog* child : root->GetChildren())
    if (KelDialog* found = FindOne(child, name)) return found;
  return nullptr;
}
// Below `root` only, not `root` itself.
KelDialog* FindBelow(KelDialog* root, const std::string& name) {
  for (KelDialog* child : root->GetChildren())
    if (KelDialog* found = FindOne(child, name)) return found;
  return nullptr;
}
}  // namespace

// Each part of the path is looked up at any depth below the widget found for the part before it;
// only the first part may match the root itself. There is no going back: if the first "a" has no
// "b" below it, "a/b" finds nothing even when another "a" has one.
KelDialog* KelFindByName(KelDialog* root, const std::string& path) {
  if (!root || path.empty()) return nullptr;
  size_t start = 0;
  KelDialog* current = nullptr;
  // Running up to and including the size lets a trailing slash reach the empty-part test, so "a/"
  // finds nothing, just as "/a" and "a//b" do.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty()) return nullptr;
    current = current ? FindBelow(current, part) : FindOne(root, part);
    if (!current) return nullptr;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return current;
}

KelInputResult KelUserInput::Drag(KelViewer* viewer, const KelViewerDrag& drag) {
  if (!viewer) return Refused(KEL_E_POINTER, "no viewer to take the drag");
  // All three numbers are tested whatever the kind, so a caller must fill even the unused ones
  // with finite values.
  if (!std::isfinite(drag.dx) || !std::isfinite(drag.dy) || !std::isfinite(drag.factor))
    return Refused(KEL_E_INVALIDARG, "a drag must move by finite numbers");
  bool moved = false;
  switch (drag.kind) {
    case KelViewerDrag::Orbit: moved = viewer->Orbit(drag.dx, drag.dy); break;
    case KelViewerDrag::Pan: moved = viewer->Pan(drag.dx, drag.dy); break;
    case KelViewerDrag::Zoom:
      if (!(drag.factor > 0.0)) return Refused(KEL_E_INVALIDARG, "a zoom factor must be above 0");
      moved = viewer->Zoom(drag.factor);
      break;
    default: return Refused(KEL_E_INVALIDARG, "a viewer takes orbit, pan and zoom drags");
  }
  // A refused move returns before Draw, so the viewer is not rendered again.
  if (!moved) return Refused(KEL_E_INVALIDARG, "the camera cannot move that far: it would lose sight of the part");
  Action action;
  viewer->Draw();
  return KelInputResult{};
}

KelInputResult KelUserInput::View(KelViewer* viewer, const std::string& name) {
  if (!viewer) return Refused(KEL_E_POINTER, "no viewer to take the view");
  // The viewer itself judges the name; the list of known names is built only to explain a refusal.
  if (!viewer->SetStandardView(name)) {
    std::string names;
    for (const std::string& known : KelStandardViewNames()) names += (names.empty() ? "" : ", ") + known;
    return Refused(KEL_E_INVALIDARG, "\"" + name + "\" is not a standard view (" + names + ")");
  }
  Action action;
  viewer->Draw();
  return KelInputResult{};
}
