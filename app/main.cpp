// kelmat: the host program. It loads the material module at run time and drives it from the
// command line; each subcommand lives in a source file of its own.
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "KelCommandLine.h"
#include "KelMessages.h"

namespace {
std::vector<KelSubcommand*>& Registry() {
  static std::vector<KelSubcommand*> all;
  return all;
}

// Exit status of a command line that does not parse, as every subcommand uses it for a wrong
// argument.
constexpr int kWrongArguments = 2;

// The deepest subcommand the command line named, and its words ("kelmat settings get").
const CLI::App* GivenCommand(const CLI::App& parser, std::string& words) {
  const CLI::App* command = &parser;
  words = parser.get_name();
  for (std::vector<CLI::App*> given = command->get_subcommands(); !given.empty(); given = command->get_subcommands()) {
    command = given.front();
    words += " " + command->get_name();
  }
  return command;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string QuotedList(const std::string& spaced) {
  std::string list;
  size_t start = 0;
  while (start < spaced.size()) {
    size_t end = spaced.find(' ', start);
    if (end == std::string::npos) end = spaced.size();
    if (end > start) list += (list.empty() ? "" : " ") + Quoted(spaced.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

// The names of a command's subcommands: "list, get, set or admin".
std::string SubcommandNames(const CLI::App& command) {
  std::vector<const CLI::App*> subcommands = command.get_subcommands([](const CLI::App*) { return true; });
  std::string names;
  for (size_t i = 0; i < subcommands.size(); ++i) {
    if (i > 0) names += i + 1 == subcommands.size() ? " or " : ", ";
    names += subcommands[i]->get_name();
  }
  return names;
}

// CLI11's wording of a parse error in plain sentences; what it does not recognise stays as
// CLI11 said it.
std::string PlainWording(const CLI::App& command, const std::string& words, const std::string& what) {
  std::smatch m;
  if (what == "A subcommand is required")
    return words + " needs one of its commands: " + SubcommandNames(command);
  if (std::regex_match(what, m, std::regex("(\\S+) is required"))) return m[1].str() + " is missing";
  if (std::regex_match(what, m, std::regex("The following arguments? (?:was|were) not expected: (.*)")))
    return "unexpected argument" + std::string(m[1].str().find(' ') == std::string::npos ? " " : "s ") +
           QuotedList(m[1].str());
  if (std::regex_match(what, m, std::regex("(\\S+): At Most (\\d+) required but received (\\d+)")))
    return m[1].str() + (m[2].str() == "1" ? " can be given only once" : " takes at most " + m[2].str() + " values") +
           ", but it was given " + m[3].str() + " times";
  if (std::regex_match(what, m, std::regex("(\\S+): At least (\\d+) required but received (\\d+)")))
    return m[1].str() + " needs at least " + m[2].str() + " values, but it was given " + m[3].str();
  if (std::regex_match(what, m, std::regex("Expected (?:exactly|at least) (\\d+) arguments? to (\\S+), got (\\d+)")))
    return m[2].str() + " takes " + m[1].str() + " value" + (m[1].str() == "1" ? "" : "s") + ", but it was given " +
           m[3].str();
  if (std::regex_match(what, m, std::regex("(\\S+) excludes (\\S+)")))
    return m[1].str() + " and " + m[2].str() + " cannot be given together";
  if (std::regex_match(what, m, std::regex("(\\S+) requires (\\S+)"))) return m[1].str() + " needs " + m[2].str() + " too";
  if (std::regex_match(what, m, std::regex("The value (.*) is not an allowed value for (\\S+)")) ||
      std::regex_match(what, m, std::regex("Could not convert: (\\S+) = (.*)")))
    return what.rfind("Could", 0) == 0 ? Quoted(m[2].str()) + " is not a value " + m[1].str() + " takes"
                                       : Quoted(m[1].str()) + " is not a value " + m[2].str() + " takes";
  if (std::regex_match(what, m, std::regex("(\\S+): (?:too many inputs for a flag|Should be true/false or a number)")) ||
      std::regex_match(what, m, std::regex("(\\S+) was given a disallowed flag override")))
    return m[1].str() + " takes no value";
  return what;
}

// One line on standard error for a command line that does not parse: the command, what is
// wrong, and where its usage is shown.
int ReportParseError(const CLI::App& parser, const CLI::ParseError& error) {
  std::string words;
  const CLI::App* command = GivenCommand(parser, words);
  std::string what = PlainWording(*command, words, error.what());
  const std::vector<std::string> rest = command->remaining();
  if (command->get_require_subcommand_min() > 0 && command->get_subcommands().empty() && !rest.empty()) {
    what = Quoted(rest.front()) + " is not a command of " + words + "; it has " + SubcommandNames(*command);
  } else if (dynamic_cast<const CLI::ExtrasError*>(&error) && !rest.empty()) {
    // The words as given: CLI11's text joins them with spaces, which a word may hold too.
    what = "unexpected argument" + std::string(rest.size() == 1 ? " " : "s ");
    for (size_t i = 0; i < rest.size(); ++i) what += (i ? " " : "") + Quoted(rest[i]);
  }
  // "kelmat settings get" speaks as "kelmat settings".
  const std::vector<std::string> given = parser.get_subcommands().empty()
                                             ? std::vector<std::string>{}
                                             : std::vector<std::string>{parser.get_subcommands().front()->get_name()};
  KelSetMessagePrefix(given.empty() ? parser.get_name() : parser.get_name() + " " + given.front());
  KelPrintMessage(what + " (" + words + " --help shows the usage)");
  return kWrongArguments;
}
}  // namespace

KelSubcommand::KelSubcommand(const char* name, Setup setup) : name_(name), setup_(std::move(setup)) {
  Registry().push_back(this);
}
const std::vector<KelSubcommand*>& KelSubcommand::All() { return Registry(); }

void KelComplain(const std::string& text) { KelPrintMessage(text); }

int main(int argc, char** argv) {
  KelAppContext context;
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  context.programDirectory = error ? std::string(".") : self.parent_path().string();

  KelSetMessagePrefix("kelmat");
  CLI::App parser{"kelmat: material settings pages and the environment map generator", "kelmat"};
  parser.require_subcommand(1);
  parser.set_version_flag("--version", std::string("kelmat ") + KEL_VERSION, "Print the version of kelmat and end");
  parser.set_help_flag("-h,--help", "Print this help and end");
  int status = 0;
  for (const KelSubcommand* command : KelSubcommand::All()) command->Add(parser, context, status);
  // Every message a command prints, and every message of the framework while it runs, starts
  // with "kelmat COMMAND: ".
  for (CLI::App* command : parser.get_subcommands([](const CLI::App*) { return true; })) {
    const std::string prefix = "kelmat " + command->get_name();
    command->preparse_callback([prefix](std::size_t) { KelSetMessagePrefix(prefix); });
  }
  try {
    parser.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version are parse "errors" of exit status 0: CLI11 prints the text.
    if (e.get_exit_code() == 0) return parser.exit(e);
    return ReportParseError(parser, e);
  }
  return status;
}
