#pragma once
// The user agent: the one place where a message box gets its answer and a document chooser its
// chosen documents. A front end answers with real windows; tests and the command line use the
// scripted agent. One agent serves the process; with none installed, a process-wide default
// scripted agent answers (see KelUserAgent::Get).
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "KelString.h"

// Answer codes of message boxes.
inline constexpr int KelDlgAnswerOK = 1;
inline constexpr int KelDlgAnswerCancel = 2;
inline constexpr int KelDlgAnswerYes = 3;
inline constexpr int KelDlgAnswerNo = 4;

// Message-box style bits. A box offers OK alone unless a question bit says otherwise.
inline constexpr unsigned long KelDlgNfyModal = 0x200;            // blocks until answered (always so here)
inline constexpr unsigned long KelDlgNfyOkCancel = 0x400000;      // OK and Cancel
inline constexpr unsigned long KelDlgNfyYesNo = 0x800000;         // Yes and No (a warning question)
inline constexpr unsigned long KelDlgNfyInformation = 0x1000000;  // information sign
inline constexpr unsigned long KelDlgNfyWarning = 0x2000000;      // warning sign
inline constexpr unsigned long KelDlgNfyError = 0x10000000;       // error sign

// The answers a box of that style offers, first (default) answer first: Yes/No, OK/Cancel, or OK.
std::vector<int> KelMessageBoxAnswers(unsigned long style);
// "OK", "Cancel", "Yes", "No", or the number.
std::string KelAnswerName(int answer);

struct KelMessageBoxRequest {
  KelString name;             // the box's widget name ("errNotify")
  KelUnicodeString title;
  KelUnicodeString message;
  unsigned long style = 0;
  std::vector<int> answers;   // what the box offers, first is the default
};

struct KelChooserFilter {
  KelUnicodeString description;
  KelString pattern;
};
struct KelChooserRequest {
  KelString name;             // the chooser's name ("fileSelector")
  KelUnicodeString title;
  std::vector<KelChooserFilter> filters;
};

class KelUserAgent {
 public:
  virtual ~KelUserAgent();
  // The user's answer to a modal message box.
  virtual int AnswerMessageBox(const KelMessageBoxRequest& request) = 0;
  // The documents the user chose when pressing OK in a document chooser (texts the chooser
  // turns into document identifiers: paths, or streamed identifiers); empty: nothing chosen.
  virtual std::vector<KelUnicodeString> ChosenDocuments(const KelChooserRequest& request) = 0;

  // The installed agent, or the process's default scripted agent (its answers are each box's
  // default answer, its choices empty, and it keeps a log like any scripted agent).
  static KelUserAgent* Get();
  // Installs an agent (null: back to the default one) and gives the one it replaces. The agent
  // is not owned: it must outlive its installation.
  static KelUserAgent* Set(KelUserAgent* agent);
  static class KelScriptedUserAgent* GetDefault();
};

// An agent that answers from queues, and logs every box and chooser request.
class KelScriptedUserAgent : public KelUserAgent {
 public:
  struct LogEntry {
    enum Kind { MessageBox, Chooser } kind = MessageBox;
    KelString name;
    KelUnicodeString title;
    KelUnicodeString message;   // boxes
    unsigned long style = 0;    // boxes
    int answer = 0;             // boxes
    std::vector<KelChooserFilter> filters;        // choosers
    std::vector<KelUnicodeString> documents;      // choosers: what was answered
  };

  int AnswerMessageBox(const KelMessageBoxRequest& request) override;
  std::vector<KelUnicodeString> ChosenDocuments(const KelChooserRequest& request) override;

  // Answers given in turn; when none is left, the default answer (0, as at the start: the box's
  // own default answer).
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  void SetDefaultAnswer(int answer) { defaultAnswer_ = answer; }
  // Document choices given in turn; when none is left, nothing is chosen.
  void QueueDocuments(std::vector<KelUnicodeString> documents) { choices_.push_back(std::move(documents)); }
  size_t PendingAnswers() const { return answers_.size(); }
  size_t PendingChoices() const { return choices_.size(); }

  const std::vector<LogEntry>& GetLog() const { return log_; }
  // The log as text, one line an entry:
  //   box "<name>" title="<title>" message="<message>" -> <answer name>
  //   chooser "<name>" title="<title>" filters=<n> -> "<doc>" "<doc>"
  std::string Transcript() const;
  void ClearLog() { log_.clear(); }
  // Empties the queues and the log and forgets the default answer.
  void Reset();

 private:
  std::deque<int> answers_;
  std::deque<std::vector<KelUnicodeString>> choices_;
  int defaultAnswer_ = 0;
  std::vector<LogEntry> log_;
};
