// The settings dialog in a window, driven with QTest as a person would: what is stored after OK
// and not after Cancel (read by another process), locks, typing, the keyboard on a slider, a
// view for every widget of the model, and program-set values reaching the screen at once.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>

#include <sstream>

#include "DesktopTestSupport.h"
#include "KelDlgWidgets.h"
#include "KelQtWidgets.h"
#include "KelSettingsDialog.h"

namespace {

using Settings = DesktopFixture;

// A click on the box's square, where a person clicks it (a check box spans its grid cell, and
// only its square and its text take the click).
void ClickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2)); }

TEST_F(Settings, OneTabPerPageTitledFromTheResources) {
  OpenOptions();
  QTabWidget* tabs = dialog_->Tabs();
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "Material");
  EXPECT_EQ(tabs->tabText(1), "Shading");
  EXPECT_EQ(dialog_->windowTitle(), "Options");
  EXPECT_EQ(tabs->currentIndex(), 0);
  // The page shown is the one the model lets take input.
  tabs->setCurrentIndex(1);
  EXPECT_EQ(dialog_->Model()->GetCurrentPage(), "Shading");
  EXPECT_FALSE(KelUserInput::Toggle(Model<KelDlgCheckButton>("materialLinkMode")).Done());
}

// Clicking the real check box, then closing the dialog one way or another: another process
// finds the value only after OK (the button or Enter).
TEST_F(Settings, ACheckBoxClickIsStoredByOkOnly) {
  struct Case {
    const char* how;
    bool kept;
  } cases[] = {{"OK", true}, {"Enter", true}, {"Cancel", false}, {"Escape", false}, {"window close", false}};
  ASSERT_EQ(KelRunKelmat({"settings", "set", "MaterialOptionsSettings", "ApplyLinkMode", "0"}).exitCode, 0);
  int stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    OpenOptions();
    auto* box = View<QCheckBox>("materialLinkMode");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Link to the catalogue material");
    EXPECT_EQ(box->isChecked(), stored == 1);
    ClickBox(box);
    EXPECT_EQ(box->isChecked(), stored == 0);
    EXPECT_EQ(Model<KelDlgCheckButton>("materialLinkMode")->GetState(),
              stored == 0 ? KelDlgChkBChecked : KelDlgChkBUnchecked);
    const std::string how = c.how;
    if (how == "OK") Press(dialog_->Buttons(), QDialogButtonBox::Ok);
    if (how == "Cancel") Press(dialog_->Buttons(), QDialogButtonBox::Cancel);
    if (how == "Enter") QTest::keyClick(box, Qt::Key_Return);
    if (how == "Escape") QTest::keyClick(box, Qt::Key_Escape);
    if (how == "window close") dialog_->close();
    EXPECT_TRUE(KelQtWaitFor([this] { return !dialog_->isVisible(); }));
    EXPECT_FALSE(dialog_->Model()->IsOpen());
    EXPECT_EQ(dialog_->Tabs()->count(), 0);
    if (c.kept) stored = 1 - stored;
    EXPECT_EQ(StoredByAnotherProcess("MaterialOptionsSettings", "ApplyLinkMode"), std::to_string(stored));
  }
  EXPECT_EQ(stored, 0);  // OK and Enter flipped it twice
}

TEST_F(Settings, ALockedKeyShowsAClosedPadlockAndRefusesAForcedClick) {
  AdminInt("SpecWarningMode", 0, true);
  OpenOptions();
  auto* padlock = View<KelQtPadlock>("WarningLock");
  auto* box = View<QCheckBox>("materialWarningDisplay");
  ASSERT_TRUE(padlock && box);
  EXPECT_TRUE(padlock->IsLocked());
  EXPECT_FALSE(box->isEnabled());
  EXPECT_FALSE(box->isChecked());
  // A lock of another group is open, and its widgets take input.
  EXPECT_FALSE(View<KelQtPadlock>("ParamLock")->IsLocked());
  EXPECT_TRUE(View<QCheckBox>("materialParameterCreation")->isEnabled());

  // Forced past the disabled look, the click reaches the seam, which refuses it.
  box->setEnabled(true);
  ClickBox(box);
  EXPECT_FALSE(box->isChecked()) << "the refused click is undone on screen";
  EXPECT_FALSE(box->isEnabled());
  EXPECT_EQ(Model<KelDlgCheckButton>("materialWarningDisplay")->GetState(), KelDlgChkBUnchecked);
  const QString status = dialog_->Status()->currentMessage();
  EXPECT_TRUE(status.contains("locked by the administrator")) << status.toStdString();
  EXPECT_TRUE(status.contains("SpecWarningMode")) << status.toStdString();
}

TEST_F(Settings, TypingIntoAnEditorAndLeavingItStoresTheText) {
  OpenOptions();
  auto* editor = View<QLineEdit>("materialCatalogEditor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->maxLength(), 120);
  editor->setFocus();
  QTest::keyClicks(editor, "/data/paints.KelMaterial");
  EXPECT_EQ(Model<KelDlgEditor>("materialCatalogEditor")->GetText().str(), "/data/paints.KelMaterial");
  QTest::keyClick(editor, Qt::Key_Tab);  // the focus leaves it
  EXPECT_FALSE(editor->hasFocus());
  Press(dialog_->Buttons(), QDialogButtonBox::Ok);
  EXPECT_EQ(StoredByAnotherProcess("MaterialOptionsSettings", "CatalogDefault"), "/data/paints.KelMaterial");
}

TEST_F(Settings, TheShadingSliderMovedWithTheKeyboardStoresTheValue) {
  OpenOptions("Shading");
  auto* view = View<KelQtSliderView>("roughnessSlider");
  ASSERT_NE(view, nullptr);
  QSlider* slider = view->Slider();
  EXPECT_EQ(slider->maximum(), 100);  // the model's 100 steps
  EXPECT_EQ(view->ValueLabel()->text(), "0.36");  // roughness = 1 - the default shininess 0.64
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_PageUp);  // a tenth of the range
  EXPECT_EQ(view->ValueLabel()->text(), "0.48");
  EXPECT_FLOAT_EQ(Model<KelDlgSlider>("roughnessSlider")->GetCurrentValue(), 0.48f);
  Press(dialog_->Buttons(), QDialogButtonBox::Ok);
  // Stored as the page computes it from the slider's float: 1 - 0.48f.
  EXPECT_NEAR(std::stod(StoredByAnotherProcess("VisualizationSettings", "DefaultShininess")), 0.52, 1e-6);
}

TEST_F(Settings, ResetGoesBackToTheAdministratorsValues) {
  AdminInt("ApplyLinkMode", 1, false);
  WriteInt("ApplyLinkMode", 0);
  OpenOptions();
  auto* box = View<QCheckBox>("materialLinkMode");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
  QTest::mouseClick(dialog_->ResetButton(), Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
}

// Every widget of the model's text tree has its view, of the Qt kind of its mapping, named as
// the widget; message boxes and choosers are the user agent's and have none.
TEST_F(Settings, EveryWidgetOfTheTextTreeHasItsView) {
  OpenOptions();
  // Most derived kinds first, as the views' own table.
  const std::vector<std::pair<const char*, const char*>> qtKind = {
      {"KelDlgLock", "KelQtPadlock"},          {"KelDlgCheckButton", "QCheckBox"}, {"KelDlgEditor", "QLineEdit"},
      {"KelDlgPushButton", "QPushButton"},     {"KelDlgLabel", "QLabel"},          {"KelDlgCombo", "QComboBox"},
      {"KelDlgSlider", "KelQtSliderView"},     {"Kel2DViewer", "KelQt2DViewerView"},
      {"KelDlgToolsOptionsFrame", "QGroupBox"}, {"KelDlgDialog", "QDialog"},       {"KelDlgFrame", "KelQtFrameView"},
  };
  for (const char* page : {"Material", "Shading"}) {
    SCOPED_TRACE(page);
    KelDlgFrame* frame = dialog_->Model()->GetPageFrame(page);
    ASSERT_NE(frame, nullptr);
    int lines = 0, viewed = 0;
    std::istringstream tree(KelDumpTree(frame));
    for (std::string line; std::getline(tree, line);) {
      const size_t start = line.find_first_not_of(' ');
      if (line[start] == '@') continue;  // a tabulation line
      ++lines;
      std::istringstream words(line.substr(start));
      std::string kind, quoted;
      words >> kind >> quoted;
      const std::string name = quoted.substr(1, quoted.size() - 2);
      KelDialog* model = nullptr;
      std::vector<KelDialog*> stack{frame};
      while (!stack.empty() && !model) {  // the widget of this line (names repeat: take the one not yet seen)
        KelDialog* w = stack.back();
        stack.pop_back();
        if (w->GetName() == name.c_str() && w->IsA() == kind) model = w;
        for (KelDialog* child : w->GetChildren()) stack.push_back(child);
      }
      ASSERT_NE(model, nullptr) << line;
      QWidget* view = KelQtViews::Get().ViewOf(model);
      if (kind == "KelFmuDocChooserDialog" || kind == "KelFrmNotify") {
        EXPECT_EQ(view, nullptr) << line;
        continue;
      }
      ASSERT_NE(view, nullptr) << line;
      ++viewed;
      EXPECT_EQ(view->objectName().toStdString(), name);
      const char* expected = nullptr;
      for (const auto& [modelKind, qt] : qtKind)
        if (!expected && model->IsAKindOf(modelKind)) expected = qt;
      ASSERT_NE(expected, nullptr) << line;
      const bool ours = std::string(expected).rfind("KelQt", 0) == 0;  // no meta object: check by type
      if (ours) {
        const bool right = (std::string(expected) == "KelQtPadlock" && dynamic_cast<KelQtPadlock*>(view)) ||
                           (std::string(expected) == "KelQtSliderView" && dynamic_cast<KelQtSliderView*>(view)) ||
                           (std::string(expected) == "KelQt2DViewerView" && dynamic_cast<KelQt2DViewerView*>(view)) ||
                           (std::string(expected) == "KelQtFrameView" && dynamic_cast<KelQtFrameView*>(view));
        EXPECT_TRUE(right) << line << " is not shown by a " << expected;
      } else {
        EXPECT_TRUE(view->inherits(expected)) << line << " shown by a " << view->metaObject()->className();
      }
    }
    EXPECT_GT(viewed, 10);
    EXPECT_LE(viewed, lines);
  }
}

// What the program sets reaches the Qt widget at once, without waiting for the event loop.
TEST_F(Settings, ProgramSetValuesReachTheScreenAtOnce) {
  OpenOptions();
  auto* check = Model<KelDlgCheckButton>("materialForceMode");
  auto* editor = Model<KelDlgEditor>("envImageEditor");
  auto* combo = Model<KelDlgCombo>("imageSizeCombo");
  auto* button = Model<KelDlgPushButton>("catalogPathButton");
  ASSERT_TRUE(check && editor && combo && button);

  check->SetState(KelDlgChkBChecked, 0);
  EXPECT_TRUE(View<QCheckBox>("materialForceMode")->isChecked());
  editor->SetText("/maps/hall.tif", 0);
  EXPECT_EQ(View<QLineEdit>("envImageEditor")->text(), "/maps/hall.tif");
  combo->SetSelect(3, 0);
  EXPECT_EQ(View<QComboBox>("imageSizeCombo")->currentIndex(), 3);
  button->SetSensitivity(0);
  EXPECT_FALSE(View<QPushButton>("catalogPathButton")->isEnabled());
  button->SetSensitivity(1);
  EXPECT_TRUE(View<QPushButton>("catalogPathButton")->isEnabled());
  check->SetVisibility(KelDlgHide);
  EXPECT_TRUE(View<QCheckBox>("materialForceMode")->isHidden());
  check->SetTitle("Forced");
  EXPECT_EQ(View<QCheckBox>("materialForceMode")->text(), "Forced");

  // The generator dialog appears and disappears as the model shows and hides it.
  auto* generator = Model<KelDlgDialog>("EnvironmentDialog");
  ASSERT_NE(generator, nullptr);
  QWidget* generatorView = KelQtViews::Get().ViewOf(generator);
  ASSERT_NE(generatorView, nullptr);
  EXPECT_FALSE(generatorView->isVisible());
  generator->SetVisibility(KelDlgShow);
  EXPECT_TRUE(generatorView->isVisible());
  EXPECT_EQ(generatorView->windowTitle(), "Environment Map Generator");
  generator->SetVisibility(KelDlgHide);
  EXPECT_FALSE(generatorView->isVisible());

  // Sliders of the other page, too.
  auto* slider = Model<KelDlgSlider>("specularSlider");
  ASSERT_NE(slider, nullptr);
  slider->SetCurrentValue(0.25f, 0);
  EXPECT_EQ(View<KelQtSliderView>("specularSlider")->ValueLabel()->text(), "0.25");
  EXPECT_EQ(View<KelQtSliderView>("specularSlider")->Slider()->value(), 25);
}

// A widget the program makes under a frame on screen gets its view in the frame's grid, once the
// code that makes it has returned; one that ends takes its view with it.
TEST_F(Settings, WidgetsMadeAndEndedLaterComeAndGo) {
  OpenOptions();
  auto* inner = KelFindWidget<KelDlgFrame>(dialog_->Model(), "parameterFrame/optionsFrame");
  ASSERT_NE(inner, nullptr);
  auto* added = new KelDlgCheckButton(inner, "laterOption", 0);
  added->SetTitle("Made later");
  added->SetGridConstraints(3, 1, 1, 1, 30);
  ASSERT_TRUE(KelQtWaitFor([added] { return KelQtViews::Get().ViewOf(added) != nullptr; }));
  auto* box = dynamic_cast<QCheckBox*>(KelQtViews::Get().ViewOf(added));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Made later");
  EXPECT_EQ(box->parentWidget(), KelQtViews::Get().ViewOf(inner));
  ClickBox(box);
  EXPECT_EQ(added->GetState(), KelDlgChkBChecked);
  QPointer<QCheckBox> gone(box);
  delete added;
  EXPECT_TRUE(box->isHidden());
  EXPECT_TRUE(KelQtWaitFor([&gone] { return gone.isNull(); }));
}

// Tooltips and What's-this texts come from the resource files; icons from resources/bitmaps.
TEST_F(Settings, HelpTextsAndIcons) {
  OpenOptions();
  auto* link = View<QCheckBox>("materialLinkMode");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->toolTip(), "Applied materials stay linked to the material of the catalogue");
  EXPECT_TRUE(link->whatsThis().startsWith("When this is checked, an applied material is a link"));
  auto* generatorButton = View<QPushButton>("EnvPushButton");
  ASSERT_NE(generatorButton, nullptr);
  EXPECT_FALSE(generatorButton->icon().isNull());
  EXPECT_EQ(generatorButton->toolTip(), "Make an environment image from six pictures of a room");
  auto* group = View<QGroupBox>("materialFrame");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "Application modes and warnings");
}

// Tab walks the page in the model's reading order: row by row, then column by column.
TEST_F(Settings, TabFollowsTheGridsReadingOrder) {
  OpenOptions();
  std::vector<std::string> order;
  QWidget* start = View<QCheckBox>("materialWarningDisplay");
  ASSERT_NE(start, nullptr);
  QWidget* at = start;
  for (int i = 0; i < 13; ++i) {
    order.push_back(at->objectName().toStdString());
    at = at->nextInFocusChain();
    while (at != start && !(at->focusPolicy() & Qt::TabFocus)) at = at->nextInFocusChain();
  }
  const std::vector<std::string> expected = {
      "materialWarningDisplay", "materialLinkMode", "materialForceMode", "materialSynchroMode",
      "catalogReadOnlyMode", "displayBorkenLinkMode", "materialParameterCreation", "materialParameterLink",
      "materialParameterUpdate", "materialCatalogEditor", "catalogPathButton", "envImageEditor", "filePushButton"};
  EXPECT_EQ(order, expected);
}

}  // namespace

// Each page stands at its natural height at the top of its tab, whichever page is the tallest;
// a window made taller gives the page's resizable rows the room.
TEST_F(Settings, EveryPageKeepsItsNaturalHeightUntilTheWindowIsEnlarged) {
  OpenOptions("Shading");
  QApplication::processEvents();
  for (const char* page : {"Material", "Shading"}) {
    QWidget* view = KelQtViews::Get().ViewOf(dialog_->Model()->GetPageFrame(page));
    ASSERT_NE(view, nullptr) << page;
    dialog_->Tabs()->setCurrentWidget(view->parentWidget());
    QApplication::processEvents();
    EXPECT_EQ(view->y(), 0) << page;
    // (the dialog's frame may round a few pixels onto the page)
    EXPECT_NEAR(view->height(), view->sizeHint().height(), 4) << page;
  }
  QWidget* shading = KelQtViews::Get().ViewOf(dialog_->Model()->GetPageFrame("Shading"));
  const int natural = shading->height();
  dialog_->resize(dialog_->width(), dialog_->height() + 150);
  EXPECT_TRUE(KelQtWaitFor([&] { return shading->height() >= natural + 150; })) << shading->height();
}

// The environment row's widgets sit in neighbouring columns of a frame that declares none of its
// columns resizable: they stand side by side at their natural widths, the room after them.
TEST_F(Settings, TheEnvironmentRowsButtonsStandSideBySide) {
  OpenOptions();
  QApplication::processEvents();
  auto* editor = View<QLineEdit>("envImageEditor");
  auto* browse = View<QPushButton>("filePushButton");
  auto* generator = View<QPushButton>("EnvPushButton");
  ASSERT_TRUE(editor && browse && generator);
  const int spacing = browse->parentWidget()->layout()->spacing();
  EXPECT_LE(browse->x() - (editor->x() + editor->width()), spacing + 1);
  EXPECT_LE(generator->x() - (browse->x() + browse->width()), spacing + 1);
  EXPECT_EQ(generator->width(), generator->sizeHint().width());
}

// The administrator locks a key in another process while the dialog is open: the padlock and
// the widget follow as soon as the page's tab or the dialog is shown again, without an input.
TEST_F(Settings, ALockSetWhileTheDialogIsOpenShowsWhenThePageIsShownAgain) {
  AdminInt("ApplyLinkMode", 0, false);  // the administrator's store, in this test's folder
  struct Case {
    const char* how;
    const char* key;
    int value;
  } cases[] = {{"tab shown again", "MaterialParameter", 1}, {"dialog shown again", "MaterialParameter", 0}};
  bool locked = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    OpenOptions();
    auto* padlock = View<KelQtPadlock>("ParamLock");
    auto* box = View<QCheckBox>("materialParameterCreation");
    ASSERT_TRUE(padlock && box);
    EXPECT_EQ(padlock->IsLocked(), locked);
    const std::vector<std::string> admin =
        locked ? std::vector<std::string>{"settings", "admin", "unlock", "MaterialOptionsSettings", c.key}
               : std::vector<std::string>{"settings", "admin", "set", "--lock", "MaterialOptionsSettings", c.key,
                                          std::to_string(c.value)};
    const KelProcessRun run = KelRunKelmat(admin);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    locked = !locked;
    QApplication::processEvents();
    EXPECT_NE(padlock->IsLocked(), locked) << "nothing was shown again yet";
    if (std::string(c.how) == "tab shown again") {
      dialog_->Tabs()->setCurrentIndex(1);
      dialog_->Tabs()->setCurrentIndex(0);
    } else {
      dialog_->hide();
      dialog_->show();
    }
    QApplication::processEvents();
    EXPECT_EQ(padlock->IsLocked(), locked);
    EXPECT_EQ(box->isEnabled(), !locked);
    Press(dialog_->Buttons(), QDialogButtonBox::Cancel);
  }
}
