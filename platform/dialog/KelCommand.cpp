/*
 * Delivers notifications between commands through one registry for the whole process, and keeps
 * the father and son links of the commands. A subscription joins a subscriber to a sender and to
 * either one notification object or a class name; SendNotification() finds the matching entries
 * and runs their callbacks in order of subscription. The registry holds commands by plain pointer,
 * so a command must take its entries out before it dies, which its destructor does. Callbacks may
 * add or end subscriptions, or delete the sender, during a dispatch.
 */
#include <algorithm>
#include <map>
#include <string>

#include "KelDialog.h"

KEL_IMPLEMENT_CLASS(KelCommand, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Kel", nullptr)

namespace {

struct Subscription {
  KelCommand* subscriber;
  KelCommand* sender;
  KelNotification* notification;  // one reference while subscribed; null for the class-name form
  std::string className;
  KelCommand::Callback callback;
  void* data;
};

// Every subscription of the process, by identity; identities grow, so the map's order is the
// order of subscription. Never freed: it lives as long as the process.
struct Registry {
  std::map<KelCallbackId, Subscription> subscriptions;
  KelCallbackId next = 1;
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The pointer is copied first because erasing invalidates the iterator. The reference is given
// back last, when the registry no longer names the notification.
void Forget(std::map<KelCallbackId, Subscription>::iterator it) {
  KelNotification* notification = it->second.notification;
  TheRegistry().subscriptions.erase(it);
  if (notification) notification->Release();
}

bool Matches(const Subscription& s, const KelCommand* sender, KelNotification* notification) {
  if (s.sender != sender) return false;
  if (s.notification) return s.notification == notification;
  return notification->IsAKindOf(s.className.c_str()) != 0;
}

}  // namespace

KelCommand::KelCommand(const KelString& name) : name_(name) {}

KelCommand::~KelCommand() {
  DropSubscriptions();
  SetFather(nullptr);
  // Sons are not owned: they outlive their father and are only left without one.
  for (KelCommand* son : sons_) son->father_ = nullptr;
}

// Removes entries where this command listens as well as those where it sends. A second call finds
// nothing, so a derived destructor may call it earlier.
void KelCommand::DropSubscriptions() {
  auto& subscriptions = TheRegistry().subscriptions;
  for (auto it = subscriptions.begin(); it != subscriptions.end();) {
    auto next = std::next(it);
    if (it->second.subscriber == this || it->second.sender == this) Forget(it);
    it = next;
  }
}

void KelCommand::SetFather(KelCommand* father) {
  if (father == this) return;
  if (father_) {
    auto& sons = father_->sons_;
    sons.erase(std::remove(sons.begin(), sons.end(), this), sons.end());
  }
  // The old father's list was cleared of this command above, so it is never listed twice; setting
  // the same father again moves it to the end.
  father_ = father;
  if (father_) father_->sons_.push_back(this);
}

KelCallbackId KelCommand::Subscribe(KelCommand* sender, KelNotification* notification,
                                    const char* notificationClassName, Callback callback, void* data) {
  if (!sender || !callback) return 0;
  if (!notification && (!notificationClassName || !*notificationClassName)) return 0;
  if (notification) notification->AddRef();
  Registry& registry = TheRegistry();
  // Identities start at 1, which leaves 0 free to mean that the subscription was refused.
  KelCallbackId id = registry.next++;
  registry.subscriptions.emplace(
      id, Subscription{this, sender, notification, notification ? std::string() : std::string(notificationClassName),
                       std::move(callback), data});
  return id;
}

int KelCommand::RemoveAnalyseNotificationCB(KelCallbackId id) {
  auto& subscriptions = TheRegistry().subscriptions;
  auto it = subscriptions.find(id);
  if (it == subscriptions.end() || it->second.subscriber != this) return 0;
  Forget(it);
  return 1;
}

// With a null notification this ends all the class-name subscriptions to the sender, whatever
// their class, since those entries store null.
int KelCommand::RemoveAnalyseNotificationCB(KelCommand* sender, KelNotification* notification) {
  int removed = 0;
  auto& subscriptions = TheRegistry().subscriptions;
  for (auto it = subscriptions.begin(); it != subscriptions.end();) {
    auto next = std::next(it);
    if (it->second.subscriber == this && it->second.sender == sender && it->second.notification == notification) {
      Forget(it);
      ++removed;
    }
    it = next;
  }
  return removed;
}

int KelCommand::SendNotification(KelNotification* notification) {
  if (!notification) return 0;
  // The notification may belong to a command that a callback ends: hold it for the dispatch.
  notification->AddRef();
  // Identities are collected before any callback runs, so subscriptions made meanwhile wait for
  // the next send. If 3, 5 and 8 are due and the callback of 3 ends 5, only 3 and 8 run and the
  // result is 2.
  std::vector<KelCallbackId> due;
  for (const auto& [id, subscription] : TheRegistry().subscriptions)
    if (Matches(subscription, this, notification)) due.push_back(id);
  int called = 0;
  for (KelCallbackId id : due) {
    auto& subscriptions = TheRegistry().subscriptions;
    auto it = subscriptions.find(id);
    if (it == subscriptions.end()) continue;  // ended by an earlier callback
    // Copies: the callback may end its own subscription, and the sender itself.
    Callback callback = it->second.callback;
    // Taken from the entry, not from this: a callback may have deleted the sender. Its entries
    // went with it, so the remaining identities are no longer found.
    KelCommand* sender = it->second.sender;
    void* data = it->second.data;
    callback(sender, notification, data);
    ++called;
  }
  notification->Release();
  return called;
}

KelStatus KelCommand::HandleUserPress(const KelUserPress&) { return KEL_E_NOTIMPL; }

size_t KelCommand::CountSubscriptions() { return TheRegistry().subscriptions.size(); }
