/*
 * Answers the model's questions to the person with Qt windows. For a document chooser, control
 * runs in a loop: the views registry calls RunChooser, which runs the window and passes the result
 * to AnswerChooser; that stores the choice and presses OK in the model, which comes back through
 * ChosenDocuments to fetch it. The stored choice is good for one fetch only. Message boxes are
 * simpler: AnswerMessageBox blocks until a button is pressed and returns the model's own code for
 * it.
 */
#include "KelQtUserAgent.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "KelDocChooserView.h"
#include "KelDlgWidgets.h"
#include "KelQtViews.h"
#include "KelUserInput.h"
#include "KelVault.h"

// ---------------------------------------------------------------- where boxes appear
QWidget* KelQtWindowFor(const KelDialog* widget) {
  // Climbs from the widget to the nearest ancestor whose view is visible, since a widget inside a
  // hidden page cannot carry a box. A null widget goes straight to the modal or active window, and
  // the result is null when there is neither.
  KelQtViews& views = KelQtViews::Get();
  for (const KelDialog* w = widget; w; w = w->GetParent())
    if (QWidget* view = views.ViewOf(w); view && view->isVisible()) return view->window();
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

// ---------------------------------------------------------------- the chooser's window
namespace {
// "TIFF True Color (*.tif)" as the file dialog reads it; "*.*" means every file.
QString FilterText(const KelChooserFilter& filter) {
  // The description's own bracket is cut and the real pattern put back: "All (*.*)" with pattern
  // "*.*" becomes "All (*)". A bracket at position 0 is kept, as cutting there would leave
  // nothing.
  QString pattern = QString::fromStdString(filter.pattern.str());
  if (pattern == "*.*") pattern = "*";
  QString description = KelQtText(filter.description);
  const int open = description.lastIndexOf('(');
  if (open > 0) description = description.left(open).trimmed();
  if (description.isEmpty()) description = pattern;
  return description + " (" + pattern + ")";
}
}  // namespace

KelQtChooserDialog::KelQtChooserDialog(const KelChooserRequest& request, QWidget* parent) : QDialog(parent) {
  setObjectName(QString::fromStdString(request.name.str()));
  const QString title = KelQtText(request.title);
  setWindowTitle(title.isEmpty() ? QString("Choose a document") : title);
  setWindowModality(Qt::WindowModal);
  auto* column = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  column->addWidget(tabs_);

  // Files: the file dialog itself, inside the window.
  files_ = new QFileDialog(this, windowTitle());
  // A QFileDialog is a top-level window by default; the Widget flag embeds it in the tab, and that
  // works only with Qt's own dialog, not the platform's.
  files_->setWindowFlags(Qt::Widget);
  files_->setOption(QFileDialog::DontUseNativeDialog);
  files_->setFileMode(QFileDialog::ExistingFile);
  QStringList filters;
  for (const KelChooserFilter& filter : request.filters) filters << FilterText(filter);
  if (!filters.isEmpty()) files_->setNameFilters(filters);
  connect(files_, &QFileDialog::finished, this, [this](int result) {
    if (result != QDialog::Accepted) {
      reject();
      return;
    }
    chosen_.clear();
    for (const QString& file : files_->selectedFiles()) chosen_.push_back(KelUnicodeString(file.toStdString()));
    accept();
  });
  tabs_->addTab(files_, "File");

  // The vault's environments: one list each, chosen with its own OK.
  std::vector<kel_vault::Document> documents;
  std::string error;
  // When listing fails the environment tabs are still made, each with one disabled row giving the
  // reason, so files can be chosen all the same.
  const bool listed = kel_vault::List(documents, error) >= 0;
  for (const std::string& environment : kel_vault::Environments()) {
    auto* page = new QWidget(tabs_);
    auto* pageColumn = new QVBoxLayout(page);
    auto* list = new QListWidget(page);
    list->setObjectName(QString::fromStdString(environment));
    for (const kel_vault::Document& document : documents)
      if (document.environment == environment) {
        auto* item = new QListWidgetItem(QString::fromStdString(document.name), list);
        item->setToolTip(QString::fromStdString(document.type + " — " + document.file));
      }
    if (!listed) (new QListWidgetItem(QString::fromStdString("The vault cannot be read: " + error), list))->setFlags(Qt::NoItemFlags);
    pageColumn->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, page);
    const QString name = QString::fromStdString(environment);
    connect(buttons, &QDialogButtonBox::accepted, this, [this, list, name] { ChooseVaultDocument(list, name); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListWidget::itemActivated, this, [this, list, name] { ChooseVaultDocument(list, name); });
    pageColumn->addWidget(buttons);
    tabs_->addTab(page, name);
    vault_.emplace_back(name, list);
  }
  resize(880, 520);  // room for the file list's columns
}

QListWidget* KelQtChooserDialog::VaultList(const QString& environment) const {
  for (const auto& [name, list] : vault_)
    if (name == environment) return list;
  return nullptr;
}

void KelQtChooserDialog::ChooseVaultDocument(QListWidget* list, const QString& environment) {
  QListWidgetItem* item = list->currentItem();
  // The disabled row that reports an unreadable vault can be the current item, but it is no
  // document. An item "Plate" in "Ledger" becomes the choice "Ledger:Plate".
  if (!item || !(item->flags() & Qt::ItemIsEnabled)) return;
  chosen_ = {KelUnicodeString((environment + ":" + item->text()).toStdString())};
  accept();
}

// ---------------------------------------------------------------- the agent
KelQtUserAgent::KelQtUserAgent() : previous_(KelUserAgent::Set(this)) {
  KelQtViews::Get().SetChooserShown([this](KelDialog* dialog) { RunChooser(dialog); });
}

KelQtUserAgent::~KelQtUserAgent() {
  KelQtViews::Get().SetChooserShown(nullptr);
  KelUserAgent::Set(previous_);
}

int KelQtUserAgent::AnswerMessageBox(const KelMessageBoxRequest& request) {
  // The first matching style bit wins, so a question that is also an error shows the critical
  // icon.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if (request.style & KelDlgNfyError)
    icon = QMessageBox::Critical;
  else if (request.style & KelDlgNfyWarning)
    icon = QMessageBox::Warning;
  else if (request.style & KelDlgNfyInformation)
    icon = QMessageBox::Information;
  else if (request.style & KelDlgNfyYesNo)
    icon = QMessageBox::Warning;  // Yes and No: a warning question

  QMessageBox box(icon, KelQtText(request.title), KelQtText(request.message), QMessageBox::NoButton,
                  KelQtWindowFor(nullptr));
  box.setObjectName(QString::fromStdString(request.name.str()));
  // Pairs each button with the model's answer code, so the click can be translated back. An
  // unlisted code gets an OK button but is still returned unchanged.
  std::vector<std::pair<QAbstractButton*, int>> answers;
  for (int answer : request.answers) {
    QMessageBox::StandardButton button = QMessageBox::Ok;
    switch (answer) {
      case KelDlgAnswerCancel: button = QMessageBox::Cancel; break;
      case KelDlgAnswerYes: button = QMessageBox::Yes; break;
      case KelDlgAnswerNo: button = QMessageBox::No; break;
      default: button = QMessageBox::Ok; break;
    }
    answers.emplace_back(box.addButton(button), answer);
  }
  // Without any answers the box would have no button of ours to return, so it gets an OK.
  if (answers.empty()) answers.emplace_back(box.addButton(QMessageBox::Ok), KelDlgAnswerOK);
  box.setDefaultButton(qobject_cast<QPushButton*>(answers.front().first));
  // Escape gives the box's last answer: No, Cancel, or the only OK.
  box.setEscapeButton(answers.back().first);
  box.exec();
  // If the box ended without one of these buttons, the last answer counts, the same one that
  // Escape gives.
  for (const auto& [button, answer] : answers)
    if (box.clickedButton() == button) return answer;
  return answers.back().second;
}

std::vector<KelUnicodeString> KelQtUserAgent::ChosenDocuments(const KelChooserRequest& request) {
  // Taking the stored choice clears the flag first, so a second request opens a window instead of
  // receiving the moved-from list.
  if (prepared_) {
    prepared_ = false;
    return std::move(preparedChoice_);
  }
  // An OK that did not come from the chooser's window: ask the person now.
  KelQtChooserDialog chooser(request, KelQtWindowFor(nullptr));
  if (chooser.exec() != QDialog::Accepted) return {};
  return chooser.Chosen();
}

void KelQtUserAgent::RunChooser(KelDialog* chooserDialog) {
  // exec runs a nested event loop in which the model may show a chooser again; that request is
  // dropped while one window is open.
  if (choosing_) return;
  KelChooserRequest request;
  if (!KelDescribeDocChooser(chooserDialog, request)) return;
  auto* dialog = dynamic_cast<KelDlgDialog*>(chooserDialog);
  if (!dialog) return;
  choosing_ = true;
  // The parent window may be destroyed during exec and take the chooser with it. The QPointer then
  // turns null, the choice is empty and the delete does nothing.
  QPointer<KelQtChooserDialog> chooser = new KelQtChooserDialog(request, KelQtWindowFor(dialog->GetParent()));
  const int result = chooser->exec();
  std::vector<KelUnicodeString> chosen = chooser ? chooser->Chosen() : std::vector<KelUnicodeString>();
  delete chooser.data();
  choosing_ = false;
  // The chooser may have ended while its window was open (its page closed).
  if (!KelQtViews::Get().IsAlive(chooserDialog) || !KelDescribeDocChooser(chooserDialog, request)) return;
  KelInputResult outcome;
  if (result == QDialog::Accepted) {
    outcome = AnswerChooser(dialog, std::move(chosen));
  } else {
    outcome = KelUserInput::Cancel(dialog);
  }
  if (!outcome.reason.empty()) KelQtShowStatus(KelQtWindowFor(nullptr), QString::fromStdString(outcome.reason));
}

KelInputResult KelQtUserAgent::AnswerChooser(KelDlgDialog* chooserDialog, std::vector<KelUnicodeString> choice) {
  prepared_ = true;
  preparedChoice_ = std::move(choice);
  const KelInputResult outcome = KelUserInput::Ok(chooserDialog);
  // The model may refuse the OK without asking for the documents. A choice left behind would then
  // answer the next chooser without showing it.
  prepared_ = false;
  preparedChoice_.clear();
  return outcome;
}
