#pragma once
// Documents: identifiers, the environments that hold them, streaming of identifiers, and the
// opening of documents.
//
// Two kinds of environment exist. The file system ("File"): a document is a file, its display
// text and identifier text are its path as the user gave it (relative or through links), and
// its file path is the real path. The local vault serves the three product-data-management
// environments "Ledger", "Quarry" and "Crewbase": a document there has an identifier, a display
// name, a type and a file, kept in vault.sqlite in the user's settings directory and managed
// with `kelmat vault`.
//
// Streamed identifiers, as text:
//   "kelvault:<environment>:<identifier>"  a vault document; <identifier> is 32 lower-case hex
//   "kelfile:<path>"                       a file, by the path as given
// Unstreaming checks the text: it must parse, name a known environment, and name a document
// that exists (a vault row of that environment, an existing file that is not a directory).
//
// Reference counting: identifiers and environments are KelBaseUnknown objects; a function that
// gives one out gives a new reference, which the receiver releases.
#include <cstdint>
#include <vector>

#include "KelRuntime.h"
#include "KelStatus.h"
#include "KelString.h"

class KelIDocEnvironment;

// A document identifier.
class KelIDocId : public KelBaseUnknown {
  KEL_DECLARE_INTERFACE(KelIDocId)
  // The environment of the document: a new reference, or null.
  virtual KelIDocEnvironment* GetDocEnvironment() = 0;
  // The identifier text. Files: the path as given. Vault documents: the display name, with
  // "." and the type appended unless the name already ends so ("front" of type "jpg" gives
  // "front.jpg"), so that its extension is the document's type.
  virtual KelUnicodeString GetIdentifier() const = 0;
  // The document type. Files: the extension of the file name ("KelMaterial" for
  // "lib.KelMaterial"). Vault documents: the stored type.
  virtual KelUnicodeString GetDocumentType() const = 0;

 protected:
  ~KelIDocId() override = default;
};

// An environment of documents. Its implementation (GetImpl(0)) answers IsAKindOf with its kind:
// "File", "Ledger", "Quarry" or "Crewbase".
class KelIDocEnvironment : public KelBaseUnknown {
  KEL_DECLARE_INTERFACE(KelIDocEnvironment)
  // The display text of an identifier of this environment: files, the path as given; vault
  // documents, the display name. Negative, `text` unchanged, for a null identifier or one of
  // another environment.
  virtual KelStatus GetDisplayText(KelIDocId* id, KelUnicodeString& text) = 0;
  // The environment's kind name, as IsAKindOf knows it.
  virtual const char* GetKindName() const = 0;

 protected:
  ~KelIDocEnvironment() override = default;
};

// An opened document. The framework's document session owns it: the pointer handed out by
// KelDocumentServices::Open is borrowed (AddRef to keep it beyond the session).
class KelDocument : public KelBaseUnknown {
  KEL_DECLARE_CLASS(KelDocument)
  KelDocument(KelIDocId* id, const KelUnicodeString& filePath);
  KelDocument(const KelDocument&) = delete;
  KelDocument& operator=(const KelDocument&) = delete;

  KelIDocId* GetDocId() const { return id_; }  // borrowed
  const KelUnicodeString& GetFilePath() const { return filePath_; }

 protected:
  ~KelDocument() override;  // ended by its last Release

 private:
  KelIDocId* id_;  // one reference
  KelUnicodeString filePath_;
};

// A sequence of octets: the binary form of a streamed identifier.
struct _SEQUENCE_octet {
  std::vector<uint8_t> octets;
};

// Fills `sequence` with the streamed form of the identifier (its UTF-8 bytes). 0 or more on
// success; negative, `sequence` unchanged, for a null identifier.
KelStatus KelCreateSequenceFromDocId(_SEQUENCE_octet& sequence, KelIDocId* id);
// The text of an octet sequence: its bytes up to the first zero octet, read as UTF-8; a byte
// that is not part of a valid UTF-8 character becomes U+FFFD.
KelUnicodeString SequenceToUnicode(const _SEQUENCE_octet& sequence);

class KelDocIdServices {
 public:
  // The streamed text of an identifier. Negative, `text` unchanged, for a null identifier.
  static KelStatus StreamDocId(KelIDocId* id, KelUnicodeString& text);
  // The identifier a streamed text names: `id` gets a new reference and the status is 0. A text
  // that does not parse, names an unknown environment or a document that does not exist gives
  // a negative status and a null `id`.
  static KelStatus UnstreamDocId(const KelUnicodeString& text, KelIDocId*& id);
};

class KelFmuServices {
 public:
  // The file path of the identifier: files, the real path (links and relative parts resolved);
  // vault documents, their stored file. Negative, `path` unchanged, when there is none.
  static KelStatus RetreivePath(KelIDocId* id, KelUnicodeString& path);
  // The identifier of the file at `path`, which must exist and not be a directory: `id` gets a
  // new reference of the file environment, whose display text is `path` as given. Negative and
  // null otherwise.
  static KelStatus RetreiveId(const KelUnicodeString& path, KelIDocId*& id);
};

class KelDocumentServices {
 public:
  // Opens the document: its file must be a readable plain file. `document` is the session's
  // document for it (borrowed; opening the same document again gives the same object), or null
  // with a negative status. `flags` is reserved: pass 0.
  static KelStatus Open(KelIDocId* id, KelDocument*& document, int flags);
  // Documents in the session.
  static size_t CountOpenDocuments();
};

// The identifier a chooser answer names: a streamed identifier, "Ledger:NAME", "Quarry:NAME" or
// "Crewbase:NAME" for the vault document of that name, or else a file path (a file that exists,
// or a new file in an existing directory). A new reference, or null when it names nothing.
KelIDocId* KelDocIdFromChoice(const KelUnicodeString& choice);
