/*
 * Puts the host's settings model into a Qt dialog with one tab per opened page, and leaves the
 * outcome of its buttons to the model. Open asks the model for its pages, builds their views and
 * then shows one; TabShown tells the model which page is current. A tab's index is also its index
 * in tabPages_, so both change together, with building_ set so that Qt's tab signals are ignored
 * meanwhile. OK, Cancel and closing go through KelQtInput, after which ForgetClosedPages clears
 * the tabs if the model has closed.
 */
#include "KelQtSettingsDialog.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "KelQtTexts.h"
#include "KelQtViews.h"
#include "KelSettingRepository.h"
#include "KelSettingsDialog.h"

KelQtSettingsDialog::KelQtSettingsDialog(QWidget* parent)
    : QDialog(parent), model_(new KelSettingsDialog(nullptr)) {
  setObjectName("SettingsDialog");
  setWindowTitle(KelQtDesktopTitle("SettingsDialog", "Options"));
  auto* column = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  column->addWidget(tabs_, 1);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  reset_ = buttons_->addButton(KelQtDesktopTitle("resetButton", "Reset"), QDialogButtonBox::ResetRole);
  reset_->setObjectName("resetButton");
  reset_->setToolTip(KelQtDesktopHelp("resetButton"));
  reset_->setAutoDefault(false);
  column->addWidget(buttons_);
  status_ = new QStatusBar(this);
  status_->setSizeGripEnabled(true);
  column->addWidget(status_);

  // accept and reject are virtual, so these connections reach the overrides below, which ask the
  // model instead of ending the dialog themselves.
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(reset_, &QPushButton::clicked, this, [this] {
    KelDlgPushButton* button = model_->GetResetButton();
    KelQtInput(model_, this, [button] { return KelUserInput::Click(button); });
  });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { TabShown(index); });

  // Adopting registers this dialog as the model's view without giving the registry its lifetime;
  // the last argument makes the window appear and go with the model's visibility.
  KelQtViews::Get().Adopt(model_, this, true);
}

KelQtSettingsDialog::~KelQtSettingsDialog() {
  // The registry has to let go while the model and its pages still exist, because Drop walks the
  // model's children.
  KelQtViews::Get().Drop(model_);
  delete model_;  // pages still open drop their changes
  KelFlushDelayedDestruction();
}

bool KelQtSettingsDialog::Open(const std::string& page) {
  const std::vector<std::string> pages = KelSettingsDialog::OfferedPages();
  const bool opening = tabPages_.empty();
  std::string error;
  // addTab makes the first tab current and signals it before tabPages_ holds its name; building_
  // keeps TabShown out until both agree.
  building_ = true;
  for (const std::string& name : pages) {
    if (model_->GetPageFrame(name)) continue;
    if (model_->OpenPage(name, &error) < 0) continue;
    KelDlgFrame* frame = model_->GetPageFrame(name);
    QWidget* view = KelQtViews::Get().Build(frame, tabs_, false);
    if (!view) continue;
    // The tab is titled by the page frame that the page editor built in it.
    QString title = QString::fromStdString(name);
    if (!frame->GetChildren().empty()) {
      const QString built = KelQtText(frame->GetChildren().front()->GetTitle());
      if (!built.isEmpty()) title = built;
    }
    // The page keeps its natural height at the top of its tab: what a taller page adds to the
    // dialog goes below it (EvenOutPages); only when the window is made larger do the page's
    // resizable rows grow. The holder goes with the page's view.
    auto* holder = new QWidget(tabs_);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(view, 1);
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Maximum));
    connect(view, &QObject::destroyed, holder, &QObject::deleteLater);
    tabs_->addTab(holder, title);
    tabs_->setTabToolTip(tabs_->count() - 1, frame->GetChildren().empty()
                                                 ? QString()
                                                 : KelQtText(frame->GetChildren().front()->GetHelp()));
    tabPages_.push_back(name);
  }
  building_ = false;
  if (tabPages_.empty()) {
    status_->showMessage(QString::fromStdString(error.empty() ? "the loaded module offers no page" : error));
    return false;
  }
  EvenOutPages();
  // Only an opening that starts without tabs resizes; a later call that merely adds pages or
  // switches to one keeps the size the user gave the window.
  if (opening) adjustSize();  // the natural size of the widest page
  ShowPage(page);
  return true;
}

void KelQtSettingsDialog::EvenOutPages() {
  // With pages 300 and 220 high, the first gets a spacer of 0 and the second one of 80. A tab
  // whose page view is already gone no longer has two layout items and is skipped.
  int tallest = 0;
  for (int tab = 0; tab < tabs_->count(); ++tab)
    if (QLayout* column = tabs_->widget(tab)->layout(); column && column->count() == 2)
      tallest = std::max(tallest, column->itemAt(0)->sizeHint().height());
  for (int tab = 0; tab < tabs_->count(); ++tab) {
    QLayout* column = tabs_->widget(tab)->layout();
    if (!column || column->count() != 2 || !column->itemAt(1)->spacerItem()) continue;
    const int below = tallest - column->itemAt(0)->sizeHint().height();
    column->itemAt(1)->spacerItem()->changeSize(0, below, QSizePolicy::Minimum, QSizePolicy::Maximum);
    column->invalidate();
  }
}

void KelQtSettingsDialog::ShowPage(const std::string& page) {
  int index = 0;
  for (size_t i = 0; i < tabPages_.size(); ++i)
    if (tabPages_[i] == page) index = static_cast<int>(i);
  // setCurrentIndex emits nothing when the index stays the same, so the page is then announced
  // directly. An unknown page leaves the index at 0.
  if (tabs_->currentIndex() == index)
    TabShown(index);
  else
    tabs_->setCurrentIndex(index);  // TabShown follows
}

void KelQtSettingsDialog::TabShown(int index) {
  if (building_ || index < 0 || static_cast<size_t>(index) >= tabPages_.size()) return;
  // The model shows one page at a time: only that one takes input.
  model_->OpenPage(tabPages_[static_cast<size_t>(index)]);
  ReadLocksAgain();
}

void KelQtSettingsDialog::ReadLocksAgain() {
  if (!model_->IsOpen()) return;
  KelSettingRepository::ReloadAdministrator();
  for (const std::string& page : tabPages_) KelQtViews::Get().Refresh(model_->GetPageFrame(page));
}

void KelQtSettingsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ReadLocksAgain();
}

void KelQtSettingsDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // ActivationChange also arrives when the window loses the focus; only gaining it rereads the
  // locks.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) ReadLocksAgain();
}

void KelQtSettingsDialog::ForgetClosedPages() {
  // A model that is still open after the input keeps its tabs, so the person can go on editing.
  if (model_->IsOpen()) return;
  building_ = true;
  while (tabs_->count() > 0) tabs_->removeTab(0);  // the views go with their model widgets
  tabPages_.clear();
  building_ = false;
}

void KelQtSettingsDialog::accept() {
  if (!model_->IsOpen()) return;
  KelQtInput(model_, this, [this] { return KelUserInput::Ok(model_); });
  ForgetClosedPages();
}

void KelQtSettingsDialog::reject() {
  if (!model_->IsOpen()) {
    hide();
    return;
  }
  KelQtInput(model_, this, [this] { return KelUserInput::Cancel(model_); });
  ForgetClosedPages();
}

void KelQtSettingsDialog::closeEvent(QCloseEvent* event) {
  // Qt must not close the window by itself: the model gets the Close first, and its pages may stay
  // open.
  event->ignore();
  if (!model_->IsOpen()) {
    hide();
    return;
  }
  KelQtInput(model_, this, [this] { return KelUserInput::Close(model_); });
  ForgetClosedPages();
}
