// The small corrupt pictures of tests/data/corrupt (made by make_corrupt.py there, which says
// what each one reproduces): the refused ones with the message a user sees, the ones that must
// be read with their damage clipped away, with their pixels.
#include "imaging/ImagingTestSupport.h"

namespace {
using namespace imaging_test;

// Both members point at string literals, so the copies gtest makes of a row own nothing.
struct Refusal {
  const char* file;
  const char* message;  // the part of the message after the file name
};

class CorruptFixture : public ::testing::TestWithParam<Refusal> {};

TEST_P(CorruptFixture, IsRefusedWithAMessageNamingTheFileAndTheValue) {
  const Refusal& r = GetParam();
  const std::string path = Corrupt() + r.file;
  // A missing fixture would also fail to load, but with another message; stopping here keeps the
  // two causes apart.
  ASSERT_TRUE(fs::exists(path));
  std::string error;
  EXPECT_FALSE(Load(path, &error));
  EXPECT_EQ(error, path + ": " + r.message);
  EXPECT_EQ(ReadInChild(path), Outcome::kRefused);  // and nothing leaks on the way out
}

// The size rows reach different limits: 1000000 per side breaks the side limit, while 32768 x
// 32768 passes it and fails on the product, 1073741824 against 268435456. The PNG passes both, as
// 16000 x 16000 is 256000000, and is refused because its file holds just 69 bytes.
INSTANTIATE_TEST_SUITE_P(
    Refused, CorruptFixture,
    ::testing::Values(
        Refusal{"bmp-huge-dimensions.bmp", "picture too large: 1000000 x 1000000 exceeds 65535 pixels per side"},
        Refusal{"bmp-size-product-overflow.bmp", "picture too large: 32768 x 32768 exceeds 268435456 pixels"},
        Refusal{"bmp-zero-width.bmp", "invalid header: width 0"},
        Refusal{"bmp-rle8-literal-past-data.bmp", "file is truncated: literal run cut short at row 0"},
        Refusal{"bmp-pixel-offset-out-of-file.bmp",
                "file is truncated: 12 bytes of pixels declared at offset 2147483392, 0 present"},
        Refusal{"bmp-rle8-offset-out-of-file.bmp",
                "file is truncated: run-length data declared at offset 2147483392 of a file of 70 bytes"},
        Refusal{"sgi-zero-dimensions.rgb", "invalid header: width 0 and height 4 must both be positive"},
        Refusal{"sgi-rle-offset-out-of-file.rgb",
                "corrupt picture data: row 1 of channel 0 at offset 100000, length 6 lies outside bytes 512 to 534 of the file"},
        Refusal{"sgi-rle-run-past-row.rgb", "corrupt picture data: row 0 of channel 0: run past the row's end"},
        Refusal{"sgi-size-product-overflow.rgb", "picture too large: 65535 x 65535 exceeds 268435456 pixels"},
        Refusal{"png-compression-bomb.png",
                "declared picture far larger than the file can hold: 16000 x 16000 from a file of 69 bytes"},
        Refusal{"tiff-huge-dimensions.tif", "picture too large: 100000 x 100000 exceeds 65535 pixels per side"},
        Refusal{"jpeg-huge-dimensions.jpg", "picture too large: 65500 x 65500 exceeds 268435456 pixels"}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
      // gtest takes only letters, digits and underscores in these names, so "bmp-zero-width.bmp"
      // becomes "bmp_zero_width_bmp". The results must stay distinct, so two files may not differ
      // in punctuation alone.
      std::string name = info.param.file;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(CorruptFixture, RleRunsPastTheRowAndMovesOutOfThePictureAreClipped) {
  Image image = Load(Corrupt() + "bmp-rle8-run-past-row.bmp");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->GetFormat(), KelPixelFormatPalette8);
  int w = 0, h = 0;
  image->GetSize(w, h);
  // The size has to be settled before the copy below, which reads 16 bytes: 8 x 2 pixels at one
  // palette index each.
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 2);
  const std::vector<unsigned char> pixels(image->GetPixelsToRead(), image->GetPixelsToRead() + 16);
  // The run fills row 0 up to its last column and does not spill into the next row, which keeps
  // index 0.
  EXPECT_EQ(pixels, (std::vector<unsigned char>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CorruptFixture, PaletteIndexesPastThePaletteReadAsOpaqueBlack) {
  Image image = Load(Corrupt() + "bmp-palette-index-out-of-range.bmp");
  ASSERT_TRUE(image);
  const Rgba rgba = ToRgba(*image);
  // Red, green, then two pixels of opaque black. The alpha of 255 matters: a zero-filled palette
  // entry would give 0, 0, 0, 0 instead.
  const std::vector<unsigned char> expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  EXPECT_EQ(rgba.pixels, expected);
}

}  // namespace
