#pragma once
// Qt views of the headless widgets. Every Qt widget made here shows one widget of the model, and
// is made from it generically: one mapping per widget kind (KelQtViews.cpp holds the table), one
// walk of the model's tree. Input goes only through the user-input seam (KelUserInput); the model
// tells the views of every change through the toolkit's view observer, so a value the program
// sets reaches the screen at once. Page code knows none of this.
//
// A refused input is undone on screen (the view is brought back to the model) and its reason is
// shown in the status bar of the window the input came from.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "KelDialog.h"
#include "KelDlgViewObserver.h"
#include "KelUserInput.h"

class KelQtViews : public KelDlgViewObserver {
 public:
  // The process's views; made, and made the toolkit's observer, on first use.
  static KelQtViews& Get();

  // Builds the views of `widget` and of everything under it. A frame's children are placed in
  // its grid; a window under it becomes a dialog of its own (parented to `parent`'s window and
  // shown while the model shows it). `followVisibility` false leaves the root's own visibility
  // to the caller (pages in tabs). Gives the root's view, or null for a widget that has none
  // (message boxes and document choosers are the user agent's).
  QWidget* Build(KelDialog* widget, QWidget* parent, bool followVisibility = true);
  // Makes `view` the view of `widget`: a window that the host shows in a Qt window of its own
  // (the application's main window, the settings dialog). With `followVisibility` the Qt window
  // is shown and hidden as the model shows and hides the window.
  void Adopt(KelDialog* widget, QWidget* view, bool followVisibility = false);
  // Forgets the views of `widget` and of everything under it, and deletes them.
  void Drop(KelDialog* widget);

  QWidget* ViewOf(const KelDialog* widget) const;
  // The model widget a view shows; null for a widget that shows none (or one that ended).
  KelDialog* ModelOf(const QWidget* view) const;
  // Is `widget` alive (it has a view and has not ended)?
  bool Knows(const KelDialog* widget) const { return views_.count(widget) != 0; }
  size_t Count() const { return views_.size(); }
  // Is `widget` a widget of the model that has not ended (announced since the views exist)?
  bool IsAlive(const KelDialog* widget) const;

  // Brings the view of `widget`, and of everything under it, back to what the model shows.
  void Refresh(KelDialog* widget);

  // Called by every view after it passed an input to the seam: a refusal's reason goes to the
  // status bar of `from`'s window; the views of the model's window are brought back to it (a
  // refused input is undone, and lock states are read again).
  void AfterInput(KelDialog* widget, QWidget* from, const KelInputResult& result);

  // Hook for the document chooser: called (queued, after the input that showed it) when a
  // chooser's dialog is shown by the model. The user agent installs it.
  using ChooserShown = std::function<void(KelDialog* chooserDialog)>;
  void SetChooserShown(ChooserShown hook) { chooserShown_ = std::move(hook); }

  void WidgetChanged(KelDialog* widget, KelDlgChange change) override;

  struct Entry;
  ~KelQtViews() override;

 private:
  KelQtViews();
  void Sync(KelDialog* widget, KelDlgChange change);
  void SyncWindowVisibility(KelDialog* window, QWidget* view);
  QWidget* BuildOne(KelDialog* widget, QWidget* parent, bool followVisibility);

  std::unordered_map<const KelDialog*, Entry*> views_;
  std::unordered_map<const QWidget*, const KelDialog*> models_;
  ChooserShown chooserShown_;
  int syncing_ = 0;
};

// Passes one input to the seam (`act` calls KelUserInput) on behalf of the view `from`, and lets
// the views follow its outcome (KelQtViews::AfterInput). Nothing happens for a widget that ended.
void KelQtInput(KelDialog* model, QWidget* from, const std::function<KelInputResult()>& act);

// Whether a model widget is shown on screen by a view of its own (widgets, frames, dialogs), as
// opposed to message boxes and document choosers, which the user agent shows in windows of its
// own while they wait for their answer.
bool KelQtHasView(const KelDialog* widget);

// The status bar message of a window: the window's own status bar when it has one, and the
// application's main window's.
void KelQtShowStatus(QWidget* from, const QString& message);
// Sets the main window whose status bar also gets every message (null: none).
void KelQtSetMainStatusWindow(QWidget* window);

// Texts of the model as Qt strings.
QString KelQtText(const KelUnicodeString& text);
// A widget's title with the resource files' texts; its tooltip (Help) and What's-this (LongHelp)
// put on `view`.
void KelQtApplyHelp(const KelDialog* widget, QWidget* view);
// The icon of that name from the resource folder's bitmaps/icons (null pixmap when none).
class QPixmap KelQtIcon(const KelString& name);
