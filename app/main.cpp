// kelmat: the host program. It loads the material module at run time and drives it from the
// command line; each subcommand lives in a source file of its own.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KelCommandLine.h"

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

// One line on standard error for a command line that does not parse: the command, what is
// wrong, and where its usage is shown.
int ReportParseError(const CLI::App& parser, const CLI::ParseError& error) {
  std::string words;
  const CLI::App* command = GivenCommand(parser, words);
  std::string what = error.what();
  const std::vector<std::string> rest = command->remaining();
  if (command->get_require_subcommand_min() > 0 && command->get_subcommands().empty() && !rest.empty())
    what = "\"" + rest.front() + "\" is not a subcommand of " + words;
  for (char& c : what)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s: %s (%s --help shows the usage)\n", words.c_str(), what.c_str(), words.c_str());
  return kWrongArguments;
}
}  // namespace

KelSubcommand::KelSubcommand(const char* name, Setup setup) : name_(name), setup_(std::move(setup)) {
  Registry().push_back(this);
}
const std::vector<KelSubcommand*>& KelSubcommand::All() { return Registry(); }

int main(int argc, char** argv) {
  KelAppContext context;
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  context.programDirectory = error ? std::string(".") : self.parent_path().string();

  CLI::App parser{"kelmat: material settings pages and the environment map generator", "kelmat"};
  parser.require_subcommand(1);
  int status = 0;
  for (const KelSubcommand* command : KelSubcommand::All()) command->Add(parser, context, status);
  try {
    parser.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help is a parse "error" of exit status 0: CLI11 prints the usage.
    if (e.get_exit_code() == 0) return parser.exit(e);
    return ReportParseError(parser, e);
  }
  return status;
}
