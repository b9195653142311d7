// File utilities against real files, directories and links in a private temporary directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "KelFiles.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own tree: a five-byte file in a real directory, a link to each of them and a
// link to nothing. The tests change TMPDIR for the whole process, so its value is saved before and
// put back after each one.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, and it holds
    // the directory's name afterwards.
    char pattern[] = "/tmp/kelfiles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The expected real paths start from the directory's own real path (/tmp may be a link).
    root_ = fs::canonical(pattern);
    fs::create_directory(root_ / "sub");
    // The temporary stream is closed at the end of the statement, so the five bytes are in the
    // file before any test asks for its size.
    std::ofstream(root_ / "sub" / "pic.jpg") << "12345";
    fs::create_symlink(root_ / "sub", root_ / "linkdir");
    fs::create_symlink(root_ / "sub" / "pic.jpg", root_ / "linkfile.jpg");
    fs::create_symlink(root_ / "missing", root_ / "dangling");
    // Copied at once, because a later setenv or unsetenv may invalidate the pointer. An empty
    // optional means the variable was not set, which differs from set but empty.
    if (const char* tmp = std::getenv("TMPDIR")) savedTmp_ = tmp;
  }
  void TearDown() override {
    if (savedTmp_) setenv("TMPDIR", savedTmp_->c_str(), 1);
    else unsetenv("TMPDIR");
    fs::remove_all(root_);
  }
  std::string P(const std::string& relative) const { return (root_ / relative).string(); }

  fs::path root_;
  std::optional<std::string> savedTmp_;
};

TEST_F(FilesTest, TempDirectoryEndsWithOneSlashAndFallsBackToTmp) {
  struct Case {
    // Without a value the variable is removed, a different case from the empty string in the next
    // row.
    std::optional<std::string> tmpdir;
    std::string expected;
  } cases[] = {
      {std::nullopt, "/tmp/"},
      {"", "/tmp/"},
      {P("sub"), P("sub") + "/"},
      {P("sub") + "///", P("sub") + "/"},
      {P("nowhere"), "/tmp/"},             // not a directory
      {P("sub/pic.jpg"), "/tmp/"},          // a file, not a directory
      {"/", "/"},
  };
  for (const Case& c : cases) {
    if (c.tmpdir) setenv("TMPDIR", c.tmpdir->c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(std::string(KelGetTempDirectory()), c.expected) << (c.tmpdir ? *c.tmpdir : "(unset)");
  }
  // The generator appends its file name directly: the result must be a path in that directory.
  setenv("TMPDIR", P("sub").c_str(), 1);
  EXPECT_EQ(std::string(KelGetTempDirectory()) + "OrrinEnvironment.bmp", P("sub/OrrinEnvironment.bmp"));
}

TEST_F(FilesTest, TempDirectoryTextStaysValidWhenTmpdirChanges) {
  setenv("TMPDIR", P("sub").c_str(), 1);
  const char* first = KelGetTempDirectory();
  unsetenv("TMPDIR");
  // The first pointer is read only after 51 further calls that give another directory, so a result
  // whose text is overwritten or freed by later calls would fail the last check.
  for (int i = 0; i < 50; ++i) KelGetTempDirectory();
  EXPECT_STREQ(KelGetTempDirectory(), "/tmp/");
  EXPECT_EQ(std::string(first), P("sub") + "/");
}

TEST_F(FilesTest, FileInfoTellsExistenceSizeAndKind) {
  KelFileInfo info;
  ASSERT_EQ(KelGetFileInfo(P("sub/pic.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.isRegularFile, 1);
  EXPECT_EQ(info.isDirectory, 0);
  EXPECT_GT(info.modificationTime, 1500000000);

  ASSERT_EQ(KelGetFileInfo(P("linkfile.jpg").c_str(), &info), 0);  // links are followed
  EXPECT_EQ(info.size, 5);

  ASSERT_EQ(KelGetFileInfo(P("sub").c_str(), &info), 0);
  EXPECT_EQ(info.isDirectory, 1);
  EXPECT_EQ(info.isRegularFile, 0);

  EXPECT_EQ(KelGetFileInfo(P("sub/pic.jpg").c_str(), nullptr), 0);  // existence only
}

TEST_F(FilesTest, FileInfoFailsForMissingNamesAndLeavesTheRecord) {
  // In turn: no such name, a link whose target is absent, a path that goes through a regular file,
  // and the empty name.
  for (const std::string& path : {P("absent.bmp"), P("dangling"), P("sub/pic.jpg/inside"), std::string()}) {
    KelFileInfo info;
    // A marker value: if it is still 77 after the call, the failure did not write the size.
    info.size = 77;
    EXPECT_LT(KelGetFileInfo(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.size, 77) << path;
  }
  KelFileInfo info;
  EXPECT_LT(KelGetFileInfo(nullptr, &info), 0);
}

TEST_F(FilesTest, RealPathResolvesLinksAndRelativeParts) {
  struct Case {
    std::string path;
    // No value means the call must fail: negative status and a null out-pointer.
    std::optional<std::string> real;
  } cases[] = {
      {P("sub/pic.jpg"), P("sub/pic.jpg")},
      {P("linkfile.jpg"), P("sub/pic.jpg")},
      {P("linkdir/pic.jpg"), P("sub/pic.jpg")},
      {P("sub/./../sub/pic.jpg"), P("sub/pic.jpg")},
      {P("linkdir/new.tif"), P("sub/new.tif")},  // a file still to be written, in a real directory
      {P("linkdir"), P("sub")},
      {P("nowhere/new.tif"), std::nullopt},      // its directory does not exist
      {P("sub/pic.jpg/new.tif"), std::nullopt},  // its "directory" is a file
      {P("sub/.."), root_.string()},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Lives on the stack and only serves as a recognisable address: if the call left the pointer
    // alone, it would still point here.
    KelUnicodeString stale("stale");
    KelUnicodeString* out = &stale;  // the out-reference is always set, to a new string or null
    KelStatus status = KelGetRealPath(KelUnicodeString(c.path), out, 0);
    EXPECT_NE(out, &stale) << c.path;
    // The caller owns the returned string. An untouched pointer is replaced by null, since
    // deleting the stack object would be undefined behaviour.
    std::unique_ptr<KelUnicodeString> owned(out == &stale ? nullptr : out);
    if (c.real) {
      EXPECT_EQ(status, 0) << c.path;
      ASSERT_NE(owned, nullptr) << c.path;
      EXPECT_EQ(owned->str(), *c.real) << c.path;
    } else {
      EXPECT_LT(status, 0) << c.path;
      EXPECT_EQ(owned, nullptr) << c.path;
    }
  }
}

TEST_F(FilesTest, RealPathOfARelativeNameIsAbsolute) {
  fs::path before = fs::current_path();
  // Entering through the link makes sub the real working directory. From there ".." is the root,
  // linkdir leads back to sub, and the first name ends at sub/pic.jpg; map.tif does not exist and
  // still resolves to sub/map.tif.
  fs::current_path(root_ / "linkdir");
  KelUnicodeString* out = nullptr;
  KelGetRealPath(KelUnicodeString("../linkdir/pic.jpg"), out, 0);
  std::unique_ptr<KelUnicodeString> owned(out);
  KelUnicodeString* fresh = nullptr;
  KelGetRealPath(KelUnicodeString("map.tif"), fresh, 0);
  std::unique_ptr<KelUnicodeString> ownedFresh(fresh);
  // The working directory belongs to the whole process. It is restored before the assertions
  // because a failed ASSERT leaves the test at once, and TearDown would then remove the tree while
  // the process still stands in it.
  fs::current_path(before);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned->str(), P("sub/pic.jpg"));
  ASSERT_NE(ownedFresh, nullptr);
  EXPECT_EQ(ownedFresh->str(), P("sub/map.tif"));
}

// Only the part after the last slash is searched, so "/dir.d/pic" has no extension, while
// "/a/.hidden" gives "hidden" because a leading dot counts like any other.
TEST(FileExtension, IsTheTextAfterTheLastDotOfTheLastComponent) {
  struct Case {
    const char* name;
    const char* extension;
  } cases[] = {
      {"pic.jpg", "jpg"},
      {"/a/b/pic.jpeg", "jpeg"},
      {"lib.KelMaterial", "KelMaterial"},
      {"archive.tar.gz", "gz"},
      {"/dir.d/pic", ""},     // a dot in a directory name is no extension
      {"/dir.d/", ""},
      {"pic.", ""},
      {"pic", ""},
      {"", ""},
      {"/a/.hidden", "hidden"},
      {"front.JPG", "JPG"},    // kept as written; callers compare exactly
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetFileExtensionName(KelUnicodeString(c.name)).str(), c.extension) << c.name;
}

}  // namespace
