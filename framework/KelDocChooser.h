#pragma once
// The document chooser: a dialog in which the user picks documents of the file system or of the
// vault, and the list of identifiers it hands over.
//
// The chooser's dialog is a child of the parent given at creation (it appears in that window's
// text tree) and starts hidden. It dies with the chooser's last Release or with its parent,
// whichever comes first; after its parent took it, GetDialog() and the notifications answer
// null and the chooser only waits for its Release. Callbacks subscribed to its notifications
// end with the subscriber, as every subscription of the toolkit does, so a chooser that
// outlives the command it worked for never calls back into it.
//
// Pressing OK in the dialog (the user-input seam's Ok) asks the user agent for the chosen
// documents, turns each answer into an identifier (KelDocIdFromChoice: a path, "Quarry:NAME"
// and the like, or a streamed identifier; an answer that names nothing becomes a null entry),
// makes them the selection and then sends the OK notification. Cancel, and closing the
// dialog's window, send the cancel notification and leave the selection as it was.
#include <vector>

#include "KelDialog.h"
#include "KelDocuments.h"

// A collection of untyped pointers that it does not own, counted from 1.
class KelRawCollPV {
 public:
  explicit KelRawCollPV(int initialCapacity = 0);
  virtual ~KelRawCollPV();
  int Size() const { return static_cast<int>(items_.size()); }
  // The entry at `position` (1 to Size()); null outside that range. Entries may be null.
  void* operator[](int position) const;
  // Adds an entry at the end; gives the new size.
  int Append(void* item);
  void RemoveAll() { items_.clear(); }

 private:
  std::vector<void*> items_;
};

// Document identifiers, counted from 1. The list holds no reference: whoever fills it hands
// its references to whoever made it, who releases each entry present.
class KelListPtrKelIDocId : public KelRawCollPV {
 public:
  explicit KelListPtrKelIDocId(int initialCapacity = 0) : KelRawCollPV(initialCapacity) {}
  KelIDocId* operator[](int position) const { return static_cast<KelIDocId*>(KelRawCollPV::operator[](position)); }
  int Append(KelIDocId* id) { return KelRawCollPV::Append(id); }
};

class KelIFmuDocChooser : public KelBaseUnknown {
  KEL_DECLARE_INTERFACE(KelIFmuDocChooser)
  // Appends the chosen documents to `ids`, each present entry with a new reference for the
  // caller (null entries stay null). Before any OK, the selection is the initial identifier
  // given at creation, if any.
  virtual KelStatus GetSelectedDocIds(KelListPtrKelIDocId& ids) = 0;
  // Replaces the filters: `count` pairs of a description and a pattern ("*.tif"). Negative for
  // a negative count, or missing arrays with a positive count; the filters are then unchanged.
  virtual KelStatus SetFilters(const KelUnicodeString* descriptions, const KelString* patterns, int count) = 0;
  virtual KelStatus SetTitle(const KelUnicodeString& title) = 0;
  // 2 shows the dialog, 4 hides it; negative for any other value.
  virtual KelStatus SetVisibility(int visibility) = 0;
  // The chooser's dialog (borrowed), which sends its notifications; null once its parent took it.
  virtual KelDlgDialog* GetDialog() = 0;
  // The notifications the dialog sends on OK and on cancel (borrowed); null without a dialog.
  virtual KelNotification* GetOKNotification() = 0;
  virtual KelNotification* GetCancelNotification() = 0;

 protected:
  ~KelIFmuDocChooser() override = default;
};

class KelFileMenuMethods {
 public:
  // Makes a chooser whose dialog is a child of `parent` (a root window when null), named
  // `name`. `mode` and `style` are kept for a front end (the style is the dialog's). `initial`,
  // when given, is the selection until the first OK (the chooser takes a reference). `chooser`
  // receives the new chooser with one reference, or null with a negative status.
  static KelStatus CreateDocChooser(KelDialog* parent, const KelString& name, int mode, int style,
                                    KelIDocId* initial, KelIFmuDocChooser*& chooser);
};
