// Message and resource catalogues and widget resource files, with the project's own files and
// without them: a missing file or key gives the empty text (or the caller's default).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <toml++/toml.h>

#include "KelCatalog.h"

namespace fs = std::filesystem;

namespace {

// Checks how messages, resources and widget texts are looked up in TOML files, what comes back
// when a file or key cannot be used, and how numbered placeholders are filled. Cases either read
// the project's own files or write small ones into a temporary folder and point the lookup there.
// The lookup directory is shared by the whole process, so a case that changes it has to put the
// former one back. The temporary folder is declared before the scope that points at it, so that
// the lookup is restored before the folder is deleted.
class TempDir {
 public:
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer;
  // the finished name is kept only if the folder was really made.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "keltext-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string str() const { return path_.string(); }
  // Makes the parent folders first, since a stream does not create them. The stream is a temporary
  // that closes at the end of its statement, so the text is in the file before the next lookup; an
  // existing file is replaced.
  void Write(const std::string& relative, const std::string& text) const {
    fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// Points the lookup at a directory for one test, and back afterwards.
class ResourceDirScope {
 public:
  // The setter hands back the former directory, which the destructor restores, so scopes can be
  // nested.
  explicit ResourceDirScope(const std::string& directory) : previous_(KelSetResourceDirectory(directory)) {}
  ~ResourceDirScope() { KelSetResourceDirectory(previous_); }

 private:
  std::string previous_;
};

// Passed as the default text, so that a missing message comes out empty instead of hiding behind a
// fallback.
const KelUnicodeString kNone;

// ---------------------------------------------------------------- the project's own files
TEST(ShippedTexts, EveryTextFileIsValidTomlOfTexts) {
  fs::path texts = fs::path(KEL_SOURCE_DIR) / "resources" / "texts";
  // Counted so that an empty folder, where the loop checks nothing, does not pass.
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(texts)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(entry.path().extension(), ".toml") << entry.path();
    toml::table table;
    // The table is declared outside the macro because it is used afterwards. A syntax error makes
    // parse_file throw, and the fatal assertion then ends the case, as there is nothing to check.
    ASSERT_NO_THROW(table = toml::parse_file(entry.path().string())) << entry.path();
    EXPECT_FALSE(table.empty()) << entry.path();
    // The folder directly above the file decides its shape: under "dialog" a table for each
    // widget, elsewhere plain key and text pairs.
    bool dialog = entry.path().parent_path().filename() == "dialog";
    for (const auto& [key, node] : table) {
      if (dialog) {
        // A table per widget holding only the three texts.
        ASSERT_TRUE(node.is_table()) << entry.path() << " " << key;
        // as_table gives null for any other kind of node, so the fatal check above has to come
        // first.
        for (const auto& [textKey, text] : *node.as_table()) {
          EXPECT_TRUE(textKey == "Title" || textKey == "Help" || textKey == "LongHelp") << entry.path() << " " << textKey;
          EXPECT_TRUE(text.is_string()) << entry.path() << " " << key << "." << textKey;
        }
      } else {
        EXPECT_TRUE(node.is_string()) << entry.path() << " " << key;
      }
    }
  }
  EXPECT_GE(files, 9);  // the nine files the pages name
}

TEST(ShippedTexts, MessagesThatThePagesAsk) {
  ResourceDirScope scope("");  // the project's resources/
  struct Case {
    const char* catalogue;
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {"KelEnvironmentGeneratorDlg", "minlarge", "Very small (128 x 128)"},
      {"KelEnvironmentGeneratorDlg", "small", "Small (256 x 256)"},
      {"KelEnvironmentGeneratorDlg", "medium", "Medium (512 x 512)"},
      {"KelEnvironmentGeneratorDlg", "large", "Large (1024 x 1024)"},
      {"KelEnvironmentGeneratorDlg", "maxlarge", "Very large (2048 x 2048)"},
      {"KelEnvironmentGeneratorDlg", "ImageExistWarning", "The image file already exists. Do you want to replace it?"},
      {"KelMatMaterial", "ErrorStr", "Error"},
      {"KelMatMaterial", "WarningStr", "Warning"},
      {"KelFMAppFrameMsg", "AllLabel", "All Files"},
      {"KelFMFileOpen", "Title", "Select a File"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KelMsgCatalog::BuildMessage(c.catalogue, c.key, nullptr, 0, kNone), c.text) << c.catalogue << "." << c.key;

  KelUnicodeString path("/home/u/walls/front.jpg");
  EXPECT_EQ(KelMsgCatalog::BuildMessage("KelFMSaveLoadError", "ERR_1156", &path, 1, kNone),
            "File cannot be loaded: /home/u/walls/front.jpg");
  KelUnicodeString empty;
  EXPECT_EQ(KelMsgCatalog::BuildMessage("KelFMSaveLoadError", "ERR_1156", &empty, 1, kNone), "File cannot be loaded: ");

  // The second way to a message: load a catalogue once, then ask it by key. No default can be
  // given here, so an unknown key yields an empty message that IsEmpty detects.
  KelMsgCatalog chooser;
  ASSERT_NE(chooser.LoadMsgCatalog("KelFMFileOpen", nullptr), 0);
  KelMsg title = chooser.GetCatalogMsg("Title");
  EXPECT_FALSE(title.IsEmpty());
  EXPECT_EQ(title.BuildMessage(), "Select a File");
  EXPECT_TRUE(chooser.GetCatalogMsg("NoSuchKey").IsEmpty());
}

TEST(ShippedTexts, DefaultWallPicturesAreTheBuiltInNames) {
  ResourceDirScope scope("");
  const char* walls[][2] = {{"upPicture", "upEng.bmp"},       {"downPicture", "downEng.bmp"},
                            {"rightPicture", "rightEng.bmp"}, {"leftPicture", "leftEng.bmp"},
                            {"frontPicture", "frontEng.bmp"}, {"backPicture", "backEng.bmp"}};
  for (const auto& wall : walls) {
    // Filled beforehand, so a call that reports success without writing the result is caught.
    KelString result("stale");
    EXPECT_EQ(KelRscCatalog::BuildResource("KelEnvironmentGeneratorDlg", wall[0], result, nullptr, 0, ""), 1);
    EXPECT_EQ(result, wall[1]);
  }
}

TEST(ShippedTexts, EveryNamedWidgetOfThePagesHasItsTexts) {
  ResourceDirScope scope("");
  struct Case {
    const char* file;
    const char* widget;
    bool hasTitle;
  };
  // The four entries with false are buttons that carry no title. For them the check below still
  // demands a help text, so an entry with neither fails.
  const Case cases[] = {
      {"KelMatOptionsFrame", "materialFrame", true},        {"KelMatOptionsFrame", "parameterFrame", true},
      {"KelMatOptionsFrame", "pathFrame", true},            {"KelMatOptionsFrame", "envImageFrame", true},
      {"KelMatOptionsFrame", "materialWarningDisplay", true}, {"KelMatOptionsFrame", "materialLinkMode", true},
      {"KelMatOptionsFrame", "materialForceMode", true},    {"KelMatOptionsFrame", "materialSynchroMode", true},
      {"KelMatOptionsFrame", "catalogReadOnlyMode", true},  {"KelMatOptionsFrame", "displayBorkenLinkMode", true},
      {"KelMatOptionsFrame", "materialParameterCreation", true}, {"KelMatOptionsFrame", "materialParameterLink", true},
      {"KelMatOptionsFrame", "materialParameterUpdate", true}, {"KelMatOptionsFrame", "pathComment", true},
      {"KelMatOptionsFrame", "pathComment2", true},         {"KelMatOptionsFrame", "catalogPathButton", false},
      {"KelMatOptionsFrame", "filePushButton", false},      {"KelMatOptionsFrame", "EnvPushButton", false},
      {"KelMatShadingFrame", "generalFrame", true},         {"KelMatShadingFrame", "ambientDisplay", true},
      {"KelMatShadingFrame", "defaultMaterialFrame", true}, {"KelMatShadingFrame", "diffuseambientLabel", true},
      {"KelMatShadingFrame", "specularLabel", true},        {"KelMatShadingFrame", "roughnessLabel", true},
      {"KelEnvironmentGeneratorDlg", "EnvironmentDialog", true}, {"KelEnvironmentGeneratorDlg", "labelImageSize", true},
      {"KelEnvironmentGeneratorDlg", "fileLabel", true},    {"KelEnvironmentGeneratorDlg", "fileButton", false},
  };
  for (const Case& c : cases) {
    KelWidgetTexts texts;
    ASSERT_EQ(KelReadWidgetTexts(c.file, c.widget, texts), 1) << c.file << " " << c.widget;
    EXPECT_EQ(!texts.title.IsEmpty(), c.hasTitle) << c.widget;
    EXPECT_TRUE(!texts.title.IsEmpty() || !texts.help.IsEmpty()) << c.widget;
  }
}

// ---------------------------------------------------------------- without the files
TEST(MissingTexts, EmptyOrDefaultNeverAFailure) {
  TempDir empty;
  ResourceDirScope scope(empty.str());
  EXPECT_EQ(KelMsgCatalog::BuildMessage("KelMatMaterial", "ErrorStr", nullptr, 0, kNone), "");
  KelUnicodeString path("a.bmp");
  EXPECT_EQ(KelMsgCatalog::BuildMessage("KelFMSaveLoadError", "ERR_1156", &path, 1, "Cannot load /p1"),
            "Cannot load a.bmp");  // the default, parameters put in
  KelMsgCatalog catalogue;
  EXPECT_EQ(catalogue.LoadMsgCatalog("KelFMFileOpen", nullptr), 0);
  EXPECT_EQ(catalogue.IsLoaded(), 0);
  // A catalogue that failed to load can still be asked: it answers with empty messages.
  EXPECT_TRUE(catalogue.GetCatalogMsg("Title").IsEmpty());
  EXPECT_EQ(catalogue.GetCatalogMsg("Title").BuildMessage(), "");
  // On a miss BuildResource returns 0 but still overwrites the result with the default, so the old
  // content never survives. KelReadWidgetTexts, further down, does the opposite and leaves the
  // caller's texts untouched.
  KelString result("stale");
  EXPECT_EQ(KelRscCatalog::BuildResource("KelEnvironmentGeneratorDlg", "upPicture", result, nullptr, 0, ""), 0);
  EXPECT_EQ(result, "");
  EXPECT_EQ(KelRscCatalog::BuildResource("KelEnvironmentGeneratorDlg", "upPicture", result, nullptr, 0, "dflt"), 0);
  EXPECT_EQ(result, "dflt");
  KelWidgetTexts texts;
  texts.title = "kept";
  EXPECT_EQ(KelReadWidgetTexts("KelMatOptionsFrame", "materialFrame", texts), 0);
  EXPECT_EQ(texts.title, "kept");
}

TEST(MissingTexts, MissingKeyInAPresentCatalogue) {
  TempDir dir;
  // One usable text beside a number and a table: a key whose value is not a text counts as
  // missing, just like an absent key.
  dir.Write("texts/msg/Cat.toml", "present = \"here\"\nnumber = 12\n[table]\nkey = \"nested\"\n");
  ResourceDirScope scope(dir.str());
  EXPECT_EQ(KelMsgCatalog::BuildMessage("Cat", "present", nullptr, 0, "default"), "here");
  EXPECT_EQ(KelMsgCatalog::BuildMessage("Cat", "absent", nullptr, 0, "default"), "default");
  EXPECT_EQ(KelMsgCatalog::BuildMessage("Cat", "number", nullptr, 0, "default"), "default");  // not a text
  EXPECT_EQ(KelMsgCatalog::BuildMessage("Cat", "table", nullptr, 0, "default"), "default");
  KelMsgCatalog catalogue;
  EXPECT_NE(catalogue.LoadMsgCatalog("Cat", nullptr), 0);
  EXPECT_TRUE(catalogue.GetCatalogMsg("absent").IsEmpty());
}

TEST(MissingTexts, FilesThatCannotBeUsedCountAsMissing) {
  TempDir dir;
  dir.Write("texts/msg/Broken.toml", "key = \"unterminated\n");
  // Well-formed TOML with a text of 1,100,000 characters, so it is the size that gets it refused
  // and not the syntax.
  dir.Write("texts/msg/Huge.toml", "key = \"" + std::string(1100000, 'x') + "\"\n");
  // A good file used twice: "../msg/Outside" leads to it but is refused because the name contains
  // a path, while the last check finds it by its plain name. That shows the name, not the file,
  // was the reason.
  dir.Write("texts/msg/Outside.toml", "key = \"outside\"\n");
  fs::create_directories(fs::path(dir.str()) / "texts/msg/Folder.toml");
  ResourceDirScope scope(dir.str());
  // Both ways in are tried, the static call with its default and the loaded catalogue, since they
  // must agree on what is missing.
  for (const char* catalogue : {"Broken", "Huge", "Folder", "../msg/Outside", "", ".hidden", "a/b"}) {
    EXPECT_EQ(KelMsgCatalog::BuildMessage(catalogue, "key", nullptr, 0, "default"), "default") << catalogue;
    KelMsgCatalog loaded;
    EXPECT_EQ(loaded.LoadMsgCatalog(catalogue, nullptr), 0) << catalogue;
  }
  EXPECT_EQ(KelMsgCatalog::BuildMessage("Outside", "key", nullptr, 0, "default"), "outside");
}

// ---------------------------------------------------------------- parameters
TEST(Parameters, PlaceholdersTakeTheirParameters) {
  // Numbering starts at one: /p1 takes the first element and /p10 the tenth. The third element
  // looks like a placeholder itself, to show that inserted text is left alone.
  const KelUnicodeString params[] = {"one", "two", "/p1", "", "five", "six", "seven", "eight", "nine", "ten"};
  struct Case {
    const char* text;
    int count;
    const char* expected;
  };
  // The count sets the limit, not the array: with a count of 2, /p3 stays although a third element
  // exists. Digits are read as one number, so "/p10!" gives "ten!" and not "one0!". In "//p1" the
  // first slash is ordinary text, giving "/one".
  const Case cases[] = {
      {"/p1 and /p2", 2, "one and two"},
      {"/p2/p1", 2, "twoone"},
      {"/p3", 3, "/p1"},          // a parameter is inserted as it is, never scanned again
      {"[/p4]", 4, "[]"},
      {"/p10!", 10, "ten!"},      // numbers of more than one digit
      {"/p3 missing", 2, "/p3 missing"},  // no such parameter: stays
      {"/p0 /p", 2, "/p0 /p"},
      {"/px //p1 p1", 1, "/px /one p1"},
      {"/p1", 0, "/p1"},
      {"caf\xC3\xA9 /p1", 1, "caf\xC3\xA9 one"},
  };
  for (const Case& c : cases) EXPECT_EQ(KelSubstituteParameters(c.text, params, c.count), c.expected) << c.text;
  EXPECT_EQ(KelSubstituteParameters("/p1", nullptr, 3), "/p1");  // no parameters given despite the count
  // A negative count behaves like zero: the placeholder stays.
  EXPECT_EQ(KelSubstituteParameters("/p1", params, -2), "/p1");
  EXPECT_EQ(KelMsg("Load /p1 from /p2").BuildMessage(params, 2), "Load one from two");
  // Resources take their parameters as KelString, messages as KelUnicodeString; the placeholders
  // work alike in both.
  KelString narrow[] = {"dir"};
  TempDir dir;
  dir.Write("texts/rsc/Paths.toml", "wall = \"/p1/up.bmp\"\n");
  ResourceDirScope scope(dir.str());
  KelString result;
  EXPECT_EQ(KelRscCatalog::BuildResource("Paths", "wall", result, narrow, 1, ""), 1);
  EXPECT_EQ(result, "dir/up.bmp");
}

// ---------------------------------------------------------------- where the files are found
TEST(ResourceDirectory, OverrideThenEnvironmentThenTheProjectsFolder) {
  // Copied at once, because the pointer from getenv may not survive the changes below. The
  // optional keeps an unset variable apart from an empty one, so that it can be unset again at the
  // end.
  std::optional<std::string> saved;
  if (const char* v = getenv("KEL_RESOURCE_DIR")) saved = v;
  // Both folders hold the same catalogue and key, and the text names its folder, so the answer
  // tells which one was read.
  TempDir fromEnvironment, fromOverride;
  fromEnvironment.Write("texts/msg/Where.toml", "key = \"environment\"\n");
  fromOverride.Write("texts/msg/Where.toml", "key = \"override\"\n");

  unsetenv("KEL_RESOURCE_DIR");
  std::string previous = KelSetResourceDirectory("");
  EXPECT_EQ(KelGetResourceDirectory(), fs::path(KEL_SOURCE_DIR) / "resources");
  setenv("KEL_RESOURCE_DIR", fromEnvironment.str().c_str(), 1);
  EXPECT_EQ(KelMsgCatalog::BuildMessage("Where", "key", nullptr, 0, ""), "environment");
  // The environment variable stays set, so the next answer shows that the override ranks above it.
  KelSetResourceDirectory(fromOverride.str());
  EXPECT_EQ(KelMsgCatalog::BuildMessage("Where", "key", nullptr, 0, ""), "override");
  KelMsgCatalog elsewhere;
  // The override is still in force, yet the directory given to the load wins for this catalogue.
  ASSERT_NE(elsewhere.LoadMsgCatalog("Where", fromEnvironment.str().c_str()), 0);  // an explicit directory
  EXPECT_EQ(elsewhere.GetCatalogMsg("key").BuildMessage(), "environment");

  KelSetResourceDirectory(previous);
  if (saved) setenv("KEL_RESOURCE_DIR", saved->c_str(), 1);
  else unsetenv("KEL_RESOURCE_DIR");
}

TEST(ResourceDirectory, ChangedFileIsReadAgain) {
  TempDir dir;
  ResourceDirScope scope(dir.str());
  dir.Write("texts/dialog/KelPage.toml", "[w]\nTitle = \"first\"\n");
  KelWidgetTexts texts;
  ASSERT_EQ(KelReadWidgetTexts("KelPage", "w", texts), 1);
  EXPECT_EQ(texts.title, "first");
  // The new text also has another length, so the file differs in size even if both writes fall
  // within the same time stamp.
  dir.Write("texts/dialog/KelPage.toml", "[w]\nTitle = \"second, longer\"\nHelp = \"h\"\n");
  ASSERT_EQ(KelReadWidgetTexts("KelPage", "w", texts), 1);
  EXPECT_EQ(texts.title, "second, longer");
  EXPECT_EQ(texts.help, "h");
  // Once the file is gone the lookup reports a miss instead of answering from what it read before.
  fs::remove(fs::path(dir.str()) / "texts/dialog/KelPage.toml");
  EXPECT_EQ(KelReadWidgetTexts("KelPage", "w", texts), 0);
}

}  // namespace
