/*
 * Message boxes that get their answer from the current KelUserAgent. DisplayBlocked packs the
 * box's name, style, texts and possible answers into a request, shows the box only for the length
 * of the AnswerMessageBox call, and keeps the answer so that DescribeState can print it later.
 */
#include "KelFrmNotify.h"

KEL_IMPLEMENT_CLASS(KelDlgNotify, KelClassKindImplementation, KelDlgWindow, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelFrmNotify, KelClassKindImplementation, KelDlgNotify, "KelNull", "Kel", nullptr)

// A box is on screen only while it waits for its answer.
KelDlgNotify::KelDlgNotify(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDlgWindow(parent, name, style) {
  SetVisibility(KelDlgHide);
}
KelDlgNotify::~KelDlgNotify() = default;

int KelDlgNotify::DisplayBlocked(const KelUnicodeString& message, const KelUnicodeString& title) {
  message_ = message;
  boxTitle_ = title;
  KelMessageBoxRequest request;
  request.name = GetName();
  request.title = title;
  request.message = message;
  request.style = GetStyle();
  request.answers = KelMessageBoxAnswers(GetStyle());
  // Shown before the agent is asked, so a tree dumped while the answer is pending reports the box
  // as visible.
  SetVisibility(KelDlgShow);
  answer_ = KelUserAgent::Get()->AnswerMessageBox(request);
  SetVisibility(KelDlgHide);
  return answer_;
}

void KelDlgNotify::DescribeState(std::string& line) const {
  KelDlgWindow::DescribeState(line);
  line += " box-title=" + KelQuoteText(boxTitle_.str()) + " message=" + KelQuoteText(message_.str());
  if (answer_) line += " answer=" + KelAnswerName(answer_);
}

KelFrmNotify::KelFrmNotify(KelDialog* parent, const KelString& name, unsigned long style)
    : KelDlgNotify(parent, name, style) {}
KelFrmNotify::~KelFrmNotify() = default;
