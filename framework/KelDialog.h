#pragma once
// The dialog toolkit, as a headless model: commands and their notification dispatch, the widget
// base with its ownership tree, top-level windows and dialog boxes, frames with their layout
// data, and the text tree that prints a widget tree.
//
// Ownership. A widget is created with a parent and belongs to it: the parent deletes its
// children (last created first) when it is deleted itself. Users never Release a widget that has
// a parent (a stray Release of the last reference is refused, so the parent stays the only
// owner); a widget without a parent (a root) is ended with `delete` or its last Release. Deleting
// a widget with `delete` also takes it out of its parent. Inside a callback, a widget that must
// die asks for it with RequestDelayedDestruction(); KelFlushDelayedDestruction() then deletes it.
//
// Notifications. A value set by the program never sends a notification. Widgets send their
// notifications only from user input, which comes in through the user-input seam
// (KelUserInput.h); SendNotification is public so that other input sources of the framework
// (viewers' indicators, document choosers) dispatch the same way.
//
// Everything runs on the user-interface thread.
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "KelNotification.h"
#include "KelRuntime.h"
#include "KelString.h"

class KelCommand;
class KelDialog;
class KelDlgWindow;
class KelDlgLock;
struct KelWidgetTexts;

// ---------------------------------------------------------------- notifications of the widgets
// Each widget hands out its own notification objects (one per kind, made on first request, owned
// by the widget). Subscribing with the object matches exactly that object; subscribing with a
// class name matches every notification whose class is, or derives from, that class.
#define KEL_DECLARE_DLG_NOTIFICATION(Class)          \
  class Class : public KelNotification {             \
    KEL_DECLARE_CLASS(Class)                         \
    Class();                                         \
    ~Class() override;                               \
  };
KEL_DECLARE_DLG_NOTIFICATION(KelChkBModifyNotification)    // a check button was toggled
KEL_DECLARE_DLG_NOTIFICATION(KelEditModifyNotification)    // an editor's text was edited
KEL_DECLARE_DLG_NOTIFICATION(KelEditFocusOutNotification)  // the focus left an editor
KEL_DECLARE_DLG_NOTIFICATION(KelPushBActivateNotification) // a push button was clicked
KEL_DECLARE_DLG_NOTIFICATION(KelComboSelectNotification)   // a combo line was picked
KEL_DECLARE_DLG_NOTIFICATION(KelSliderDragNotification)    // a slider was dragged to a value
KEL_DECLARE_DLG_NOTIFICATION(KelDiaOKNotification)         // OK of a dialog box
KEL_DECLARE_DLG_NOTIFICATION(KelDiaCANCELNotification)     // Cancel of a dialog box
KEL_DECLARE_DLG_NOTIFICATION(KelWindCloseNotification)     // a window was closed by the user
#undef KEL_DECLARE_DLG_NOTIFICATION

// A press of the pointer in a widget, in the widget's own pixel coordinates.
struct KelUserPress {
  double x = 0.0;
  double y = 0.0;
  int button = 1;  // 1 left, 2 middle, 3 right
};

// The identity of one subscription; 0 stands for none.
using KelCallbackId = uint64_t;

// ---------------------------------------------------------------- commands
// A command sends notifications to the callbacks subscribed to it, and may have a father command.
// The father link is not ownership: it lets choosers and indicators name the command they work
// for. A notification goes only to the subscriptions on its sender; it does not travel up the
// father chain. A command that dies takes every subscription it made, and every subscription
// made on it, with it, so no callback reaches a dead object.
class KelCommand : public KelBaseUnknown {
  KEL_DECLARE_CLASS(KelCommand)
  explicit KelCommand(const KelString& name = KelString());
  ~KelCommand() override;
  KelCommand(const KelCommand&) = delete;
  KelCommand& operator=(const KelCommand&) = delete;

  const KelString& GetName() const { return name_; }

  // Links this command to a father command (null unlinks). When the father dies first, the link
  // is cleared.
  virtual void SetFather(KelCommand* father);
  KelCommand* GetFather() const { return father_; }

  // The form of every callback: the sending command, the notification, the subscription's data.
  using Callback = std::function<void(KelCommand* sender, KelNotification* notification, void* data)>;

  // Subscribes a member callback of this command (the subscriber) to a notification object sent
  // by `sender`. Gives the subscription's identity, or 0 when sender or notification is null.
  template <class T>
  KelCallbackId AddAnalyseNotificationCB(KelCommand* sender, KelNotification* notification,
                                         void (T::*callback)(KelCommand*, KelNotification*, void*), void* data) {
    static_assert(std::is_base_of_v<KelCommand, T>, "the subscriber is a command");
    if (!callback) return 0;
    T* self = static_cast<T*>(this);
    return Subscribe(sender, notification, nullptr,
                     [self, callback](KelCommand* s, KelNotification* n, void* d) { (self->*callback)(s, n, d); }, data);
  }
  // The same for every notification of the named class (or a class derived from it) that
  // `sender` sends.
  template <class T>
  KelCallbackId AddAnalyseNotificationCB(KelCommand* sender, const char* notificationClassName,
                                         void (T::*callback)(KelCommand*, KelNotification*, void*), void* data) {
    static_assert(std::is_base_of_v<KelCommand, T>, "the subscriber is a command");
    if (!callback) return 0;
    T* self = static_cast<T*>(this);
    return Subscribe(sender, nullptr, notificationClassName,
                     [self, callback](KelCommand* s, KelNotification* n, void* d) { (self->*callback)(s, n, d); }, data);
  }
  // The general form: exactly one of notification and notificationClassName is given.
  KelCallbackId Subscribe(KelCommand* sender, KelNotification* notification, const char* notificationClassName,
                          Callback callback, void* data);
  // Ends one subscription made by this command; 1 when it existed.
  int RemoveAnalyseNotificationCB(KelCallbackId id);
  // Ends every subscription of this command to that sender and notification object.
  int RemoveAnalyseNotificationCB(KelCommand* sender, KelNotification* notification);

  // Calls, in the order they were made, the callbacks subscribed to `notification` from this
  // sender. A callback may subscribe, unsubscribe, or end any command: subscriptions made during
  // the dispatch are not called by it, and those ended during it are skipped. Gives the number of
  // callbacks called.
  int SendNotification(KelNotification* notification);

  // A press of the pointer, for commands that take one (viewers). The user-input seam calls it
  // after its own checks. KEL_E_NOTIMPL: this command does not take a press.
  virtual KelStatus HandleUserPress(const KelUserPress& press);

  // Subscriptions that exist in the process (made and not yet ended).
  static size_t CountSubscriptions();

 protected:
  void SetName(const KelString& name) { name_ = name; }
  // Ends every subscription this command made and every one made on it (destructors).
  void DropSubscriptions();

 private:
  KelString name_;
  KelCommand* father_ = nullptr;
  std::vector<KelCommand*> sons_;  // commands whose father this is
};

// ---------------------------------------------------------------- layout data
// Kept for a front end to lay the widgets out; the headless model does not compute geometry.
struct KelGridConstraints {
  int row = 0;
  int column = 0;
  int columnSpan = 1;
  int rowSpan = 1;
  int justification = 0;
};
// One tabulation line of a container: its widgets, in the order given.
struct KelTabulation {
  int line = 0;
  int mode = 0;
  std::vector<KelDialog*> widgets;
};

// Visibility values.
inline constexpr int KelDlgShow = 2;
inline constexpr int KelDlgHide = 4;

// ---------------------------------------------------------------- widget base
class KelDialog : public KelCommand {
  KEL_DECLARE_CLASS(KelDialog)
  KelDialog(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDialog() override;

  // A widget with a parent is owned by it: a Release of its last reference leaves it alive.
  unsigned long Release() override;

  KelDialog* GetParent() const { return parent_; }
  const std::vector<KelDialog*>& GetChildren() const { return children_; }
  unsigned long GetStyle() const { return style_; }
  // The nearest window among this widget and its ancestors, or null.
  KelDlgWindow* GetFatherWindow() const;

  // 2 shows, 4 hides; other values are ignored. Every widget starts shown.
  void SetVisibility(int visibility);
  int GetVisibility() const { return visibility_; }
  // 1 when this widget and all its ancestors are shown.
  int IsShownOnScreen() const;
  // Non-zero makes the widget take input, 0 makes it insensitive. Every widget starts sensitive.
  void SetSensitivity(int sensitive);
  int GetSensitivity() const { return sensitive_; }
  // 1 when this widget and all its ancestors are sensitive.
  int IsSensitiveOnScreen() const;

  // Images by name: the icon, then the selected, focused and disabled forms; the last argument
  // is kept for the front end.
  void SetIconName(const KelString& icon, const KelString& selected = KelString(),
                   const KelString& focused = KelString(), const KelString& disabled = KelString(), int flags = 0);
  const KelString& GetIconName() const { return icon_; }

  // The resource file of this class for index 0; a class that has its own file answers it for 0
  // and its base's answer for index − 1 beyond. The toolkit's own file is "KelDialog" (index 0);
  // past it the answer is null.
  virtual const char* GetResourceFilename(int index) const;
  // Texts. A title set by the program wins; otherwise the texts come from the first resource
  // file that has this widget's name as a key, trying this widget's files (index 0, 1, ...)
  // and then those of each enclosing widget in turn; the toolkit's own file "KelDialog" is
  // tried last. Empty when no file has them.
  void SetTitle(const KelUnicodeString& title);
  KelUnicodeString GetTitle() const;
  KelUnicodeString GetHelp() const;
  KelUnicodeString GetLongHelp() const;
  // The resource file that gave this widget its texts, or empty.
  std::string GetTextSource() const;

  // Grid placement in the parent's grid.
  void SetGridConstraints(int row, int column, int columnSpan, int rowSpan, int justification);
  void SetGridConstraints(const KelGridConstraints& constraints);
  const KelGridConstraints* GetGridConstraints() const { return hasGrid_ ? &grid_ : nullptr; }

  // The locks that govern this widget (KelDlgLock::AddAssociatedDialog).
  const std::vector<KelDlgLock*>& GetLocks() const { return locks_; }
  // The first lock of this widget or of an enclosing widget whose setting is locked, or null.
  KelDlgLock* FindActiveLock() const;

  // Schedules this widget's deletion for the next KelFlushDelayedDestruction(). A widget deleted
  // before that (with its parent) leaves the queue.
  void RequestDelayedDestruction();

  // Appends this widget's own state to its line of the text tree (words after a space). Widgets
  // with a state (check, text, selection, value) override it and call the base.
  virtual void DescribeState(std::string& line) const;
  // Appends further lines under this widget's line (layout tabulations), each with the indent.
  virtual void DescribeExtra(std::vector<std::string>& lines) const;

 protected:
  // Attachments of a container (windows and frames). Only children of this container are kept;
  // a child that dies leaves every line. `horizontal`: a row line, else a column line.
  void AddTabulation(bool horizontal, int line, int mode, const std::vector<KelDialog*>& widgets);
  void AddFourSides(KelDialog* widget);
  const std::vector<KelTabulation>& HorizontalLines() const { return horizontal_; }
  const std::vector<KelTabulation>& VerticalLines() const { return vertical_; }
  const std::vector<KelDialog*>& FourSides() const { return fourSides_; }
  void DescribeTabulations(std::vector<std::string>& lines) const;

 private:
  friend class KelDlgLock;
  void FindTexts(KelWidgetTexts& texts, std::string* source) const;
  void ForgetLaidOut(const KelDialog* child);

  KelDialog* parent_;
  std::vector<KelDialog*> children_;
  unsigned long style_;
  int visibility_ = KelDlgShow;
  int sensitive_ = 1;
  KelString icon_;
  KelString iconForms_[3];
  bool hasTitle_ = false;
  KelUnicodeString title_;
  bool hasGrid_ = false;
  KelGridConstraints grid_;
  std::vector<KelDlgLock*> locks_;
  bool destructionRequested_ = false;
  std::vector<KelTabulation> horizontal_;
  std::vector<KelTabulation> vertical_;
  std::vector<KelDialog*> fourSides_;
};

// Deletes the widgets whose delayed destruction was requested. Gives how many were deleted.
// The user-input seam calls it after each user action; a host that acts otherwise calls it
// itself.
int KelFlushDelayedDestruction();
// Widgets waiting in that queue.
size_t KelCountDelayedDestruction();

// Turns variadic widget lists ended by null (nullptr or NULL) into a vector; widgets after the
// first null are not taken.
namespace kel::dialog {
inline void CollectWidgets(std::vector<KelDialog*>&, bool&) {}
template <class First, class... Rest>
void CollectWidgets(std::vector<KelDialog*>& out, bool& ended, First first, Rest... rest) {
  if constexpr (std::is_null_pointer_v<First> || std::is_integral_v<First>) {
    ended = true;  // the terminating null (an integer may only be a null constant)
  } else {
    static_assert(std::is_convertible_v<First, KelDialog*>, "attachment lists hold widgets");
    KelDialog* widget = first;
    if (!widget) ended = true;
    if (!ended) out.push_back(widget);
  }
  if (!ended) CollectWidgets(out, ended, rest...);
}
template <class... Widgets>
std::vector<KelDialog*> WidgetList(Widgets... widgets) {
  std::vector<KelDialog*> out;
  bool ended = false;
  CollectWidgets(out, ended, widgets...);
  return out;
}
}  // namespace kel::dialog

// ---------------------------------------------------------------- windows and dialog boxes
// A top-level window. Its children are placed by tabulation lines: horizontal lines make rows,
// vertical lines columns.
class KelDlgWindow : public KelDialog {
  KEL_DECLARE_CLASS(KelDlgWindow)
  KelDlgWindow(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDlgWindow() override;

  KelNotification* GetWindCloseNotification();

  template <class... Widgets>
  void SetHorizontalAttachment(int line, int mode, Widgets... widgets) {
    AddTabulation(true, line, mode, kel::dialog::WidgetList(widgets...));
  }
  template <class... Widgets>
  void SetVerticalAttachment(int line, int mode, Widgets... widgets) {
    AddTabulation(false, line, mode, kel::dialog::WidgetList(widgets...));
  }
  const std::vector<KelTabulation>& GetHorizontalAttachments() const { return HorizontalLines(); }
  const std::vector<KelTabulation>& GetVerticalAttachments() const { return VerticalLines(); }

  void DescribeExtra(std::vector<std::string>& lines) const override;

 protected:
  friend class KelUserInput;
  // The user closed the window: sends the window-close notification. The user-input seam calls
  // it after its checks; a subclass may act first and then call the base.
  virtual void UserClose();

 private:
  KelNotification* close_ = nullptr;
};

// A dialog box with OK and Cancel.
class KelDlgDialog : public KelDlgWindow {
  KEL_DECLARE_CLASS(KelDlgDialog)
  KelDlgDialog(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDlgDialog() override;

  KelNotification* GetDiaOKNotification();
  KelNotification* GetDiaCANCELNotification();

 protected:
  friend class KelUserInput;
  // The user pressed OK or Cancel: sends the notification. Called by the user-input seam.
  virtual void UserOk();
  virtual void UserCancel();

 private:
  KelNotification* ok_ = nullptr;
  KelNotification* cancel_ = nullptr;
};

// ---------------------------------------------------------------- frames
class KelDlgFrame : public KelDialog {
  KEL_DECLARE_CLASS(KelDlgFrame)
  KelDlgFrame(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDlgFrame() override;

  // Rows and columns of this frame's grid that take extra space (non-zero) or not (0).
  void SetGridRowResizable(int row, int resizable = 1);
  void SetGridColumnResizable(int column, int resizable = 1);
  const std::vector<int>& GetResizableRows() const { return rows_; }
  const std::vector<int>& GetResizableColumns() const { return columns_; }

  // Orientation of a frame laid out without explicit placement; −1 until set.
  void SetDefaultOrientation(int orientation) { orientation_ = orientation; }
  int GetDefaultOrientation() const { return orientation_; }

  template <class... Widgets>
  void SetHorizontalAttachment(int line, int mode, Widgets... widgets) {
    AddTabulation(true, line, mode, kel::dialog::WidgetList(widgets...));
  }
  template <class... Widgets>
  void SetVerticalAttachment(int line, int mode, Widgets... widgets) {
    AddTabulation(false, line, mode, kel::dialog::WidgetList(widgets...));
  }
  // Attaches the widget to all four sides of this frame.
  void Attach4Sides(KelDialog* widget);
  const std::vector<KelTabulation>& GetHorizontalAttachments() const { return HorizontalLines(); }
  const std::vector<KelTabulation>& GetVerticalAttachments() const { return VerticalLines(); }
  const std::vector<KelDialog*>& GetFourSideAttachments() const { return FourSides(); }

  void DescribeState(std::string& line) const override;
  void DescribeExtra(std::vector<std::string>& lines) const override;

 private:
  std::vector<int> rows_;
  std::vector<int> columns_;
  int orientation_ = -1;
};

// A titled group frame. Its content goes into the inner frame that GetOptionsFrame gives, a
// child named "optionsFrame".
class KelDlgToolsOptionsFrame : public KelDlgFrame {
  KEL_DECLARE_CLASS(KelDlgToolsOptionsFrame)
  KelDlgToolsOptionsFrame(KelDialog* parent, const KelString& name, const KelString& iconName,
                          unsigned long style = 0);
  ~KelDlgToolsOptionsFrame() override;
  virtual KelDlgFrame* GetOptionsFrame();

 private:
  KelDlgFrame* options_;
};

// ---------------------------------------------------------------- text tree
// The widget tree as indented text, one widget a line (two spaces per level):
//   <kind> "<name>" <visible|hidden> <sensitive|insensitive> [lock="<lock>" <locked|unlocked>]
//   [icon=<icon>] [grid=<row>,<column> span=<columns>x<rows> just=<justification>] [<state>]
//   [title="<title>"]
// Texts are quoted with \" \\ \n escapes. Tabulation lines follow their container's line as
// "@h<line>/<mode>: a b c" (horizontal), "@v..." (vertical) and "@4sides: x". Deterministic.
std::string KelDumpTree(const KelDialog* root);
// A quoted form of a text for the tree.
std::string KelQuoteText(const std::string& text);
