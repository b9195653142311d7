/*
 * Holds the state of the basic widgets and reports its changes. The setters serve the program:
 * they change the state and tell the views, but send no notification. The User methods stand for
 * the user's acts: they change the state where there is any, tell the views, then send the
 * widget's notification to its callbacks. They take their argument as it comes, since KelUserInput
 * has checked, cut or snapped it beforehand. Notifications are built on first request and released
 * when the widget ends.
 */
#include "KelDlgWidgets.h"

#include "KelDlgViewObserver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

KEL_IMPLEMENT_CLASS(KelDlgCheckButton, KelClassKindImplementation, KelDialog, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelDlgEditor, KelClassKindImplementation, KelDialog, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelDlgPushButton, KelClassKindImplementation, KelDialog, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelDlgLabel, KelClassKindImplementation, KelDialog, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelDlgCombo, KelClassKindImplementation, KelDialog, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelDlgSlider, KelClassKindImplementation, KelDialog, "KelNull", "Kel", nullptr)

namespace {

template <class N>
KelNotification* Lazy(KelNotification*& slot) {
  // Built once and then reused, so a caller that asked for the notification beforehand holds the
  // very object that is sent later.
  if (!slot) slot = new N;
  return slot;
}

void Drop(KelNotification*& slot) {
  // The slot may still be null, when nobody asked for the notification and the user never acted on
  // the widget.
  if (slot) slot->Release();
  slot = nullptr;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The result always has at least one line: an empty text gives one empty line, and "a\nb\n"
  // gives "a", "b" and "". Keeping that last empty line lets JoinLines rebuild exactly the same
  // text.
  for (;;) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------- check button
KelDlgCheckButton::KelDlgCheckButton(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDialog(parent, name, style) {}
KelDlgCheckButton::~KelDlgCheckButton() { Drop(modify_); }

void KelDlgCheckButton::SetState(int state, int) {
  // Any other value leaves the state as it was, and the views are not told.
  if (state != KelDlgChkBChecked && state != KelDlgChkBUnchecked) return;
  state_ = state;
  KelTellDlgViews(this, KelDlgChange::State);
}

KelNotification* KelDlgCheckButton::GetChkBModifyNotification() { return Lazy<KelChkBModifyNotification>(modify_); }

void KelDlgCheckButton::UserToggle() {
  state_ = state_ == KelDlgChkBChecked ? KelDlgChkBUnchecked : KelDlgChkBChecked;
  // The views follow before the notification goes out, so a callback runs when they have already
  // heard of the new state.
  KelTellDlgViews(this, KelDlgChange::State);
  SendNotification(GetChkBModifyNotification());
}

void KelDlgCheckButton::DescribeState(std::string& line) const {
  line += state_ == KelDlgChkBChecked ? " checked" : " unchecked";
}

// ---------------------------------------------------------------- editor
KelDlgEditor::KelDlgEditor(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDialog(parent, name, style) {}
KelDlgEditor::~KelDlgEditor() {
  Drop(modify_);
  Drop(focusOut_);
}

void KelDlgEditor::SetLine(const KelUnicodeString& text, int line) {
  // A negative line means the whole text, and a one-line editor has its whole text replaced
  // whatever the line.
  if (line < 0 || !IsMultiLine()) {
    text_ = text;
  } else {
    std::vector<std::string> lines = SplitLines(text_.str());
    if (static_cast<size_t>(line) >= lines.size()) lines.resize(static_cast<size_t>(line) + 1);
    // A text with line breaks of its own becomes several lines once joined, which moves the
    // following lines down.
    lines[static_cast<size_t>(line)] = text.str();
    text_ = KelUnicodeString(JoinLines(lines));
  }
  KelTellDlgViews(this, KelDlgChange::State);
}

void KelDlgEditor::SetText(const KelUnicodeString& text, int) {
  text_ = text;
  KelTellDlgViews(this, KelDlgChange::State);
}

void KelDlgEditor::GetLine(KelUnicodeString& text, int line) const {
  if (line < 0) {
    text = text_;
    return;
  }
  // The index counts in a one-line editor too, unlike in SetLine, and a line past the end reads as
  // empty text.
  std::vector<std::string> lines = SplitLines(text_.str());
  text = static_cast<size_t>(line) < lines.size() ? KelUnicodeString(lines[static_cast<size_t>(line)]) : KelUnicodeString();
}

KelNotification* KelDlgEditor::GetEditModifyNotification() { return Lazy<KelEditModifyNotification>(modify_); }
KelNotification* KelDlgEditor::GetEditFocusOutNotification() { return Lazy<KelEditFocusOutNotification>(focusOut_); }

void KelDlgEditor::UserType(const KelUnicodeString& text) {
  text_ = text;
  KelTellDlgViews(this, KelDlgChange::State);
  SendNotification(GetEditModifyNotification());
}

void KelDlgEditor::UserFocusOut() { SendNotification(GetEditFocusOutNotification()); }

void KelDlgEditor::DescribeState(std::string& line) const {
  if (visibleWidth_) line += " width=" + std::to_string(visibleWidth_);
  if (maxCharacters_) line += " max=" + std::to_string(maxCharacters_);
  line += " text=" + KelQuoteText(text_.str());
}

// ---------------------------------------------------------------- push button, label
KelDlgPushButton::KelDlgPushButton(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDialog(parent, name, style) {}
KelDlgPushButton::~KelDlgPushButton() { Drop(activate_); }
KelNotification* KelDlgPushButton::GetPushBActivateNotification() {
  return Lazy<KelPushBActivateNotification>(activate_);
}
void KelDlgPushButton::UserClick() { SendNotification(GetPushBActivateNotification()); }

KelDlgLabel::KelDlgLabel(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDialog(parent, name, style) {}
KelDlgLabel::~KelDlgLabel() = default;

// ---------------------------------------------------------------- combo
KelDlgCombo::KelDlgCombo(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDialog(parent, name, style) {}
KelDlgCombo::~KelDlgCombo() { Drop(select_notification_); }

void KelDlgCombo::SetLine(const KelUnicodeString& text, int line, int flags) {
  if (line < 0 || (flags & KelDlgComboAppend) || static_cast<size_t>(line) >= lines_.size())
    lines_.push_back(text);
  else
    lines_[static_cast<size_t>(line)] = text;
  KelTellDlgViews(this, KelDlgChange::Lines);
}

KelUnicodeString KelDlgCombo::GetLine(int line) const {
  if (line < 0 || static_cast<size_t>(line) >= lines_.size()) return KelUnicodeString();
  return lines_[static_cast<size_t>(line)];
}

void KelDlgCombo::ClearLine() {
  lines_.clear();
  // The selection is an index into lines_ and means nothing once they are gone; -1 stands for no
  // selection.
  select_ = -1;
  KelTellDlgViews(this, KelDlgChange::Lines);
}

void KelDlgCombo::SetSelect(int line, int) {
  // An index outside the lines is ignored, so -1 passed here does not clear the selection;
  // ClearLine does that.
  if (line < 0 || line >= GetLineCount()) return;
  select_ = line;
  KelTellDlgViews(this, KelDlgChange::State);
}

KelNotification* KelDlgCombo::GetComboSelectNotification() {
  return Lazy<KelComboSelectNotification>(select_notification_);
}

void KelDlgCombo::UserPick(int line) {
  // The line is stored unchecked: the caller must have made sure that it exists, as
  // KelUserInput::Pick does.
  select_ = line;
  KelTellDlgViews(this, KelDlgChange::State);
  SendNotification(GetComboSelectNotification());
}

void KelDlgCombo::DescribeState(std::string& line) const {
  if (visibleWidth_) line += " width=" + std::to_string(visibleWidth_);
  line += " lines=[";
  for (size_t i = 0; i < lines_.size(); ++i) line += (i ? " " : "") + KelQuoteText(lines_[i].str());
  line += "] selected=" + std::to_string(select_);
}

// ---------------------------------------------------------------- slider
KelDlgSlider::KelDlgSlider(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDialog(parent, name, style) {}
KelDlgSlider::~KelDlgSlider() { Drop(drag_); }

void KelDlgSlider::SetRange(float minimum, float maximum, int steps) {
  // A refused range leaves the old one in place. Equal limits are allowed, but reversed ones are
  // not, because std::clamp has undefined behaviour when its lower bound is above the upper.
  if (!std::isfinite(minimum) || !std::isfinite(maximum) || minimum > maximum) return;
  minimum_ = minimum;
  maximum_ = maximum;
  // Zero steps means a continuous slider: SnapValue then clamps the value without rounding it to a
  // step.
  steps_ = steps > 0 ? steps : 0;
  // A value left outside by the new range moves to the nearest limit: 8 becomes 5 when the range
  // shrinks to [0, 5]. Views hear of this only through the Lines change below.
  value_ = std::clamp(value_, minimum_, maximum_);
  KelTellDlgViews(this, KelDlgChange::Lines);
}

void KelDlgSlider::GetRange(float& minimum, float& maximum, int& steps) const {
  minimum = minimum_;
  maximum = maximum_;
  steps = steps_;
}

void KelDlgSlider::SetDecimalPoint(int decimals) {
  decimals_ = std::clamp(decimals, 0, 9);
  KelTellDlgViews(this, KelDlgChange::Lines);
}

void KelDlgSlider::SetCurrentValue(float value, int) {
  // std::clamp would let a NaN through, so it has to be stopped here.
  if (!std::isfinite(value)) return;
  value_ = std::clamp(value, minimum_, maximum_);
  KelTellDlgViews(this, KelDlgChange::State);
}

float KelDlgSlider::SnapValue(double value) const {
  double low = minimum_, high = maximum_;
  double v = std::clamp(value, low, high);
  // Equal limits would make the division below divide by zero; the clamped value is then the only
  // possible one anyway.
  if (steps_ > 0 && high > low) {
    // The step is counted from the minimum and the value made from the step number, so that
    // step k of [0, 1] in 100 steps is the float nearest to k / 100.
    double k = std::round((v - low) / (high - low) * steps_);
    // On [0, 10] in 4 steps, 6.1 gives 0.61 * 4 = 2.44, rounded to step 2, which is the value 5.
    v = low + (high - low) * k / steps_;
  }
  // Clamped once more as a float, so that rounding in the arithmetic cannot carry an end step past
  // a limit.
  return std::clamp(static_cast<float>(v), minimum_, maximum_);
}

KelNotification* KelDlgSlider::GetSliderDragNotification() { return Lazy<KelSliderDragNotification>(drag_); }

void KelDlgSlider::UserDrag(float value) {
  // Stored as given: KelUserInput::Drag passes the value through SnapValue first.
  value_ = value;
  KelTellDlgViews(this, KelDlgChange::State);
  SendNotification(GetSliderDragNotification());
}

void KelDlgSlider::DescribeState(std::string& line) const {
  char text[160];
  std::snprintf(text, sizeof text, " range=%.*f..%.*f steps=%d value=%.*f", decimals_, static_cast<double>(minimum_),
                decimals_, static_cast<double>(maximum_), steps_, decimals_, static_cast<double>(value_));
  line += text;
}
