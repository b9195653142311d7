/*
 * Keeps subscriptions, each a notification class name with a callback and an optional receiver,
 * and calls the matching ones on dispatch. Entries are shared because dispatch walks a copy of the
 * list: removal erases the entry and also clears its active flag, so a callback ended earlier in
 * the same round is skipped. One added during a round waits for the next dispatch.
 */
#include "KelCallbackManager.h"

#include <algorithm>

#include "KelNotification.h"

KelCallbackManager::KelCallbackManager() = default;
KelCallbackManager::~KelCallbackManager() = default;

KelCallbackManager::Subscription KelCallbackManager::AddCallback(const char* notificationClass, Callback callback,
                                                                 const void* receiver) {
  // A null or empty class name, or an empty callback, adds nothing and returns 0.
  if (!notificationClass || !*notificationClass || !callback) return 0;
  Subscription id = next_++;
  entries_.push_back(std::make_shared<Entry>(Entry{id, notificationClass, std::move(callback), receiver, true}));
  return id;
}

KelCallbackManager::Subscription KelCallbackManager::AddCallback(const KelMetaClass* notificationClass,
                                                                 Callback callback, const void* receiver) {
  if (!notificationClass) return 0;
  // Subscribing goes by the class's name, so both overloads share one way of matching.
  return AddCallback(notificationClass->GetName(), std::move(callback), receiver);
}

int KelCallbackManager::RemoveCallback(Subscription subscription) {
  int removed = 0;
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& entry) {
    if (entry->id != subscription) return false;
    entry->active = false;  // a dispatch under way holds its own copy of the list
    ++removed;
    return true;
  });
  return removed;
}

int KelCallbackManager::RemoveCallbacksOf(const void* receiver) {
  // A null receiver would otherwise match the subscriptions that were added without one.
  if (!receiver) return 0;
  int removed = 0;
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& entry) {
    if (entry->receiver != receiver) return false;
    entry->active = false;
    ++removed;
    return true;
  });
  return removed;
}

int KelCallbackManager::DispatchCallbacks(KelNotification* notification, void* data) {
  return DispatchCallbacks(nullptr, notification, data);
}

int KelCallbackManager::DispatchCallbacks(KelBaseUnknown* sender, KelNotification* notification, void* data) {
  if (!notification) return 0;
  // Callbacks may subscribe and unsubscribe while they run: walk a copy, skip the ended ones.
  std::vector<std::shared_ptr<Entry>> snapshot = entries_;
  int called = 0;
  for (const std::shared_ptr<Entry>& entry : snapshot) {
    if (!entry->active || !notification->IsAKindOf(entry->notificationClass.c_str())) continue;
    entry->callback(sender, notification, data);
    ++called;
  }
  return called;
}

int KelCallbackManager::GetSubscriptionCount() const { return static_cast<int>(entries_.size()); }
