#pragma once
// The Material page built as the settings dialog builds it: a frame under a dialog window,
// reached by widget name and driven through the user-input seam.
#include <string>
#include <utility>
#include <vector>

#include "KelDialog.h"
#include "KelDlgWidgets.h"
#include "KelUserInput.h"
#include "material_options/FrameTestSupport.h"
#include "material_options/KelMatOptionsFrame.h"

class FrameFixture : public MaterialFixture {
 protected:
  void SetUp() override {
    MaterialFixture::SetUp();
    window_ = new KelDlgDialog(nullptr, "SettingsDialog", 0);
  }
  void TearDown() override {
    delete window_;
    window_ = nullptr;
    frame_ = nullptr;
    MaterialFixture::TearDown();
  }

  KelMatOptionsFrame* Build() {
    frame_ = new KelMatOptionsFrame(window_, "optionsframe", 0x80001);
    return frame_;
  }

  template <class T>
  T* Find(const std::string& path) const {
    T* widget = KelFindWidget<T>(window_, path);
    EXPECT_NE(widget, nullptr) << path;
    return widget;
  }
  KelDlgCheckButton* Check(const std::string& name) const { return Find<KelDlgCheckButton>(name); }
  KelDlgEditor* Editor(const std::string& name) const { return Find<KelDlgEditor>(name); }
  KelDlgPushButton* Button(const std::string& name) const { return Find<KelDlgPushButton>(name); }
  std::string Text(const std::string& editor) const {
    KelDlgEditor* found = Editor(editor);
    return found ? found->GetText().str() : std::string("<no editor>");
  }
  bool Checked(const std::string& name) const {
    KelDlgCheckButton* button = Check(name);
    return button && button->GetState() == KelDlgChkBChecked;
  }

  // The document choosers' dialogs under the window (the page opens them there).
  std::vector<KelDlgDialog*> Choosers() const {
    std::vector<KelDlgDialog*> found;
    Collect(window_, found);
    return found;
  }
  // The one chooser on screen, or null (with a failure) when there is not exactly one.
  KelDlgDialog* OpenChooser() const {
    std::vector<KelDlgDialog*> shown;
    for (KelDlgDialog* chooser : Choosers())
      if (chooser->IsShownOnScreen()) shown.push_back(chooser);
    EXPECT_EQ(shown.size(), 1u);
    return shown.size() == 1 ? shown[0] : nullptr;
  }
  // Answers the open chooser with these documents and presses its OK.
  KelInputResult Choose(std::vector<KelUnicodeString> documents) {
    KelDlgDialog* chooser = OpenChooser();
    if (!chooser) return KelInputResult{KEL_E_FAIL, "no chooser"};
    agent_.QueueDocuments(std::move(documents));
    return KelUserInput::Ok(chooser);
  }

  KelDlgDialog* window_ = nullptr;  // the settings dialog's window: owns the frame
  KelMatOptionsFrame* frame_ = nullptr;

 private:
  static void Collect(KelDialog* widget, std::vector<KelDlgDialog*>& found) {
    if (widget->IsAKindOf("KelFmuDocChooserDialog"))
      if (auto* dialog = dynamic_cast<KelDlgDialog*>(widget)) found.push_back(dialog);
    for (KelDialog* child : widget->GetChildren()) Collect(child, found);
  }
};
