#pragma once
// Message boxes. A box is a window created with a parent (the application's main window, or a
// dialog); DisplayBlocked shows it and returns the user's answer, which the user agent gives
// (KelUserAgent.h); the caller then asks for its delayed destruction.
#include "KelDialog.h"
#include "KelUserAgent.h"

class KelDlgNotify : public KelDlgWindow {
  KEL_DECLARE_CLASS(KelDlgNotify)
  // The style chooses the answers offered and the sign (KelUserAgent.h).
  KelDlgNotify(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDlgNotify() override;

  // Shows the box with that message and title and returns when the user has answered: the
  // answer code. The box is hidden again afterwards and keeps its texts and answer.
  int DisplayBlocked(const KelUnicodeString& message, const KelUnicodeString& title);
  const KelUnicodeString& GetMessage() const { return message_; }
  const KelUnicodeString& GetBoxTitle() const { return boxTitle_; }
  int GetAnswer() const { return answer_; }  // 0 until answered

  void DescribeState(std::string& line) const override;

 private:
  KelUnicodeString message_;
  KelUnicodeString boxTitle_;
  int answer_ = 0;
};

// The application frame's message box.
class KelFrmNotify : public KelDlgNotify {
  KEL_DECLARE_CLASS(KelFrmNotify)
  KelFrmNotify(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelFrmNotify() override;
};
