// The two loaders: the reader is chosen by content, the bitmap loader finds bare names among
// the resource bitmaps, and the picture-path resolver lets both read a document that is not
// named by a path.
#include <cstdlib>

#include "imaging/ImagingTestSupport.h"

namespace {
using namespace imaging_test;

const std::string kPng = "pngsuite/basn2c08.png";
const std::string kBmp = "bmpsuite/g/rgb24.bmp";
const std::string kTiff = "pillow-tiff/hopper_lzw.tif";

TEST(CreateFromFile, ChoosesTheReaderByContentNotByName) {
  TempDir dir;
  struct Case {
    std::string source, copy, format;
  } cases[] = {{kPng, "looks-like.bmp", "PNG"}, {kBmp, "looks-like.tif", "BMP"}, {kTiff, "no-extension", "TIFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    fs::copy_file(Images() + c.source, dir / c.copy);
    EXPECT_EQ(KelPixelImage::GetFileFormatName(KelString(dir / c.copy)), c.format.c_str());
    const Rgba copy = LoadRgba(dir / c.copy);
    ASSERT_GT(copy.width, 0);
    EXPECT_EQ(copy.pixels, LoadRgba(Images() + c.source).pixels);
  }
}

TEST(CreateFromFile, GivesNullAndSaysWhyForWhatItCannotRead) {
  TempDir dir;
  WriteBytes(dir / "empty.jpg", "");
  WriteBytes(dir / "text.png", "just some words, not a picture");
  fs::create_directory(dir / "folder.bmp");
  struct Case {
    std::string path, message;
  } cases[] = {{dir / "missing.tif", "cannot open the file: No such file or directory"},
               {dir / "empty.jpg", "not a picture format this program reads: empty file"},
               {dir / "text.png", "not a picture format this program reads: unknown first bytes"},
               {dir / "folder.bmp", "cannot open the file: not a regular file"}};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(KelPixelImage::CreateFromFile(KelString(c.path), KelReadOnly, 0, &error), nullptr);
    EXPECT_EQ(error, c.path + ": " + c.message);
    EXPECT_EQ(KelPixelImage::GetFileFormatName(KelString(c.path)), "");
  }
}

TEST(CreateFromFile, RecordsTheReadOnlyStateAsked) {
  Image readOnly(KelPixelImage::CreateFromFile(KelString(Images() + kBmp), KelReadOnly, 0));
  Image writable(KelPixelImage::CreateFromFile(KelString(Images() + kBmp), KelReadWrite, 0));
  ASSERT_TRUE(readOnly && writable);
  EXPECT_EQ(readOnly->GetPixelsToWrite(), nullptr);
  EXPECT_NE(writable->GetPixelsToWrite(), nullptr);
}

// ---------------------------------------------------------------- bitmaps by name
class ResourceDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("KEL_RESOURCE_DIR");
    if (old) saved = old, hadOld = true;
    fs::create_directories(dir.path() / "bitmaps");
    fs::copy_file(Images() + kBmp, dir / "bitmaps/wall.bmp");
  }
  void TearDown() override {
    if (hadOld)
      ::setenv("KEL_RESOURCE_DIR", saved.c_str(), 1);
    else
      ::unsetenv("KEL_RESOURCE_DIR");
  }
  TempDir dir;
  std::string saved;
  bool hadOld = false;
};

TEST_F(ResourceDir, BareNameIsLookedUpInTheResourceBitmaps) {
  ::setenv("KEL_RESOURCE_DIR", dir.path().c_str(), 1);
  Image image(ReadBMPPixelImage("wall.bmp", KelReadWrite));
  ASSERT_TRUE(image);
  EXPECT_EQ(ToRgba(*image).pixels, LoadRgba(Images() + kBmp).pixels);
  EXPECT_EQ(ReadBMPPixelImage("no-such-wall.bmp", KelReadWrite), nullptr);
  EXPECT_EQ(ReadBMPPixelImage("", KelReadWrite), nullptr);
  EXPECT_EQ(ReadBMPPixelImage(nullptr, KelReadWrite), nullptr);
}

TEST_F(ResourceDir, WithoutTheVariableTheSourceTreesBitmapsAreUsed) {
  ::unsetenv("KEL_RESOURCE_DIR");
  const std::string shipped = std::string(KEL_SOURCE_DIR) + "/resources/bitmaps/frontEng.bmp";
  if (!fs::exists(shipped)) GTEST_SKIP() << "no default wall pictures in this tree";
  Image image(ReadBMPPixelImage("frontEng.bmp", KelReadOnly));
  ASSERT_TRUE(image);
  EXPECT_EQ(ToRgba(*image).pixels, LoadRgba(shipped).pixels);
  EXPECT_EQ(ReadBMPPixelImage("wall.bmp", KelReadOnly), nullptr);  // only in the other folder
}

TEST_F(ResourceDir, NameWithADirectoryIsReadAsAPath) {
  ::setenv("KEL_RESOURCE_DIR", dir.path().c_str(), 1);
  const std::string path = Images() + "bmpsuite/g/pal8.bmp";
  Image image(ReadBMPPixelImage(path.c_str(), KelReadOnly));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetFormat(), KelPixelFormatPalette8);
  // "bitmaps/wall.bmp" has a directory part: read relative to the working directory, where
  // it is not, rather than among the resources.
  EXPECT_EQ(ReadBMPPixelImage("bitmaps/wall.bmp", KelReadOnly), nullptr);
  EXPECT_EQ(ReadBMPPixelImage("bitmaps\\wall.bmp", KelReadOnly), nullptr);
}

// ---------------------------------------------------------------- resolver
std::string g_documentFile;
bool VaultResolver(const char* text, std::string& filePath) {
  if (std::string(text) != "vault:document-7") return false;
  filePath = g_documentFile;
  return true;
}

TEST(PicturePathResolver, LetsBothLoadersReadADocumentByItsIdentifier) {
  g_documentFile = Images() + "bmpsuite/g/pal4.bmp";
  KelSetPicturePathResolver(VaultResolver);
  EXPECT_EQ(KelGetPicturePathResolver(), VaultResolver);
  Image fromFile(KelPixelImage::CreateFromFile("vault:document-7", KelReadOnly, 0));
  Image fromBitmap(ReadBMPPixelImage("vault:document-7", KelReadOnly));
  EXPECT_EQ(KelPixelImage::GetFileFormatName("vault:document-7"), "BMP");
  // Names the resolver does not know are read as usual.
  Image plain(KelPixelImage::CreateFromFile(KelString(Images() + kPng), KelReadOnly, 0));
  KelSetPicturePathResolver(nullptr);

  ASSERT_TRUE(fromFile && fromBitmap && plain);
  const Rgba expected = LoadRgba(g_documentFile);
  EXPECT_EQ(ToRgba(*fromFile).pixels, expected.pixels);
  EXPECT_EQ(ToRgba(*fromBitmap).pixels, expected.pixels);
  EXPECT_EQ(KelPixelImage::CreateFromFile("vault:document-7", KelReadOnly, 0), nullptr);  // resolver gone
}

}  // namespace

namespace {
using namespace imaging_test;

// Pictures decoded ahead of their loads: the loads get what a plain read gives, each its own
// writable pixels, and a file changed since it was decoded is read again.
TEST(Prefetch, LoadsGetThePlainPicturesEachTheirOwnAndAChangedFileAgain) {
  TempDir dir;
  const std::string bmp = dir / "wall.bmp";
  const std::string jpeg = dir / "wall.jpg";
  fs::copy_file(Images() + kBmp, bmp);
  fs::copy_file(Images() + "libjpeg-turbo-testimages/testorig.jpg", jpeg);
  const Rgba plainBmp = LoadRgba(bmp);
  const Rgba plainJpeg = LoadRgba(jpeg);
  ASSERT_GT(plainBmp.width, 0);
  ASSERT_GT(plainJpeg.width, 0);

  KelPixelImage::Prefetch({bmp, jpeg, dir / "missing.bmp"}, 2);
  // The first load writes into its pixels; the second load of the same file does not see it.
  KelPixelImage* first = ReadBMPPixelImage(bmp.c_str(), KelReadWrite);
  ASSERT_NE(first, nullptr);
  unsigned char* pixels = first->GetPixelsToWrite();
  ASSERT_NE(pixels, nullptr);
  pixels[0] = static_cast<unsigned char>(pixels[0] ^ 0xFF);
  EXPECT_NE(ToRgba(*first).pixels, plainBmp.pixels);
  first->Release();
  EXPECT_EQ(LoadRgba(bmp).pixels, plainBmp.pixels);
  // Read-only loads get no pointer to write through.
  Image readOnly(KelPixelImage::CreateFromFile(KelString(jpeg), KelReadOnly, 0));
  ASSERT_TRUE(readOnly);
  EXPECT_EQ(readOnly->GetPixelsToWrite(), nullptr);
  EXPECT_EQ(ToRgba(*readOnly).pixels, plainJpeg.pixels);

  // A file replaced after it was decoded is read as it is now.
  KelPixelImage::Prefetch({jpeg}, 2);
  fs::remove(jpeg);
  fs::copy_file(Images() + kPng, jpeg);
  EXPECT_EQ(LoadRgba(jpeg).pixels, LoadRgba(Images() + kPng).pixels);
  // A file that is gone is not loaded from what was decoded of it.
  KelPixelImage::Prefetch({bmp}, 2);
  fs::remove(bmp);
  EXPECT_FALSE(Load(bmp));
  KelPixelImage::ForgetPrefetched();
}

}  // namespace

namespace {
using namespace imaging_test;

// A plain 24-bit bitmap larger than the reader's read steps, with padded rows (width 1001): every
// pixel as ImageMagick reads it, red and blue in their places, the rows in their order.
TEST(BmpReader, ALargePaddedBitmapReadsAsImageMagickReadsIt) {
  TempDir dir;
  const std::string raw = dir / "picture.rgb";
  const std::string bmp = dir / "picture.bmp";
  constexpr int kWidth = 1001, kHeight = 700;
  std::string bytes(static_cast<size_t>(kWidth) * kHeight * 3, '\0');
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      char* p = bytes.data() + (static_cast<size_t>(y) * kWidth + x) * 3;
      p[0] = static_cast<char>(x * 7 + y);
      p[1] = static_cast<char>(y * 3);
      p[2] = static_cast<char>(x ^ y);
    }
  WriteBytes(raw, bytes);
  ASSERT_EQ(RunCommand("/usr/bin/convert -size 1001x700 -depth 8 'rgb:" + raw + "' 'BMP3:" + bmp + "'").status, 0);
  const Rgba theirs = ImageMagickRgba(bmp, kWidth, kHeight);
  ASSERT_FALSE(theirs.pixels.empty());
  const Rgba ours = LoadRgba(bmp);
  ASSERT_EQ(ours.width, kWidth);
  ASSERT_EQ(ours.height, kHeight);
  EXPECT_EQ(MaxDifference(ours, theirs), 0);
  // The top row of the raw picture is the top row read.
  EXPECT_EQ(ours.At(5, 0)[0], static_cast<unsigned char>(35));
  EXPECT_EQ(ours.At(5, 699)[1], static_cast<unsigned char>(699 * 3));
}

}  // namespace
