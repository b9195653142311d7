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

  CLI::App parser{"kelmat: material settings pages and the environment map generator"};
  parser.require_subcommand(1);
  int status = 0;
  for (const KelSubcommand* command : KelSubcommand::All()) command->Add(parser, context, status);
  try {
    parser.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return parser.exit(e);
  }
  return status;
}
