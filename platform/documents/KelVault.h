#pragma once
// The local vault: the documents of the three product-data-management environments, kept in
// vault.sqlite in the user's settings directory (the directory of settings.sqlite). Used by
// the document environments of platform/documents and by `kelmat vault`.
//
// vault.sqlite (WAL mode, user_version 1) holds one table:
//   documents(identifier PRIMARY KEY, environment, name, type, file), UNIQUE(environment, name)
// identifier is 32 lower-case hex digits (128 random bits); file is the absolute real path of
// the document's file when it was added. Every statement is parameterised.
//
// A database SQLite cannot read, or of another layout, is reported and left untouched: reads
// then fail and nothing is added until it is moved away.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KelStatus.h"

namespace kel_vault {

struct Document {
  std::string environment;  // "Ledger", "Quarry" or "Crewbase"
  std::string identifier;   // 32 lower-case hex digits
  std::string name;         // display name, unique in its environment
  std::string type;
  std::string file;
};

// The three environments, in the order the module tests them.
const std::vector<std::string>& Environments();
bool IsEnvironment(const std::string& name);
// 32 lower-case hex digits.
bool IsIdentifier(const std::string& text);
// "kelvault:<environment>:<identifier>".
std::string Stream(const Document& document);
// Splits a streamed vault identifier; false when it is not one (well formed, known environment).
bool ParseStreamed(const std::string& text, std::string& environment, std::string& identifier);

// vault.sqlite in the user's settings directory, or none when no directory is configured.
std::optional<std::filesystem::path> VaultFile();

// Adds a document; `added` receives it with its new identifier. On failure `error` says why,
// naming the value that was wrong (KEL_E_INVALIDARG for a wrong argument). `file` must be an
// existing plain file; it is stored as its real path. An empty `name` is the file's name, an
// empty `type` its extension (a file without one then needs a type).
KelStatus Add(const std::string& environment, const std::string& file, const std::string& name,
              const std::string& type, Document& added, std::string& error);
// Every document, by environment then name. A vault that does not exist yet is empty.
KelStatus List(std::vector<Document>& documents, std::string& error);
// Removes the named document; KEL_S_FALSE when there is none.
KelStatus Remove(const std::string& environment, const std::string& name, std::string& error);
// The document of that environment and identifier, or of that environment and name:
// KEL_S_OK and `found` filled, KEL_S_FALSE when there is none, negative when the vault cannot
// be read.
KelStatus FindByIdentifier(const std::string& environment, const std::string& identifier, Document& found,
                           std::string& error);
KelStatus FindByName(const std::string& environment, const std::string& name, Document& found, std::string& error);

}  // namespace kel_vault
