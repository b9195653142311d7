/*
 * Keeps one process-wide list of view observers and passes widget changes to them in the order
 * they were added.
 */
#include "KelDlgViewObserver.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<KelDlgViewObserver*>& Observers() {
  static auto* observers = new std::vector<KelDlgViewObserver*>;  // never freed: used until exit
  return *observers;
}
}  // namespace

KelDlgViewObserver::~KelDlgViewObserver() = default;

void KelAddDlgViewObserver(KelDlgViewObserver* observer) {
  auto& observers = Observers();
  if (observer && std::find(observers.begin(), observers.end(), observer) == observers.end())
    observers.push_back(observer);
}

void KelRemoveDlgViewObserver(KelDlgViewObserver* observer) {
  auto& observers = Observers();
  observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void KelTellDlgViews(KelDialog* widget, KelDlgChange change) {
  auto& observers = Observers();
  if (observers.empty() || !widget) return;
  // A copy: an observer may remove itself while it is told.
  const std::vector<KelDlgViewObserver*> told = observers;
  // The live list is searched again before each call, because an observer removed by an earlier
  // one in this round may already be destroyed. One added during the round is not in the copy and
  // hears only of later changes.
  for (KelDlgViewObserver* observer : told)
    if (std::find(observers.begin(), observers.end(), observer) != observers.end())
      observer->WidgetChanged(widget, change);
}
