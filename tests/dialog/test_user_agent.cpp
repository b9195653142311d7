// Message boxes get their answers from the user agent, which logs every box; the application
// frame's main window is their parent; the current document editor exists only while the host
// has a document open.
#include <gtest/gtest.h>

#include "KelApplicationFrame.h"
#include "KelFrmEditor.h"
#include "KelFrmNotify.h"
#include "KelUserAgent.h"

namespace {

// Installs a scripted agent for each test, so that a message box gets its answer from the script
// and does not wait for a person.
class UserAgentTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = KelUserAgent::Set(&agent_); }
  void TearDown() override {
    // Puts the earlier agent back, then ends the main window with the boxes under it. The flush
    // comes last, for queued boxes that have no parent.
    KelUserAgent::Set(previous_);
    KelApplicationFrame::ResetFrame();
    KelFlushDelayedDestruction();
  }
  // The test framework builds a new fixture object for each test, so the queue, the default answer
  // and the log start empty.
  KelScriptedUserAgent agent_;
  KelUserAgent* previous_ = nullptr;
};

// A box as the module shows one: parent, name, style, DisplayBlocked, delayed destruction.
int ShowBox(KelDialog* parent, const char* name, unsigned long style, const char* message, const char* title) {
  // Not deleted here: the box goes at the next flush or with its parent, whichever comes first.
  // Without a parent only the flush ends it.
  auto* box = new KelFrmNotify(parent, name, style);
  int answer = box->DisplayBlocked(message, title);
  box->RequestDelayedDestruction();
  return answer;
}

// Answers are looked up in a fixed order: the queue first, then the default if one is set, then
// the first answer the box offers.
TEST_F(UserAgentTest, QueuedAnswersThenTheDefaultThenTheBoxsOwn) {
  KelDlgWindow* main = KelApplicationFrame::GetFrame()->GetMainWindow();
  // Queued answers are used first in, first out. The transcript shows 4 as No and 3 as Yes.
  agent_.QueueAnswer(4);
  agent_.QueueAnswer(3);
  EXPECT_EQ(ShowBox(main, "warnNotify", 0x800200, "Replace it?", "Warning"), 4);
  EXPECT_EQ(ShowBox(main, "warnNotify", 0x800200, "Replace it?", "Warning"), 3);
  // Queue empty, no default set: each box's first answer (Yes for a question, OK otherwise).
  EXPECT_EQ(ShowBox(main, "warnNotify", 0x800200, "Replace it?", "Warning"), KelDlgAnswerYes);
  EXPECT_EQ(ShowBox(main, "errNotify", 0x10000200, "File cannot be loaded: a.bmp", "Error"), KelDlgAnswerOK);
  // Set only now, so the two boxes before it had to fall back on their own first answer. This one
  // gives No although the box offers Yes first.
  agent_.SetDefaultAnswer(KelDlgAnswerNo);
  EXPECT_EQ(ShowBox(main, "warnNotify", 0x800200, "Again?", "Warning"), KelDlgAnswerNo);
  EXPECT_EQ(agent_.PendingAnswers(), 0u);
  EXPECT_EQ(agent_.Transcript(),
            "box \"warnNotify\" title=\"Warning\" message=\"Replace it?\" -> No\n"
            "box \"warnNotify\" title=\"Warning\" message=\"Replace it?\" -> Yes\n"
            "box \"warnNotify\" title=\"Warning\" message=\"Replace it?\" -> Yes\n"
            "box \"errNotify\" title=\"Error\" message=\"File cannot be loaded: a.bmp\" -> OK\n"
            "box \"warnNotify\" title=\"Warning\" message=\"Again?\" -> No\n");
  ASSERT_EQ(agent_.GetLog().size(), 5u);
  // Index 3 is the fourth box, the error box, whose style is logged unchanged.
  EXPECT_EQ(agent_.GetLog()[3].style, 0x10000200u);
}

// The style decides which answers a box offers and in which order. The order counts, because the
// first one is the fallback.
TEST_F(UserAgentTest, BoxOffersTheAnswersOfItsStyle) {
  EXPECT_EQ(KelMessageBoxAnswers(0x800200), (std::vector<int>{KelDlgAnswerYes, KelDlgAnswerNo}));
  EXPECT_EQ(KelMessageBoxAnswers(0x10000200), (std::vector<int>{KelDlgAnswerOK}));
  EXPECT_EQ(KelMessageBoxAnswers(0x400200), (std::vector<int>{KelDlgAnswerOK, KelDlgAnswerCancel}));
  struct Seeing : KelUserAgent {
    KelMessageBoxRequest seen;
    int AnswerMessageBox(const KelMessageBoxRequest& r) override {
      // Copies the request, so that the test can look at it after the box has returned.
      seen = r;
      // Picks the last answer offered. For this style that is No, which differs from the Yes an
      // unscripted box would get.
      return r.answers.back();
    }
    std::vector<KelUnicodeString> ChosenDocuments(const KelChooserRequest&) override { return {}; }
  } seeing;
  KelUserAgent::Set(&seeing);
  EXPECT_EQ(ShowBox(nullptr, "warnNotify", 0x800200, "m", "t"), KelDlgAnswerNo);
  EXPECT_EQ(seeing.seen.name, "warnNotify");
  EXPECT_EQ(seeing.seen.message, "m");
  EXPECT_EQ(seeing.seen.title, "t");
  EXPECT_EQ(seeing.seen.style, 0x800200u);
  // The box had no parent, so this flush is what destroys it.
  KelFlushDelayedDestruction();
}

TEST_F(UserAgentTest, BoxIsOnScreenOnlyWhileItWaitsAndDiesAtTheFlush) {
  KelDlgWindow* main = KelApplicationFrame::GetFrame()->GetMainWindow();
  struct Peeking : KelUserAgent {
    KelDlgWindow* main = nullptr;
    // Starts at -1 so that an agent that was never asked can be told from a box that was asked
    // while hidden.
    int visibleWhileAsked = -1;
    int AnswerMessageBox(const KelMessageBoxRequest&) override {
      // Children are kept in creation order, so the last one is the box that is waiting. It shows
      // as 1 here, while its visibility is 4 both before and after the call.
      visibleWhileAsked = main->GetChildren().back()->IsShownOnScreen();
      return KelDlgAnswerOK;
    }
    std::vector<KelUnicodeString> ChosenDocuments(const KelChooserRequest&) override { return {}; }
  } peeking;
  peeking.main = main;
  KelUserAgent::Set(&peeking);
  auto* box = new KelFrmNotify(main, "errNotify", 0x10000200);
  EXPECT_EQ(box->GetVisibility(), 4);
  EXPECT_EQ(box->DisplayBlocked("File cannot be loaded: x", "Error"), KelDlgAnswerOK);
  EXPECT_EQ(peeking.visibleWhileAsked, 1);
  EXPECT_EQ(box->GetVisibility(), 4);
  box->RequestDelayedDestruction();
  // Until the flush the box stays in the tree, hidden, together with its title, message and
  // answer.
  EXPECT_EQ(KelDumpTree(main),
            "KelDlgWindow \"MainWindow\" visible sensitive\n"
            "  KelFrmNotify \"errNotify\" hidden sensitive box-title=\"Error\" "
            "message=\"File cannot be loaded: x\" answer=OK\n");
  EXPECT_EQ(KelFlushDelayedDestruction(), 1);
  EXPECT_TRUE(main->GetChildren().empty());
}

TEST_F(UserAgentTest, WithoutAnInstalledAgentTheDefaultOneAnswersAndLogs) {
  // With no agent installed, Get falls back on the default one and does not return null.
  KelUserAgent::Set(nullptr);
  KelScriptedUserAgent* fallback = KelUserAgent::GetDefault();
  EXPECT_EQ(KelUserAgent::Get(), fallback);
  // The default agent is not part of the fixture and may already hold entries, so only the growth
  // of its log is checked.
  size_t before = fallback->GetLog().size();
  EXPECT_EQ(ShowBox(nullptr, "warnNotify", 0x800200, "Replace?", "Warning"), KelDlgAnswerYes);
  ASSERT_EQ(fallback->GetLog().size(), before + 1);
  EXPECT_EQ(fallback->GetLog().back().message, "Replace?");
  KelFlushDelayedDestruction();
}

TEST_F(UserAgentTest, ChooserAnswersComeFromTheQueueAndAreLogged) {
  // One call queues the documents for one chooser, so the second chooser gets both of its paths at
  // once.
  agent_.QueueDocuments({"/tmp/front.jpg"});
  agent_.QueueDocuments({"/a.bmp", "/b.bmp"});
  KelChooserRequest request;
  request.name = "fileSelector";
  request.title = "Image Selection";
  request.filters = {{"All Files (*.*)", "*.*"}, {"JPEG (*.jpg)", "*.jpg"}};
  EXPECT_EQ(agent_.ChosenDocuments(request), std::vector<KelUnicodeString>{"/tmp/front.jpg"});
  EXPECT_EQ(agent_.ChosenDocuments(request).size(), 2u);
  EXPECT_TRUE(agent_.ChosenDocuments(request).empty());  // nothing left: nothing chosen
  EXPECT_EQ(agent_.Transcript(),
            "chooser \"fileSelector\" title=\"Image Selection\" filters=2 -> \"/tmp/front.jpg\"\n"
            "chooser \"fileSelector\" title=\"Image Selection\" filters=2 -> \"/a.bmp\" \"/b.bmp\"\n"
            "chooser \"fileSelector\" title=\"Image Selection\" filters=2 ->\n");
  // Clears the log as well as the script.
  agent_.Reset();
  EXPECT_TRUE(agent_.GetLog().empty());
}

TEST_F(UserAgentTest, MainWindowIsVisibleAndResetEndsItsBoxes) {
  KelApplicationFrame* frame = KelApplicationFrame::GetFrame();
  EXPECT_EQ(KelApplicationFrame::GetFrame(), frame);
  KelDlgWindow* main = frame->GetMainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->GetName(), "MainWindow");
  EXPECT_TRUE(main->IsShownOnScreen());
  auto* box = new KelFrmNotify(main, "errNotify", 0x10000200);
  box->DisplayBlocked("m", "t");
  box->RequestDelayedDestruction();
  // Deletes the main window, so frame, main and box must not be used after this line. The next
  // GetFrame builds a new frame with an empty main window.
  KelApplicationFrame::ResetFrame();  // the box goes with the main window, and leaves the queue
  EXPECT_EQ(KelCountDelayedDestruction(), 0u);
  EXPECT_NE(KelApplicationFrame::GetFrame()->GetMainWindow(), nullptr);
  EXPECT_TRUE(KelApplicationFrame::GetFrame()->GetMainWindow()->GetChildren().empty());
}

// At most one document is open at a time, and the current editor follows it, null when there is
// none.
TEST(FrmEditor, CurrentEditorOnlyWhileADocumentIsOpen) {
  EXPECT_EQ(KelFrmEditor::GetCurrentEditor(), nullptr);
  KelFrmEditor* first = KelFrmEditor::OpenDocument("/work/a.part");
  EXPECT_EQ(KelFrmEditor::GetCurrentEditor(), first);
  EXPECT_EQ(first->GetDocumentPath(), "/work/a.part");
  // The first editor is closed by this call, so its pointer is not used from here on.
  KelFrmEditor* second = KelFrmEditor::OpenDocument("/work/b.part");  // closes the first
  EXPECT_EQ(KelFrmEditor::GetCurrentEditor(), second);
  EXPECT_EQ(second->GetDocumentPath(), "/work/b.part");
  KelFrmEditor::CloseDocument();
  EXPECT_EQ(KelFrmEditor::GetCurrentEditor(), nullptr);
  KelFrmEditor::CloseDocument();  // nothing open: nothing happens
  EXPECT_EQ(KelFrmEditor::GetCurrentEditor(), nullptr);
}

}  // namespace
