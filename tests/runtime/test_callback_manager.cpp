// The application's callback manager and current layout: subscriptions by notification class,
// who is called with what, unsubscribing while a dispatch runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelFrmLayout.h"
#include "KelNotification.h"

namespace callback_test {

// TestSaved and TestOther add nothing to their base. They are siblings, so a dispatch of one must
// not reach subscribers of the other.
class TestSaved : public KelNotification {
  KEL_DECLARE_CLASS(TestSaved)
};
KEL_IMPLEMENT_CLASS(TestSaved, KelClassKindImplementation, KelNotification, "KelNull", "Test", nullptr)
class TestOther : public KelNotification {
  KEL_DECLARE_CLASS(TestOther)
};
KEL_IMPLEMENT_CLASS(TestOther, KelClassKindImplementation, KelNotification, "KelNull", "Test", nullptr)

std::vector<std::string> g_heard;

// Writes down which arguments were null, so comparing g_heard checks the order of the calls and
// what was passed in one go.
void FreeReceiver(KelBaseUnknown* sender, KelNotification* notification, void* data) {
  g_heard.push_back(std::string("free ") + notification->IsA() + (sender ? " sender" : " nosender") +
                    (data ? " data" : " nodata"));
}

struct Receiver {
  void Saved(KelBaseUnknown*, KelNotification* notification, void* data) {
    g_heard.push_back(std::string("member ") + notification->IsA());
    // Overwritten by each call, so it shows only the latest dispatch's data.
    lastData = data;
  }
  void* lastData = nullptr;
};

TEST(CallbackManager, CallsTheSubscribersOfTheClassAndItsBases) {
  g_heard.clear();
  KelCallbackManager manager;
  Receiver receiver;
  EXPECT_NE(manager.AddCallback("TestSaved", &FreeReceiver), 0u);
  EXPECT_NE(manager.AddCallback(KelNotification::MetaObject(), &receiver, &Receiver::Saved), 0u);
  EXPECT_NE(manager.AddCallback(TestOther::MetaObject(), &FreeReceiver), 0u);
  // An empty class name and an empty callback are refused with 0 and do not count: three
  // subscriptions remain of five attempts.
  EXPECT_EQ(manager.AddCallback("", &FreeReceiver), 0u);
  EXPECT_EQ(manager.AddCallback("TestSaved", KelCallbackManager::Callback()), 0u);
  EXPECT_EQ(manager.GetSubscriptionCount(), 3);

  TestSaved saved;
  KelNotification sender;
  int data = 0;
  // The subscriber to TestSaved and the one to its base KelNotification are called, in the order
  // they subscribed; the one to TestOther is not.
  EXPECT_EQ(manager.DispatchCallbacks(&saved, &data), 2);
  EXPECT_EQ(manager.DispatchCallbacks(&sender, &saved, nullptr), 2);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"free TestSaved nosender data", "member TestSaved",
                                               "free TestSaved sender nodata", "member TestSaved"}));
  EXPECT_EQ(receiver.lastData, nullptr);
  EXPECT_EQ(manager.DispatchCallbacks(nullptr, &data), 0);

  // Ends the one subscription made with this object; the free function's stay.
  EXPECT_EQ(manager.RemoveCallbacksOf(&receiver), 1);
  g_heard.clear();
  EXPECT_EQ(manager.DispatchCallbacks(&saved, &data), 1);
  EXPECT_EQ(g_heard, std::vector<std::string>{"free TestSaved nosender data"});
}

TEST(CallbackManager, SubscriptionsChangedDuringADispatch) {
  KelCallbackManager manager;
  std::vector<std::string> heard;
  // Declared before the first callback, which captures it by reference: its value is only known
  // once the second subscription is made.
  KelCallbackManager::Subscription second = 0;
  manager.AddCallback("TestSaved", [&](KelBaseUnknown*, KelNotification*, void*) {
    heard.push_back("first");
    manager.RemoveCallback(second);  // ends the next one before its turn
    manager.AddCallback("TestSaved", [&](KelBaseUnknown*, KelNotification*, void*) { heard.push_back("late"); });
  });
  second = manager.AddCallback("TestSaved", [&](KelBaseUnknown*, KelNotification*, void*) { heard.push_back("second"); });

  TestSaved saved;
  // The first callback alone counts. The second was ended before its turn, and the one added
  // during the dispatch has to wait for the next.
  EXPECT_EQ(manager.DispatchCallbacks(&saved, nullptr), 1);
  EXPECT_EQ(heard, std::vector<std::string>{"first"});
  EXPECT_EQ(manager.RemoveCallback(second), 0);  // already ended
  heard.clear();
  manager.DispatchCallbacks(&saved, nullptr);
  // This dispatch adds a further late subscription, again not called at once, so late is heard one
  // time.
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "late"}));
}

TEST(FrmLayout, CurrentLayoutIsTheHostsChoice) {
  EXPECT_EQ(KelFrmLayout::GetCurrentLayout(), nullptr);
  {
    // The inner scope destroys the layout while the test is still running, so the check after it
    // can see the effect.
    KelFrmLayout layout;
    ASSERT_NE(layout.GetCallbackManager(), nullptr);
    KelFrmLayout::SetCurrentLayout(&layout);
    EXPECT_EQ(KelFrmLayout::GetCurrentLayout(), &layout);
    EXPECT_EQ(KelFrmLayout::GetCurrentLayout()->GetCallbackManager(), layout.GetCallbackManager());
  }
  EXPECT_EQ(KelFrmLayout::GetCurrentLayout(), nullptr);  // a dying layout stops being current

  KelFrmLayout first, second;
  KelFrmLayout::SetCurrentLayout(&first);
  KelFrmLayout::SetCurrentLayout(&second);
  EXPECT_EQ(KelFrmLayout::GetCurrentLayout(), &second);
  // Cleared by hand while both layouts are alive, which shows that a null layout is accepted.
  KelFrmLayout::SetCurrentLayout(nullptr);
  EXPECT_EQ(KelFrmLayout::GetCurrentLayout(), nullptr);
}

}  // namespace callback_test
