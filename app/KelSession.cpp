/*
 * Replays a script: Run splits each line into an action and the rest, and Execute either handles
 * it itself or passes it to UserAction, which checks the arguments, finds the widget or viewer
 * meant and acts on it, largely through KelUserInput. Each step answers with an Outcome, which Run
 * turns into a message and an exit status. The agent's queue of answers and the host's list of
 * their line numbers are filled together, so that an answer no box took can be traced to its line.
 * The host installs its own layout, message sink and user agent, so its set-up and tear-down keep
 * a fixed order.
 */
#include "KelSession.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KelApplicationFrame.h"
#include "KelDlgWidgets.h"
#include "KelFrmLayout.h"
#include "KelModel.h"
#include "KelSettingsDialog.h"
#include "KelUserAgent.h"
#include "KelUserInput.h"
#include "KelViewer.h"
#include "KelViewerPicture.h"

namespace {

// What one line did: done, or why it was not, with the session's exit status. A line that
// failed but left everything as it was (a document that cannot be read) lets the session go on.
struct Outcome {
  int status = KelSessionDone;
  std::string message;
  // Goes with a Done status: Run looks at it only after its failure branch.
  bool quit = false;
  bool goOn = false;
  // True means success, so `if (!outcome)` reads as "the line failed".
  explicit operator bool() const { return status == KelSessionDone; }
};
Outcome Refused(std::string message) { return Outcome{KelSessionRefused, std::move(message), false}; }
// Same status as Refused, but Run remembers it and reads the next line instead of returning.
Outcome FailedGoOn(std::string message) { return Outcome{KelSessionRefused, std::move(message), false, true}; }
Outcome Malformed(std::string message) { return Outcome{KelSessionMalformed, std::move(message), false}; }
Outcome Done() { return Outcome{}; }

std::string Quote(const std::string& text) { return KelQuoteText(text); }
std::string Named(const KelDialog* widget) { return "'" + widget->GetName().str() + "'"; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Each scan stops where the other would begin, so a text of blanks alone gives an empty one. Only
// spaces and tabs count; a carriage return stays.
std::string TrimBlanks(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && IsBlank(text[start])) ++start;
  while (end > start && IsBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// A double-quoted text starting at text[at]: fills `out` and moves `at` past the closing
// quote. False when the quote is not closed or an escape is unknown.
bool Unquote(const std::string& text, size_t& at, std::string& out) {
  out.clear();
  for (size_t i = at + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      // `at` moves only on success; after a false return it still points at the opening quote.
      at = i + 1;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // The increment steps over the escaped character, so that an escaped quote does not close the
    // text. A backslash at the very end has nothing to escape.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      default: return false;
    }
  }
  return false;
}

// The rest of a line as one text: as written (blanks around it dropped), or quoted.
std::optional<std::string> TextArgument(const std::string& rest) {
  std::string text = TrimBlanks(rest);
  // Only a quote in first place starts a quoted text. In `say "hi"` the quotes are kept, and a
  // backslash there is a plain character.
  if (text.empty() || text[0] != '"') return text;
  size_t at = 0;
  std::string out;
  // Just blanks may follow the closing quote: `"a" b` gives nullopt, which callers report as
  // malformed. An empty text is a value, not a failure.
  if (!Unquote(text, at, out) || !TrimBlanks(text.substr(at)).empty()) return std::nullopt;
  return out;
}

// Words separated by blanks; a word may be quoted.
std::optional<std::vector<std::string>> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (true) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    // Empty text and trailing blanks end here, so no words at all is an empty list, while nullopt
    // is kept for bad quoting.
    if (at == text.size()) return words;
    if (text[at] == '"') {
      std::string word;
      if (!Unquote(text, at, word)) return std::nullopt;
      // The closing quote has to end the word: `"a"b` is turned down rather than read as two
      // words.
      if (at < text.size() && !IsBlank(text[at])) return std::nullopt;
      words.push_back(word);
    } else {
      size_t end = at;
      while (end < text.size() && !IsBlank(text[end])) ++end;
      words.push_back(text.substr(at, end - at));
      at = end;
    }
  }
}

// The first word of `text`, and what follows it.
void SplitFirst(const std::string& text, std::string& first, std::string& rest) {
  // The word is taken as written, quotes included, unlike in Words.
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  size_t end = at;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  first = text.substr(at, end - at);
  // Drops only the one blank that ended the word: "a  b" gives "a" and " b". Callers trim or parse
  // what is left.
  rest = end < text.size() ? text.substr(end + 1) : std::string();
}

// The whole text must be the number. from_chars skips no blanks and takes no plus sign, so " 3",
// "+3" and "3x" give nullopt, as does a value too large for int.
std::optional<int> Integer(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// from_chars reads "0.5" the same way in every locale. It also accepts "inf" and "nan", which
// isfinite turns away before they reach a slider, a press or a camera.
std::optional<double> Number(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// An integer is taken as it stands. Other text must equal the name KelAnswerName gives one of the
// four codes, letter case included.
std::optional<int> AnswerCode(const std::string& text) {
  if (auto number = Integer(text)) return number;
  for (int code : {KelDlgAnswerOK, KelDlgAnswerCancel, KelDlgAnswerYes, KelDlgAnswerNo})
    if (text == KelAnswerName(code)) return code;
  return std::nullopt;
}

// Every widget named `name` in the tree of `root`, `root` itself included or not.
void CollectNamed(KelDialog* root, const std::string& name, bool includeRoot, std::vector<KelDialog*>& out) {
  // Resolve leaves the root out when it looks for the later parts of a path, so that a widget is
  // not found below itself.
  if (includeRoot && root->GetName() == name.c_str()) out.push_back(root);
  for (KelDialog* child : root->GetChildren()) CollectNamed(child, name, true, out);
}

// A chooser that exists but is not on screen is passed over, yet the walk still goes on through
// its children.
void CollectChoosers(KelDialog* root, std::vector<KelDlgDialog*>& out) {
  if (root->IsAKindOf("KelFmuDocChooserDialog") && root->IsShownOnScreen())
    if (auto* dialog = dynamic_cast<KelDlgDialog*>(root)) out.push_back(dialog);
  for (KelDialog* child : root->GetChildren()) CollectChoosers(child, out);
}

// Uses the slider's own number of decimals: 0.5 with two decimals gives "0.50", so an expectation
// of "0.5" would not match it.
std::string SliderText(const KelDlgSlider* slider) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", slider->GetDecimalPoint(), static_cast<double>(slider->GetCurrentValue()));
  return text;
}

// getline gives no extra empty line for a final newline, which keeps the count in ReportAgent
// equal to the lines really printed.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// ---------------------------------------------------------------- the host of a session
namespace {

// The session's user agent. A message box takes the script's next answer, or the default answer
// the script set. A question the script did not answer gets the answer that changes least (the
// last one the box offers: No, Cancel) and the session stops after the action, naming the box,
// so that a script never says Yes to something it did not see.
class SessionAgent : public KelScriptedUserAgent {
 public:
  int AnswerMessageBox(const KelMessageBoxRequest& request) override {
    // A box with one answer (an error's OK) asks nothing: it is answered and reported.
    if (PendingAnswers() == 0 && !defaultGiven && request.answers.size() > 1) {
      // Only the first unanswered box is named; later boxes of the same action still get their
      // last answer.
      if (unanswered.empty())
        unanswered = "message box \"" + request.name.str() + "\" (\"" + request.title.str() + "\": \"" +
                     request.message.str() + "\") has no answer in the script; give one with \"answer\" before the "
                     "action, or set one for every box with \"defaultanswer\"";
      // Queued before the base class is called, so that it finds this answer waiting as it would
      // one from the script. Execute knows no line number for it.
      QueueAnswer(request.answers.empty() ? KelDlgAnswerOK : request.answers.back());
    }
    return KelScriptedUserAgent::AnswerMessageBox(request);
  }
  // The flag tells a default the script chose from none at all; once it is set, boxes without a
  // queued answer are left to the base class and no longer stop the session.
  void SetDefault(int answer) {
    SetDefaultAnswer(answer);
    defaultGiven = true;
  }
  // The first box the script left unanswered since the last call, or empty.
  std::string TakeUnanswered() { return std::exchange(unanswered, std::string()); }

 private:
  bool defaultGiven = false;
  std::string unanswered;
};

}  // namespace

// The set-up hands out pointers to `layout` and `agent` and a lambda that holds `this`, so a Host
// must stay at the address where it was built; KelSession keeps it behind a pointer.
struct KelSession::Host {
  // Layout, message sink and agent are in place before the dialog is created, so its construction
  // already meets those of the session.
  Host(std::ostream& output, std::ostream& errors) : out(output), err(errors) {
    KelOpenSessionWindows(&layout);
    KelFrmLayout::SetCurrentLayout(&layout);
    KelSetViewerMessageSink([this](const std::string& line) { Tell(line); });
    KelRedrawOnEnvironmentChange(&layout);
    previousAgent = KelUserAgent::Set(&agent);
    dialog = new KelSettingsDialog(nullptr);
  }
  // The body runs before the members are destroyed, so `layout` and `agent` still exist while the
  // dialog goes. The former agent returns only after the flush, so widgets whose destruction was
  // delayed still meet the session's agent.
  ~Host() {
    delete dialog;  // pages still open drop their changes
    KelFlushDelayedDestruction();
    KelUserAgent::Set(previousAgent);
    KelFrmLayout::SetCurrentLayout(nullptr);
    KelSetViewerMessageSink(nullptr);
  }

  // Both streams are held by reference and must outlive the session.
  std::ostream& out;
  std::ostream& err;
  KelFrmLayout layout;
  SessionAgent agent;
  KelUserAgent* previousAgent = nullptr;
  KelSettingsDialog* dialog = nullptr;
  // How many lines of the agent's transcript have been printed; ReportAgent goes on from there.
  size_t reportedAgentLines = 0;
  std::vector<int> answerLines;  // the lines of answers given and not yet taken

  // The roots of the open widget trees: the settings dialog (and every dialog opened in it),
  // and the application's main window (message boxes).
  std::vector<KelDialog*> Roots() const {
    // Without a main window the settings dialog is the only root.
    std::vector<KelDialog*> roots{dialog};
    if (KelDlgWindow* main = KelApplicationFrame::GetFrame()->GetMainWindow()) roots.push_back(main);
    return roots;
  }

  // The one open widget that NAME or PARENT/NAME names.
  KelDialog* Resolve(const std::string& path, std::string& why) const {
    // Splits at each slash: "A/B" gives two parts, while "A/" gives a second, empty one, which is
    // turned down below.
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
      size_t end = path.find('/', start);
      parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); })) {
      why = "\"" + path + "\" is not a widget name";
      return nullptr;
    }
    std::vector<KelDialog*> matches;
    // The first part may match anywhere in the trees. The loop then swaps the set of matches for
    // the widgets of the next name below them, until the parts run out or nothing is left.
    for (KelDialog* root : Roots()) CollectNamed(root, parts[0], true, matches);
    for (size_t i = 1; i < parts.size() && !matches.empty(); ++i) {
      std::vector<KelDialog*> below;
      for (KelDialog* match : matches) CollectNamed(match, parts[i], false, below);
      // Nested matches reach the same widget twice: with an A inside another A, a B in the inner
      // one is collected from both. Sorting by address and dropping repeats keeps that B from
      // counting as ambiguous.
      std::sort(below.begin(), below.end());
      below.erase(std::unique(below.begin(), below.end()), below.end());
      matches = std::move(below);
    }
    if (matches.empty()) {
      why = "no open widget is named \"" + path + "\"";
      return nullptr;
    }
    if (matches.size() > 1) {
      why = std::to_string(matches.size()) + " open widgets are named \"" + path + "\"; write PARENT/NAME";
      return nullptr;
    }
    return matches[0];
  }

  // Null comes back both for a name that Resolve turns down and for a widget of another type, each
  // with its own reason in `why`. `kind` is the wording for the message, article included.
  template <class T>
  T* ResolveAs(const std::string& path, const char* kind, std::string& why) const {
    KelDialog* widget = Resolve(path, why);
    if (!widget) return nullptr;
    T* typed = dynamic_cast<T*>(widget);
    if (!typed) why = "widget " + Named(widget) + " is a " + widget->IsA() + ", not " + kind;
    return typed;
  }

  // The one document chooser on screen.
  KelDlgDialog* OpenChooser(std::string& why) const {
    std::vector<KelDlgDialog*> choosers;
    for (KelDialog* root : Roots()) CollectChoosers(root, choosers);
    if (choosers.empty()) why = "no document chooser is open";
    if (choosers.size() > 1) why = std::to_string(choosers.size()) + " document choosers are open";
    // The chooser actions carry no name for the chooser, so exactly one has to be open; none and
    // several each leave a reason.
    return choosers.size() == 1 ? choosers[0] : nullptr;
  }

  // Message boxes and choosers answered since the last report, one line each.
  // One message on the error stream, on one line whatever the names in it hold.
  void Tell(const std::string& text) {
    std::string line = "kelmat session: " + text;
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    err << line << "\n";
  }

  // The transcript covers the whole session and must only grow: with 3 lines reported and 5
  // present, those at index 3 and 4 are printed.
  void ReportAgent() {
    std::vector<std::string> lines = TextLines(agent.Transcript());
    for (size_t i = reportedAgentLines; i < lines.size(); ++i) out << lines[i] << "\n";
    reportedAgentLines = lines.size();
  }

  // The settings dialog is printed whether it is open or not, but a child of the main window only
  // when it is a window on screen.
  void Dump() {
    out << KelDumpTree(dialog);
    if (KelDlgWindow* main = KelApplicationFrame::GetFrame()->GetMainWindow())
      for (KelDialog* child : main->GetChildren())
        if (dynamic_cast<KelDlgWindow*>(child) && child->IsShownOnScreen()) out << KelDumpTree(child);
    for (const std::string& line : KelDumpLayoutWindows(&layout)) out << line << "\n";
    for (const std::string& line : KelDumpLayoutCameras(&layout)) out << line << "\n";
  }

  // The viewer of the layout's window of that name.
  KelViewer* WindowViewer(const std::string& name, std::string& why) {
    KelListPtrKelFrmWindow windows = layout.GetWindowList(0, 0);
    // This list counts from 1, so Size() itself is a valid index.
    for (int i = 1; i <= windows.Size(); ++i) {
      KelFrmWindow* window = windows[i];
      // The first window of that name decides, even when it has no viewer; the null returned then
      // comes with a reason.
      if (!window || window->GetName().str() != name) continue;
      if (!window->GetViewer()) why = "window \"" + name + "\" has no viewer";
      return window->GetViewer();
    }
    why = "no window is named \"" + name + "\"";
    return nullptr;
  }

  Outcome ViewerAction(const std::string& action, const std::string& rest);

  Outcome Execute(const std::string& action, const std::string& rest, int lineNumber);
  Outcome UserAction(const std::string& action, const std::string& rest);
  Outcome Expect(const std::string& rest);
};

namespace {
// A refusal without a reason gets a general text, so that the message is not empty. The reason of
// a result that is done is dropped here.
Outcome FromInput(const KelInputResult& result) {
  if (result.Done()) return Done();
  return Refused(result.reason.empty() ? "the action was refused" : result.reason);
}
}  // namespace

// The actions handled here return before the checks on message boxes. Several `answer` lines can
// therefore follow one another, and a `dump` or `expect` between them and the user action leaves
// the answers waiting.
Outcome KelSession::Host::Execute(const std::string& action, const std::string& rest, int lineNumber) {
  if (action == "quit") {
    if (!TrimBlanks(rest).empty()) return Malformed("quit takes no argument");
    Outcome outcome;
    // The status stays Done; Run leaves its loop on this flag and still checks for answers that
    // were not taken.
    outcome.quit = true;
    return outcome;
  }
  if (action == "dump") {
    if (!TrimBlanks(rest).empty()) return Malformed("dump takes no argument");
    Dump();
    return Done();
  }
  if (action == "expect") return Expect(rest);
  if (action == "answer") {
    std::optional<std::vector<std::string>> words = Words(rest);
    if (!words || words->size() != 1) return Malformed("answer takes one answer: a number, OK, Cancel, Yes or No");
    std::optional<int> code = AnswerCode((*words)[0]);
    if (!code) return Malformed("\"" + (*words)[0] + "\" is not an answer");
    agent.QueueAnswer(*code);
    // Added together with the queued answer; the index worked out below counts on both having the
    // same order.
    answerLines.push_back(lineNumber);
    return Done();
  }

  if (action == "defaultanswer") {
    std::optional<std::vector<std::string>> words = Words(rest);
    if (!words || words->size() != 1)
      return Malformed("defaultanswer takes one answer: a number, OK, Cancel, Yes or No");
    std::optional<int> code = AnswerCode((*words)[0]);
    if (!code) return Malformed("\"" + (*words)[0] + "\" is not an answer");
    // Nothing goes into answerLines, so a default that no box uses does not fail the session.
    agent.SetDefault(*code);
    return Done();
  }

  Outcome outcome = UserAction(action, rest);
  // Asked after each user action, failed or not, and its message replaces the action's own. It
  // comes before the count of pending answers because the agent may have queued an answer that has
  // no entry in answerLines.
  if (std::string unanswered = agent.TakeUnanswered(); !unanswered.empty()) return Refused(unanswered);
  // A failed action keeps answerLines as it is. After a document that cannot be read, answers
  // still waiting are therefore left for the next user action.
  if (!outcome) return outcome;
  // Boxes are modal: an answer must be taken by a box of the action right after it.
  if (size_t pending = agent.PendingAnswers()) {
    int line = answerLines[answerLines.size() - pending];
    return Refused("no message box took the answer of line " + std::to_string(line));
  }
  // Every answer was taken; entries left here would make Run report them at the end of the
  // session.
  answerLines.clear();
  return outcome;
}

namespace {
// These actions name a window of the layout, so they are looked up by WindowViewer and not among
// the widgets.
bool IsViewerAction(const std::string& action) {
  return action == "orbit" || action == "pan" || action == "zoom" || action == "view" || action == "snapshot";
}
}  // namespace

// The arguments are checked before the window is looked up, so a malformed line is reported as
// such even when its window is unknown.
Outcome KelSession::Host::ViewerAction(const std::string& action, const std::string& rest) {
  std::optional<std::vector<std::string>> words = Words(rest);
  // The window counts as a word: "orbit W 10 5" has 3 after the action, "zoom W 2" has 2.
  const size_t count = action == "orbit" || action == "pan" ? 3 : 2;
  const char* usage = action == "orbit"  ? "orbit takes a window and DX DY in pixels"
                      : action == "pan"  ? "pan takes a window and DX DY in pixels"
                      : action == "zoom" ? "zoom takes a window and a factor"
                      : action == "view" ? "view takes a window and a standard view"
                                         : "snapshot takes a window and a picture file";
  if (!words || words->size() != count) return Malformed(usage);
  std::vector<double> numbers;
  // A view name and a file name stay text. The other actions need finite numbers, which leaves two
  // entries for orbit and pan and one for zoom, as the indexing below expects.
  if (action != "view" && action != "snapshot")
    for (size_t i = 1; i < count; ++i) {
      std::optional<double> number = Number((*words)[i]);
      if (!number) return Malformed(usage);
      numbers.push_back(*number);
    }
  std::string why;
  KelViewer* viewer = WindowViewer((*words)[0], why);
  if (!viewer) return Refused(why);
  if (action == "view") return FromInput(KelUserInput::View(viewer, (*words)[1]));
  if (action == "snapshot") {
    if (KelWriteViewerPicture(*viewer, (*words)[1], why) < 0) return Refused(why);
    return Done();
  }
  // Only orbit, pan and zoom get this far. Zoom sets just the factor, the other two just the
  // distances.
  KelViewerDrag drag;
  drag.kind = action == "orbit" ? KelViewerDrag::Orbit : action == "pan" ? KelViewerDrag::Pan : KelViewerDrag::Zoom;
  if (drag.kind == KelViewerDrag::Zoom)
    drag.factor = numbers[0];
  else
    drag.dx = numbers[0], drag.dy = numbers[1];
  return FromInput(KelUserInput::Drag(viewer, drag));
}

// Each branch checks the form of its arguments first (Malformed) and the state of the widgets
// after that (Refused), so the exit status tells a badly written script from an action that could
// not be done.
Outcome KelSession::Host::UserAction(const std::string& action, const std::string& rest) {
  if (IsViewerAction(action)) return ViewerAction(action, rest);
  std::string why;
  std::string name, after;
  // The name is not unquoted here: `click "A B"` gives `"A` and leaves `B"`, so it does not pass
  // as one word. `drag` and `press` read Words instead and do take quoted names.
  SplitFirst(rest, name, after);
  const bool noArgument = TrimBlanks(rest).empty();
  const bool oneWord = !name.empty() && TrimBlanks(after).empty();

  if (action == "document") {
    // The model is read first, so that one that cannot be read leaves the current document as
    // it was; the viewers then draw the model read here.
    std::optional<std::string> path = TextArgument(rest);
    if (!path || path->empty()) return Malformed("document takes a model file");
    KelModel model;
    std::string error;
    // The one failure that lets the session go on: only the local model has been filled, and it is
    // dropped on return.
    if (KelReadModelFile(*path, model, error) < 0) return FailedGoOn(error);
    KelOpenModelDocument(*path, std::move(model));
    return Done();
  }
  if (action == "open") {
    if (!oneWord) return Malformed("open takes one page: Material or Shading");
    if (dialog->OpenPage(name, &why) < 0) return Refused(why);
    return Done();
  }
  if (action == "toggle" || action == "focusout" || action == "click") {
    if (!oneWord) return Malformed(action + " takes one widget name");
    if (action == "toggle") {
      auto* button = ResolveAs<KelDlgCheckButton>(name, "a check button", why);
      return button ? FromInput(KelUserInput::Toggle(button)) : Refused(why);
    }
    if (action == "focusout") {
      auto* editor = ResolveAs<KelDlgEditor>(name, "an editor", why);
      return editor ? FromInput(KelUserInput::FocusOut(editor)) : Refused(why);
    }
    auto* button = ResolveAs<KelDlgPushButton>(name, "a push button", why);
    return button ? FromInput(KelUserInput::Click(button)) : Refused(why);
  }
  if (action == "type") {
    // The text may be empty, so `type NAME` alone empties the editor; only a missing name or bad
    // quoting is malformed.
    std::optional<std::string> text = TextArgument(after);
    if (name.empty() || !text) return Malformed("type takes an editor name and a text");
    auto* editor = ResolveAs<KelDlgEditor>(name, "an editor", why);
    if (!editor) return Refused(why);
    KelInputResult result = KelUserInput::Type(editor, KelUnicodeString(*text));
    // A result that is done may still carry a reason. FromInput would drop it, so it is printed
    // here as a note and the line still succeeds.
    if (result.Done() && !result.reason.empty()) out << "typed into " << name << ": " << result.reason << "\n";
    return FromInput(result);
  }
  if (action == "pick") {
    std::optional<std::string> line = TextArgument(after);
    if (name.empty() || !line || line->empty()) return Malformed("pick takes a combo name and a line");
    auto* combo = ResolveAs<KelDlgCombo>(name, "a combo", why);
    if (!combo) return Refused(why);
    // A number goes before a text: "2" asks for index 2 even if some line reads "2", and is passed
    // on without a range check here. Otherwise the first line with exactly this text is picked.
    std::optional<int> index = Integer(*line);
    for (int i = 0; !index && i < combo->GetLineCount(); ++i)
      if (combo->GetLine(i) == line->c_str()) index = i;
    if (!index) return Refused("combo " + Named(combo) + " has no line " + Quote(*line));
    return FromInput(KelUserInput::Pick(combo, *index));
  }
  if (action == "drag") {
    std::optional<std::vector<std::string>> words = Words(rest);
    // Bad quoting, a wrong number of words and a value that is no finite number all end in the
    // same usage message.
    std::optional<double> value = words && words->size() == 2 ? Number((*words)[1]) : std::nullopt;
    if (!value) return Malformed("drag takes a slider name and a number");
    auto* slider = ResolveAs<KelDlgSlider>((*words)[0], "a slider", why);
    return slider ? FromInput(KelUserInput::Drag(slider, *value)) : Refused(why);
  }
  if (action == "press") {
    std::optional<std::vector<std::string>> words = Words(rest);
    if (!words || (words->size() != 1 && words->size() != 3)) return Malformed("press takes a widget name and X Y");
    // With the name alone, the press keeps the position that KelUserPress starts with.
    KelUserPress press;
    if (words->size() == 3) {
      std::optional<double> x = Number((*words)[1]), y = Number((*words)[2]);
      if (!x || !y) return Malformed("press takes a widget name and X Y");
      press.x = *x;
      press.y = *y;
    }
    KelDialog* widget = Resolve((*words)[0], why);
    return widget ? FromInput(KelUserInput::Press(widget, press)) : Refused(why);
  }
  if (action == "choose" || action == "cancelchooser") {
    std::optional<std::vector<std::string>> words = Words(rest);
    if (!words) return Malformed("a quoted document is not closed");
    if (action == "cancelchooser" && !words->empty()) return Malformed("cancelchooser takes no argument");
    KelDlgDialog* chooser = OpenChooser(why);
    if (!chooser) return Refused(why);
    if (action == "cancelchooser") return FromInput(KelUserInput::Cancel(chooser));
    // Asked before the documents are queued, so that a chooser which refuses OK leaves none of
    // them waiting for a later one.
    if (std::string refusal = KelUserInput::Refusal(chooser); !refusal.empty()) return Refused(refusal);
    std::vector<KelUnicodeString> documents(words->begin(), words->end());
    // Queued before OK is pressed, so they are ready when the chooser asks for them. `choose`
    // alone queues an empty list.
    agent.QueueDocuments(std::move(documents));
    return FromInput(KelUserInput::Ok(chooser));
  }
  if (action == "ok" || action == "cancel" || action == "close") {
    if (!noArgument && !oneWord) return Malformed(action + " takes at most one dialog name");
    if (action == "close" && noArgument) return Malformed("close takes a dialog name");
    if (noArgument) {
      // The dialog object lives as long as the host, so having it does not mean that it is open.
      if (!dialog->IsOpen()) return Refused("the settings dialog is not open");
      return FromInput(action == "ok" ? KelUserInput::Ok(dialog) : KelUserInput::Cancel(dialog));
    }
    if (action == "close") {
      auto* window = ResolveAs<KelDlgWindow>(name, "a window", why);
      return window ? FromInput(KelUserInput::Close(window)) : Refused(why);
    }
    auto* box = ResolveAs<KelDlgDialog>(name, "a dialog", why);
    if (!box) return Refused(why);
    return FromInput(action == "ok" ? KelUserInput::Ok(box) : KelUserInput::Cancel(box));
  }
  if (action == "reset") {
    if (!noArgument) return Malformed("reset takes no argument");
    if (!dialog->IsOpen()) return Refused("the settings dialog is not open");
    // Clicks the button like any other, so a Reset that cannot be pressed is refused in the same
    // way.
    return FromInput(KelUserInput::Click(dialog->GetResetButton()));
  }
  return Malformed("\"" + action + "\" is not an action");
}

Outcome KelSession::Host::Expect(const std::string& rest) {
  std::string name, after;
  SplitFirst(rest, name, after);
  std::optional<std::string> expected = TextArgument(after);
  if (name.empty() || !expected) return Malformed("expect takes a widget name and a text");
  std::string why;
  KelDialog* widget = Resolve(name, why);
  if (!widget) return Refused(why);

  std::string shown;  // what the widget shows, as the message puts it
  bool matches = false;
  // Sets the verdict and the text for the message together, so the two speak of the same value.
  // The match is exact, letter case and blanks included.
  auto compare = [&](const std::string& value) {
    shown = Quote(value);
    matches = value == *expected;
  };
  if (auto* button = dynamic_cast<KelDlgCheckButton*>(widget)) {
    // Any state other than checked counts as "unchecked".
    compare(button->GetState() == KelDlgChkBChecked ? "checked" : "unchecked");
  } else if (auto* editor = dynamic_cast<KelDlgEditor*>(widget)) {
    compare(editor->GetText().str());
  } else if (auto* combo = dynamic_cast<KelDlgCombo*>(widget)) {
    int line = combo->GetSelect();
    std::string text = combo->GetLine(line).str();
    shown = "line " + std::to_string(line) + " " + Quote(text);
    matches = *expected == text || *expected == std::to_string(line);
  } else if (auto* slider = dynamic_cast<KelDlgSlider*>(widget)) {
    compare(SliderText(slider));
  } else if (auto* lock = dynamic_cast<KelDlgLock*>(widget)) {
    compare(lock->IsLocked() ? "locked" : "unlocked");
  } else if (dynamic_cast<KelDlgLabel*>(widget)) {
    compare(widget->GetTitle().str());
  } else {
    std::string visibility = widget->IsShownOnScreen() ? "visible" : "hidden";
    std::string title = widget->GetTitle().str();
    shown = title.empty() ? visibility : visibility + ", titled " + Quote(title);
    // An empty title matches nothing, so `expect NAME` without a text fails on an untitled widget
    // instead of passing.
    matches = *expected == visibility || (!title.empty() && *expected == title);
  }
  if (matches) return Done();
  return Refused("widget " + Named(widget) + " shows " + shown + ", not " + Quote(*expected));
}

// ---------------------------------------------------------------- running
KelSession::KelSession(std::ostream& out, std::ostream& err) : host_(std::make_unique<Host>(out, err)) {}
// Defined here because unique_ptr needs the complete Host to delete it, and the header only
// declares that type.
KelSession::~KelSession() = default;

// Returns the status of the failure that stopped the session, or else that of a failure it went on
// after, or else KelSessionDone.
int KelSession::Run(std::istream& input, const std::string& source) {
  Host& host = *host_;
  int lineNumber = 0;
  int failed = KelSessionDone;  // a line that failed and let the session go on
  for (std::string line; std::getline(input, line);) {
    // Blank lines and comments count too, so the numbers in messages match those of the script.
    ++lineNumber;
    // A line that ended in CR LF still has its CR here, and TrimBlanks would keep it as part of
    // the last argument.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;

    std::string action, rest;
    SplitFirst(trimmed, action, rest);
    Outcome outcome = host.Execute(action, rest, lineNumber);
    // Comes before the failure branch, so boxes answered during a failing line are still reported.
    host.ReportAgent();
    if (!outcome) {
      host.Tell(source + ":" + std::to_string(lineNumber) + ": " + trimmed + ": " + outcome.message);
      if (!outcome.goOn) return outcome.status;
      // Later lines that succeed do not clear this.
      failed = outcome.status;
      continue;
    }
    if (outcome.quit) break;
  }
  // getline ends the loop at the end of the input and on a read error alike; bad() picks out the
  // error.
  if (input.bad()) {
    host.Tell(source + ": cannot be read");
    return KelSessionMalformed;
  }
  // Entries are left when no user action succeeded after the last `answer` line. The earliest one
  // is named.
  if (!host.answerLines.empty()) {
    host.Tell(source + ":" + std::to_string(host.answerLines.front()) + ": no message box took this answer before the end of the session");
    return KelSessionRefused;
  }
  return failed;
}
