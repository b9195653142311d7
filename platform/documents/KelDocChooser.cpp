// The document chooser and its dialog (see KelDocChooser.h).
#include "KelDocChooser.h"

#include "KelDocChooserView.h"
#include "KelUserAgent.h"

// Implements a document chooser as a pair of objects: the chooser holds the mode, the filters and
// the selection, and its dialog takes the person's OK or Cancel. Creating the chooser also builds
// the dialog, hidden at first; filters, title and visibility are then set through the chooser's
// interface. On OK the dialog first has the chooser turn the user agent's answer into its
// selection, then runs the OK callbacks, so a callback sees the new identifiers. Either object may
// end first, and it tells the other, so that neither is left with a dangling pointer.
KEL_IMPLEMENT_INTERFACE(KelIFmuDocChooser, KelBaseUnknown)

KelRawCollPV::KelRawCollPV(int initialCapacity) {
  if (initialCapacity > 0) items_.reserve(static_cast<size_t>(initialCapacity));
}
KelRawCollPV::~KelRawCollPV() = default;

// Positions count from 1: with two items, positions 1 and 2 read items_[0] and items_[1], while 0
// and 3 give null.
void* KelRawCollPV::operator[](int position) const {
  if (position < 1 || position > Size()) return nullptr;
  return items_[static_cast<size_t>(position - 1)];
}

// The returned size is also the position of the item just added.
int KelRawCollPV::Append(void* item) {
  items_.push_back(item);
  return Size();
}

namespace kel_documents {

class KelFmuDocChooser;

// The chooser's dialog. It knows its chooser only while both live.
class KelFmuDocChooserDialog final : public KelDlgDialog {
  KEL_DECLARE_CLASS(KelFmuDocChooserDialog)
  KelFmuDocChooserDialog(KelDialog* parent, const KelString& name, unsigned long style, KelFmuDocChooser* chooser)
      : KelDlgDialog(parent, name, style), chooser_(chooser) {}
  ~KelFmuDocChooserDialog() override;
  void Forget() { chooser_ = nullptr; }
  const KelFmuDocChooser* Chooser() const { return chooser_; }
  void DescribeState(std::string& line) const override;

 protected:
  void UserOk() override;
  // Closing the chooser's window gives up the choice, as Cancel does.
  void UserClose() override { KelDlgDialog::UserCancel(); }

 private:
  KelFmuDocChooser* chooser_;
};

class KelFmuDocChooser final : public KelIFmuDocChooser {
  KEL_DECLARE_CLASS(KelFmuDocChooser)
  KelFmuDocChooser(KelDialog* parent, const KelString& name, int mode, int style, KelIDocId* initial)
      : mode_(mode) {
    dialog_ = new KelFmuDocChooserDialog(parent, name, static_cast<unsigned long>(style), this);
    dialog_->SetVisibility(KelDlgHide);
    // The selection takes its own reference on the initial identifier, which ReleaseSelection()
    // gives back later; the caller keeps the one it had.
    if (initial) {
      initial->AddRef();
      selection_.push_back(initial);
    }
  }

  // Each non-null entry is passed on with an added reference, so a later change of the selection
  // does not end an identifier the list still names. Null entries keep their place.
  KelStatus GetSelectedDocIds(KelListPtrKelIDocId& ids) override {
    for (KelIDocId* id : selection_) {
      if (id) id->AddRef();
      ids.Append(id);
    }
    return KEL_S_OK;
  }

  KelStatus SetFilters(const KelUnicodeString* descriptions, const KelString* patterns, int count) override {
    // Both checks come before the clear, so a refused call leaves the earlier filters in place. A
    // count of 0 accepts null arrays and removes all filters.
    if (count < 0) return KEL_E_INVALIDARG;
    if (count > 0 && (!descriptions || !patterns)) return KEL_E_POINTER;
    filters_.clear();
    for (int i = 0; i < count; ++i) filters_.push_back(KelChooserFilter{descriptions[i], patterns[i]});
    return KEL_S_OK;
  }

  // Without a dialog the title is dropped and the call still succeeds, whereas SetVisibility()
  // then reports KEL_E_FAIL.
  KelStatus SetTitle(const KelUnicodeString& title) override {
    if (dialog_) dialog_->SetTitle(title);
    return KEL_S_OK;
  }

  KelStatus SetVisibility(int visibility) override {
    if (visibility != KelDlgShow && visibility != KelDlgHide) return KEL_E_INVALIDARG;
    if (!dialog_) return KEL_E_FAIL;
    dialog_->SetVisibility(visibility);
    return KEL_S_OK;
  }

  KelDlgDialog* GetDialog() override { return dialog_; }
  KelNotification* GetOKNotification() override { return dialog_ ? dialog_->GetDiaOKNotification() : nullptr; }
  KelNotification* GetCancelNotification() override {
    return dialog_ ? dialog_->GetDiaCANCELNotification() : nullptr;
  }

  // The user pressed OK: the agent's answer becomes the selection.
  void TakeChoice() {
    // The dialog's UserOk() is the caller, so dialog_ is set here and needs no check.
    KelChooserRequest request;
    request.name = dialog_->GetName();
    request.title = dialog_->GetTitle();
    request.filters = filters_;
    std::vector<KelUnicodeString> chosen = KelUserAgent::Get()->ChosenDocuments(request);
    // The reference that comes with each new identifier passes to the selection, so no AddRef() is
    // needed. A choice that names nothing stays in as null, and an empty answer empties the
    // selection.
    std::vector<KelIDocId*> selection;
    selection.reserve(chosen.size());
    for (const KelUnicodeString& choice : chosen) selection.push_back(KelDocIdFromChoice(choice));
    ReleaseSelection();
    selection_ = std::move(selection);
  }

  // Called by the dialog's destructor when the dialog ends first; from then on GetDialog() and
  // both notification getters answer null.
  void DialogGone() { dialog_ = nullptr; }
  const std::vector<KelChooserFilter>& Filters() const { return filters_; }
  const std::vector<KelIDocId*>& Selection() const { return selection_; }
  int Mode() const { return mode_; }

 private:
  ~KelFmuDocChooser() override {
    ReleaseSelection();
    if (dialog_) {
      // Forget() has to come before the delete: otherwise the dialog's destructor would call back
      // into a chooser that is already being destroyed.
      dialog_->Forget();
      delete dialog_;  // a widget with a parent leaves it on deletion
    }
  }
  void ReleaseSelection() {
    for (KelIDocId* id : selection_)
      if (id) id->Release();
    selection_.clear();
  }

  KelFmuDocChooserDialog* dialog_;
  int mode_;
  std::vector<KelChooserFilter> filters_;
  std::vector<KelIDocId*> selection_;  // one reference each
};

KEL_IMPLEMENT_CLASS(KelFmuDocChooserDialog, KelClassKindImplementation, KelDlgDialog, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelFmuDocChooser, KelClassKindImplementation, KelIFmuDocChooser, "KelNull", "Kel", nullptr)

KelFmuDocChooserDialog::~KelFmuDocChooserDialog() {
  if (chooser_) chooser_->DialogGone();
}

void KelFmuDocChooserDialog::UserOk() {
  if (chooser_) chooser_->TakeChoice();
  // The OK callbacks may release the chooser, and with it this dialog: nothing follows.
  KelDlgDialog::UserOk();
}

// The state in the text tree: mode, filters, and the selection by display text ("-" for an
// entry that names nothing).
void KelFmuDocChooserDialog::DescribeState(std::string& line) const {
  KelDlgDialog::DescribeState(line);
  if (!chooser_) return;
  line += " mode=" + std::to_string(chooser_->Mode()) + " filters=[";
  bool first = true;
  for (const KelChooserFilter& filter : chooser_->Filters()) {
    line += (first ? "" : " ") + KelQuoteText(filter.description.str()) + "=" + KelQuoteText(filter.pattern.str());
    first = false;
  }
  line += "] chosen=[";
  first = true;
  for (KelIDocId* id : chooser_->Selection()) {
    std::string text = "-";
    if (id) {
      // The environment arrives with a reference that is released once the text is read. It can be
      // null, and then the entry keeps its "-".
      KelIDocEnvironment* environment = id->GetDocEnvironment();
      KelUnicodeString display;
      if (environment && environment->GetDisplayText(id, display) >= 0) text = KelQuoteText(display.str());
      if (environment) environment->Release();
    }
    line += (first ? "" : " ") + text;
    first = false;
  }
  line += "]";
}

}  // namespace kel_documents

KelStatus KelFileMenuMethods::CreateDocChooser(KelDialog* parent, const KelString& name, int mode, int style,
                                               KelIDocId* initial, KelIFmuDocChooser*& chooser) {
  // The caller receives the chooser with its creation reference and ends it by releasing it.
  chooser = new kel_documents::KelFmuDocChooser(parent, name, mode, style, initial);
  return KEL_S_OK;
}

bool KelDescribeDocChooser(const KelDialog* dialog, KelChooserRequest& request, int* mode) {
  // A null dialog also fails the cast and answers false. On false, request and mode are left as
  // they were.
  const auto* chooserDialog = dynamic_cast<const kel_documents::KelFmuDocChooserDialog*>(dialog);
  if (!chooserDialog || !chooserDialog->Chooser()) return false;
  request.name = chooserDialog->GetName();
  request.title = chooserDialog->GetTitle();
  request.filters = chooserDialog->Chooser()->Filters();
  if (mode) *mode = chooserDialog->Chooser()->Mode();
  return true;
}
