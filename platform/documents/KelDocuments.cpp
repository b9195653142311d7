// Document identifiers and environments of the file system and of the local vault, their
// streamed form, and the document session.
#include "KelDocuments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "KelFiles.h"
#include "KelPixelImage.h"
#include "KelVault.h"

// Turns documents into identifier objects, and those into text, paths and open documents. An
// identifier holds either a file path or a copy of a vault record; it can create the environment
// that knows its display text, be streamed as prefixed text and be resolved to a path. Opening
// uses that path and a session shared by the whole process, which keeps one document for each key.
// A resolver installed at start-up lets picture loading accept the same streamed texts. Functions
// that hand out an identifier leave null on failure and otherwise give the caller a reference.
KEL_IMPLEMENT_INTERFACE(KelIDocId, KelBaseUnknown)
KEL_IMPLEMENT_INTERFACE(KelIDocEnvironment, KelBaseUnknown)
KEL_IMPLEMENT_CLASS(KelDocument, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Kel", nullptr)

namespace kel_documents {

// A streamed file reads like kelfile:/data/a.txt, with the path written as it was given and
// nothing escaped.
constexpr const char* kFilePrefix = "kelfile:";

// Searching backwards from position 0 can match at the very beginning and nowhere else, so a long
// text is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// ---------------------------------------------------------------- identifiers
// A file, by the path as the user gave it.
class KelFileDocId final : public KelIDocId {
  KEL_DECLARE_CLASS(KelFileDocId)
  explicit KelFileDocId(const KelUnicodeString& path) : path_(path) {}
  KelIDocEnvironment* GetDocEnvironment() override;
  KelUnicodeString GetIdentifier() const override { return path_; }
  KelUnicodeString GetDocumentType() const override { return GetFileExtensionName(path_); }
  const KelUnicodeString& GetPath() const { return path_; }

 private:
  ~KelFileDocId() override = default;
  KelUnicodeString path_;
};

// A vault document, as the vault held it when the identifier was made.
class KelVaultDocId final : public KelIDocId {
  KEL_DECLARE_CLASS(KelVaultDocId)
  explicit KelVaultDocId(const kel_vault::Document& document) : document_(document) {}
  KelIDocEnvironment* GetDocEnvironment() override;
  KelUnicodeString GetIdentifier() const override {
    const std::string suffix = "." + document_.type;
    const std::string& name = document_.name;
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // suffix. With type "doc", "report" becomes "report.doc" and "report.doc" stays as it is; the
    // comparison is exact, so "report.DOC" becomes "report.DOC.doc".
    bool typed = name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    return KelUnicodeString(typed ? name : name + suffix);
  }
  KelUnicodeString GetDocumentType() const override { return KelUnicodeString(document_.type); }
  const kel_vault::Document& GetDocument() const { return document_; }

 private:
  ~KelVaultDocId() override = default;
  kel_vault::Document document_;
};

KEL_IMPLEMENT_CLASS(KelFileDocId, KelClassKindImplementation, KelIDocId, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelVaultDocId, KelClassKindImplementation, KelIDocId, "KelNull", "Kel", nullptr)

// ---------------------------------------------------------------- environments
// The classes carry the kind names as their meta-class names, so that IsAKindOf answers by kind.
class File final : public KelIDocEnvironment {
  KEL_DECLARE_CLASS(File)
  KelStatus GetDisplayText(KelIDocId* id, KelUnicodeString& text) override {
    auto* file = dynamic_cast<KelFileDocId*>(id);
    // The cast fails for two reasons that are reported apart: null gives KEL_E_POINTER, an
    // identifier of another class KEL_E_INVALIDARG.
    if (!file) return id ? KEL_E_INVALIDARG : KEL_E_POINTER;
    text = file->GetPath();
    return KEL_S_OK;
  }
  const char* GetKindName() const override { return IsA(); }

 private:
  ~File() override = default;
};

// Common behaviour of the vault environments. The derived classes add nothing but their name,
// which GetKindName() takes from IsA().
class KelVaultEnvironment : public KelIDocEnvironment {
  KEL_DECLARE_CLASS(KelVaultEnvironment)
  KelStatus GetDisplayText(KelIDocId* id, KelUnicodeString& text) override {
    auto* vault = dynamic_cast<KelVaultDocId*>(id);
    if (!vault) return id ? KEL_E_INVALIDARG : KEL_E_POINTER;
    // An environment answers for its own documents alone: a Ledger object refuses a Quarry
    // document.
    if (vault->GetDocument().environment != GetKindName()) return KEL_E_INVALIDARG;
    text = KelUnicodeString(vault->GetDocument().name);
    return KEL_S_OK;
  }
  const char* GetKindName() const override { return IsA(); }

 protected:
  ~KelVaultEnvironment() override = default;
};

// The class name is compared with the environment text stored in a vault record, so a class cannot
// be renamed without also changing GetDocEnvironment() and the names the vault accepts.
#define KEL_VAULT_ENVIRONMENT(Kind)                 \
  class Kind final : public KelVaultEnvironment {   \
    KEL_DECLARE_CLASS(Kind)                         \
   private:                                         \
    ~Kind() override = default;                     \
  };
KEL_VAULT_ENVIRONMENT(Ledger)
KEL_VAULT_ENVIRONMENT(Quarry)
KEL_VAULT_ENVIRONMENT(Crewbase)
#undef KEL_VAULT_ENVIRONMENT

KEL_IMPLEMENT_CLASS(File, KelClassKindImplementation, KelIDocEnvironment, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(KelVaultEnvironment, KelClassKindImplementation, KelIDocEnvironment, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(Ledger, KelClassKindImplementation, KelVaultEnvironment, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(Quarry, KelClassKindImplementation, KelVaultEnvironment, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(Crewbase, KelClassKindImplementation, KelVaultEnvironment, "KelNull", "Kel", nullptr)

KelIDocEnvironment* KelFileDocId::GetDocEnvironment() { return new File; }

// Each call creates an environment that the caller has to release. A kind outside these three
// gives null, so callers must check.
KelIDocEnvironment* KelVaultDocId::GetDocEnvironment() {
  const std::string& kind = document_.environment;
  if (kind == "Ledger") return new Ledger;
  if (kind == "Quarry") return new Quarry;
  if (kind == "Crewbase") return new Crewbase;
  return nullptr;
}

// ---------------------------------------------------------------- streaming
std::string StreamedText(KelIDocId* id) {
  // Null or an identifier of another class ends in the empty text, which the two streaming
  // functions report as KEL_E_INVALIDARG.
  if (auto* file = dynamic_cast<KelFileDocId*>(id)) return kFilePrefix + file->GetPath().str();
  if (auto* vault = dynamic_cast<KelVaultDocId*>(id)) return kel_vault::Stream(vault->GetDocument());
  return std::string();
}

// Something of that name that is not a directory: documents are files.
bool FileExists(const std::string& path) {
  KelFileInfo info;
  return !path.empty() && KelGetFileInfo(path.c_str(), &info) == KEL_S_OK && !info.isDirectory;
}

// The vault document a streamed text names, or null.
KelIDocId* UnstreamVault(const std::string& text) {
  std::string environment, identifier, error;
  if (!kel_vault::ParseStreamed(text, environment, identifier)) return nullptr;
  kel_vault::Document document;
  // The record is read from the vault again, so a document removed since the text was written
  // gives null. An unreadable vault gives null too, and its error text is dropped.
  if (kel_vault::FindByIdentifier(environment, identifier, document, error) != KEL_S_OK) return nullptr;
  return new KelVaultDocId(document);
}

// ---------------------------------------------------------------- the document session
// The documents opened in this process, each held once, by the file it reads and the kind of
// identifier; they live until the process ends.
class Session {
 public:
  // Gives back the creation reference that Add() left with the map.
  ~Session() {
    for (auto& entry : documents_) entry.second->Release();
  }
  KelDocument* Find(const std::string& key) const {
    auto found = documents_.find(key);
    return found == documents_.end() ? nullptr : found->second;
  }
  // The map owns the new document's creation reference and the returned pointer is borrowed. Call
  // this only after Find() has failed for the key: emplace() keeps an existing entry, and the new
  // document would then belong to nobody.
  KelDocument* Add(const std::string& key, KelIDocId* id, const std::string& file) {
    KelDocument* document = new KelDocument(id, KelUnicodeString(file));
    documents_.emplace(key, document);
    return document;
  }
  size_t Count() const { return documents_.size(); }

 private:
  std::map<std::string, KelDocument*> documents_;
};

// Built on first use, so it does not depend on the order in which static objects of different
// files are initialized.
Session& TheSession() {
  static Session session;
  return session;
}

// A readable plain file.
bool IsReadableFile(const std::string& path) {
  // Opening the file tests the actual permission, and fstat() on the descriptor then looks at the
  // very file that was opened, even if the path is replaced meanwhile. A directory can be opened
  // for reading as well, so the S_ISREG test is needed.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return plain;
}

// ---------------------------------------------------------------- pictures
// Lets the picture loaders read a streamed identifier's file in place of a path.
bool ResolvePicturePath(const char* text, std::string& filePath) {
  if (!text) return false;
  const std::string name(text);
  // Text with neither prefix is refused before anything is looked up. filePath is written only on
  // success.
  if (!StartsWith(name, "kelvault:") && !StartsWith(name, kFilePrefix)) return false;
  KelIDocId* id = nullptr;
  if (KelDocIdServices::UnstreamDocId(KelUnicodeString(name), id) < 0 || !id) return false;
  KelUnicodeString path;
  KelStatus status = KelFmuServices::RetreivePath(id, path);
  // The identifier served this one lookup; releasing it before the status is tested covers both
  // outcomes.
  id->Release();
  if (status < 0) return false;
  filePath = path.str();
  return true;
}

// The comma expression makes the call during static initialization and yields true. The constant
// exists to give that call a place to run.
[[maybe_unused]] const bool resolverInstalled = (KelSetPicturePathResolver(&ResolvePicturePath), true);

}  // namespace kel_documents

using namespace kel_documents;

// ---------------------------------------------------------------- documents
KelDocument::KelDocument(KelIDocId* id, const KelUnicodeString& filePath) : id_(id), filePath_(filePath) {
  // The document holds its own reference, so the caller may release the identifier once the
  // document is open.
  if (id_) id_->AddRef();
}
KelDocument::~KelDocument() {
  if (id_) id_->Release();
}

// ---------------------------------------------------------------- sequences
KelStatus KelCreateSequenceFromDocId(_SEQUENCE_octet& sequence, KelIDocId* id) {
  if (!id) return KEL_E_POINTER;
  std::string text = StreamedText(id);
  if (text.empty()) return KEL_E_INVALIDARG;
  // The octets are the text's bytes without a terminating zero; SequenceToUnicode() stops at the
  // end of the data as well as at a zero.
  sequence.octets.assign(text.begin(), text.end());
  return KEL_S_OK;
}

// Reads the octets as UTF-8 up to the first zero byte or the end. Valid sequences are copied
// unchanged; a byte that starts no valid one becomes U+FFFD and reading resumes at the next byte,
// so a damaged sequence does not swallow the good text after it.
KelUnicodeString SequenceToUnicode(const _SEQUENCE_octet& sequence) {
  const std::vector<uint8_t>& in = sequence.octets;
  std::string out;
  size_t i = 0;
  while (i < in.size() && in[i] != 0) {
    uint8_t lead = in[i];
    // The high bits of the lead byte give the length: 0x41 gives 1, 0xc3 gives 2 (0xc3 >> 5 is 6),
    // 0xe2 gives 3 and 0xf0 gives 4. A stray continuation byte such as 0x80 gives 0, which is
    // invalid.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    // A sequence cut off by the end of the data is invalid; this test also keeps in[i + k] inside
    // the vector.
    bool valid = length > 0 && i + length <= in.size();
    uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
    for (size_t k = 1; valid && k < length; ++k) {
      if ((in[i + k] & 0xc0) != 0x80) valid = false;
      code = (code << 6) | (in[i + k] & 0x3f);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The bytes 0xc3 0xa9 give (0x03 << 6) | 0x29 = 0xe9, which is at least 0x80 and passes. The
    // bytes 0xc0 0x80 give 0, below 0x80, so each of them ends up as U+FFFD.
    if (valid && (code < kSmallest[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)) valid = false;
    if (valid) {
      out.append(reinterpret_cast<const char*>(&in[i]), length);
      i += length;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return KelUnicodeString(out);
}

// ---------------------------------------------------------------- services
KelStatus KelDocIdServices::StreamDocId(KelIDocId* id, KelUnicodeString& text) {
  if (!id) return KEL_E_POINTER;
  std::string streamed = StreamedText(id);
  if (streamed.empty()) return KEL_E_INVALIDARG;
  text = KelUnicodeString(streamed);
  return KEL_S_OK;
}

KelStatus KelDocIdServices::UnstreamDocId(const KelUnicodeString& text, KelIDocId*& id) {
  id = nullptr;
  const std::string& streamed = text.str();
  if (StartsWith(streamed, "kelvault:")) {
    id = UnstreamVault(streamed);
  } else if (StartsWith(streamed, kFilePrefix)) {
    std::string path = streamed.substr(std::char_traits<char>::length(kFilePrefix));
    // A streamed file has to exist at this moment; unlike KelDocIdFromChoice(), this does not
    // accept a file still to be written.
    if (FileExists(path)) id = new KelFileDocId(KelUnicodeString(path));
  }
  return id ? KEL_S_OK : KEL_E_FAIL;
}

KelStatus KelFmuServices::RetreivePath(KelIDocId* id, KelUnicodeString& path) {
  if (!id) return KEL_E_POINTER;
  if (auto* file = dynamic_cast<KelFileDocId*>(id)) {
    KelUnicodeString* real = nullptr;
    KelGetRealPath(file->GetPath(), real, 0);
    // The real path comes back as an allocated string; taking ownership at once frees it on each
    // way out.
    std::unique_ptr<KelUnicodeString> owned(real);
    if (!owned) return KEL_E_FAIL;
    path = *owned;
    return KEL_S_OK;
  }
  if (auto* vault = dynamic_cast<KelVaultDocId*>(id)) {
    // The vault stored a real path when the document was added, so it is returned as it is, with
    // no check that the file is still there.
    path = KelUnicodeString(vault->GetDocument().file);
    return KEL_S_OK;
  }
  return KEL_E_INVALIDARG;
}

// The identifier keeps the path as given; RetreivePath() works out the real path each time it is
// asked.
KelStatus KelFmuServices::RetreiveId(const KelUnicodeString& path, KelIDocId*& id) {
  id = nullptr;
  if (!FileExists(path.str())) return KEL_E_FAIL;
  id = new KelFileDocId(path);
  return KEL_S_OK;
}

// The document handed out stays owned by the session: no reference is added for the caller. The
// last parameter is not used.
KelStatus KelDocumentServices::Open(KelIDocId* id, KelDocument*& document, int) {
  document = nullptr;
  if (!id) return KEL_E_POINTER;
  KelUnicodeString file;
  if (KelFmuServices::RetreivePath(id, file) < 0 || !IsReadableFile(file.str())) return KEL_E_FAIL;
  // A file is one document whatever path reaches it; a vault document is its identifier.
  const std::string key = dynamic_cast<KelFileDocId*>(id) ? kFilePrefix + file.str() : StreamedText(id);
  // If /data/a links to /data/b, both paths give the key kelfile:/data/b and share one document,
  // which keeps the identifier that opened it first. A vault entry for /data/b has a kelvault: key
  // and is a document of its own.
  Session& session = TheSession();
  document = session.Find(key);
  if (!document) document = session.Add(key, id, file.str());
  return KEL_S_OK;
}

size_t KelDocumentServices::CountOpenDocuments() { return TheSession().Count(); }

// Tries the forms in a fixed order: streamed text, environment and name, then path. Once a form is
// recognised, a failed lookup gives null and the later forms are not tried.
KelIDocId* KelDocIdFromChoice(const KelUnicodeString& choice) {
  const std::string& text = choice.str();
  if (text.empty()) return nullptr;
  if (StartsWith(text, "kelvault:") || StartsWith(text, kFilePrefix)) {
    KelIDocId* id = nullptr;
    // The status can be ignored because id stays null on failure.
    KelDocIdServices::UnstreamDocId(choice, id);
    return id;
  }
  std::string::size_type colon = text.find(':');
  // The first colon decides: "Ledger:plan:2" asks Ledger for "plan:2", while "notes:2" is taken as
  // a path because "notes" is no environment.
  if (colon != std::string::npos && kel_vault::IsEnvironment(text.substr(0, colon))) {
    kel_vault::Document document;
    std::string error;
    if (kel_vault::FindByName(text.substr(0, colon), text.substr(colon + 1), document, error) != KEL_S_OK)
      return nullptr;
    return new KelVaultDocId(document);
  }
  // A file that exists, or a new one in an existing directory (a file to be written).
  KelFileInfo info;
  if (KelGetFileInfo(text.c_str(), &info) == KEL_S_OK) return info.isDirectory ? nullptr : new KelFileDocId(choice);
  // The real path is used only as a test and then dropped; the identifier keeps the choice as it
  // was given.
  KelUnicodeString* real = nullptr;
  KelGetRealPath(choice, real, 0);
  std::unique_ptr<KelUnicodeString> owned(real);
  return owned ? new KelFileDocId(choice) : nullptr;
}
