/*
 * Keeps a list of open pages, each pairing an editor obtained from a factory with the tab frame it
 * builds its widgets in, and forwards the dialog's buttons to those editors. OpenPage creates a
 * page on first request and afterwards only brings it forward. Commit and Cancel go to every page
 * in the list, hidden ones included, while Reset reaches just the page named by current_. Both
 * endings pass through ClosePages, which empties the list and hides the dialog.
 */
#include "KelSettingsDialog.h"

#include <utility>

#include "KelEditor.h"

KEL_IMPLEMENT_CLASS(KelSettingsDialog, KelClassKindImplementation, KelDlgDialog, "KelNull", "Kel", nullptr)

namespace {

struct PageName {
  const char* page;
  const char* editorClass;
};
// Read in both directions: EditorClassOf maps page to class, OfferedPages maps class back to page,
// so each pair must stay unique on both sides.
constexpr PageName kPages[] = {{"Material", "KelMatOptionsPageEditor"}, {"Shading", "KelMatShadingPageEditor"}};

}  // namespace

std::string KelSettingsDialog::EditorClassOf(const std::string& page) {
  for (const PageName& known : kPages)
    if (page == known.page) return known.editorClass;
  // An unlisted name passes through unchanged, so a class such as "KelFooPageEditor" can be opened
  // without a table entry; a wrong name is caught only when OpenPage finds no factory.
  return page;
}

std::vector<std::string> KelSettingsDialog::OfferedPages() {
  std::vector<std::string> pages;
  for (const KelPageEditorInfo& info : KelFindPageEditors()) {
    std::string page = info.editorClass.str();
    for (const PageName& known : kPages)
      if (page == known.editorClass) page = known.page;
    pages.push_back(page);
  }
  return pages;
}

KelSettingsDialog::KelSettingsDialog(KelDialog* parent) : KelDlgDialog(parent, "SettingsDialog", 0) {
  SetVisibility(KelDlgHide);
  pagesFrame_ = new KelDlgFrame(this, "pagesFrame", 0);
  resetButton_ = new KelDlgPushButton(this, "resetButton", 0);
  SetHorizontalAttachment(0, 1, pagesFrame_, nullptr);
  SetHorizontalAttachment(1, 1, resetButton_, nullptr);
  AddAnalyseNotificationCB(this, GetDiaOKNotification(), &KelSettingsDialog::OkCB, nullptr);
  AddAnalyseNotificationCB(this, GetDiaCANCELNotification(), &KelSettingsDialog::CancelCB, nullptr);
  AddAnalyseNotificationCB(this, GetWindCloseNotification(), &KelSettingsDialog::CancelCB, nullptr);
  AddAnalyseNotificationCB(resetButton_, resetButton_->GetPushBActivateNotification(), &KelSettingsDialog::ResetCB,
                           nullptr);
}

KelSettingsDialog::~KelSettingsDialog() {
  // Leaving without OK keeps nothing.
  if (!pages_.empty()) Cancel();
}

// The pointer goes into pages_, so it must not be kept across an OpenPage that adds a page or
// across ClosePages.
KelSettingsDialog::Page* KelSettingsDialog::FindPage(const std::string& name) {
  for (Page& page : pages_)
    if (page.name == name) return &page;
  return nullptr;
}

KelDlgFrame* KelSettingsDialog::GetPageFrame(const std::string& name) const {
  for (const Page& page : pages_)
    if (page.name == name) return page.frame;
  return nullptr;
}

std::vector<std::string> KelSettingsDialog::GetOpenPages() const {
  std::vector<std::string> names;
  for (const Page& page : pages_) names.push_back(page.name);
  return names;
}

KelStatus KelSettingsDialog::OpenPage(const std::string& name, std::string* error) {
  // A page already open skips creation and is not reloaded, so edits pending in its editor survive
  // switching tabs.
  if (!FindPage(name)) {
    const std::string editorClass = EditorClassOf(name);
    KelIUserSettings* editor = nullptr;
    for (const KelPageEditorInfo& info : KelFindPageEditors())
      if (info.editorClass == editorClass.c_str()) {
        editor = KelCreatePageEditor(info);
        break;
      }
    // Nothing has been changed yet at this point, so a failed open leaves the other pages, the
    // page shown and the dialog's visibility as they were.
    if (!editor) {
      if (error) *error = "no page editor " + editorClass + " is offered by the loaded module";
      return KEL_E_FAIL;
    }
    Page page;
    page.name = name;
    page.editor = editor;
    page.frame = new KelDlgFrame(pagesFrame_, name, 0);
    pagesFrame_->Attach4Sides(page.frame);
    pages_.push_back(page);
    editor->BuildEditor(page.frame);
    editor->SetUserSettingsValue(nullptr);
  }
  ShowOnly(name);
  SetVisibility(KelDlgShow);
  return KEL_S_OK;
}

// Tabs: only the page shown takes input.
void KelSettingsDialog::ShowOnly(const std::string& name) {
  for (Page& page : pages_) page.frame->SetVisibility(page.name == name ? KelDlgShow : KelDlgHide);
  current_ = name;
}

void KelSettingsDialog::Commit() {
  for (Page& page : pages_) page.editor->CommitModification(nullptr);
  ClosePages();
}

void KelSettingsDialog::Cancel() {
  for (Page& page : pages_) page.editor->CancelModification(nullptr);
  ClosePages();
}

void KelSettingsDialog::Reset() {
  Page* page = FindPage(current_);
  // With no page open current_ is empty and the lookup finds nothing.
  if (!page) return;
  page->editor->ResetUserSettingsValue();
  page->editor->SetUserSettingsValue(nullptr);
}

void KelSettingsDialog::ClosePages() {
  // The list is emptied before anything is destroyed, so code that runs during the deletions sees
  // a dialog with no open page.
  std::vector<Page> pages = std::move(pages_);
  pages_.clear();
  current_.clear();
  // The widgets go first, so that no page's widget outlives the editor that built it.
  for (Page& page : pages) delete page.frame;
  for (Page& page : pages) page.editor->Release();
  SetVisibility(KelDlgHide);
}

void KelSettingsDialog::OkCB(KelCommand*, KelNotification*, void*) { Commit(); }
void KelSettingsDialog::CancelCB(KelCommand*, KelNotification*, void*) { Cancel(); }
void KelSettingsDialog::ResetCB(KelCommand*, KelNotification*, void*) { Reset(); }
