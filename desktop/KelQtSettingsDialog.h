#pragma once
// The settings dialog in a window: one tab per page that the loaded module's factories make,
// OK, Cancel and Reset, and a status bar. The model is the host's KelSettingsDialog: its pages
// are opened, committed, cancelled and reset there, and every button goes through the seam.
// Each tab shows the views of the page's widgets, built from the model generically.
#include <QDialog>

#include <string>
#include <vector>

class KelSettingsDialog;
class QDialogButtonBox;
class QPushButton;
class QStatusBar;
class QTabWidget;

class KelQtSettingsDialog : public QDialog {
 public:
  explicit KelQtSettingsDialog(QWidget* parent);
  ~KelQtSettingsDialog() override;

  // Opens every page (the model builds them) and shows the dialog on `page` (the first page
  // when empty or unknown). False, with the reason in the status bar, when no page opens.
  bool Open(const std::string& page = std::string());
  // Shows the tab of an open page.
  void ShowPage(const std::string& page);

  KelSettingsDialog* Model() const { return model_; }
  QTabWidget* Tabs() const { return tabs_; }
  QDialogButtonBox* Buttons() const { return buttons_; }
  QPushButton* ResetButton() const { return reset_; }
  QStatusBar* Status() const { return status_; }

  void accept() override;  // OK, through the seam
  void reject() override;  // Cancel (and Escape), through the seam

 protected:
  void closeEvent(class QCloseEvent* event) override;
  // Shown again or back in front (from the administrator's tool, say): the locks are read again.
  void showEvent(class QShowEvent* event) override;
  void changeEvent(class QEvent* event) override;

 private:
  void TabShown(int index);
  // Reads the administrator's locks again and brings the pages on screen to them.
  void ReadLocksAgain();
  // Takes away the tabs of pages the model closed.
  void ForgetClosedPages();
  // Gives every tab the room below its page that the tallest page needs, so that each page
  // stands at its natural height at the top of its tab.
  void EvenOutPages();

  KelSettingsDialog* model_;
  QTabWidget* tabs_;
  QDialogButtonBox* buttons_;
  QPushButton* reset_;
  QStatusBar* status_;
  std::vector<std::string> tabPages_;  // the page of each tab
  bool building_ = false;
};
