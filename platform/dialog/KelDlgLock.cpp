/*
 * Ties one repository setting to the widgets it governs. The link is kept on both sides, in the
 * lock's associated_ and in each widget's locks_, so associating, dissociating and destroying the
 * lock must all touch the widget's list too. Whether the setting is locked is asked of the
 * repository at every call and not cached here.
 */
#include <algorithm>

#include "KelDlgViewObserver.h"
#include "KelDlgWidgets.h"

KEL_IMPLEMENT_CLASS(KelDlgLock, KelClassKindImplementation, KelDialog, "KelNull", "Kel", nullptr)

KelDlgLock::KelDlgLock(KelDialog* parent, const KelString& name, unsigned long style, KelSettingRepository* repository,
                       const KelString& key)
    : KelDialog(parent, name, style), info_(repository, key) {}

KelDlgLock::KelDlgLock(KelDialog* parent, const KelString& name, const KelSettingInfo& info, unsigned long style)
    : KelDialog(parent, name, style), info_(info) {}

KelDlgLock::KelDlgLock(KelDialog* parent, const KelString& name, const KelSettingInfo* info, unsigned long style)
    : KelDialog(parent, name, style), info_(info ? *info : KelSettingInfo()) {}

KelDlgLock::~KelDlgLock() {
  // The widgets hold plain pointers to this lock, so each one must drop its pointer before the
  // lock is gone.
  for (KelDialog* widget : associated_) {
    auto& locks = widget->locks_;
    locks.erase(std::remove(locks.begin(), locks.end(), this), locks.end());
  }
}

void KelDlgLock::AddAssociatedDialog(KelDialog* widget) {
  if (!widget || widget == this) return;
  // One entry per widget keeps the single erase in RemoveAssociatedDialog enough to end the
  // association.
  if (std::find(associated_.begin(), associated_.end(), widget) != associated_.end()) return;
  associated_.push_back(widget);
  widget->locks_.push_back(this);
  KelTellDlgViews(widget, KelDlgChange::Locks);
}

void KelDlgLock::RemoveAssociatedDialog(KelDialog* widget) {
  auto it = std::find(associated_.begin(), associated_.end(), widget);
  if (it == associated_.end()) return;
  // Both lists are updated before the views are told, so an observer that reads the widget's locks
  // finds the new set.
  associated_.erase(it);
  auto& locks = widget->locks_;
  locks.erase(std::remove(locks.begin(), locks.end(), this), locks.end());
  KelTellDlgViews(widget, KelDlgChange::Locks);
}

int KelDlgLock::IsLocked() const {
  KelSettingRepository* repository = info_.GetRepository();
  // Without a repository or a key there is nothing to ask, and the lock counts as unlocked.
  if (!repository || info_.GetKey().IsNull()) return 0;
  return repository->IsLocked(info_.GetKey().CastToCharPtr()) ? 1 : 0;
}

void KelDlgLock::DescribeState(std::string& line) const {
  line += " setting=" + KelQuoteText(info_.GetKey().str());
  line += IsLocked() ? " locked" : " unlocked";
  line += " governs=[";
  for (size_t i = 0; i < associated_.size(); ++i) line += (i ? " " : "") + associated_[i]->GetName().str();
  line += "]";
}
