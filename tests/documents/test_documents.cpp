// Document identifiers and environments of the file system and of the vault, streaming, the
// document session and picture loading by streamed identifier. The vault is filled by kelmat
// in another process and read here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DocumentsTestSupport.h"
#include "KelDocuments.h"
#include "KelFiles.h"
#include "KelPixelImage.h"

namespace fs = std::filesystem;

namespace {

// Releases a reference-counted object at the end of the scope.
template <class T>
struct Held {
  T* p = nullptr;
  Held() = default;
  // Takes over the caller's reference without adding one, so the raw pointer must not be released
  // again. Null is allowed and is skipped by the destructor.
  explicit Held(T* object) : p(object) {}
  ~Held() {
    if (p) p->Release();
  }
  // A copy would release the same reference twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return p; }
  // Lends the pointer without a new reference, so it is valid only while the holder lives. Tests
  // use it to check for null before calling through the arrow.
  T* get() const { return p; }
};

// The bracketed texts stand apart from real names and paths, so a failed comparison shows which
// step went wrong. The identifier must not be null, and the environment it hands out carries a
// reference that is released here.
std::string DisplayText(KelIDocId* id) {
  Held<KelIDocEnvironment> environment(id->GetDocEnvironment());
  if (!environment.get()) return "<no environment>";
  KelUnicodeString text("<unset>");
  if (environment->GetDisplayText(id, text) < 0) return "<failed>";
  return text.str();
}

// The kinds an identifier's environment answers yes to, in the module's order.
std::string Kinds(KelIDocId* id) {
  Held<KelIDocEnvironment> environment(id->GetDocEnvironment());
  if (!environment.get()) return "<no environment>";
  std::string kinds;
  // Every kind is asked and the matches are joined with spaces, so an environment that answered to
  // two would give "Quarry File". Comparing with "Quarry" therefore also proves that the other
  // three said no.
  for (const char* kind : {"Ledger", "Quarry", "Crewbase", "File"})
    if (environment->GetImpl(0)->IsAKindOf(kind)) kinds += std::string(kinds.empty() ? "" : " ") + kind;
  return kinds;
}

// The caller owns the reference returned, or gets null. The check ties status and pointer
// together: success must come with an identifier and failure without one.
KelIDocId* Unstream(const std::string& text) {
  KelIDocId* id = nullptr;
  KelStatus status = KelDocIdServices::UnstreamDocId(KelUnicodeString(text), id);
  EXPECT_EQ(status >= 0, id != nullptr) << text;
  return id;
}

std::string Streamed(KelIDocId* id) {
  KelUnicodeString text;
  EXPECT_GE(KelDocIdServices::StreamDocId(id, text), 0);
  return text.str();
}

// The status is ignored because a failed lookup shows up as "<unset>" in the comparison.
std::string PathOf(KelIDocId* id) {
  KelUnicodeString path("<unset>");
  KelFmuServices::RetreivePath(id, path);
  return path.str();
}

using FileDocuments = DocumentsFixture;
using VaultDocuments = DocumentsFixture;

TEST_F(FileDocuments, KeepThePathAsChosenAndGiveTheRealPath) {
  const std::string real = File("sub/pic.jpg");
  // Four spellings of one file: direct, through a link to the file, through a linked directory,
  // and with dot segments. Identifier and display text keep the spelling, while RetreivePath gives
  // the same real path for all four.
  for (const std::string& chosen : {File("sub/pic.jpg"), File("link.jpg"), File("linkdir/pic.jpg"),
                                    File("linkdir/../sub/./pic.jpg")}) {
    KelIDocId* raw = nullptr;
    ASSERT_EQ(KelFmuServices::RetreiveId(KelUnicodeString(chosen), raw), 0) << chosen;
    // Wrapped only after the status check, and at once, so that a later failed assertion cannot
    // leak the reference.
    Held<KelIDocId> id(raw);
    EXPECT_EQ(id->GetReferenceCount(), 1u);
    EXPECT_EQ(id->GetIdentifier().str(), chosen);
    EXPECT_EQ(DisplayText(id.get()), chosen);
    EXPECT_EQ(PathOf(id.get()), real) << chosen;
    EXPECT_EQ(id->GetDocumentType().str(), "jpg");
    EXPECT_EQ(Kinds(id.get()), "File");
  }
}

TEST_F(FileDocuments, RetreiveIdNeedsAnExistingFile) {
  KelIDocId* raw = nullptr;
  ASSERT_EQ(KelFmuServices::RetreiveId(KelUnicodeString(File("sub/pic.jpg")), raw), 0);
  Held<KelIDocId> existing(raw);
  // Starts as a borrowed, non-null pointer, so finding null afterwards proves the reset. The
  // reference stays with existing, so overwriting id leaks nothing.
  KelIDocId* id = existing.get();  // the out-reference is reset on failure
  EXPECT_LT(KelFmuServices::RetreiveId(KelUnicodeString(File("absent.KelMaterial")), id), 0);
  EXPECT_EQ(id, nullptr);
  for (const std::string& path : {std::string(), File("sub"), File("linkdir")}) {  // nothing, or directories
    id = existing.get();
    EXPECT_LT(KelFmuServices::RetreiveId(KelUnicodeString(path), id), 0) << path;
    EXPECT_EQ(id, nullptr) << path;
  }
}

TEST_F(FileDocuments, DocumentTypeIsTheExtension) {
  KelIDocId* raw = nullptr;
  ASSERT_EQ(KelFmuServices::RetreiveId(KelUnicodeString(File("sub/lib.KelMaterial")), raw), 0);
  Held<KelIDocId> catalogue(raw);
  // The type comes without its dot and keeps its upper and lower case; a name without an extension
  // gives an empty type.
  EXPECT_EQ(catalogue->GetDocumentType().str(), "KelMaterial");
  ASSERT_EQ(KelFmuServices::RetreiveId(KelUnicodeString(File("sub/notes")), raw), 0);
  Held<KelIDocId> notes(raw);
  EXPECT_EQ(notes->GetDocumentType().str(), "");
}

TEST_F(FileDocuments, StreamAndUnstreamByPath) {
  KelIDocId* raw = nullptr;
  ASSERT_EQ(KelFmuServices::RetreiveId(KelUnicodeString(File("link.jpg")), raw), 0);
  Held<KelIDocId> id(raw);
  const std::string text = Streamed(id.get());
  // The link's own path is streamed, not the path of the file it points to.
  EXPECT_EQ(text, "kelfile:" + File("link.jpg"));
  Held<KelIDocId> back(Unstream(text));
  ASSERT_NE(back.get(), nullptr);
  EXPECT_EQ(DisplayText(back.get()), File("link.jpg"));

  // Removes only the target. The link is still there but leads nowhere, so the existence check
  // must follow links.
  fs::remove(files_ / "sub" / "pic.jpg");
  EXPECT_EQ(Held<KelIDocId>(Unstream(text)).get(), nullptr);  // names no document any more
}

TEST_F(VaultDocuments, StreamedIdentifierFromAnotherProcessNamesTheDocument) {
  const std::string text = AddToVault({"Quarry", File("link.jpg")});
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  ASSERT_EQ(text.rfind("kelvault:Quarry:", 0), 0u) << text;
  // The prefix is followed by exactly 32 characters of identifier.
  EXPECT_EQ(text.size(), std::string("kelvault:Quarry:").size() + 32);

  Held<KelIDocId> id(Unstream(text));
  ASSERT_NE(id.get(), nullptr);
  EXPECT_EQ(id->GetReferenceCount(), 1u);
  EXPECT_EQ(DisplayText(id.get()), "link.jpg");          // the name defaults to the file's name
  EXPECT_EQ(id->GetDocumentType().str(), "jpg");         // the type to its extension
  EXPECT_EQ(id->GetIdentifier().str(), "link.jpg");
  EXPECT_EQ(PathOf(id.get()), File("sub/pic.jpg"));      // the real file, stored when added
  EXPECT_EQ(Kinds(id.get()), "Quarry");
  EXPECT_EQ(Streamed(id.get()), text);

  _SEQUENCE_octet sequence;
  // The octet sequence is a second way to carry the identifier and must hold the same text as
  // StreamDocId gives.
  ASSERT_GE(KelCreateSequenceFromDocId(sequence, id.get()), 0);
  EXPECT_EQ(SequenceToUnicode(sequence).str(), text);
}

TEST_F(VaultDocuments, EachEnvironmentAnswersItsOwnKind) {
  for (const char* environment : {"Ledger", "Quarry", "Crewbase"}) {
    // The same file goes into each environment in turn, so the kind can come only from where the
    // document was added, not from its path or type.
    Held<KelIDocId> id(Unstream(AddToVault({environment, File("sub/lib.KelMaterial")})));
    ASSERT_NE(id.get(), nullptr) << environment;
    EXPECT_EQ(Kinds(id.get()), environment);
    EXPECT_EQ(id->GetDocumentType().str(), "KelMaterial");
  }
}

TEST_F(VaultDocuments, IdentifierTextCarriesTheType) {
  struct Case {
    const char* name;
    const char* type;
    const char* identifier;
  } cases[] = {
      {"Front wall", "jpg", "Front wall.jpg"},
      {"front.jpg", "jpg", "front.jpg"},
      {"front.jpg", "bmp", "front.jpg.bmp"},
      {"Steel", "KelMaterial", "Steel.KelMaterial"},
  };
  // The type is appended unless the name already ends in it: "Front wall" with jpg becomes "Front
  // wall.jpg", "front.jpg" with jpg stays as it is, and with bmp it becomes "front.jpg.bmp". The
  // display text remains the bare name.
  for (const Case& c : cases) {
    Held<KelIDocId> id(Unstream(AddToVault({"Ledger", File("sub/pic.jpg"), "--name", c.name, "--type", c.type})));
    ASSERT_NE(id.get(), nullptr) << c.name;
    EXPECT_EQ(id->GetIdentifier().str(), c.identifier);
    EXPECT_EQ(DisplayText(id.get()), c.name);
    EXPECT_EQ(id->GetDocumentType().str(), c.type);
    // Two cases use the name front.jpg in the same environment, so each document is removed before
    // the next one is added.
    RunKelmat({"vault", "remove", "Ledger", c.name});
  }
}

TEST_F(VaultDocuments, TextsThatNameNoDocumentFailToUnstream) {
  // One real document is added first, so that most texts in the second list differ from a working
  // one in a single respect.
  const std::string quarry = AddToVault({"Quarry", File("sub/pic.jpg")});
  const std::string id = quarry.substr(std::string("kelvault:Quarry:").size());
  std::string upper = id;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* cases[] = {"", "Quarry", "kelvault:", "kelvault:Quarry", "kelvault:Quarry:", "kelvault:Quarry:1234",
                         "kelfile:", "garbage:text", "KELVAULT:Quarry:00000000000000000000000000000000"};
  // The holder is a temporary that lives to the end of the statement, so an identifier returned by
  // mistake would still be released.
  for (const char* text : cases) EXPECT_EQ(Held<KelIDocId>(Unstream(text)).get(), nullptr) << text;
  const std::string more[] = {
      "kelvault:Nowhere:" + id,                                    // unknown environment
      "kelvault:Ledger:" + id,                                     // another environment's document
      "kelvault:Quarry:" + std::string(32, '0'),                   // no such document
      "kelvault:Quarry:" + upper,                                  // not the identifier's form
      quarry + "0",                                                // too long
      "kelvault:Quarry:" + id.substr(0, 31) + "g",                 // not hexadecimal
      "kelfile:" + File("absent.jpg"),                             // no such file
      "kelfile:" + File("sub"),                                    // a directory
  };
  for (const std::string& text : more) EXPECT_EQ(Held<KelIDocId>(Unstream(text)).get(), nullptr) << text;
  EXPECT_NE(Held<KelIDocId>(Unstream(quarry)).get(), nullptr);  // the real one still works
}

TEST_F(VaultDocuments, RemovedDocumentNoLongerUnstreams) {
  const std::string text = AddToVault({"Crewbase", File("sub/pic.jpg"), "--name", "wall"});
  // Shows that the text worked before the removal, so the null afterwards has only one cause.
  ASSERT_NE(Held<KelIDocId>(Unstream(text)).get(), nullptr);
  ASSERT_EQ(RunKelmat({"vault", "remove", "Crewbase", "wall"}).exitCode, 0);
  EXPECT_EQ(Held<KelIDocId>(Unstream(text)).get(), nullptr);
}

TEST_F(VaultDocuments, UnstreamWithoutAVaultFails) {
  // Holds because the fixture's settings directory is new and this test has not run kelmat.
  ASSERT_FALSE(fs::exists(VaultPath()));
  // The identifier is well formed, 32 hexadecimal digits, so it is not refused for its shape.
  EXPECT_EQ(Held<KelIDocId>(Unstream("kelvault:Quarry:" + std::string(32, 'a'))).get(), nullptr);
  EXPECT_FALSE(fs::exists(VaultPath()));  // reading never creates the vault
}

TEST_F(VaultDocuments, EnvironmentsRefuseIdentifiersOfOthers) {
  Held<KelIDocId> quarry(Unstream(AddToVault({"Quarry", File("sub/pic.jpg")})));
  KelIDocId* raw = nullptr;
  ASSERT_EQ(KelFmuServices::RetreiveId(KelUnicodeString(File("sub/pic.jpg")), raw), 0);
  Held<KelIDocId> file(raw);
  ASSERT_NE(quarry.get(), nullptr);

  Held<KelIDocEnvironment> fileEnvironment(file->GetDocEnvironment());
  Held<KelIDocEnvironment> quarryEnvironment(quarry->GetDocEnvironment());
  // A preset text shows that a refused call leaves its output alone, unlike the identifier and
  // document pointers, which are reset to null on failure.
  KelUnicodeString text("kept");
  EXPECT_LT(fileEnvironment->GetDisplayText(quarry.get(), text), 0);
  EXPECT_LT(quarryEnvironment->GetDisplayText(file.get(), text), 0);
  EXPECT_LT(quarryEnvironment->GetDisplayText(nullptr, text), 0);
  EXPECT_EQ(text.str(), "kept");
}

TEST_F(VaultDocuments, NullIdentifiersAreRefused) {
  KelUnicodeString text("kept");
  EXPECT_LT(KelDocIdServices::StreamDocId(nullptr, text), 0);
  EXPECT_LT(KelFmuServices::RetreivePath(nullptr, text), 0);
  EXPECT_EQ(text.str(), "kept");
  _SEQUENCE_octet sequence;
  // One octet is put in beforehand, so that a failed call which cleared or filled the sequence
  // would be noticed.
  sequence.octets = {'x'};
  EXPECT_LT(KelCreateSequenceFromDocId(sequence, nullptr), 0);
  EXPECT_EQ(sequence.octets.size(), 1u);
  KelDocument* document = nullptr;
  EXPECT_LT(KelDocumentServices::Open(nullptr, document, 0), 0);
  EXPECT_EQ(document, nullptr);
}

TEST_F(VaultDocuments, OpenGivesTheSessionsDocumentOfAReadableFile) {
  KelIDocId* raw = nullptr;
  ASSERT_EQ(KelFmuServices::RetreiveId(KelUnicodeString(File("sub/lib.KelMaterial")), raw), 0);
  Held<KelIDocId> direct(raw);
  ASSERT_EQ(KelFmuServices::RetreiveId(KelUnicodeString(File("linkdir/lib.KelMaterial")), raw), 0);
  Held<KelIDocId> throughLink(raw);

  // Documents may already be open in the session, so the test compares against this count and not
  // against zero.
  const size_t before = KelDocumentServices::CountOpenDocuments();
  KelDocument* first = nullptr;
  KelDocument* second = nullptr;
  ASSERT_EQ(KelDocumentServices::Open(direct.get(), first, 0), 0);
  ASSERT_EQ(KelDocumentServices::Open(throughLink.get(), second, 0), 0);
  ASSERT_NE(first, nullptr);
  // The two identifiers hold different paths, one of them through a link, so documents are matched
  // by real path. The second Open therefore adds nothing to the count.
  EXPECT_EQ(first, second);  // one file, one document
  EXPECT_EQ(first->GetFilePath().str(), File("sub/lib.KelMaterial"));
  EXPECT_EQ(KelDocumentServices::CountOpenDocuments(), before + 1);

  // A vault document whose file has gone cannot be opened.
  Held<KelIDocId> vault(Unstream(AddToVault({"Ledger", File("sub/notes"), "--type", "txt"})));
  ASSERT_NE(vault.get(), nullptr);
  fs::remove(files_ / "sub" / "notes");
  // Starts non-null, so the null below shows that the failed call reset it.
  KelDocument* none = first;
  EXPECT_LT(KelDocumentServices::Open(vault.get(), none, 0), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(VaultDocuments, ChoiceTextsBecomeIdentifiers) {
  AddToVault({"Quarry", File("sub/pic.jpg"), "--name", "Front wall"});
  const std::string streamed = AddToVault({"Ledger", File("sub/lib.KelMaterial")});
  // A choice may be an environment and a name, a streamed identifier or a path. Unlike RetreiveId,
  // it accepts a file that does not exist yet, such as new-map.tif, as long as its directory does;
  // a missing directory still gives null.
  struct Case {
    std::string choice;
    std::string kinds;    // empty: no identifier
    std::string display;
  } cases[] = {
      {"Quarry:Front wall", "Quarry", "Front wall"},
      {streamed, "Ledger", "lib.KelMaterial"},
      {File("link.jpg"), "File", File("link.jpg")},
      {File("linkdir/new-map.tif"), "File", File("linkdir/new-map.tif")},  // a file to be written
      {"Quarry:Back wall", "", ""},                                          // no such vault name
      {"Ledger:Front wall", "", ""},                                         // in another environment
      {File("nowhere/map.tif"), "", ""},                                     // no such directory
      {File("sub"), "", ""},                                                 // a directory
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The identifier returned carries a reference for the caller, which the holder releases on
    // each pass.
    Held<KelIDocId> id(KelDocIdFromChoice(KelUnicodeString(c.choice)));
    if (c.kinds.empty()) {
      EXPECT_EQ(id.get(), nullptr) << c.choice;
      continue;
    }
    ASSERT_NE(id.get(), nullptr) << c.choice;
    EXPECT_EQ(Kinds(id.get()), c.kinds) << c.choice;
    EXPECT_EQ(DisplayText(id.get()), c.display) << c.choice;
  }
}

TEST(OctetSequences, TextStopsAtZeroAndReplacesBadBytes) {
  // Each bad byte becomes its own replacement character, ef bf bd in UTF-8: the two bytes of a cut
  // sequence give two, the three of a surrogate three. Valid text of two or four bytes passes
  // unchanged.
  struct Case {
    // A std::string can hold a zero byte, but only when built with an explicit length, as for the
    // five bytes of "ab\0cd".
    std::string bytes;
    std::string text;
  } cases[] = {
      {"kelvault:Quarry:ab", "kelvault:Quarry:ab"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {std::string("ab\0cd", 5), "ab"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},         // overlong "/"
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},         // cut short
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"", ""},
  };
  for (const Case& c : cases) {
    _SEQUENCE_octet sequence;
    // Copies the zero and what follows it as well, so stopping at "ab" is the work of
    // SequenceToUnicode.
    sequence.octets.assign(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(SequenceToUnicode(sequence).str(), c.text);
  }
}

TEST_F(VaultDocuments, PictureLoadersReadAStreamedIdentifiersFile) {
  const std::string picture = std::string(KEL_SHARED_DATA_DIR) + "/cubemaps/Bridge2-128-allformats/posz.bmp";
  // Added without a name, so the document is called posz.bmp after its file, which is the name the
  // removal below uses.
  const std::string text = AddToVault({"Quarry", picture});
  // The streamed text stands where a path would, and the loader finds the picture's file through
  // the vault.
  KelPixelImage* image = KelPixelImage::CreateFromFile(KelString(text), KelReadWrite, 0);
  ASSERT_NE(image, nullptr);
  int width = 0, height = 0;
  image->GetSize(width, height);
  EXPECT_EQ(width, 128);
  EXPECT_EQ(height, 128);
  image->Release();

  // The BMP reader takes the same text as a plain C string and must resolve it too.
  KelPixelImage* bitmap = ReadBMPPixelImage(text.c_str(), KelReadWrite);
  ASSERT_NE(bitmap, nullptr);
  bitmap->Release();

  ASSERT_EQ(RunKelmat({"vault", "remove", "Quarry", "posz.bmp"}).exitCode, 0);
  // The picture is still on disk; only its vault entry has gone, and that alone makes loading
  // return null.
  EXPECT_EQ(KelPixelImage::CreateFromFile(KelString(text), KelReadWrite, 0), nullptr);
}

}  // namespace
