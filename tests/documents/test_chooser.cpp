// The document chooser driven the way the pages use it: created for a widget, shown, answered
// through the scripted user agent and the user-input seam, and released from its own callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentsTestSupport.h"
#include "KelDocChooser.h"
#include "KelUserAgent.h"
#include "KelUserInput.h"

namespace {

std::string Describe(KelIDocId* id) {
  if (!id) return "null";
  KelIDocEnvironment* environment = id->GetDocEnvironment();
  if (!environment) return "no environment";
  KelUnicodeString text;
  environment->GetDisplayText(id, text);
  std::string kind = environment->GetKindName();
  environment->Release();
  return kind + " " + text.str();
}

// A widget that opens a chooser and takes its answer as the pages do: one chooser slot, the
// identifiers described and released, the chooser released by the OK or cancel callback.
class Owner : public KelDlgFrame {
 public:
  explicit Owner(KelDialog* parent) : KelDlgFrame(parent, "owner") {}
  ~Owner() override {
    if (chooser) chooser->Release();
  }

  void Open(bool releaseOnAnswer = true) {
    releaseOnAnswer_ = releaseOnAnswer;
    ASSERT_EQ(KelFileMenuMethods::CreateDocChooser(GetFatherWindow(), "fileSelector", 1, 0x1001200, nullptr, chooser), 0);
    ASSERT_NE(chooser, nullptr);
    KelUnicodeString descriptions[] = {"TIFF True Color (*.tif)", "JPEG (*.jpg)"};
    KelString patterns[] = {"*.tif", "*.jpg"};
    ASSERT_EQ(chooser->SetFilters(descriptions, patterns, 2), 0);
    ASSERT_EQ(chooser->SetTitle("Image Selection"), 0);
    KelDlgDialog* dialog = chooser->GetDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->SetFather(this);
    AddAnalyseNotificationCB(dialog, chooser->GetOKNotification(), &Owner::OnOk, nullptr);
    AddAnalyseNotificationCB(dialog, chooser->GetCancelNotification(), &Owner::OnCancel, nullptr);
    ASSERT_EQ(chooser->SetVisibility(KelDlgShow), 0);
  }

  void OnOk(KelCommand*, KelNotification*, void*) {
    answers.push_back("ok");
    chooser->SetVisibility(KelDlgHide);
    KelListPtrKelIDocId ids(0);
    chooser->GetSelectedDocIds(ids);
    for (int i = 1; i <= ids.Size(); ++i) {
      answers.push_back(Describe(ids[i]));
      if (ids[i]) {
        references.push_back(ids[i]->GetReferenceCount());
        ids[i]->Release();
      }
    }
    Done();
  }
  void OnCancel(KelCommand*, KelNotification*, void*) {
    answers.push_back("cancel");
    Done();
  }

  KelIFmuDocChooser* chooser = nullptr;
  std::vector<std::string> answers;
  std::vector<unsigned long> references;

 private:
  void Done() {
    if (!releaseOnAnswer_) return;
    chooser->Release();
    chooser = nullptr;
  }
  bool releaseOnAnswer_ = true;
};

class Chooser : public DocumentsFixture {
 protected:
  void SetUp() override {
    DocumentsFixture::SetUp();
    previous_ = KelUserAgent::Set(&agent_);
    window_ = new KelDlgDialog(nullptr, "settingsDialog");
    owner_ = new Owner(window_);
  }
  void TearDown() override {
    delete window_;
    KelUserAgent::Set(previous_);
    DocumentsFixture::TearDown();
  }
  KelDlgDialog* ChooserDialog() const { return owner_->chooser ? owner_->chooser->GetDialog() : nullptr; }

  KelScriptedUserAgent agent_;
  KelUserAgent* previous_ = nullptr;
  KelDlgDialog* window_ = nullptr;
  Owner* owner_ = nullptr;
};

TEST_F(Chooser, OkTurnsTheAgentsAnswerIntoIdentifiers) {
  AddToVault({"Quarry", File("sub/pic.jpg"), "--name", "Front wall"});
  agent_.QueueDocuments({File("link.jpg"), "Quarry:Front wall", File("nowhere/map.tif"), File("linkdir/new.tif")});
  owner_->Open();
  ASSERT_TRUE(KelUserInput::Ok(ChooserDialog()));
  EXPECT_EQ(owner_->answers, (std::vector<std::string>{"ok", "File " + File("link.jpg"), "Quarry Front wall", "null",
                                                         "File " + File("linkdir/new.tif")}));
  // Each identifier the callback got carried the caller's own reference beside the chooser's.
  ASSERT_EQ(owner_->references.size(), 3u);
  for (unsigned long count : owner_->references) EXPECT_EQ(count, 2u);
  EXPECT_EQ(agent_.Transcript(), "chooser \"fileSelector\" title=\"Image Selection\" filters=2 -> \"" + File("link.jpg") +
                                     "\" \"Quarry:Front wall\" \"" + File("nowhere/map.tif") + "\" \"" +
                                     File("linkdir/new.tif") + "\"\n");
  // Released from its own OK callback: its dialog left the window at once.
  EXPECT_EQ(owner_->chooser, nullptr);
  EXPECT_EQ(KelFindByName(window_, "fileSelector"), nullptr);
  EXPECT_EQ(window_->GetChildren().size(), 1u);
}

TEST_F(Chooser, CancelAndClosingTheWindowSendCancel) {
  owner_->Open();
  ASSERT_TRUE(KelUserInput::Cancel(ChooserDialog()));
  owner_->Open();
  ASSERT_TRUE(KelUserInput::Close(ChooserDialog()));
  EXPECT_EQ(owner_->answers, (std::vector<std::string>{"cancel", "cancel"}));
  EXPECT_EQ(agent_.Transcript(), "");  // nothing was asked
  EXPECT_EQ(KelFindByName(window_, "fileSelector"), nullptr);
}

TEST_F(Chooser, NothingChosenGivesAnEmptyList) {
  owner_->Open();
  ASSERT_TRUE(KelUserInput::Ok(ChooserDialog()));
  EXPECT_EQ(owner_->answers, (std::vector<std::string>{"ok"}));
}

TEST_F(Chooser, StartsHiddenAndShowsItsStateInTheTree) {
  KelIFmuDocChooser* chooser = nullptr;
  ASSERT_EQ(KelFileMenuMethods::CreateDocChooser(window_, "fileSelector", 1, 0x1001200, nullptr, chooser), 0);
  EXPECT_FALSE(KelUserInput::Ok(chooser->GetDialog()));  // hidden: the user cannot answer it
  EXPECT_EQ(agent_.Transcript(), "");
  chooser->Release();

  owner_->Open(false);
  agent_.QueueDocuments({File("sub/pic.jpg"), "Ledger:missing"});
  ASSERT_TRUE(KelUserInput::Ok(ChooserDialog()));
  const std::string tree = KelDumpTree(window_);
  const std::string line = "  KelFmuDocChooserDialog \"fileSelector\" hidden sensitive mode=1 filters=["
                           "\"TIFF True Color (*.tif)\"=\"*.tif\" \"JPEG (*.jpg)\"=\"*.jpg\"] chosen=[\"" +
                           File("sub/pic.jpg") + "\" -] title=\"Image Selection\"\n";
  EXPECT_NE(tree.find(line), std::string::npos) << tree;
}

TEST_F(Chooser, RefusesWrongFiltersAndVisibilities) {
  owner_->Open(false);
  KelIFmuDocChooser* chooser = owner_->chooser;
  KelUnicodeString description("All (*.*)");
  KelString pattern("*.*");
  EXPECT_LT(chooser->SetFilters(&description, &pattern, -1), 0);
  EXPECT_LT(chooser->SetFilters(nullptr, &pattern, 1), 0);
  EXPECT_LT(chooser->SetVisibility(3), 0);
  EXPECT_EQ(chooser->GetDialog()->GetVisibility(), KelDlgShow);
  ASSERT_TRUE(KelUserInput::Ok(chooser->GetDialog()));
  ASSERT_EQ(agent_.GetLog().size(), 1u);
  EXPECT_EQ(agent_.GetLog()[0].filters.size(), 2u);  // the filters set before stay

  EXPECT_EQ(chooser->SetFilters(nullptr, nullptr, 0), 0);  // no filters at all
  chooser->SetVisibility(KelDlgShow);  // the OK callback hid it
  ASSERT_TRUE(KelUserInput::Ok(chooser->GetDialog()));
  EXPECT_EQ(agent_.GetLog()[1].filters.size(), 0u);
}

TEST_F(Chooser, InitialIdentifierIsTheSelectionUntilOk) {
  KelIDocId* initial = nullptr;
  ASSERT_EQ(KelFmuServices::RetreiveId(KelUnicodeString(File("sub/pic.jpg")), initial), 0);
  KelIFmuDocChooser* chooser = nullptr;
  ASSERT_EQ(KelFileMenuMethods::CreateDocChooser(window_, "fileSelector", 1, 0, initial, chooser), 0);
  EXPECT_EQ(initial->GetReferenceCount(), 2u);  // the chooser holds one
  KelListPtrKelIDocId ids(0);
  chooser->GetSelectedDocIds(ids);
  ASSERT_EQ(ids.Size(), 1);
  EXPECT_EQ(ids[1], initial);
  EXPECT_EQ(ids[0], nullptr);  // positions count from 1
  EXPECT_EQ(ids[2], nullptr);
  EXPECT_EQ(initial->GetReferenceCount(), 3u);
  ids[1]->Release();
  chooser->Release();
  EXPECT_EQ(initial->GetReferenceCount(), 1u);
  initial->Release();
}

TEST_F(Chooser, IdentifiersOutliveTheChooser) {
  agent_.QueueDocuments({File("sub/pic.jpg")});
  owner_->Open(false);
  ASSERT_TRUE(KelUserInput::Ok(ChooserDialog()));
  KelListPtrKelIDocId ids(0);
  owner_->chooser->GetSelectedDocIds(ids);
  owner_->chooser->Release();
  owner_->chooser = nullptr;
  ASSERT_EQ(ids.Size(), 1);
  EXPECT_EQ(ids[1]->GetReferenceCount(), 1u);
  EXPECT_EQ(Describe(ids[1]), "File " + File("sub/pic.jpg"));
  ids[1]->Release();
}

// The generator's case: the chooser's parent is the window that opened it, and that window is
// destroyed while the chooser is open. Its dialog goes with the window, and the chooser only
// waits for its release.
TEST_F(Chooser, ParentDestroyedFirstTakesTheDialogOnly) {
  auto* generator = new KelDlgDialog(window_, "EnvironmentDialog");
  KelIFmuDocChooser* chooser = nullptr;
  ASSERT_EQ(KelFileMenuMethods::CreateDocChooser(generator->GetFatherWindow(), "fileSelector", 1, 0, nullptr, chooser), 0);
  ASSERT_EQ(chooser->GetDialog()->GetParent(), generator);
  delete generator;
  EXPECT_EQ(chooser->GetDialog(), nullptr);
  EXPECT_EQ(chooser->GetOKNotification(), nullptr);
  EXPECT_EQ(chooser->GetCancelNotification(), nullptr);
  EXPECT_LT(chooser->SetVisibility(KelDlgShow), 0);
  EXPECT_EQ(chooser->SetTitle("Image Selection"), 0);
  EXPECT_EQ(chooser->GetReferenceCount(), 1u);
  chooser->Release();  // no second deletion of the dialog
}

// The Material page's case: the chooser's parent outlives the widget that subscribed. A later
// answer reaches no callback.
TEST_F(Chooser, AnswerAfterTheSubscriberDiedCallsNothing) {
  const size_t before = KelCommand::CountSubscriptions();
  owner_->Open(false);
  KelIFmuDocChooser* chooser = owner_->chooser;
  chooser->AddRef();  // kept beyond the owner
  EXPECT_EQ(KelCommand::CountSubscriptions(), before + 2);
  delete owner_;
  owner_ = nullptr;
  EXPECT_EQ(KelCommand::CountSubscriptions(), before);
  agent_.QueueDocuments({File("sub/pic.jpg")});
  ASSERT_NE(chooser->GetDialog(), nullptr);
  EXPECT_EQ(chooser->GetDialog()->GetFather(), nullptr);  // the father link went with the owner
  EXPECT_TRUE(KelUserInput::Ok(chooser->GetDialog()));
  EXPECT_TRUE(KelUserInput::Cancel(chooser->GetDialog()));
  chooser->Release();
  EXPECT_EQ(KelFindByName(window_, "fileSelector"), nullptr);
}

}  // namespace
