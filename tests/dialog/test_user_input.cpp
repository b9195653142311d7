// The user-input seam refuses, with its reason, what a user could not do, and finds widgets by
// name.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "DialogTestSupport.h"
#include "KelDlgWidgets.h"
#include "KelUserInput.h"

namespace {

// Members are initialised in declaration order, so the dialog and frame must stay ahead of the
// widgets that take them as parent.
struct Widgets {
  KelDlgDialog* dialog = new KelDlgDialog(nullptr, "dialog", 0);
  KelDlgFrame* frame = new KelDlgFrame(dialog, "frame", 0);
  KelDlgCheckButton* check = new KelDlgCheckButton(frame, "check", 0);
  KelDlgEditor* editor = new KelDlgEditor(frame, "editor", 0);
  KelDlgPushButton* push = new KelDlgPushButton(frame, "push", 0);
  KelDlgCombo* combo = new KelDlgCombo(frame, "combo", 0);
  KelDlgSlider* slider = new KelDlgSlider(frame, "slider", 0);
  KelDlgLabel* label = new KelDlgLabel(frame, "label", 0);
  KelTestRecorder recorder;
  Widgets() {
    // Gives the combo one line, index 0: picking 0 works and picking 1 is refused. Adding it
    // selects nothing, so GetSelect still gives -1.
    combo->SetLine("only", -1, 0x40);
    // The frame, its children and the dialog are all subscribed, so an empty recorder means that
    // none of them notified. Widgets a test creates later are not covered.
    recorder.AddAnalyseNotificationCB(frame, "KelNotification", &KelTestRecorder::Record, nullptr);
    for (KelDialog* w : frame->GetChildren())
      recorder.AddAnalyseNotificationCB(w, "KelNotification", &KelTestRecorder::Record, nullptr);
    recorder.AddAnalyseNotificationCB(dialog, "KelNotification", &KelTestRecorder::Record, nullptr);
  }
  // Deleting the dialog is enough, since the other widgets hang below it in the tree. The recorder
  // is a member, so it is still alive while this body runs.
  ~Widgets() { delete dialog; }
};

// Every action of the seam on its widget.
struct Action {
  // Must be the name of the widget that act works on: the tests look it up to hide or disable that
  // widget, and expect it in the reason.
  const char* widget;
  std::function<KelInputResult(Widgets&)> act;
};
// Each action must succeed on fresh Widgets and send exactly one notification, because the
// visibility test counts on both. The combo's pick of 0 relies on the line added in the
// constructor.
const Action kActions[] = {
    {"check", [](Widgets& w) { return KelUserInput::Toggle(w.check); }},
    {"editor", [](Widgets& w) { return KelUserInput::Type(w.editor, "x"); }},
    {"editor", [](Widgets& w) { return KelUserInput::FocusOut(w.editor); }},
    {"push", [](Widgets& w) { return KelUserInput::Click(w.push); }},
    {"combo", [](Widgets& w) { return KelUserInput::Pick(w.combo, 0); }},
    {"slider", [](Widgets& w) { return KelUserInput::Drag(w.slider, 0.5); }},
};

TEST(UserInput, HiddenWidgetOrHiddenAncestorRefuses) {
  for (const Action& a : kActions) {
    // A fresh set for each action keeps the recorder's count and the widgets' state from carrying
    // over.
    Widgets w;
    KelDialog* target = KelFindByName(w.dialog, a.widget);
    ASSERT_NE(target, nullptr);
    target->SetVisibility(4);
    KelInputResult own = a.act(w);
    EXPECT_EQ(own.status, KEL_E_ACCESSDENIED) << a.widget;
    EXPECT_EQ(own.reason, std::string("widget '") + a.widget + "' is hidden");
    target->SetVisibility(2);
    // The widget itself is visible again and only its parent is hidden, yet the reason still names
    // the widget and not the ancestor.
    w.frame->SetVisibility(4);
    EXPECT_EQ(a.act(w).reason, std::string("widget '") + a.widget + "' is hidden");
    EXPECT_TRUE(w.recorder.calls.empty()) << a.widget;
    w.frame->SetVisibility(2);
    // The same action now succeeds, so visibility alone caused the refusals. A single recorded
    // call shows that neither refused attempt notified.
    EXPECT_TRUE(a.act(w).Done()) << a.widget;
    EXPECT_EQ(w.recorder.calls.size(), 1u) << a.widget;
  }
}

TEST(UserInput, InsensitiveWidgetOrInsensitiveAncestorRefuses) {
  for (const Action& a : kActions) {
    Widgets w;
    KelDialog* target = KelFindByName(w.dialog, a.widget);
    target->SetSensitivity(0);
    EXPECT_EQ(a.act(w).reason, std::string("widget '") + a.widget + "' is insensitive");
    target->SetSensitivity(1);
    // The dialog is two levels above the widget, so the check has to climb the whole chain of
    // parents and not stop at the frame.
    w.dialog->SetSensitivity(0);
    KelInputResult result = a.act(w);
    EXPECT_EQ(result.status, KEL_E_ACCESSDENIED);
    EXPECT_EQ(result.reason, std::string("widget '") + a.widget + "' is insensitive");
    EXPECT_TRUE(w.recorder.calls.empty()) << a.widget;
  }
}

TEST(UserInput, RefusedInputLeavesTheValue) {
  Widgets w;
  w.frame->SetVisibility(4);
  // The results are ignored on purpose; only the values left behind matter. Each input differs
  // from the starting value, so one that slipped through would show below.
  KelUserInput::Toggle(w.check);
  KelUserInput::Type(w.editor, "typed");
  KelUserInput::Pick(w.combo, 0);
  KelUserInput::Drag(w.slider, 0.75);
  EXPECT_EQ(w.check->GetState(), 0x80000);
  EXPECT_EQ(w.editor->GetText(), "");
  EXPECT_EQ(w.combo->GetSelect(), -1);
  EXPECT_EQ(w.slider->GetCurrentValue(), 0.0f);
}

TEST(UserInput, DialogButtonsAndWindowCloseRefuseWhenHiddenOrInsensitive) {
  Widgets w;
  w.dialog->SetVisibility(4);
  EXPECT_EQ(KelUserInput::Ok(w.dialog).reason, "widget 'dialog' is hidden");
  EXPECT_EQ(KelUserInput::Cancel(w.dialog).reason, "widget 'dialog' is hidden");
  EXPECT_EQ(KelUserInput::Close(w.dialog).reason, "widget 'dialog' is hidden");
  // Shown again before being made insensitive, so that the next reason can only come from
  // sensitivity.
  w.dialog->SetVisibility(2);
  w.dialog->SetSensitivity(0);
  EXPECT_EQ(KelUserInput::Ok(w.dialog).reason, "widget 'dialog' is insensitive");
  EXPECT_TRUE(w.recorder.calls.empty());
}

TEST(UserInput, ActionsThatTheWidgetDoesNotTakeAreRefused) {
  Widgets w;
  struct Case {
    std::function<KelInputResult(Widgets&)> act;
    KelStatus status;
    const char* reason;
  };
  // The status tells the refusals apart: a widget with no such action, a value it cannot take, or
  // no widget at all. A push button is clicked, not pressed. NaN needs its own refusal because it
  // compares false with any bound, whereas an ordinary value out of range is clamped.
  const Case cases[] = {
      {[](Widgets& x) { return KelUserInput::Press(x.label); }, KEL_E_NOTIMPL, "widget 'label' does not accept a press"},
      {[](Widgets& x) { return KelUserInput::Press(x.push); }, KEL_E_NOTIMPL, "widget 'push' does not accept a press"},
      {[](Widgets& x) { return KelUserInput::Pick(x.combo, 1); }, KEL_E_INVALIDARG, "combo 'combo' has no line 1"},
      {[](Widgets& x) { return KelUserInput::Pick(x.combo, -1); }, KEL_E_INVALIDARG, "combo 'combo' has no line -1"},
      {[](Widgets& x) { return KelUserInput::Drag(x.slider, std::nan("")); }, KEL_E_INVALIDARG,
       "slider 'slider' takes no such value"},
      {[](Widgets&) { return KelUserInput::Toggle(nullptr); }, KEL_E_POINTER, "no check button to take the input"},
  };
  for (const Case& c : cases) {
    KelInputResult result = c.act(w);
    EXPECT_EQ(result.status, c.status) << c.reason;
    EXPECT_EQ(result.reason, c.reason);
  }
  // All the cases share one set of widgets, so this single check covers every refusal above.
  EXPECT_TRUE(w.recorder.calls.empty());
}

TEST(UserInput, PressReachesAWidgetThatTakesIt) {
  struct Viewer : KelDialog {
    Viewer(KelDialog* parent) : KelDialog(parent, "viewer", 0) {}
    KelStatus HandleUserPress(const KelUserPress& press) override {
      // Packs both coordinates into one number, so a press at 3, 4 is stored as 3004 and swapped
      // coordinates would give 4003.
      presses.push_back(press.x * 1000 + press.y);
      return KEL_S_OK;
    }
    std::vector<double> presses;
  };
  Widgets w;
  auto* viewer = new Viewer(w.frame);
  EXPECT_TRUE(KelUserInput::Press(viewer, KelUserPress{3, 4, 1}).Done());
  w.frame->SetVisibility(4);
  EXPECT_EQ(KelUserInput::Press(viewer).reason, "widget 'viewer' is hidden");
  // Still one entry: the press refused while the frame was hidden never reached the handler.
  EXPECT_EQ(viewer->presses, std::vector<double>{3004});
}

TEST(UserInput, SliderDragEndsInsideTheRangeOnAStep) {
  Widgets w;
  // A range of 1 in 100 steps gives steps of 0.01, so 0.123 lands on 0.12, while 1.7 and -3 stop
  // at the ends.
  w.slider->SetRange(0.0f, 1.0f, 100);
  w.slider->SetDecimalPoint(2);
  struct Case {
    double dragged;
    float expected;
  };
  const Case cases[] = {{0.25, 0.25f}, {0.36, 0.36f}, {0.123, 0.12f}, {1.7, 1.0f}, {-3.0, 0.0f}};
  for (const Case& c : cases) {
    ASSERT_TRUE(KelUserInput::Drag(w.slider, c.dragged).Done());
    // The comparison is exact, so the slider must hold the very float nearest to the step, not one
    // a rounding error away.
    EXPECT_EQ(w.slider->GetCurrentValue(), c.expected) << c.dragged;
  }
  EXPECT_EQ(w.recorder.calls.size(), 5u);  // every drag notifies, even to the same value
}

TEST(UserInput, TypingIsCutAtTheEditorsCharacterLimit) {
  Widgets w;
  // The limit counts characters, not bytes: the accented letter takes two bytes, so the four
  // characters kept are five bytes long.
  w.editor->SetMaxCharacterWidth(4);
  KelInputResult result = KelUserInput::Type(w.editor, "h\xC3\xA9llo w");  // "héllo w": 7 characters
  EXPECT_EQ(result.status, KEL_S_FALSE);
  EXPECT_EQ(result.reason, "text cut to 4 characters");
  EXPECT_EQ(w.editor->GetText(), "h\xC3\xA9ll");
  EXPECT_EQ(w.recorder.calls, std::vector<std::string>{"editor KelEditModifyNotification"});
  // Four characters just fit although the editor already holds four, so typing replaces the text
  // and does not append.
  EXPECT_EQ(KelUserInput::Type(w.editor, "abcd").status, KEL_S_OK);
}

TEST(UserInput, FindByNameAndPaths) {
  KelDlgDialog root(nullptr, "root", 0);
  auto* a = new KelDlgFrame(&root, "a", 0);
  auto* group = new KelDlgToolsOptionsFrame(a, "group", "I_Group", 0);
  // The check button's parent is the frame inside the group, yet the paths below go straight from
  // group to x.
  auto* inner = new KelDlgCheckButton(group->GetOptionsFrame(), "x", 0);
  auto* b = new KelDlgFrame(&root, "b", 0);
  auto* other = new KelDlgCheckButton(b, "x", 0);
  EXPECT_EQ(KelFindByName(&root, "root"), &root);
  EXPECT_EQ(KelFindByName(&root, "x"), inner);  // depth first, first created first
  EXPECT_EQ(KelFindByName(&root, "b/x"), other);
  EXPECT_EQ(KelFindByName(&root, "group/x"), inner);  // through the inner frame
  EXPECT_EQ(KelFindByName(&root, "a/group/x"), inner);
  EXPECT_EQ(KelFindWidget<KelDlgCheckButton>(&root, "b/x"), other);
  EXPECT_EQ(KelFindWidget<KelDlgEditor>(&root, "b/x"), nullptr);
  // The group exists, but under a and not b. Empty path parts match nothing, and x has no child
  // named x.
  for (const char* missing : {"nothing", "b/group", "a/", "/x", "", "x/x"})
    EXPECT_EQ(KelFindByName(&root, missing), nullptr) << missing;
}

}  // namespace

namespace {

// A one-line editor takes one line: typing a line break is refused, and a value the program
// shows replaces the whole text whatever line it names. A multi-line editor keeps its lines.
TEST(UserInput, AOneLineEditorTakesOneLine) {
  struct Case {
    const char* name;
    unsigned long style;
    const char* before;
    const char* shown;  // given to SetLine(text, 0)
    const char* after;
  };
  const Case cases[] = {
      {"one line, empty", 0, "", "y", "y"},
      {"one line, a stored text with a break", 0, "a\nb", "a\nb", "a\nb"},
      {"one line, a longer text", 0, "old text", "new", "new"},
      {"several lines", KelDlgEditorMultiLine, "a\nb", "y", "y\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Widgets w;
    auto* editor = new KelDlgEditor(w.frame, "lines", c.style);
    editor->SetText(c.before, 0);
    editor->SetLine(c.shown, 0);
    EXPECT_EQ(editor->GetText(), c.after);
  }
  // A break in the middle, at the start or as a final carriage return refuses the whole text;
  // nothing before the break is kept.
  for (const char* typed : {"a\nb", "\ny", "x\r"}) {
    // PrintToString escapes the line break, which keeps the trace message readable.
    SCOPED_TRACE(::testing::PrintToString(std::string(typed)));
    Widgets w;
    w.editor->SetText("kept", 0);
    KelInputResult refused = KelUserInput::Type(w.editor, typed);
    EXPECT_EQ(refused.status, KEL_E_INVALIDARG);
    EXPECT_EQ(refused.reason, "editor 'editor' holds one line: a line break cannot be typed in it");
    EXPECT_EQ(w.editor->GetText(), "kept");
    EXPECT_TRUE(w.recorder.calls.empty());
  }
  Widgets w;
  auto* several = new KelDlgEditor(w.frame, "lines", KelDlgEditorMultiLine);
  EXPECT_TRUE(KelUserInput::Type(several, "a\nb"));
  EXPECT_EQ(several->GetText(), "a\nb");
}

}  // namespace
