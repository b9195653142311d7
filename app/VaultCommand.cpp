// kelmat vault: the local vault of the product-data-management environments Ledger, Quarry and
// Crewbase (vault.sqlite beside the user's settings; KEL_SETTINGS_DIR selects the directory).
//
//   kelmat vault add ENVIRONMENT FILE [--name NAME] [--type TYPE]
//       adds FILE (which must exist) as a document; NAME defaults to the file's name, TYPE to its
//       extension. Prints the document's streamed identifier.
//   kelmat vault list
//       one line per document, fields separated by tabs:
//       ENVIRONMENT NAME TYPE FILE STREAMED-IDENTIFIER
//   kelmat vault remove ENVIRONMENT NAME
//
// Exit status: 0 done, 1 the vault could not do it (no such document, unusable vault), 2 an
// argument was wrong.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../platform/documents/KelVault.h"
#include "KelCommandLine.h"

namespace {

struct VaultArguments {
  std::string environment;
  std::string file;
  std::string name;
  std::string type;
  bool nameGiven = false;  // --name was on the command line, even with an empty text
  bool typeGiven = false;
};

void Complain(const std::string& text) { KelComplain(text); }

int ExitCode(KelStatus status) { return status == KEL_E_INVALIDARG ? 2 : 1; }

int RunAdd(const VaultArguments& args) {
  // An empty --name or --type would silently mean the default; say so instead.
  if (args.nameGiven && args.name.empty()) {
    Complain("--name is empty; leave it out to name the document after the file");
    return 2;
  }
  if (args.typeGiven && args.type.empty()) {
    Complain("--type is empty; leave it out to take the file's extension");
    return 2;
  }
  kel_vault::Document added;
  std::string error;
  KelStatus status = kel_vault::Add(args.environment, args.file, args.name, args.type, added, error);
  if (status < 0) {
    Complain(error);
    return ExitCode(status);
  }
  std::printf("%s\n", kel_vault::Stream(added).c_str());
  return 0;
}

int RunList() {
  std::vector<kel_vault::Document> documents;
  std::string error;
  if (kel_vault::List(documents, error) < 0) {
    Complain(error);
    return 1;
  }
  for (const kel_vault::Document& d : documents)
    std::printf("%s\t%s\t%s\t%s\t%s\n", d.environment.c_str(), d.name.c_str(), d.type.c_str(), d.file.c_str(),
                kel_vault::Stream(d).c_str());
  return 0;
}

int RunRemove(const VaultArguments& args) {
  std::string error;
  KelStatus status = kel_vault::Remove(args.environment, args.name, error);
  if (status == KEL_S_FALSE) {
    Complain(args.environment + " holds no document named \"" + args.name + "\"");
    return 1;
  }
  if (status < 0) {
    Complain(error);
    return ExitCode(status);
  }
  return 0;
}

const KelSubcommand vaultCommand("vault", [](CLI::App& parser, KelAppContext&, int& status) {
  auto args = std::make_shared<VaultArguments>();
  CLI::App* vault = parser.add_subcommand("vault", "The local vault of the Ledger, Quarry and Crewbase documents");
  vault->require_subcommand(1);

  CLI::App* add = vault->add_subcommand("add", "Add a file as a document and print its streamed identifier");
  add->add_option("ENVIRONMENT", args->environment, "Ledger, Quarry or Crewbase")->required();
  add->add_option("FILE", args->file, "an existing file")->required();
  CLI::Option* name = add->add_option("--name", args->name, "display name (default: the file's name)");
  CLI::Option* type = add->add_option("--type", args->type, "document type (default: the file's extension)");
  add->callback([args, name, type, &status] {
    args->nameGiven = name->count() > 0;
    args->typeGiven = type->count() > 0;
    status = RunAdd(*args);
  });

  CLI::App* list = vault->add_subcommand("list", "Print every document: environment, name, type, file, identifier");
  list->callback([&status] { status = RunList(); });

  CLI::App* remove = vault->add_subcommand("remove", "Remove the document of that name");
  remove->add_option("ENVIRONMENT", args->environment, "Ledger, Quarry or Crewbase")->required();
  remove->add_option("NAME", args->name, "the document's name (kelmat vault list shows them)")->required();
  remove->callback([args, &status] { status = RunRemove(*args); });
});

}  // namespace
