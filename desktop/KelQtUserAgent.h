#pragma once
// The user agent of a person at the desktop: message boxes are QMessageBoxes with the style's
// buttons, title, text and icon; a document chooser is a window with the file dialog for files
// and a list of the vault's documents for each product-data-management environment.
//
// The chooser's window opens when the model shows a chooser's dialog. The person's OK hands the
// choice to the chooser through the seam (KelUserInput::Ok, which asks this agent for the
// documents); Cancel and closing the window go through the seam's Cancel.
#include <QDialog>

#include <vector>

#include "KelUserAgent.h"
#include "KelUserInput.h"

class QFileDialog;
class QListWidget;
class QTabWidget;
class KelDialog;

// The chooser's window.
class KelQtChooserDialog : public QDialog {
 public:
  KelQtChooserDialog(const KelChooserRequest& request, QWidget* parent);
  // What the person chose, as choice texts (paths, or ENVIRONMENT:NAME).
  const std::vector<KelUnicodeString>& Chosen() const { return chosen_; }
  QFileDialog* FileDialog() const { return files_; }
  QTabWidget* Tabs() const { return tabs_; }
  // The list of one vault environment's documents ("Ledger", "Quarry", "Crewbase").
  QListWidget* VaultList(const QString& environment) const;

 private:
  void ChooseVaultDocument(QListWidget* list, const QString& environment);

  QTabWidget* tabs_;
  QFileDialog* files_;
  std::vector<std::pair<QString, QListWidget*>> vault_;
  std::vector<KelUnicodeString> chosen_;
};

class KelQtUserAgent : public KelUserAgent {
 public:
  // Installs itself as the process's agent, and as the views' chooser hook.
  KelQtUserAgent();
  ~KelQtUserAgent() override;

  int AnswerMessageBox(const KelMessageBoxRequest& request) override;
  std::vector<KelUnicodeString> ChosenDocuments(const KelChooserRequest& request) override;

  // Opens the chooser's window for the model's chooser dialog; on its answer presses OK or
  // Cancel in the model.
  void RunChooser(KelDialog* chooserDialog);
  // Presses OK in the model's chooser with `choice` as the chosen documents, as the chooser's
  // window does once the person chose them.
  KelInputResult AnswerChooser(KelDlgDialog* chooserDialog, std::vector<KelUnicodeString> choice);

 private:
  KelUserAgent* previous_;
  bool prepared_ = false;
  std::vector<KelUnicodeString> preparedChoice_;
  bool choosing_ = false;
};

// The Qt window that a box or chooser belongs to: the view of the model's window, else the
// window that is active.
QWidget* KelQtWindowFor(const KelDialog* widget);
