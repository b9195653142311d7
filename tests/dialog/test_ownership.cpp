// A widget dies with its parent, exactly once; locks, layout lines and the delayed-destruction
// queue forget widgets that die. The sanitizer build shows that nothing leaks or is freed twice.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "KelDlgWidgets.h"
#include "KelUserInput.h"

namespace {

// Counts live objects of this class.
int alive = 0;
// Counts up when built and down when destroyed. The destructor is virtual, so a widget deleted by
// its parent through a base pointer is counted too.
struct Counted : KelDlgFrame {
  Counted(KelDialog* parent, const char* name) : KelDlgFrame(parent, name, 0) { ++alive; }
  ~Counted() override { --alive; }
};

// Each widget notes its name as it is destroyed, which makes the order of destruction visible.
TEST(Ownership, ChildrenDieWithTheirParentLastCreatedFirst) {
  std::vector<std::string> order;
  struct Noting : KelDlgFrame {
    std::vector<std::string>* order;
    Noting(KelDialog* parent, const char* name, std::vector<std::string>* o) : KelDlgFrame(parent, name, 0), order(o) {}
    // Runs before the base class destructors, so the widget's own name is noted before its
    // children go. The result is root, then its children from the newest back, with grandchild
    // after first, its parent.
    ~Noting() override { order->push_back(GetName().str()); }
  };
  auto* root = new Noting(nullptr, "root", &order);
  auto* first = new Noting(root, "first", &order);
  new Noting(first, "grandchild", &order);
  new Noting(root, "second", &order);
  delete root;
  EXPECT_EQ(order, (std::vector<std::string>{"root", "second", "first", "grandchild"}));
}

TEST(Ownership, DeletingAChildTakesItOutOfItsParent) {
  // The counter is shared by the tests in this file, so each test that uses it starts by resetting
  // it.
  alive = 0;
  KelDlgFrame root(nullptr, "root", 0);
  auto* a = new Counted(&root, "a");
  new Counted(&root, "b");
  delete a;
  // Must stop the test on failure, because the next line reads element 0.
  ASSERT_EQ(root.GetChildren().size(), 1u);
  EXPECT_EQ(root.GetChildren()[0]->GetName(), "b");
  EXPECT_EQ(alive, 1);
}

// Release ends only a widget without a parent. For an owned one the parent's hold stays, so the
// count never falls below 1.
TEST(Ownership, ReleaseOfAnOwnedWidgetLeavesItToItsParent) {
  alive = 0;
  {
    KelDlgFrame root(nullptr, "root", 0);
    auto* child = new Counted(&root, "child");
    EXPECT_EQ(child->Release(), 1u);  // refused: the parent owns it
    EXPECT_EQ(alive, 1);
    // Raises the count from 1 to 2, and the Release that follows brings it back to 1.
    child->AddRef();
    EXPECT_EQ(child->Release(), 1u);  // an extra reference comes and goes as usual
  }
  EXPECT_EQ(alive, 0);
  // A root widget ends with its last reference.
  auto* root = new Counted(nullptr, "root");
  new Counted(root, "child");
  EXPECT_EQ(alive, 2);
  // The last reference goes, so root is destroyed and takes its child along: alive falls from 2 to
  // 0.
  EXPECT_EQ(root->Release(), 0u);
  EXPECT_EQ(alive, 0);
}

TEST(Ownership, NotificationObjectsLiveAsLongAsTheirWidget) {
  auto* button = new KelDlgPushButton(nullptr, "button", 0);
  KelNotification* activate = button->GetPushBActivateNotification();
  EXPECT_EQ(button->GetPushBActivateNotification(), activate);  // one per widget
  EXPECT_TRUE(activate->IsAKindOf("KelPushBActivateNotification"));
  EXPECT_TRUE(activate->IsAKindOf("KelNotification"));
  KelTestRecorder recorder;
  recorder.AddAnalyseNotificationCB(button, activate, &KelTestRecorder::Record, nullptr);
  // The subscription holds a reference of its own, so a notification object cannot vanish while a
  // subscription still names it.
  EXPECT_EQ(activate->GetReferenceCount(), 2u);  // the widget's and the subscription's
  delete button;                                 // both go: the sanitizer sees no leak
}

// Lock and check button refer to each other, so whichever dies must take itself out of the other's
// list.
TEST(Ownership, LockAndWidgetForgetEachOtherWhicheverDiesFirst) {
  KelDlgFrame root(nullptr, "root", 0);
  auto* lock = new KelDlgLock(&root, "lock", 0, nullptr, "Key");
  auto* a = new KelDlgCheckButton(&root, "a", 0);
  auto* b = new KelDlgCheckButton(&root, "b", 0);
  lock->AddAssociatedDialog(a);
  lock->AddAssociatedDialog(a);  // once only
  lock->AddAssociatedDialog(b);
  lock->AddAssociatedDialog(nullptr);
  // Four calls leave two entries: the repeated widget and the null are dropped.
  EXPECT_EQ(lock->GetAssociatedDialogs().size(), 2u);
  delete a;
  ASSERT_EQ(lock->GetAssociatedDialogs().size(), 1u);
  EXPECT_EQ(lock->GetAssociatedDialogs()[0], b);
  delete lock;
  EXPECT_TRUE(b->GetLocks().empty());
  // With the lock gone the button must still accept input, which would fail if it went on asking
  // the dead lock.
  EXPECT_TRUE(KelUserInput::Toggle(b).Done());
}

TEST(Ownership, LayoutLinesKeepOnlyLivingChildren) {
  KelDlgFrame frame(nullptr, "frame", 0);
  auto* a = new KelDlgLabel(&frame, "a", 0);
  auto* b = new KelDlgLabel(&frame, "b", 0);
  KelDlgLabel stranger(nullptr, "stranger", 0);
  // The first two arguments are the line's index and its mode, then come the widgets, ended by a
  // null. The stranger is skipped without ending the list, so b after it is still kept.
  frame.SetHorizontalAttachment(0, 1, a, &stranger, b, nullptr);  // not a child: not kept
  frame.SetVerticalAttachment(1, 3, b, NULL, a);                 // the list ends at the null
  frame.Attach4Sides(a);
  ASSERT_EQ(frame.GetHorizontalAttachments().size(), 1u);
  EXPECT_EQ(frame.GetHorizontalAttachments()[0].widgets, (std::vector<KelDialog*>{a, b}));
  EXPECT_EQ(frame.GetVerticalAttachments()[0].widgets, (std::vector<KelDialog*>{b}));
  // Takes a out of every layout line. The horizontal line keeps b, while the four-side entry,
  // which had only a, disappears altogether.
  delete a;
  EXPECT_EQ(frame.GetHorizontalAttachments()[0].widgets, (std::vector<KelDialog*>{b}));
  EXPECT_TRUE(frame.GetFourSideAttachments().empty());
  EXPECT_EQ(KelDumpTree(&frame),
            "KelDlgFrame \"frame\" visible sensitive\n"
            "  @h0/1: b\n"
            "  @v1/3: b\n"
            "  KelDlgLabel \"b\" visible sensitive\n");
}

TEST(Ownership, DelayedDestructionWaitsForTheFlushOrGoesWithTheParent) {
  alive = 0;
  auto* root = new Counted(nullptr, "root");
  auto* early = new Counted(root, "early");
  auto* child = new Counted(early, "child");
  early->RequestDelayedDestruction();
  early->RequestDelayedDestruction();  // asked twice, deleted once
  child->RequestDelayedDestruction();  // in the queue too, it dies with its parent
  EXPECT_EQ(KelCountDelayedDestruction(), 2u);
  EXPECT_EQ(alive, 3);
  // Two widgets were queued but the flush deletes one: the child goes with early and leaves the
  // queue before its own turn. Of three live widgets, root remains.
  EXPECT_EQ(KelFlushDelayedDestruction(), 1);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(KelCountDelayedDestruction(), 0u);

  auto* orphan = new Counted(root, "orphan");
  orphan->RequestDelayedDestruction();
  delete root;  // the queued widget goes with its parent and leaves the queue
  EXPECT_EQ(KelCountDelayedDestruction(), 0u);
  EXPECT_EQ(KelFlushDelayedDestruction(), 0);
  EXPECT_EQ(alive, 0);
}

// A callback may ask for the end of the widget that is sending. The request only queues it, so the
// dispatch can finish on a living object.
TEST(Ownership, WidgetAskingForItsDestructionInsideACallbackDiesAfterTheAction) {
  KelDlgFrame root(nullptr, "root", 0);
  auto* box = new KelDlgDialog(&root, "box", 0);
  struct Closer : KelCommand {
    KelDlgDialog* box = nullptr;
    void Ok(KelCommand*, KelNotification*, void*) { box->RequestDelayedDestruction(); }
  } closer;
  closer.box = box;
  closer.AddAnalyseNotificationCB(box, box->GetDiaOKNotification(), &Closer::Ok, nullptr);
  // No explicit flush follows, yet the box is gone afterwards: the user action itself flushes the
  // queue once its callbacks are done.
  EXPECT_TRUE(KelUserInput::Ok(box).Done());
  EXPECT_TRUE(root.GetChildren().empty());
  EXPECT_EQ(KelCountDelayedDestruction(), 0u);
}

TEST(Ownership, GroupFrameHoldsItsContentInTheInnerFrame) {
  KelDlgFrame page(nullptr, "page", 0);
  auto* group = new KelDlgToolsOptionsFrame(&page, "group", "I_Group", 0);
  // The group creates this frame itself. Content belongs in here and not directly under the group.
  KelDlgFrame* inner = group->GetOptionsFrame();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetParent(), group);
  EXPECT_EQ(group->GetIconName(), "I_Group");
  new KelDlgCheckButton(inner, "inside", 0);
  // The path names the group and the widget but not the inner frame between them, because the
  // search reaches through that level.
  EXPECT_EQ(KelFindByName(&page, "group/inside")->GetParent(), inner);
}

// The search starts at the widget itself, so a dialog is its own father window, and it yields null
// when no window lies above.
TEST(Ownership, FatherWindowIsTheNearestWindow) {
  KelDlgWindow window(nullptr, "window", 0);
  auto* frame = new KelDlgFrame(&window, "frame", 0);
  auto* dialog = new KelDlgDialog(frame, "dialog", 0);
  auto* inner = new KelDlgFrame(dialog, "inner", 0);
  EXPECT_EQ(frame->GetFatherWindow(), &window);
  EXPECT_EQ(inner->GetFatherWindow(), dialog);
  EXPECT_EQ(dialog->GetFatherWindow(), dialog);
  KelDlgFrame loose(nullptr, "loose", 0);
  EXPECT_EQ(loose.GetFatherWindow(), nullptr);
}

}  // namespace
