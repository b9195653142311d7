#pragma once
// The application's settings dialog: a dialog box with one tab per page that the loaded module
// offers, and the buttons of a settings dialog. It knows no page class: it finds the page
// editors through the interface dictionary and the page-editor factories, and drives each one
// only through its KelIUserSettings interface.
//
//   open a page   the first time, the page's factory creates its editor, which builds the page
//                 in a tab frame named after the page (BuildEditor) and shows the stored
//                 values (SetUserSettingsValue); the page becomes the one shown.
//   OK            every open page keeps its changes (CommitModification); the dialog closes.
//   Cancel        every open page drops its changes (CancelModification); the dialog closes.
//                 Closing the dialog's window, and destroying it with pages open, is a Cancel.
//   Reset         the page shown goes back to the administrator's values
//                 (ResetUserSettingsValue), then shows them (SetUserSettingsValue).
// Closing releases every page editor and destroys the tabs with their widgets; the next open
// starts again with new editors.
#include <string>
#include <vector>

#include "KelDialog.h"
#include "KelDlgWidgets.h"

class KelIUserSettings;

class KelSettingsDialog : public KelDlgDialog {
  KEL_DECLARE_CLASS(KelSettingsDialog)
  // A hidden dialog named "SettingsDialog" under `parent` (a root window when null).
  explicit KelSettingsDialog(KelDialog* parent = nullptr);
  ~KelSettingsDialog() override;
  KelSettingsDialog(const KelSettingsDialog&) = delete;
  KelSettingsDialog& operator=(const KelSettingsDialog&) = delete;

  // Pages by name and the editor class behind each: "Material" is "KelMatOptionsPageEditor",
  // "Shading" is "KelMatShadingPageEditor"; an editor class name is also taken as it is.
  static std::string EditorClassOf(const std::string& page);
  // The pages the loaded module's factories make, by page name, in the dictionary's order.
  static std::vector<std::string> OfferedPages();

  // Opens a page (see above) and shows the dialog. Negative, with the reason in `error`, when
  // no factory of the loaded module makes that page's editor.
  KelStatus OpenPage(const std::string& page, std::string* error = nullptr);

  // The buttons, as the dialog's OK, Cancel and "resetButton" do them.
  void Commit();
  void Cancel();
  void Reset();

  // 1 while a page is open.
  int IsOpen() const { return pages_.empty() ? 0 : 1; }
  // The names of the open pages in the order they were opened, and the one shown.
  std::vector<std::string> GetOpenPages() const;
  const std::string& GetCurrentPage() const { return current_; }
  // The tab of an open page (borrowed), or null.
  KelDlgFrame* GetPageFrame(const std::string& page) const;
  KelDlgPushButton* GetResetButton() const { return resetButton_; }

 private:
  struct Page {
    std::string name;
    KelIUserSettings* editor = nullptr;  // one reference
    KelDlgFrame* frame = nullptr;        // the tab: a child of pagesFrame_
  };
  Page* FindPage(const std::string& name);
  void ShowOnly(const std::string& name);
  // Releases every editor and destroys the tabs; hides the dialog.
  void ClosePages();

  void OkCB(KelCommand* sender, KelNotification* notification, void* data);
  void CancelCB(KelCommand* sender, KelNotification* notification, void* data);
  void ResetCB(KelCommand* sender, KelNotification* notification, void* data);

  KelDlgFrame* pagesFrame_ = nullptr;
  KelDlgPushButton* resetButton_ = nullptr;
  std::vector<Page> pages_;
  std::string current_;
};
