// The local vault in vault.sqlite (see KelVault.h).
#include "KelVault.h"

#include "../files/KelSqliteStatement.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "../files/KelUserDirectories.h"
#include "KelFiles.h"

namespace fs = std::filesystem;

namespace kel_vault {
namespace {

// Keeps a catalogue of documents in an SQLite file in the user's settings directory: each row ties
// a random identifier, and a name unique within its environment, to a type and a file's real path.
// The files themselves are neither copied nor changed. Adding, listing, removing and finding each
// open a connection through Open(), which checks that the file really is a vault, and close it on
// return, so no rows are cached between calls. Reading does not create a vault; opening for
// writing does. KEL_S_FALSE stands for "nothing there", while real failures fill the error text.
constexpr int kSchemaVersion = 1;
// How long SQLite keeps trying when another connection holds a lock, here two seconds, before the
// call fails as busy.
constexpr int kBusyTimeoutMs = 2000;
constexpr const char* kFileName = "vault.sqlite";
// A streamed document is this prefix, the environment, a colon and the 32-digit identifier. The
// document code tests for the same prefix with a literal of its own, so the two must change
// together.
constexpr const char* kStreamPrefix = "kelvault:";

// The names in the CHECK have to match Environments(). The UNIQUE pair lets Ledger and Quarry each
// hold a "plan", but neither of them two. Existing vaults are not altered when this text changes,
// so a new layout also needs a new kSchemaVersion and a way to convert the old one.
constexpr const char* kCreateTable =
    "CREATE TABLE documents ("
    " identifier TEXT PRIMARY KEY NOT NULL,"
    " environment TEXT NOT NULL CHECK (environment IN ('Ledger', 'Quarry', 'Crewbase')),"
    " name TEXT NOT NULL,"
    " type TEXT NOT NULL,"
    " file TEXT NOT NULL,"
    " UNIQUE (environment, name))";
// LIMIT 0 reads no rows: if the statement can be prepared, the table and its five columns exist.
constexpr const char* kProbeTable = "SELECT identifier, environment, name, type, file FROM documents LIMIT 0";

// sqlite3_close() refuses while a prepared statement is still alive, so statements are declared
// after their connection and are destroyed before it.
struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

using kel_sqlite::Statement;

// The text is fetched before its size, so that the byte count refers to the UTF-8 form just
// produced. A NULL column gives an empty string.
std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// The queries select identifier before environment, while Document begins with the environment,
// hence column 1 before column 0. Each query read through here must keep the order identifier,
// environment, name, type, file.
Document RowDocument(sqlite3_stmt* stmt) {
  return Document{ColumnText(stmt, 1), ColumnText(stmt, 0), ColumnText(stmt, 2), ColumnText(stmt, 3),
                  ColumnText(stmt, 4)};
}

// SQLite keeps the message with the connection, so this has to run before the connection is
// closed. A null connection gets a fixed text.
std::string Describe(sqlite3* db, const fs::path& path) {
  return path.string() + ": " + (db ? sqlite3_errmsg(db) : "cannot be opened");
}

// A query without a row returns SQLITE_DONE, which callers treat as a failure because it is not
// SQLITE_OK; out is then unchanged.
int QueryInteger(sqlite3* db, const char* sql, long long& out) {
  Statement stmt(db, sql);
  if (!stmt.Ok()) return sqlite3_errcode(db);
  int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW) return rc;
  out = sqlite3_column_int64(stmt.get(), 0);
  return SQLITE_OK;
}

// Whether a file that is there looks like an SQLite database, checked before SQLite opens it:
// a read-write connection to a foreign file could remove a log file beside it.
bool HasSQLiteHeader(const fs::path& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // 16 bytes with the terminating zero
  char header[sizeof kHeader] = {};
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  return got == sizeof header && std::memcmp(header, kHeader, sizeof kHeader) == 0;
}

enum class Access { Read, Write };

// The vault's connection. For reading, a vault that does not exist yet gives no connection and
// KEL_S_FALSE (an empty vault). For writing it is created with its schema.
KelStatus Open(Access access, Connection& connection, std::string& error) {
  std::optional<fs::path> directory = kel_files::UserSettingsDirectory();
  if (!directory) {
    error = "no settings directory: set KEL_SETTINGS_DIR, XDG_CONFIG_HOME or HOME";
    return KEL_E_FAIL;
  }
  const fs::path path = *directory / kFileName;
  std::error_code ec;
  bool exists = fs::exists(path, ec);
  // SQLite accepts a file of zero bytes as an empty database, so such a file skips the header
  // check and counts as a vault not yet set up.
  bool empty = exists && fs::file_size(path, ec) == 0;
  if (!exists && access == Access::Read) return KEL_S_FALSE;
  if (exists && fs::is_directory(path, ec)) {
    error = path.string() + " is a directory, not a vault database";
    return KEL_E_FAIL;
  }
  if (exists && !empty && !HasSQLiteHeader(path)) {
    error = path.string() + " is not a vault database; move it away to start a new vault";
    return KEL_E_FAIL;
  }
  if (access == Access::Write) {
    fs::create_directories(*directory, ec);
    if (!fs::is_directory(*directory)) {
      error = "cannot create the directory " + directory->string() + ": " +
              (ec ? ec.message() : std::string("not a directory"));
      return KEL_E_FAIL;
    }
  }
  int flags = access == Access::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Ownership is taken before the result is tested, because SQLite usually returns a handle even
  // when opening fails, and that handle has to be closed too.
  connection.reset(raw);
  if (rc != SQLITE_OK) {
    error = Describe(raw, path);
    connection.reset();
    return KEL_E_FAIL;
  }
  // Set before the first query, so that the statements below already wait for a lock.
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  long long version = 0;
  if (QueryInteger(raw, "PRAGMA user_version", version) != SQLITE_OK) {
    error = Describe(raw, path);
    connection.reset();
    return KEL_E_FAIL;
  }
  // A database that has never set user_version reports 0, so 0 means either a new file or another
  // program's. The number of schema objects tells the two apart.
  if (version == 0) {
    long long objects = 0;
    if (QueryInteger(raw, "SELECT count(*) FROM sqlite_master", objects) != SQLITE_OK || objects != 0) {
      error = path.string() + " holds tables of another program; move it away to start a new vault";
      connection.reset();
      return KEL_E_FAIL;
    }
    // A reader may meet a file that has no schema yet; it gets the same answer as for a missing
    // vault.
    if (access == Access::Read) {
      connection.reset();
      return KEL_S_FALSE;
    }
    // A new vault. Another process may be creating it at the same moment: the immediate
    // transaction makes one of them wait, and the second finds the table there.
    if (sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = Describe(raw, path);
      connection.reset();
      return KEL_E_FAIL;
    }
    // The version is read again inside the transaction because the first value may be out of date:
    // a process that had to wait now reads 1, skips the creation and just commits.
    long long again = 0;
    rc = QueryInteger(raw, "PRAGMA user_version", again);
    if (rc == SQLITE_OK && again == 0) {
      const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
      rc = sqlite3_exec(raw, kCreateTable, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_exec(raw, setVersion.c_str(), nullptr, nullptr, nullptr);
      version = kSchemaVersion;
    } else {
      version = again;
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      // The message is taken before the ROLLBACK, which would replace it.
      error = Describe(raw, path);
      sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
      connection.reset();
      return KEL_E_FAIL;
    }
  }
  // Anything but the current version is refused rather than converted, whether older or newer.
  if (version != kSchemaVersion) {
    error = path.string() + " has the unknown vault version " + std::to_string(version);
    connection.reset();
    return KEL_E_FAIL;
  }
  // The version number alone proves little, since another program may use the same one; the probe
  // checks the table itself.
  Statement probe(raw, kProbeTable);
  if (!probe.Ok()) {
    error = path.string() + " is not a vault database: " + sqlite3_errmsg(raw);
    connection.reset();
    return KEL_E_FAIL;
  }
  return KEL_S_OK;
}

// Four words of 32 bits give 4 * 8 = 32 lowercase hex digits, the form IsIdentifier() accepts. The
// lowest four bits come first, so the word 0x1234abcd is written as dcba4321.
std::string NewIdentifier() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int word = 0; word < 4; ++word) {
    uint32_t bits = random();
    for (int nibble = 0; nibble < 8; ++nibble) text += kHex[(bits >> (4 * nibble)) & 0xf];
  }
  return text;
}

// Names, types and files are printed one document a line, fields separated by tabs.
bool HasControlCharacter(const std::string& text) {
  // As unsigned values, the bytes of non-ASCII UTF-8 letters lie above 0x7f; as signed ones they
  // could be negative and would count as control characters.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Shared by both lookups: the SQL must take the environment as ?1 and the key as ?2. Either key
// matches at most one row, so a single step is enough. The result is written only when a row was
// found.
KelStatus Find(const char* sql, const std::string& environment, const std::string& key, Document& found,
               std::string& error) {
  Connection db;
  KelStatus status = Open(Access::Read, db, error);
  if (status != KEL_S_OK) return status;  // negative, or KEL_S_FALSE: no vault, no document
  Statement stmt(db.get(), sql);
  if (!stmt.Ok()) {
    error = sqlite3_errmsg(db.get());
    return KEL_E_FAIL;
  }
  stmt.Bind(1, environment);
  stmt.Bind(2, key);
  int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) {
    found = RowDocument(stmt.get());
    return KEL_S_OK;
  }
  // Callers have to compare with KEL_S_OK: a test for a negative status would take a missing
  // document for a found one.
  if (rc == SQLITE_DONE) return KEL_S_FALSE;
  error = sqlite3_errmsg(db.get());
  return KEL_E_FAIL;
}

}  // namespace

const std::vector<std::string>& Environments() {
  static const std::vector<std::string> names{"Ledger", "Quarry", "Crewbase"};
  return names;
}

bool IsEnvironment(const std::string& name) {
  for (const std::string& known : Environments())
    if (known == name) return true;
  return false;
}

// Capital letters are refused, as NewIdentifier() writes lowercase and the lookup compares
// exactly.
bool IsIdentifier(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string Stream(const Document& document) {
  return kStreamPrefix + document.environment + ":" + document.identifier;
}

// Reverses Stream(), checking the form but not whether the document exists. Both results are
// written only after both parts have passed, so a failed call leaves them unchanged.
bool ParseStreamed(const std::string& text, std::string& environment, std::string& identifier) {
  const std::string prefix = kStreamPrefix;
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  // The search starts behind the prefix because the prefix itself ends in a colon.
  std::string::size_type colon = text.find(':', prefix.size());
  if (colon == std::string::npos) return false;
  std::string env = text.substr(prefix.size(), colon - prefix.size());
  std::string id = text.substr(colon + 1);
  if (!IsEnvironment(env) || !IsIdentifier(id)) return false;
  environment = env;
  identifier = id;
  return true;
}

// Composes the path without looking at the disk, so the vault need not exist yet.
std::optional<fs::path> VaultFile() {
  std::optional<fs::path> directory = kel_files::UserSettingsDirectory();
  if (!directory) return std::nullopt;
  return *directory / kFileName;
}

// Checks the input before the vault is opened, so a refused document does not leave a new vault
// behind. On success added holds the stored record, including its new identifier; on failure it is
// unchanged and error is set.
KelStatus Add(const std::string& environment, const std::string& file, const std::string& name,
              const std::string& type, Document& added, std::string& error) {
  if (!IsEnvironment(environment)) {
    error = "\"" + environment + "\" is not a vault environment (Ledger, Quarry or Crewbase)";
    return KEL_E_INVALIDARG;
  }
  KelFileInfo info;
  if (KelGetFileInfo(file.c_str(), &info) != KEL_S_OK || !info.isRegularFile) {
    error = "\"" + file + "\" is not an existing file";
    return KEL_E_INVALIDARG;
  }
  // The real path is stored because a relative one would depend on the working directory of
  // whichever process reads the vault later.
  KelUnicodeString* real = nullptr;
  KelGetRealPath(KelUnicodeString(file), real, 0);
  std::unique_ptr<KelUnicodeString> realPath(real);
  if (!realPath || HasControlCharacter(realPath->str())) {
    error = "\"" + file + "\" has no usable real path";
    return KEL_E_INVALIDARG;
  }
  std::string documentName = name;
  // The default name is the last part of the path as given, so docs/plan.txt becomes plan.txt. For
  // a link, its own name counts and not its target's.
  if (documentName.empty()) {
    std::string::size_type slash = file.find_last_of('/');
    documentName = slash == std::string::npos ? file : file.substr(slash + 1);
  }
  if (documentName.empty() || HasControlCharacter(documentName)) {
    error = "the name \"" + documentName + "\" is empty or holds control characters";
    return KEL_E_INVALIDARG;
  }
  std::string documentType = type.empty() ? GetFileExtensionName(KelUnicodeString(file)).str() : type;
  if (documentType.empty()) {
    error = "\"" + file + "\" has no extension to take the type from; give --type";
    return KEL_E_INVALIDARG;
  }
  if (HasControlCharacter(documentType)) {
    error = "the type \"" + documentType + "\" holds control characters";
    return KEL_E_INVALIDARG;
  }

  Connection db;
  if (Open(Access::Write, db, error) != KEL_S_OK) return KEL_E_FAIL;
  // Identifiers are 128 random bits; a clash is retried rather than assumed impossible.
  for (int attempt = 0; attempt < 4; ++attempt) {
    Document document{environment, NewIdentifier(), documentName, documentType, realPath->str()};
    Statement insert(db.get(),
                     "INSERT INTO documents (identifier, environment, name, type, file) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert.Ok()) break;
    // Values are bound rather than written into the SQL, so a quote in a name remains plain text.
    insert.Bind(1, document.identifier);
    insert.Bind(2, document.environment);
    insert.Bind(3, document.name);
    insert.Bind(4, document.type);
    insert.Bind(5, document.file);
    int rc = sqlite3_step(insert.get());
    if (rc == SQLITE_DONE) {
      added = document;
      return KEL_S_OK;
    }
    // A broken UNIQUE rule usually means that the name is taken. The lookup confirms it through a
    // connection of its own; if the name is not found, for instance because it was removed
    // meanwhile, the next attempt follows.
    if (sqlite3_extended_errcode(db.get()) == SQLITE_CONSTRAINT_UNIQUE) {
      Document existing;
      std::string ignored;
      if (FindByName(environment, documentName, existing, ignored) == KEL_S_OK) {
        error = environment + " already holds a document named \"" + documentName + "\"";
        return KEL_E_INVALIDARG;
      }
      continue;  // the identifier was taken
    }
    if (sqlite3_extended_errcode(db.get()) == SQLITE_CONSTRAINT_PRIMARYKEY) continue;
    break;
  }
  // Reached after an error other than a clash, or when all four attempts have clashed.
  error = std::string("cannot add to the vault: ") + sqlite3_errmsg(db.get());
  return KEL_E_FAIL;
}

// A missing vault gives success with an empty list, whereas the lookups pass KEL_S_FALSE on. An
// error half way clears the rows read so far, so callers do not take a partial list for the whole.
KelStatus List(std::vector<Document>& documents, std::string& error) {
  documents.clear();
  Connection db;
  KelStatus status = Open(Access::Read, db, error);
  if (status == KEL_S_FALSE) return KEL_S_OK;
  if (status != KEL_S_OK) return status;
  Statement stmt(db.get(), "SELECT identifier, environment, name, type, file FROM documents ORDER BY environment, name");
  if (!stmt.Ok()) {
    error = sqlite3_errmsg(db.get());
    return KEL_E_FAIL;
  }
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) documents.push_back(RowDocument(stmt.get()));
  if (rc != SQLITE_DONE) {
    error = sqlite3_errmsg(db.get());
    documents.clear();
    return KEL_E_FAIL;
  }
  return KEL_S_OK;
}

KelStatus Remove(const std::string& environment, const std::string& name, std::string& error) {
  if (!IsEnvironment(environment)) {
    error = "\"" + environment + "\" is not a vault environment (Ledger, Quarry or Crewbase)";
    return KEL_E_INVALIDARG;
  }
  Connection db;
  // Opened for reading first, because opening for writing would create a vault merely to delete
  // nothing from it. That connection is closed before the writing one opens.
  KelStatus status = Open(Access::Read, db, error);
  if (status == KEL_S_FALSE) return KEL_S_FALSE;  // no vault: nothing to remove
  if (status != KEL_S_OK) return status;
  db.reset();
  if (Open(Access::Write, db, error) != KEL_S_OK) return KEL_E_FAIL;
  Statement remove(db.get(), "DELETE FROM documents WHERE environment = ?1 AND name = ?2");
  if (!remove.Ok()) {
    error = sqlite3_errmsg(db.get());
    return KEL_E_FAIL;
  }
  remove.Bind(1, environment);
  remove.Bind(2, name);
  if (sqlite3_step(remove.get()) != SQLITE_DONE) {
    error = sqlite3_errmsg(db.get());
    return KEL_E_FAIL;
  }
  // Environment and name are unique together, so one row or none is deleted. The file the row
  // pointed to stays on disk.
  return sqlite3_changes(db.get()) > 0 ? KEL_S_OK : KEL_S_FALSE;
}

// The environment has to match as well: a Ledger document's identifier asked for under Quarry
// finds nothing.
KelStatus FindByIdentifier(const std::string& environment, const std::string& identifier, Document& found,
                           std::string& error) {
  return Find("SELECT identifier, environment, name, type, file FROM documents WHERE environment = ?1 AND identifier = ?2",
              environment, identifier, found, error);
}

// Names are compared exactly, with capital and small letters distinct, as in the table's UNIQUE
// rule.
KelStatus FindByName(const std::string& environment, const std::string& name, Document& found, std::string& error) {
  return Find("SELECT identifier, environment, name, type, file FROM documents WHERE environment = ?1 AND name = ?2",
              environment, name, found, error);
}

}  // namespace kel_vault
