// Notifications come only from user input, reach the right callbacks with their arguments, and
// never reach a dead object.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "DialogTestSupport.h"
#include "KelDlgWidgets.h"
#include "KelUserInput.h"

namespace {

// A window with one widget of each kind that notifies, each subscribed (by object) to the
// recorder for every notification it hands out.
struct Page {
  // The root of the page: the frame hangs under it and the other widgets under the frame, so
  // ending this one object ends them all. Members are initialised in declaration order, so each
  // parent has to stay above the widgets built on it.
  KelDlgDialog* dialog = new KelDlgDialog(nullptr, "page", 0);
  KelDlgFrame* frame = new KelDlgFrame(dialog, "frame", 0);
  KelDlgCheckButton* check = new KelDlgCheckButton(frame, "check", 0);
  KelDlgEditor* editor = new KelDlgEditor(frame, "editor", 0);
  KelDlgPushButton* push = new KelDlgPushButton(frame, "push", 0);
  KelDlgCombo* combo = new KelDlgCombo(frame, "combo", 0);
  KelDlgSlider* slider = new KelDlgSlider(frame, "slider", 0x40000);
  // Destroyed after the destructor body has run, so the recorder outlives the widgets it
  // subscribes to and can still be called while they are deleted.
  KelTestRecorder recorder;

  Page() {
    combo->SetLine("a", -1, 0x40);
    combo->SetLine("b", -1, 0x40);
    // 100 steps over 0..1 make one step 0.01, the grid on which a user's drag ends.
    slider->SetRange(0.0f, 1.0f, 100);
    auto cb = &KelTestRecorder::Record;
    // These subscriptions use the object form: each names the widget's own notification object,
    // not a class name. The data pointer is null, so the recorder's entries carry only the
    // sender's name and the notification's class name.
    recorder.AddAnalyseNotificationCB(check, check->GetChkBModifyNotification(), cb, nullptr);
    recorder.AddAnalyseNotificationCB(editor, editor->GetEditModifyNotification(), cb, nullptr);
    recorder.AddAnalyseNotificationCB(editor, editor->GetEditFocusOutNotification(), cb, nullptr);
    recorder.AddAnalyseNotificationCB(push, push->GetPushBActivateNotification(), cb, nullptr);
    recorder.AddAnalyseNotificationCB(combo, combo->GetComboSelectNotification(), cb, nullptr);
    recorder.AddAnalyseNotificationCB(slider, slider->GetSliderDragNotification(), cb, nullptr);
    recorder.AddAnalyseNotificationCB(dialog, dialog->GetDiaOKNotification(), cb, nullptr);
    recorder.AddAnalyseNotificationCB(dialog, dialog->GetDiaCANCELNotification(), cb, nullptr);
    recorder.AddAnalyseNotificationCB(dialog, dialog->GetWindCloseNotification(), cb, nullptr);
  }
  // The widgets are raw pointers owned by their parents. Deleting any of them here as well would
  // free it twice.
  ~Page() { delete dialog; }
};

// Runs the setters of each value widget and expects an empty log, then reads the values back so
// that setters that did nothing could not pass.
TEST(Notification, ValuesSetByTheProgramSendNothing) {
  Page page;
  // A fresh check button is not in state 0x40000, since its first toggle leads there, so both
  // calls are real changes and neither is silent merely because nothing changed.
  page.check->SetState(0x40000, 0);
  page.check->SetState(0x80000, 0);
  page.editor->SetLine("typed by code", 0);
  page.editor->SetLine("whole text", -1);
  page.editor->SetText("set text", 0);
  page.combo->SetSelect(1, 0);
  page.combo->SetLine("c", -1, 0x40);
  page.slider->SetCurrentValue(0.5f, 0);
  page.slider->SetRange(0.0f, 2.0f, 10);
  // Hiding the dialog with 4 is the program's act and must not be reported as the user closing it,
  // although the page listens for the close notification.
  page.dialog->SetVisibility(4);
  page.dialog->SetVisibility(2);
  EXPECT_TRUE(page.recorder.calls.empty());
  // The values are set all the same.
  EXPECT_EQ(page.check->GetState(), 0x80000);
  // The last setter wins: SetText replaced what the two SetLine calls had left.
  EXPECT_EQ(page.editor->GetText(), "set text");
  EXPECT_EQ(page.combo->GetSelect(), 1);
  // The later SetRange(0, 2, 10) makes steps of 0.2, on which 0.5 does not lie, yet the value
  // stays 0.5. A new range leaves a value inside it alone and does not move it to a step.
  EXPECT_FLOAT_EQ(page.slider->GetCurrentValue(), 0.5f);
}

// Table test: each row pairs one user action with the exact log entry it must leave, written as
// sender name, space, notification class name.
TEST(Notification, EachUserActionSendsItsOneNotification) {
  Page page;
  struct Case {
    // Takes the page as an argument so that the rows need no captures and all act on the page the
    // loop passes in.
    std::function<KelInputResult(Page&)> act;
    const char* expected;
  };
  const Case cases[] = {
      {[](Page& p) { return KelUserInput::Toggle(p.check); }, "check KelChkBModifyNotification"},
      {[](Page& p) { return KelUserInput::Type(p.editor, "abc"); }, "editor KelEditModifyNotification"},
      {[](Page& p) { return KelUserInput::FocusOut(p.editor); }, "editor KelEditFocusOutNotification"},
      {[](Page& p) { return KelUserInput::Click(p.push); }, "push KelPushBActivateNotification"},
      {[](Page& p) { return KelUserInput::Pick(p.combo, 1); }, "combo KelComboSelectNotification"},
      {[](Page& p) { return KelUserInput::Drag(p.slider, 0.25); }, "slider KelSliderDragNotification"},
      {[](Page& p) { return KelUserInput::Ok(p.dialog); }, "page KelDiaOKNotification"},
      {[](Page& p) { return KelUserInput::Cancel(p.dialog); }, "page KelDiaCANCELNotification"},
      {[](Page& p) { return KelUserInput::Close(p.dialog); }, "page KelWindCloseNotification"},
  };
  for (const Case& c : cases) {
    // Emptied before each row, so the comparison below proves that this action sent one
    // notification and no second one.
    page.recorder.calls.clear();
    // All rows share one page, so the order matters: the dialog must still accept Cancel after Ok,
    // and Close after both.
    KelInputResult result = c.act(page);
    EXPECT_TRUE(result.Done()) << c.expected << ": " << result.reason;
    EXPECT_EQ(page.recorder.calls, std::vector<std::string>{c.expected});
  }
}

// Reads all four values from inside the callbacks. A value stored only after the notification went
// out would show up in the string as the old one.
TEST(Notification, UserActionsChangeTheValueBeforeNotifying) {
  Page page;
  std::string seen;
  // Derives from KelCommand because subscribing is a KelCommand method, and the callback is a
  // member of the subscribing object.
  struct Reader : KelCommand {
    Page* page;
    std::string* seen;
    // Ignores its arguments and appends a snapshot of the whole page, so each action also shows
    // that it left the other widgets' values alone.
    void Read(KelCommand*, KelNotification*, void*) {
      KelUnicodeString text;
      page->editor->GetLine(text, -1);
      *seen += std::to_string(page->check->GetState()) + " " + text.str() + " " +
               std::to_string(page->combo->GetSelect()) + " " + std::to_string(page->slider->GetCurrentValue()) + ";";
    }
  } reader;
  // Both pointers must be set before the first action, since Read follows them without a check.
  reader.page = &page;
  reader.seen = &seen;
  reader.AddAnalyseNotificationCB(page.check, page.check->GetChkBModifyNotification(), &Reader::Read, nullptr);
  reader.AddAnalyseNotificationCB(page.editor, page.editor->GetEditModifyNotification(), &Reader::Read, nullptr);
  reader.AddAnalyseNotificationCB(page.combo, page.combo->GetComboSelectNotification(), &Reader::Read, nullptr);
  reader.AddAnalyseNotificationCB(page.slider, page.slider->GetSliderDragNotification(), &Reader::Read, nullptr);

  KelUserInput::Toggle(page.check);
  KelUserInput::Type(page.editor, "new");
  KelUserInput::Pick(page.combo, 1);
  KelUserInput::Drag(page.slider, 0.254);  // ends on the step 0.25
  // 262144 is 0x40000, the checked state. The first snapshot has two spaces because the editor is
  // still empty, -1 for no selection, and six decimals from std::to_string. Each later snapshot
  // differs from the one before in a single field: text, then selection, then slider.
  EXPECT_EQ(seen,
            "262144  -1 0.000000;262144 new -1 0.000000;262144 new 1 0.000000;262144 new 1 0.250000;");
  // 0.254 is 25.4 steps of 0.01 and ends on step 25. Exact comparison works here because 0.25 has
  // an exact binary form.
  EXPECT_EQ(page.slider->GetCurrentValue(), 0.25f);
  // This toggle also appends to the string, which is no longer checked. It only shows that a
  // second toggle leads back to 0x80000.
  KelUserInput::Toggle(page.check);
  EXPECT_EQ(page.check->GetState(), 0x80000);
}

TEST(Notification, PickingTheSelectedLineAgainNotifiesAgain) {
  // The user's choice counts each time, even when it changes nothing.
  Page page;
  KelUserInput::Pick(page.combo, 1);
  KelUserInput::Pick(page.combo, 1);
  // The two picks are identical, so a combo that compared the new line with the old one before
  // notifying would give 1 here.
  EXPECT_EQ(page.recorder.calls.size(), 2u);
  EXPECT_EQ(page.combo->GetSelect(), 1);
}

// Checks the three callback arguments by address: the sending widget, its own notification object
// and the data pointer given when subscribing.
TEST(Notification, CallbackGetsSenderNotificationAndData) {
  Page page;
  // A non-const array, so it converts to the void* data argument without a cast.
  static char tag[] = "tag";
  KelNotification* sent = nullptr;
  struct Catcher : KelCommand {
    KelCommand* sender = nullptr;
    // Points at the test's local variable, through which Catch hands the notification out. It must
    // be set before the click, because Catch writes through it unchecked.
    KelNotification** notification = nullptr;
    void* data = nullptr;
    void Catch(KelCommand* s, KelNotification* n, void* d) {
      sender = s;
      *notification = n;
      data = d;
    }
  } catcher;
  catcher.notification = &sent;
  catcher.AddAnalyseNotificationCB(page.push, page.push->GetPushBActivateNotification(), &Catcher::Catch, tag);
  KelUserInput::Click(page.push);
  EXPECT_EQ(catcher.sender, page.push);
  EXPECT_EQ(sent, page.push->GetPushBActivateNotification());
  EXPECT_EQ(catcher.data, tag);
}

// The class-name form compares by kind: a subscription to a base class also gets notifications of
// the classes derived from it.
TEST(Notification, ClassNameFormMatchesTheClassAndItsDerivedClasses) {
  Page page;
  KelTestRecorder byName;
  static char exact[] = "exact";
  static char base[] = "base";
  // Made before the base-class subscription, so for typing, which matches both, "exact" comes
  // first in the log. Leaving the editor matches only the base, hence three entries for two
  // actions. The recorder appends the data string when there is one.
  byName.AddAnalyseNotificationCB(page.editor, "KelEditModifyNotification", &KelTestRecorder::Record, exact);
  byName.AddAnalyseNotificationCB(page.editor, "KelNotification", &KelTestRecorder::Record, base);
  KelUserInput::Type(page.editor, "x");
  KelUserInput::FocusOut(page.editor);
  EXPECT_EQ(byName.calls, (std::vector<std::string>{"editor KelEditModifyNotification exact",
                                                    "editor KelEditModifyNotification base",
                                                    "editor KelEditFocusOutNotification base"}));
  // Only notifications of that sender: the check button's do not reach these subscriptions.
  byName.calls.clear();
  KelUserInput::Toggle(page.check);
  EXPECT_TRUE(byName.calls.empty());
}

TEST(Notification, SameKindFromAnotherObjectDoesNotMatchAnObjectSubscription) {
  // A notification object of the same class, sent by the same sender, is not the subscribed one.
  KelDlgPushButton button(nullptr, "button", 0);
  KelTestRecorder recorder;
  recorder.AddAnalyseNotificationCB(&button, button.GetPushBActivateNotification(), &KelTestRecorder::Record, nullptr);
  // Has the class of the button's own notification but another address, so a match made by class
  // would wrongly call the recorder.
  KelPushBActivateNotification other;
  // SendNotification returns the number of callbacks it ran: 0 for the foreign object, 1 for the
  // button's own.
  EXPECT_EQ(button.SendNotification(&other), 0);
  EXPECT_EQ(button.SendNotification(button.GetPushBActivateNotification()), 1);
}

// A refused subscription returns id 0 and leaves the number of subscriptions as it was.
TEST(Notification, NullSenderOrNotificationMakesNoSubscription) {
  KelDlgPushButton button(nullptr, "button", 0);
  KelTestRecorder recorder;
  size_t before = KelCommand::CountSubscriptions();
  // The cast selects the overload that takes a notification object, as the other one takes a class
  // name.
  EXPECT_EQ(recorder.AddAnalyseNotificationCB(&button, static_cast<KelNotification*>(nullptr),
                                              &KelTestRecorder::Record, nullptr),
            0u);
  EXPECT_EQ(recorder.AddAnalyseNotificationCB(nullptr, button.GetPushBActivateNotification(),
                                              &KelTestRecorder::Record, nullptr),
            0u);
  EXPECT_EQ(recorder.AddAnalyseNotificationCB(&button, "", &KelTestRecorder::Record, nullptr), 0u);
  EXPECT_EQ(KelCommand::CountSubscriptions(), before);
}

// A dispatch calls the subscriptions that existed when it began, oldest first. Without that limit,
// a callback that subscribes to the notification being sent could keep its own dispatch going.
TEST(Notification, DispatchRunsInSubscriptionOrderAndSkipsSubscriptionsMadeDuringIt) {
  KelDlgPushButton button(nullptr, "button", 0);
  std::vector<int> order;
  struct Subscriber : KelCommand {
    std::vector<int>* order = nullptr;
    KelDlgPushButton* button = nullptr;
    void First(KelCommand*, KelNotification*, void*) {
      order->push_back(1);
      // Runs on each click, so every click adds one more Late subscription, which counts from the
      // next click on.
      AddAnalyseNotificationCB(button, button->GetPushBActivateNotification(), &Subscriber::Late, nullptr);
    }
    void Second(KelCommand*, KelNotification*, void*) { order->push_back(2); }
    void Late(KelCommand*, KelNotification*, void*) { order->push_back(3); }
  } subscriber;
  subscriber.order = &order;
  subscriber.button = &button;
  KelNotification* activate = button.GetPushBActivateNotification();
  subscriber.AddAnalyseNotificationCB(&button, activate, &Subscriber::First, nullptr);
  subscriber.AddAnalyseNotificationCB(&button, activate, &Subscriber::Second, nullptr);
  // Late is subscribed during this click but not called by it, so the order is 1, 2.
  KelUserInput::Click(&button);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  order.clear();
  KelUserInput::Click(&button);  // now the late one too, and a second late one is added
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Covers both ways to unsubscribe, by id and by sender with notification. Each returns how many
// subscriptions it ended.
TEST(Notification, RemovedSubscriptionIsNotCalled) {
  Page page;
  KelTestRecorder other;
  KelCallbackId id = other.AddAnalyseNotificationCB(page.push, page.push->GetPushBActivateNotification(),
                                                    &KelTestRecorder::Record, nullptr);
  // Stops the test here if the id is 0, since the removals below would then prove nothing.
  ASSERT_NE(id, 0u);
  // An id works only for the object that made the subscription, so this call returns 0 and the
  // next one, from the owner, returns 1.
  EXPECT_EQ(page.recorder.RemoveAnalyseNotificationCB(id), 0);  // not the recorder's to end
  EXPECT_EQ(other.RemoveAnalyseNotificationCB(id), 1);
  KelUserInput::Click(page.push);
  EXPECT_TRUE(other.calls.empty());
  // The page's own recorder listens to the same button and still gets the click: removing one
  // object's subscription leaves the others.
  EXPECT_EQ(page.recorder.calls.size(), 1u);
  EXPECT_EQ(page.recorder.RemoveAnalyseNotificationCB(page.push, page.push->GetPushBActivateNotification()), 1);
  KelUserInput::Click(page.push);
  EXPECT_EQ(page.recorder.calls.size(), 1u);
}

// The global count of subscriptions is compared with its value at the start, so subscriptions made
// elsewhere do not disturb the test.
TEST(Notification, DeadSubscriberAndDeadSenderTakeTheirSubscriptionsAlong) {
  size_t before = KelCommand::CountSubscriptions();
  // Held by a smart pointer so that the test can choose when the sender dies, while the recorder
  // below is still alive.
  auto button = std::make_unique<KelDlgPushButton>(nullptr, "button", 0);
  {
    KelTestRecorder shortLived;
    shortLived.AddAnalyseNotificationCB(button.get(), button->GetPushBActivateNotification(),
                                        &KelTestRecorder::Record, nullptr);
    EXPECT_EQ(KelCommand::CountSubscriptions(), before + 1);
  }
  EXPECT_EQ(KelCommand::CountSubscriptions(), before);
  EXPECT_EQ(KelUserInput::Click(button.get()).status, KEL_S_OK);  // nobody left to call

  KelTestRecorder recorder;
  recorder.AddAnalyseNotificationCB(button.get(), button->GetPushBActivateNotification(), &KelTestRecorder::Record,
                                    nullptr);
  recorder.AddAnalyseNotificationCB(button.get(), "KelNotification", &KelTestRecorder::Record, nullptr);
  EXPECT_EQ(KelCommand::CountSubscriptions(), before + 2);
  // Ends both subscriptions, the one by object and the one by class name, though their subscriber
  // lives on.
  button.reset();
  EXPECT_EQ(KelCommand::CountSubscriptions(), before);
}

TEST(Notification, CallbackThatDeletesItsSenderEndsTheDispatchSafely) {
  // The first callback deletes the button; the second subscription went with it and is skipped.
  auto* button = new KelDlgPushButton(nullptr, "button", 0);
  struct Killer : KelCommand {
    KelDialog* victim = nullptr;
    int later = 0;
    void Kill(KelCommand*, KelNotification*, void*) {
      // Deletes the sender while its SendNotification is still running. After this callback
      // returns, the dispatch may no longer touch the sender or the subscriptions that went with
      // it.
      delete victim;
      victim = nullptr;
    }
    void Later(KelCommand*, KelNotification*, void*) { ++later; }
  } killer;
  killer.victim = button;
  killer.AddAnalyseNotificationCB(button, button->GetPushBActivateNotification(), &Killer::Kill, nullptr);
  killer.AddAnalyseNotificationCB(button, button->GetPushBActivateNotification(), &Killer::Later, nullptr);
  // Two callbacks were subscribed, but only the first ran, so the count is 1.
  EXPECT_EQ(button->SendNotification(button->GetPushBActivateNotification()), 1);
  EXPECT_EQ(killer.victim, nullptr);
  EXPECT_EQ(killer.later, 0);
}

TEST(Notification, FatherLinkIsClearedWhenEitherSideDies) {
  auto father = std::make_unique<KelCommand>("father");
  KelCommand son("son");
  son.SetFather(father.get());
  EXPECT_EQ(son.GetFather(), father.get());
  // The son holds only a link to its father. Had the father's end not cleared it, GetFather would
  // return a dangling pointer.
  father.reset();
  EXPECT_EQ(son.GetFather(), nullptr);

  KelCommand keeper("keeper");
  {
    KelCommand shortSon("shortSon");
    shortSon.SetFather(&keeper);
  }
  // The father forgot its dead son: setting a new son and ending the father stays clean.
  KelCommand other("other");
  other.SetFather(&keeper);
  other.SetFather(nullptr);
  EXPECT_EQ(other.GetFather(), nullptr);
}

TEST(Notification, WidgetsFatherIsItsParentUntilChanged) {
  KelDlgFrame root(nullptr, "root", 0);
  // Owned by root, which deletes it at the end of the test.
  auto* child = new KelDlgFrame(&root, "child", 0);
  EXPECT_EQ(child->GetFather(), &root);
  // Declared after root, so it is destroyed first, while the child still names it as father. The
  // clearing of father links on death makes this order work.
  KelCommand other("other");
  child->SetFather(&other);
  EXPECT_EQ(child->GetFather(), &other);
  EXPECT_EQ(child->GetParent(), &root);  // the owner does not change
}

}  // namespace
