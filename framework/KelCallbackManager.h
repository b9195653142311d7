#pragma once
// The application's callback manager: objects subscribe to a class of notification, and a
// dispatch hands a notification to every callback subscribed to its class or one of its
// bases, in the order of subscription. Everything runs on the user-interface thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KelBaseUnknown;
class KelMetaClass;
class KelNotification;

class KelCallbackManager {
 public:
  // A receiver gets the sender (null when the dispatch names none), the notification, and the
  // data that the dispatch passed.
  using Callback = std::function<void(KelBaseUnknown* sender, KelNotification* notification, void* data)>;
  using Subscription = unsigned long;  // 0 is never a subscription

  KelCallbackManager();
  ~KelCallbackManager();
  KelCallbackManager(const KelCallbackManager&) = delete;
  KelCallbackManager& operator=(const KelCallbackManager&) = delete;

  // Subscribes to the notifications of a class (by its name or its meta class) with a free
  // function or any callable. `receiver` identifies the subscriber for RemoveCallbacksOf; it
  // may be null. Returns 0 when the class or the callback is missing.
  Subscription AddCallback(const char* notificationClass, Callback callback, const void* receiver = nullptr);
  Subscription AddCallback(const KelMetaClass* notificationClass, Callback callback, const void* receiver = nullptr);
  // A member callback of `receiver`.
  template <class Receiver>
  using Method = void (Receiver::*)(KelBaseUnknown*, KelNotification*, void*);
  template <class Receiver>
  Subscription AddCallback(const char* notificationClass, Receiver* receiver, Method<Receiver> method) {
    return receiver && method ? AddCallback(notificationClass, Bind(receiver, method), receiver) : 0;
  }
  template <class Receiver>
  Subscription AddCallback(const KelMetaClass* notificationClass, Receiver* receiver, Method<Receiver> method) {
    return receiver && method ? AddCallback(notificationClass, Bind(receiver, method), receiver) : 0;
  }

  // Ends one subscription, or every subscription of a receiver; returns how many ended. A
  // subscription ended during a dispatch is not called afterwards in that dispatch.
  int RemoveCallback(Subscription subscription);
  int RemoveCallbacksOf(const void* receiver);

  // Calls every callback subscribed to the notification's class; returns how many were
  // called. Subscriptions made during the dispatch are called from the next one on.
  int DispatchCallbacks(KelNotification* notification, void* data);
  int DispatchCallbacks(KelBaseUnknown* sender, KelNotification* notification, void* data);

  int GetSubscriptionCount() const;

 private:
  template <class Receiver>
  static Callback Bind(Receiver* receiver, Method<Receiver> method) {
    return [receiver, method](KelBaseUnknown* sender, KelNotification* notification, void* data) {
      (receiver->*method)(sender, notification, data);
    };
  }
  struct Entry {
    Subscription id;
    std::string notificationClass;
    Callback callback;
    const void* receiver;
    bool active;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
  Subscription next_ = 1;
};
