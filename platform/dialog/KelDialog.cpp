/*
 * Keeps the tree of dialog widgets: their state, texts, locks, layout lists and lifetime. A parent
 * owns its children and deletes them in its destructor, while changes of state are passed to the
 * views through KelTellDlgViews(). Visibility, sensitivity, locks and texts are worked out by
 * walking from a widget up through its parents. User actions on windows and dialogs become
 * notifications, made when first asked for and sent through KelCommand. A widget that cannot be
 * deleted on the spot is queued and goes at the next KelFlushDelayedDestruction().
 */
#include "KelDialog.h"

#include <algorithm>

#include "KelCatalog.h"
#include "KelDlgViewObserver.h"
#include "KelDlgWidgets.h"

#define KEL_IMPLEMENT_DLG_NOTIFICATION(Class)                                                         \
  KEL_IMPLEMENT_CLASS(Class, KelClassKindImplementation, KelNotification, "KelNull", "Kel", new Class) \
  Class::Class() = default;                                                                           \
  Class::~Class() = default;
KEL_IMPLEMENT_DLG_NOTIFICATION(KelChkBModifyNotification)
KEL_IMPLEMENT_DLG_NOTIFICATION(KelEditModifyNotification)
KEL_IMPLEMENT_DLG_NOTIFICATION(KelEditFocusOutNotification)
KEL_IMPLEMENT_DLG_NOTIFICATION(KelPushBActivateNotification)
KEL_IMPLEMENT_DLG_NOTIFICATION(KelComboSelectNotification)
KEL_IMPLEMENT_DLG_NOTIFICATION(KelSliderDragNotification)
KEL_IMPLEMENT_DLG_NOTIFICATION(KelDiaOKNotification)
KEL_IMPLEMENT_DLG_NOTIFICATION(KelDiaCANCELNotification)
KEL_IMPLEMENT_DLG_NOTIFICATION(KelWindCloseNotification)
#undef KEL_IMPLEMENT_DLG_NOTIFICATION

KEL_IMPLEMENT_CLASS(KelDialog, KelClassKindImplementation, KelCommand, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelDlgWindow, KelClassKindImplementation, KelDialog, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelDlgDialog, KelClassKindImplementation, KelDlgWindow, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelDlgFrame, KelClassKindImplementation, KelDialog, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelDlgToolsOptionsFrame, KelClassKindImplementation, KelDlgFrame, "KelNull", "Kel", nullptr)

namespace {

// Widgets waiting for their delayed destruction, in the order asked. Never freed.
std::vector<KelDialog*>& DelayedQueue() {
  static auto* queue = new std::vector<KelDialog*>;
  return *queue;
}

// Gives the same object at each call until Drop() clears the slot. Subscriptions to a notification
// object match by identity, so the one subscribed to must be the one sent later.
template <class N>
KelNotification* Lazy(KelNotification*& slot) {
  if (!slot) slot = new N;
  return slot;
}

// Gives up the slot's reference only: a subscription holds its own, so the notification can
// outlive the widget's slot.
void Drop(KelNotification*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
}

// Compares addresses without looking into the widget, so it also works for one in the middle of
// its destruction. A widget not in the list changes nothing.
void Erase(std::vector<KelDialog*>& list, const KelDialog* widget) {
  list.erase(std::remove(list.begin(), list.end(), widget), list.end());
}

// Resource chains are short; this only guards against a class whose chain never ends.
constexpr int kMaxResourceIndex = 32;

}  // namespace

// ---------------------------------------------------------------- KelDialog
KelDialog::KelDialog(KelDialog* parent, const KelString& name, unsigned long style)
    : KelCommand(name), parent_(parent), style_(style) {
  if (parent_) {
    parent_->children_.push_back(this);
    SetFather(parent_);
  }
  // The derived part is not built yet: virtual calls a view makes on the widget now reach
  // KelDialog's own versions.
  KelTellDlgViews(this, KelDlgChange::Created);
}

KelDialog::~KelDialog() {
  KelTellDlgViews(this, KelDlgChange::Destroyed);
  // What derives from this widget is gone already: none of its callbacks may run from here on.
  DropSubscriptions();
  // Children first, last created first; each takes itself out of children_.
  while (!children_.empty()) delete children_.back();
  // The link between lock and widget is held on both sides; without this the lock would keep a
  // pointer to a deleted widget.
  for (KelDlgLock* lock : locks_) Erase(lock->associated_, this);
  locks_.clear();
  // A widget may be deleted before its turn in the queue; left there, it would be deleted a second
  // time by the flush.
  if (destructionRequested_) Erase(DelayedQueue(), this);
  if (parent_) {
    Erase(parent_->children_, this);
    parent_->ForgetLaidOut(this);
  }
  // The base takes the subscriptions and the father link away.
}

unsigned long KelDialog::Release() {
  // The last reference of a child belongs to its parent, so releasing it deletes nothing and still
  // reports 1. Only a widget without a parent can die by Release().
  if (parent_ && GetReferenceCount() <= 1) return 1;  // the parent stays the owner
  return KelCommand::Release();
}

// The search starts at the widget itself, so a window is its own father window. Null means that no
// window encloses it.
KelDlgWindow* KelDialog::GetFatherWindow() const {
  for (const KelDialog* w = this; w; w = w->parent_)
    if (auto* window = dynamic_cast<const KelDlgWindow*>(w)) return const_cast<KelDlgWindow*>(window);
  return nullptr;
}

void KelDialog::SetVisibility(int visibility) {
  if (visibility != KelDlgShow && visibility != KelDlgHide) return;
  visibility_ = visibility;
  KelTellDlgViews(this, KelDlgChange::Visibility);
}

// One hidden ancestor is enough to hide the widget, whose own visibility stays as it was set and
// counts again once the ancestor is shown.
int KelDialog::IsShownOnScreen() const {
  for (const KelDialog* w = this; w; w = w->parent_)
    if (w->visibility_ != KelDlgShow) return 0;
  return 1;
}

void KelDialog::SetSensitivity(int sensitive) {
  sensitive_ = sensitive ? 1 : 0;
  KelTellDlgViews(this, KelDlgChange::Sensitivity);
}

int KelDialog::IsSensitiveOnScreen() const {
  for (const KelDialog* w = this; w; w = w->parent_)
    if (!w->sensitive_) return 0;
  return 1;
}

void KelDialog::SetIconName(const KelString& icon, const KelString& selected, const KelString& focused,
                            const KelString& disabled, int) {
  icon_ = icon;
  iconForms_[0] = selected;
  iconForms_[1] = focused;
  iconForms_[2] = disabled;
  KelTellDlgViews(this, KelDlgChange::Text);
}

// FindTexts() asks for index 0, 1, 2 and so on until it gets null. Here index 0 gives the
// toolkit's file and index 1 ends the chain.
const char* KelDialog::GetResourceFilename(int index) const { return index <= 0 ? "KelDialog" : nullptr; }

// Looks for this widget's name in the files of the widget itself, then of its parent, and so on
// up; the first file that has it ends the search. For a button in a frame in a window, the
// button's files come first and the window's last. If none has it, the texts stay as the caller
// passed them.
void KelDialog::FindTexts(KelWidgetTexts& texts, std::string* source) const {
  // The toolkit's own file holds the texts of last resort: every enclosing class's own files
  // come first, nearest first.
  const std::string toolkit = KelDialog::GetResourceFilename(0);
  for (const KelDialog* w = this; w; w = w->parent_) {
    for (int index = 0; index < kMaxResourceIndex; ++index) {
      const char* file = w->GetResourceFilename(index);
      if (!file || !*file) break;
      // Skipped, not ended: the classes further up must be asked before the toolkit's file gets
      // its turn.
      if (file == toolkit) continue;
      if (KelReadWidgetTexts(file, GetName(), texts)) {
        if (source) *source = file;
        return;
      }
    }
  }
  if (KelReadWidgetTexts(toolkit.c_str(), GetName(), texts) && source) *source = toolkit;
}

void KelDialog::SetTitle(const KelUnicodeString& title) {
  hasTitle_ = true;
  title_ = title;
  KelTellDlgViews(this, KelDlgChange::Text);
}

KelUnicodeString KelDialog::GetTitle() const {
  // The flag, not the content, decides: a title set to an empty text still hides the one from the
  // resource files.
  if (hasTitle_) return title_;
  KelWidgetTexts texts;
  FindTexts(texts, nullptr);
  return texts.title;
}

KelUnicodeString KelDialog::GetHelp() const {
  KelWidgetTexts texts;
  FindTexts(texts, nullptr);
  return texts.help;
}

KelUnicodeString KelDialog::GetLongHelp() const {
  KelWidgetTexts texts;
  FindTexts(texts, nullptr);
  return texts.longHelp;
}

std::string KelDialog::GetTextSource() const {
  KelWidgetTexts texts;
  std::string source;
  FindTexts(texts, &source);
  return source;
}

void KelDialog::SetGridConstraints(int row, int column, int columnSpan, int rowSpan, int justification) {
  SetGridConstraints(KelGridConstraints{row, column, columnSpan, rowSpan, justification});
}

void KelDialog::SetGridConstraints(const KelGridConstraints& constraints) {
  grid_ = constraints;
  hasGrid_ = true;
}

// A lock on a frame also holds for the widgets inside it. The nearest widget with an active lock
// decides; locks that are not locked are passed over.
KelDlgLock* KelDialog::FindActiveLock() const {
  for (const KelDialog* w = this; w; w = w->parent_)
    for (KelDlgLock* lock : w->locks_)
      if (lock->IsLocked()) return lock;
  return nullptr;
}

void KelDialog::RequestDelayedDestruction() {
  // Keeps the widget in the queue once at most. The flag is also what tells the destructor to take
  // it out again.
  if (destructionRequested_) return;
  destructionRequested_ = true;
  DelayedQueue().push_back(this);
}

void KelDialog::DescribeState(std::string&) const {}
void KelDialog::DescribeExtra(std::vector<std::string>&) const {}

void KelDialog::AddTabulation(bool horizontal, int line, int mode, const std::vector<KelDialog*>& widgets) {
  // Widgets that are null or not direct children are left out silently. The tabulation is added
  // even if none remains, so its line and mode are kept.
  KelTabulation tabulation{line, mode, {}};
  for (KelDialog* widget : widgets)
    if (widget && widget->parent_ == this) tabulation.widgets.push_back(widget);
  (horizontal ? horizontal_ : vertical_).push_back(std::move(tabulation));
}

void KelDialog::AddFourSides(KelDialog* widget) {
  if (widget && widget->parent_ == this) fourSides_.push_back(widget);
}

// Called by a dying child, so that no layout list keeps a pointer to it. A tabulation that loses
// its last widget stays, empty.
void KelDialog::ForgetLaidOut(const KelDialog* child) {
  for (auto* lines : {&horizontal_, &vertical_})
    for (KelTabulation& tabulation : *lines) Erase(tabulation.widgets, child);
  Erase(fourSides_, child);
}

int KelFlushDelayedDestruction() {
  int deleted = 0;
  auto& queue = DelayedQueue();
  // Deleting one widget may delete others in the queue (its children): each leaves the queue
  // in its destructor, so take them one at a time.
  while (!queue.empty()) {
    // The widget is not popped here; its destructor removes it, which is what lets the loop end.
    // With a parent and its child queued in that order, deleting the parent takes both out and the
    // result is 1.
    KelDialog* widget = queue.front();
    delete widget;
    ++deleted;
  }
  return deleted;
}

size_t KelCountDelayedDestruction() { return DelayedQueue().size(); }

// ---------------------------------------------------------------- windows
KelDlgWindow::KelDlgWindow(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDialog(parent, name, style) {}
KelDlgWindow::~KelDlgWindow() { Drop(close_); }

KelNotification* KelDlgWindow::GetWindCloseNotification() { return Lazy<KelWindCloseNotification>(close_); }
// Closing only tells the subscribers: the window neither hides nor deletes itself here, which is
// left to their callbacks. UserOk() and UserCancel() work the same way.
void KelDlgWindow::UserClose() { SendNotification(GetWindCloseNotification()); }

KelDlgDialog::KelDlgDialog(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDlgWindow(parent, name, style) {}
KelDlgDialog::~KelDlgDialog() {
  Drop(ok_);
  Drop(cancel_);
}

KelNotification* KelDlgDialog::GetDiaOKNotification() { return Lazy<KelDiaOKNotification>(ok_); }
KelNotification* KelDlgDialog::GetDiaCANCELNotification() { return Lazy<KelDiaCANCELNotification>(cancel_); }
void KelDlgDialog::UserOk() { SendNotification(GetDiaOKNotification()); }
void KelDlgDialog::UserCancel() { SendNotification(GetDiaCANCELNotification()); }

// ---------------------------------------------------------------- frames
KelDlgFrame::KelDlgFrame(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDialog(parent, name, style) {}
KelDlgFrame::~KelDlgFrame() = default;

namespace {
// Keeps the list sorted and free of duplicates: adding 2 to {1, 3} gives {1, 2, 3}, and adding 3
// again or removing a missing value changes nothing.
void SetMember(std::vector<int>& set, int value, int on) {
  auto it = std::find(set.begin(), set.end(), value);
  if (on && it == set.end()) {
    set.push_back(value);
    std::sort(set.begin(), set.end());
  } else if (!on && it != set.end()) {
    set.erase(it);
  }
}
}  // namespace

void KelDlgFrame::SetGridRowResizable(int row, int resizable) { SetMember(rows_, row, resizable); }
void KelDlgFrame::SetGridColumnResizable(int column, int resizable) { SetMember(columns_, column, resizable); }

// Takes direct children only; AddFourSides() ignores any other widget.
void KelDlgFrame::Attach4Sides(KelDialog* widget) { AddFourSides(widget); }

// The inner frame is created with this frame as its parent, so it joins the children and is
// deleted with them; options_ is only a shortcut to it and must not be deleted separately.
KelDlgToolsOptionsFrame::KelDlgToolsOptionsFrame(KelDialog* parent, const KelString& name, const KelString& iconName,
                                                 unsigned long style)
    : KelDlgFrame(parent, name, style), options_(new KelDlgFrame(this, "optionsFrame", 0)) {
  SetIconName(iconName);
}
KelDlgToolsOptionsFrame::~KelDlgToolsOptionsFrame() = default;

KelDlgFrame* KelDlgToolsOptionsFrame::GetOptionsFrame() { return options_; }
