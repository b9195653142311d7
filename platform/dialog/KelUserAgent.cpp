/*
 * Decides who answers message boxes and document choosers. Get returns the agent installed through
 * Set, or a scripted default when none is installed, so callers always have one to ask. The
 * scripted agent takes its queued replies in order, one per request, and logs each request with
 * the reply it gave, which Transcript then prints.
 */
#include "KelUserAgent.h"

#include <algorithm>

#include "KelDialog.h"

namespace {
KelUserAgent* installed = nullptr;
}

std::vector<int> KelMessageBoxAnswers(unsigned long style) {
  // Yes/No wins when both flags are set. The order counts: the scripted agent falls back to the
  // first answer of the list.
  if (style & KelDlgNfyYesNo) return {KelDlgAnswerYes, KelDlgAnswerNo};
  if (style & KelDlgNfyOkCancel) return {KelDlgAnswerOK, KelDlgAnswerCancel};
  return {KelDlgAnswerOK};
}

std::string KelAnswerName(int answer) {
  switch (answer) {
    case KelDlgAnswerOK: return "OK";
    case KelDlgAnswerCancel: return "Cancel";
    case KelDlgAnswerYes: return "Yes";
    case KelDlgAnswerNo: return "No";
    default: return std::to_string(answer);
  }
}

KelUserAgent::~KelUserAgent() {
  // An agent that ends while installed withdraws itself, so Get falls back to the default and not
  // to a dead pointer.
  if (installed == this) installed = nullptr;
}

KelScriptedUserAgent* KelUserAgent::GetDefault() {
  static auto* agent = new KelScriptedUserAgent;  // lives as long as the process
  return agent;
}

KelUserAgent* KelUserAgent::Get() { return installed ? installed : GetDefault(); }

KelUserAgent* KelUserAgent::Set(KelUserAgent* agent) {
  // Null is returned when no agent was installed; handing it back to Set later restores the
  // default. Ownership does not change hands.
  KelUserAgent* previous = installed;
  installed = agent;
  return previous;
}

int KelScriptedUserAgent::AnswerMessageBox(const KelMessageBoxRequest& request) {
  int answer = defaultAnswer_;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  // Zero, queued or as the default, means the first answer offered, so an unscripted Yes/No box is
  // answered Yes.
  if (answer == 0) answer = request.answers.empty() ? KelDlgAnswerOK : request.answers.front();
  LogEntry entry;
  entry.kind = LogEntry::MessageBox;
  entry.name = request.name;
  entry.title = request.title;
  entry.message = request.message;
  entry.style = request.style;
  entry.answer = answer;
  log_.push_back(std::move(entry));
  return answer;
}

std::vector<KelUnicodeString> KelScriptedUserAgent::ChosenDocuments(const KelChooserRequest& request) {
  std::vector<KelUnicodeString> documents;
  // With no choice queued the result is empty, and the request is logged all the same.
  if (!choices_.empty()) {
    documents = std::move(choices_.front());
    choices_.pop_front();
  }
  LogEntry entry;
  entry.kind = LogEntry::Chooser;
  entry.name = request.name;
  entry.title = request.title;
  entry.filters = request.filters;
  entry.documents = documents;
  log_.push_back(std::move(entry));
  return documents;
}

std::string KelScriptedUserAgent::Transcript() const {
  std::string out;
  for (const LogEntry& e : log_) {
    if (e.kind == LogEntry::MessageBox) {
      out += "box " + KelQuoteText(e.name.str()) + " title=" + KelQuoteText(e.title.str()) +
             " message=" + KelQuoteText(e.message.str()) + " -> " + KelAnswerName(e.answer) + "\n";
    } else {
      out += "chooser " + KelQuoteText(e.name.str()) + " title=" + KelQuoteText(e.title.str()) +
             " filters=" + std::to_string(e.filters.size()) + " ->";
      for (const KelUnicodeString& d : e.documents) out += " " + KelQuoteText(d.str());
      out += "\n";
    }
  }
  return out;
}

void KelScriptedUserAgent::Reset() {
  answers_.clear();
  choices_.clear();
  // Back to zero, so that boxes take their first offered answer again.
  defaultAnswer_ = 0;
  log_.clear();
}
