// The table of Qt views, one mapping per widget kind, and the registry that ties each view to
// its model widget and keeps it in step with the model.
#include "KelQtViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "Kel2DViewer.h"
#include "KelCatalog.h"
#include "KelDlgWidgets.h"
#include "KelQtGrid.h"
#include "KelQtWidgets.h"

// ---------------------------------------------------------------- helpers shared by the views
QString KelQtText(const KelUnicodeString& text) { return QString::fromUtf8(text.str().c_str()); }

// Callers test the result with isNull: a null or empty name, a name with a slash and a file that
// cannot be loaded all give a null pixmap.
QPixmap KelQtIcon(const KelString& name) {
  if (name.IsNull() || name.str().empty()) return QPixmap();
  // Names come from page code; only plain names are looked up.
  if (name.str().find('/') != std::string::npos) return QPixmap();
  const QString path = QString::fromStdString(KelGetResourceDirectory() + "/bitmaps/icons/" + name.str() + ".bmp");
  return QPixmap(path);
}

// Without a long help the short one also serves as the What's This text. An empty short help
// leaves the tooltip the view already has.
void KelQtApplyHelp(const KelDialog* widget, QWidget* view) {
  const QString help = KelQtText(widget->GetHelp());
  const QString longHelp = KelQtText(widget->GetLongHelp());
  if (!help.isEmpty()) view->setToolTip(help);
  view->setWhatsThis(longHelp.isEmpty() ? help : longHelp);
}

namespace {
// The QPointer turns null when the window is destroyed, so a late status message finds no window
// instead of a dangling one.
QPointer<QWidget>& MainStatusWindow() {
  static QPointer<QWidget> window;
  return window;
}
}  // namespace

void KelQtSetMainStatusWindow(QWidget* window) { MainStatusWindow() = window; }

// Shows the message in the status bar of the window that `from` is in, and in the main window's as
// well unless they are the same. Only a bar that is a direct child of the window counts. With a
// null `from` just the main window shows it.
void KelQtShowStatus(QWidget* from, const QString& message) {
  constexpr int kShownFor = 8000;  // ms
  QWidget* window = from ? from->window() : nullptr;
  if (window)
    if (auto* bar = window->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) bar->showMessage(message, kShownFor);
  if (QWidget* main = MainStatusWindow(); main && main != window)
    if (auto* bar = main->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) bar->showMessage(message, kShownFor);
}

// These two kinds get no view from the table. A document chooser is handed to the chooserShown_
// hook when it becomes visible, see WidgetChanged.
bool KelQtHasView(const KelDialog* widget) {
  return widget && !widget->IsAKindOf("KelDlgNotify") && !widget->IsAKindOf("KelFmuDocChooserDialog");
}

// Runs one user input on the model and then brings the views in line with what the model made of
// it. A model the registry no longer knows is not touched, which matters because Qt handlers keep
// raw model pointers. The input may also destroy the view it came from, so `from` is guarded and
// reaches AfterInput as null in that case.
void KelQtInput(KelDialog* model, QWidget* from, const std::function<KelInputResult()>& act) {
  KelQtViews& views = KelQtViews::Get();
  if (!views.Knows(model)) return;
  QPointer<QWidget> guard(from);
  const KelInputResult result = act();
  views.AfterInput(model, guard, result);
}

// ---------------------------------------------------------------- the table
namespace {

using Views = KelQtViews;

template <class Act>
void Input(KelDialog* model, QWidget* from, Act act) {
  KelQtInput(model, from, act);
}

// 1 when one of the widget's own locks is locked (an enclosing widget's lock disables its
// view, and with it every view inside).
bool OwnLockActive(const KelDialog* model) {
  for (const KelDlgLock* lock : model->GetLocks())
    if (lock->IsLocked()) return true;
  return false;
}

// One row of the table. `make` creates the view and connects its signals; `sync` casts to the type
// that `make` returned, so the two must be changed together. Both cast the model statically,
// relying on MappingOf having checked the kind.
struct Mapping {
  const char* kind;  // the meta class the mapping serves (itself or a class derived from it)
  QWidget* (*make)(KelDialog* model, QWidget* parent);
  void (*sync)(KelDialog* model, QWidget* view);  // state, lines and texts onto the view
  bool container;                                  // its children are placed in its grid
  bool window;                                     // a window of its own
};

// -- check button
QWidget* MakeCheck(KelDialog* model, QWidget* parent) {
  auto* box = new QCheckBox(parent);
  auto* button = static_cast<KelDlgCheckButton*>(model);
  // clicked comes from the user and not from setChecked, so a sync starts no new input. If the
  // model refuses the toggle, the refresh afterwards sets the box back to the model's state.
  QObject::connect(box, &QCheckBox::clicked, box, [button, box] {
    Input(button, box, [button] { return KelUserInput::Toggle(button); });
  });
  return box;
}
void SyncCheck(KelDialog* model, QWidget* view) {
  auto* box = static_cast<QCheckBox*>(view);
  QSignalBlocker block(box);
  box->setText(KelQtText(model->GetTitle()));
  box->setChecked(static_cast<KelDlgCheckButton*>(model)->GetState() == KelDlgChkBChecked);
}

// -- editor
QWidget* MakeEditor(KelDialog* model, QWidget* parent) {
  auto* editor = static_cast<KelDlgEditor*>(model);
  auto* line = new KelQtLineEdit(parent);
  // textEdited is emitted for typing but not for setText, so writing the model's text into the
  // line does not come back as typing.
  QObject::connect(line, &QLineEdit::textEdited, line, [editor, line](const QString& text) {
    Input(editor, line, [editor, text] { return KelUserInput::Type(editor, KelUnicodeString(text.toStdString())); });
  });
  line->SetFocusOut([editor, line] {
    Input(editor, line, [editor] { return KelUserInput::FocusOut(editor); });
  });
  return line;
}
void SyncEditor(KelDialog* model, QWidget* view) {
  auto* editor = static_cast<KelDlgEditor*>(model);
  auto* line = static_cast<KelQtLineEdit*>(view);
  QSignalBlocker block(line);
  line->SetVisibleCharacters(editor->GetVisibleTextWidth());
  // A width of 0 or less means no limit of the model's own; 32767 is QLineEdit's default maximum.
  line->setMaxLength(editor->GetMaxCharacterWidth() > 0 ? editor->GetMaxCharacterWidth() : 32767);
  const QString text = KelQtText(editor->GetText());
  // setText moves the cursor to the end, so an unchanged text is left alone while the person
  // types. Otherwise the cursor is put back as far as the new text allows: from position 5, with
  // the text now "12", it goes to 2.
  if (line->text() != text) {
    const int cursor = line->cursorPosition();
    line->setText(text);
    line->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
  }
}

// -- push button
QWidget* MakePush(KelDialog* model, QWidget* parent) {
  auto* push = new QPushButton(parent);
  push->setAutoDefault(false);  // Enter confirms the dialog, not the button that has the focus
  auto* button = static_cast<KelDlgPushButton*>(model);
  QObject::connect(push, &QPushButton::clicked, push, [button, push] {
    Input(button, push, [button] { return KelUserInput::Click(button); });
  });
  return push;
}
void SyncPush(KelDialog* model, QWidget* view) {
  auto* push = static_cast<QPushButton*>(view);
  const QPixmap icon = KelQtIcon(model->GetIconName());
  push->setIcon(icon.isNull() ? QIcon() : QIcon(icon));
  if (!icon.isNull()) push->setIconSize(icon.size());
  QString title = KelQtText(model->GetTitle());
  // The widget's name stands in only when there is neither a title nor an icon, so that the button
  // is not blank.
  if (title.isEmpty() && icon.isNull()) title = QString::fromStdString(model->GetName().str());
  push->setText(title);
}

// -- label
QWidget* MakeLabel(KelDialog*, QWidget* parent) { return new QLabel(parent); }
void SyncLabel(KelDialog* model, QWidget* view) {
  auto* label = static_cast<QLabel*>(view);
  const QPixmap icon = KelQtIcon(model->GetIconName());
  if (!icon.isNull())
    label->setPixmap(icon);
  else
    label->setText(KelQtText(model->GetTitle()));
}

// -- combo
QWidget* MakeCombo(KelDialog* model, QWidget* parent) {
  auto* combo = static_cast<KelDlgCombo*>(model);
  auto* box = new QComboBox(parent);
  // activated reports a pick by the user, even of the line already selected, and is not emitted by
  // setCurrentIndex in the sync.
  QObject::connect(box, &QComboBox::activated, box, [combo, box](int line) {
    Input(combo, box, [combo, line] { return KelUserInput::Pick(combo, line); });
  });
  return box;
}
void SyncCombo(KelDialog* model, QWidget* view) {
  auto* combo = static_cast<KelDlgCombo*>(model);
  auto* box = static_cast<QComboBox*>(view);
  QSignalBlocker block(box);
  QStringList lines;
  for (int i = 0; i < combo->GetLineCount(); ++i) lines << KelQtText(combo->GetLine(i));
  QStringList shown;
  for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
  // The list is refilled only when its lines differ, since clear also drops the current line; the
  // selection is set from the model below in either case.
  if (shown != lines) {
    box->clear();
    box->addItems(lines);
  }
  if (combo->GetVisibleTextWidth() > 0) box->setMinimumContentsLength(combo->GetVisibleTextWidth());
  box->setCurrentIndex(combo->GetSelect());
}

// -- slider: the slider and its value beside it
QWidget* MakeSlider(KelDialog* model, QWidget* parent) {
  auto* slider = static_cast<KelDlgSlider*>(model);
  auto* view = new KelQtSliderView(parent);
  QObject::connect(view->Slider(), &QSlider::valueChanged, view, [slider, view](int position) {
    // Unlike clicked or activated, valueChanged is also emitted when the program moves the slider,
    // so changes made by a sync must be filtered out here.
    if (view->Syncing()) return;
    float low, high;
    int steps;
    slider->GetRange(low, high, steps);
    // Turns the slider's whole-number position into a value in the model's range. With a range of
    // 0 to 10 and 5 steps, position 2 gives 0 + 10 * 2 / 5 = 4. Without steps a fixed number of
    // positions stands for a continuous range.
    const int positions = steps > 0 ? steps : KelQtSliderView::kContinuousPositions;
    const double value = low + (static_cast<double>(high) - low) * position / positions;
    Input(slider, view, [slider, value] { return KelUserInput::Drag(slider, value); });
  });
  return view;
}
void SyncSlider(KelDialog* model, QWidget* view) {
  auto* slider = static_cast<KelDlgSlider*>(model);
  float low, high;
  int steps;
  slider->GetRange(low, high, steps);
  static_cast<KelQtSliderView*>(view)->Show(low, high, steps, slider->GetDecimalPoint(), slider->GetCurrentValue());
}

// -- lock: a padlock showing whether the administrator locked the setting
QWidget* MakeLock(KelDialog* model, QWidget* parent) {
  auto* lock = static_cast<KelDlgLock*>(model);
  auto* padlock = new KelQtPadlock(parent);
  QObject::connect(padlock, &QToolButton::clicked, padlock, [lock, padlock] {
    // This handler reads the model directly instead of going through KelQtInput, so it has to
    // check for itself that the lock still exists.
    if (!Views::Get().Knows(lock)) return;
    const std::string key = lock->GetSettingKey().str();
    KelQtShowStatus(padlock, lock->IsLocked()
                                 ? QString::fromStdString("'" + key + "' is locked by the administrator")
                                 : QString::fromStdString("'" + key + "' is not locked"));
  });
  return padlock;
}
void SyncLock(KelDialog* model, QWidget* view) {
  static_cast<KelQtPadlock*>(view)->SetLocked(static_cast<KelDlgLock*>(model)->IsLocked() != 0);
}

// -- 2D viewer
QWidget* Make2DViewer(KelDialog* model, QWidget* parent) {
  auto* viewer = static_cast<Kel2DViewer*>(model);
  auto* view = new KelQt2DViewerView(viewer, parent);
  view->SetPress([viewer, view](const KelUserPress& press) {
    Input(viewer, view, [viewer, press] { return KelUserInput::Press(viewer, press); });
  });
  return view;
}
// The view draws from the model, so a repaint request is all the sync it needs.
void Sync2DViewer(KelDialog*, QWidget* view) { view->update(); }

// -- frames
QWidget* MakeFrame(KelDialog*, QWidget* parent) { return new KelQtFrameView(parent); }
void SyncFrame(KelDialog*, QWidget*) {}

QWidget* MakeGroup(KelDialog*, QWidget* parent) { return new KelQtGroupView(parent); }
void SyncGroup(KelDialog* model, QWidget* view) {
  auto* group = static_cast<KelQtGroupView*>(view);
  group->setTitle(KelQtText(model->GetTitle()));
  group->SetIcon(KelQtIcon(model->GetIconName()));
}

// -- windows and dialog boxes
QWidget* MakeDialog(KelDialog* model, QWidget* parent) {
  return new KelQtDialogView(static_cast<KelDlgDialog*>(model), parent);
}
QWidget* MakeWindow(KelDialog* model, QWidget* parent) { return new KelQtWindowView(static_cast<KelDlgWindow*>(model), parent); }
void SyncWindow(KelDialog* model, QWidget* view) {
  const QString title = KelQtText(model->GetTitle());
  view->setWindowTitle(title.isEmpty() ? QString::fromStdString(model->GetName().str()) : title);
}

// Most derived kinds first: the first mapping whose kind the widget is serves it.
const Mapping kMappings[] = {
    {"KelDlgLock", MakeLock, SyncLock, false, false},
    {"KelDlgCheckButton", MakeCheck, SyncCheck, false, false},
    {"KelDlgEditor", MakeEditor, SyncEditor, false, false},
    {"KelDlgPushButton", MakePush, SyncPush, false, false},
    {"KelDlgLabel", MakeLabel, SyncLabel, false, false},
    {"KelDlgCombo", MakeCombo, SyncCombo, false, false},
    {"KelDlgSlider", MakeSlider, SyncSlider, false, false},
    {"Kel2DViewer", Make2DViewer, Sync2DViewer, false, false},
    {"KelDlgToolsOptionsFrame", MakeGroup, SyncGroup, true, false},
    {"KelDlgFrame", MakeFrame, SyncFrame, true, false},
    {"KelDlgDialog", MakeDialog, SyncWindow, true, true},
    {"KelDlgWindow", MakeWindow, SyncWindow, true, true},
};

// Null means the widget gets no view, either because it is shown in another way or because no row
// serves its kind; BuildOne then skips it with everything under it.
const Mapping* MappingOf(const KelDialog* widget) {
  if (!KelQtHasView(widget)) return nullptr;
  for (const Mapping& mapping : kMappings)
    if (widget->IsAKindOf(mapping.kind)) return &mapping;
  return nullptr;
}

bool IsWindowModel(const KelDialog* widget) { return dynamic_cast<const KelDlgWindow*>(widget) != nullptr; }

// The live widgets of the model (announced and not yet ended), for queued work to check.
std::unordered_set<const KelDialog*>& Alive() {
  static auto* alive = new std::unordered_set<const KelDialog*>;
  return *alive;
}

}  // namespace

// What the registry keeps per model widget. The view is a QPointer because Qt may delete it
// together with its parent. followVisibility is false where something else, such as a tab, decides
// whether the view is seen.
struct KelQtViews::Entry {
  QPointer<QWidget> view;
  const Mapping* mapping = nullptr;  // null for an adopted window
  bool followVisibility = true;
  bool window = false;
};

// ---------------------------------------------------------------- the registry
KelQtViews& KelQtViews::Get() {
  static auto* views = new KelQtViews;  // lives as long as the process: the toolkit calls it
  return *views;
}

KelQtViews::KelQtViews() { KelAddDlgViewObserver(this); }
KelQtViews::~KelQtViews() { KelRemoveDlgViewObserver(this); }

bool KelQtViews::IsAlive(const KelDialog* widget) const { return Alive().count(widget) != 0; }

QWidget* KelQtViews::ViewOf(const KelDialog* widget) const {
  auto it = views_.find(widget);
  return it == views_.end() ? nullptr : it->second->view.data();
}

// A view can outlast its model widget for a while because of deleteLater, so the model must still
// be registered for the answer to count.
KelDialog* KelQtViews::ModelOf(const QWidget* view) const {
  auto it = models_.find(view);
  if (it == models_.end() || !views_.count(it->second)) return nullptr;
  return const_cast<KelDialog*>(it->second);
}

// Registers a window that was made elsewhere. Without a mapping it gets no state sync and Drop
// does not delete it; help texts and visibility still reach it. A previous entry for the widget is
// replaced.
void KelQtViews::Adopt(KelDialog* widget, QWidget* view, bool followVisibility) {
  auto* entry = new Entry;
  entry->view = view;
  entry->window = true;
  entry->followVisibility = followVisibility;
  if (auto it = views_.find(widget); it != views_.end()) delete it->second;
  views_[widget] = entry;
  models_[view] = widget;
  Alive().insert(widget);
}

// The tab order is set once here, after the whole tree has views, and not at each level of
// BuildOne.
QWidget* KelQtViews::Build(KelDialog* widget, QWidget* parent, bool followVisibility) {
  if (!widget) return nullptr;
  QWidget* view = BuildOne(widget, parent, followVisibility);
  if (view) KelQtSetTabOrder(widget);
  return view;
}

QWidget* KelQtViews::BuildOne(KelDialog* widget, QWidget* parent, bool followVisibility) {
  const Mapping* mapping = MappingOf(widget);
  if (!mapping) return nullptr;
  // A widget may have been made before the registry started observing, so building its view also
  // marks it as alive.
  Alive().insert(widget);
  // A window under a widget is a window of its own, parented to the window it opens from.
  QWidget* qtParent = mapping->window && parent ? parent->window() : parent;
  QWidget* view = mapping->make(widget, qtParent);
  view->setObjectName(QString::fromStdString(widget->GetName().str()));
  auto* entry = new Entry;
  entry->view = view;
  entry->mapping = mapping;
  entry->followVisibility = followVisibility;
  entry->window = mapping->window;
  if (auto it = views_.find(widget); it != views_.end()) delete it->second;
  views_[widget] = entry;
  models_[view] = widget;

  // Children are built before they are placed, because placing needs their views. A container with
  // a separate content widget takes them in there. They follow their own visibility even when this
  // view does not.
  if (mapping->container) {
    QWidget* holder = view;
    if (auto* window = dynamic_cast<KelQtContainer*>(view)) holder = window->Content();
    for (KelDialog* child : widget->GetChildren()) BuildOne(child, holder, true);
    KelQtPlaceChildren(widget, holder);
  }
  ++syncing_;
  mapping->sync(widget, view);
  --syncing_;
  KelQtApplyHelp(widget, view);
  // Disabling a view disables all views inside it in Qt, so a lock directly on this widget also
  // stops input to its children.
  view->setEnabled(widget->GetSensitivity() && !OwnLockActive(widget));
  if (mapping->window) {
    if (followVisibility) SyncWindowVisibility(widget, view);
  } else if (followVisibility) {
    view->setVisible(widget->GetVisibility() == KelDlgShow);
  }
  return view;
}

// Forgets a widget and all under it, children first. Views made by the table are hidden at once
// but deleted later, since the call may come from a signal handler of that very view. An adopted
// window is only forgotten. The model widget must still be readable here.
void KelQtViews::Drop(KelDialog* widget) {
  if (!widget) return;
  for (KelDialog* child : widget->GetChildren()) Drop(child);
  auto it = views_.find(widget);
  if (it == views_.end()) return;
  Entry* entry = it->second;
  views_.erase(it);
  if (QWidget* view = entry->view) {
    models_.erase(view);
    if (entry->mapping) {
      view->hide();
      view->deleteLater();
    }
  }
  delete entry;
}

// Writes everything about the widget and its children onto their views again, also where nothing
// changed. A widget without an entry ends the descent, and its children are not visited.
void KelQtViews::Refresh(KelDialog* widget) {
  if (!widget || !Knows(widget)) return;
  for (KelDlgChange change : {KelDlgChange::Text, KelDlgChange::Lines, KelDlgChange::State, KelDlgChange::Locks,
                              KelDlgChange::Sensitivity, KelDlgChange::Visibility})
    Sync(widget, change);
  for (KelDialog* child : widget->GetChildren()) Refresh(child);
}

void KelQtViews::AfterInput(KelDialog* widget, QWidget* from, const KelInputResult& result) {
  if (!result.reason.empty()) KelQtShowStatus(from, QString::fromStdString(result.reason));
  // The reason is shown first, so it appears even if the input ended the widget.
  if (!Knows(widget)) return;  // the input ended the widget (OK closed its page)
  // The input may have changed anything in the widget's window; refused, the view goes back.
  KelDialog* root = widget;
  while (root->GetParent() && Knows(root->GetParent()) && !IsWindowModel(root)) root = root->GetParent();
  Refresh(root);
}

void KelQtViews::SyncWindowVisibility(KelDialog* window, QWidget* view) {
  if (!view) return;
  // Acts only on a change: a refresh of a window that is already visible neither raises it nor
  // takes the focus from another one.
  if (window->IsShownOnScreen()) {
    if (!view->isVisible()) {
      view->show();
      view->raise();
      view->activateWindow();
    }
  } else if (view->isVisible()) {
    view->hide();
  }
}

void KelQtViews::Sync(KelDialog* widget, KelDlgChange change) {
  auto it = views_.find(widget);
  if (it == views_.end()) return;
  Entry* entry = it->second;
  QWidget* view = entry->view;
  if (!view) return;
  // syncing_ is a count and not a flag, so a nested sync does not end the outer one when it
  // returns.
  ++syncing_;
  switch (change) {
    case KelDlgChange::State:
    case KelDlgChange::Lines:
    case KelDlgChange::Text:
    case KelDlgChange::Drawn:
      // The mapping's sync writes state, lines and texts together, so these changes share one
      // path. An adopted window has no mapping and skips it.
      if (entry->mapping) entry->mapping->sync(widget, view);
      if (change == KelDlgChange::Text) KelQtApplyHelp(widget, view);
      break;
    case KelDlgChange::Locks:
    case KelDlgChange::Sensitivity:
      if (entry->mapping) {
        entry->mapping->sync(widget, view);  // a lock reads its state again
        view->setEnabled(widget->GetSensitivity() && !OwnLockActive(widget));
      }
      break;
    case KelDlgChange::Visibility:
      // A window depends on whether its parents are shown too, while any other view needs only its
      // own visibility because Qt hides it with its parent.
      if (entry->window) {
        if (entry->followVisibility) SyncWindowVisibility(widget, view);
      } else if (entry->followVisibility) {
        view->setVisible(widget->GetVisibility() == KelDlgShow);
      }
      break;
    case KelDlgChange::Created:
    case KelDlgChange::Destroyed:
      break;
  }
  --syncing_;
}

namespace {
// Windows under `widget` (itself included) whose being shown depends on its visibility.
void CollectWindows(KelDialog* widget, std::vector<KelDialog*>& out) {
  if (IsWindowModel(widget)) out.push_back(widget);
  for (KelDialog* child : widget->GetChildren()) CollectWindows(child, out);
}
}  // namespace

void KelQtViews::WidgetChanged(KelDialog* widget, KelDlgChange change) {
  switch (change) {
    case KelDlgChange::Created: {
      Alive().insert(widget);
      // A widget made under a frame that is on screen: its view is made once the widget is
      // whole, after the code that makes it has returned.
      KelDialog* parent = widget->GetParent();
      // Without a view of the parent there is nothing to add to; if the parent is built later, its
      // children are built with it.
      if (!parent || !Knows(parent)) return;
      QTimer::singleShot(0, [this, widget, parent] {
        // All of this may have changed before the timer fires. Whether the widget is alive is
        // tested first, as KelQtHasView reads the widget itself. If a Build has already given it a
        // view, no second one is made.
        if (!Alive().count(widget) || !Knows(parent) || Knows(widget) || !KelQtHasView(widget)) return;
        QWidget* parentView = ViewOf(parent);
        if (!parentView) return;
        QWidget* holder = parentView;
        if (auto* window = dynamic_cast<KelQtContainer*>(parentView)) holder = window->Content();
        // A new child needs its parent's grid laid out again; a window stands on its own and takes
        // no place there.
        if (BuildOne(widget, holder, true) && !IsWindowModel(widget)) KelQtPlaceChildren(parent, holder);
      });
      return;
    }
    case KelDlgChange::Destroyed:
      // Erased from the live set first, so that work already queued for this widget gives up when
      // it runs.
      Alive().erase(widget);
      Drop(widget);
      return;
    case KelDlgChange::Visibility: {
      if (widget->IsAKindOf("KelFmuDocChooserDialog")) {
        if (widget->GetVisibility() == KelDlgShow && chooserShown_) {
          // After the input that showed it has returned, as a person would then see it.
          QTimer::singleShot(0, [this, widget] {
            // The chooser may have been hidden or ended in the meantime, and the hook may have
            // been removed by the agent's destructor.
            if (Alive().count(widget) && widget->IsShownOnScreen() && chooserShown_) chooserShown_(widget);
          });
        }
        return;
      }
      Sync(widget, change);
      // Windows under it appear or disappear with it (a dialog of a page that is not shown).
      std::vector<KelDialog*> windows;
      // The Qt parent of such a window is the outer window and not the page's view, so hiding the
      // page would leave it on screen. The widget itself was handled by the Sync above.
      for (KelDialog* child : widget->GetChildren()) CollectWindows(child, windows);
      for (KelDialog* window : windows) {
        auto it = views_.find(window);
        if (it != views_.end() && it->second->followVisibility) SyncWindowVisibility(window, it->second->view);
      }
      return;
    }
    default:
      Sync(widget, change);
      return;
  }
}
