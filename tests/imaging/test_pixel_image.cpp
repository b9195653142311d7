// Pixel images as their users see them: references, buffer ownership, the conversion to the
// three-byte colour format from every layout, and the image representation's hold on its image.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "Kel2DRep.h"
#include "imaging/ImagingTestSupport.h"

// Lets a test ask for an impossible allocation and get null back instead of a sanitizer abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {
using namespace imaging_test;

// A buffer handed over to an image, allocated the way images free it.
unsigned char* Buffer(const std::vector<unsigned char>& bytes) {
  auto* buffer = new (std::nothrow) unsigned char[bytes.size()];
  std::memcpy(buffer, bytes.data(), bytes.size());
  return buffer;
}

std::vector<unsigned char> Samples16(std::initializer_list<uint16_t> values) {
  std::vector<unsigned char> bytes(values.size() * 2);
  size_t at = 0;
  for (uint16_t v : values) {
    std::memcpy(bytes.data() + at, &v, 2);
    at += 2;
  }
  return bytes;
}

std::vector<unsigned char> Pixels(const KelPixelImage& image) {
  int w = 0, h = 0;
  image.GetSize(w, h);
  return std::vector<unsigned char>(image.GetPixelsToRead(),
                                    image.GetPixelsToRead() + static_cast<size_t>(w) * h * image.GetbytesPerPixel());
}

TEST(PixelImage, StartsWithOneReferenceAndDiesOnTheLast) {
  auto* image = new KelPixelImage(2, 1, KelPixelFormatRGB8, Buffer({1, 2, 3, 4, 5, 6}), KelDeallocateWithDelete);
  EXPECT_EQ(image->GetReferenceCount(), 1u);
  EXPECT_EQ(image->AddRef(), 2u);
  EXPECT_EQ(image->Release(), 1u);
  EXPECT_STREQ(image->IsA(), "KelPixelImage");
  EXPECT_TRUE(image->IsAKindOf("KelBaseUnknown"));
  // The last release frees the image and its buffer (the leak checker would report either).
  EXPECT_EQ(image->Release(), 0u);
}

TEST(PixelImage, KeepsTheCallersBufferWhenToldNotToFreeIt) {
  std::vector<unsigned char> mine = {9, 8, 7};
  auto* image = new KelPixelImage(1, 1, KelPixelFormatRGB8, mine.data(), KelDeallocateNever);
  EXPECT_EQ(image->GetPixelsToRead(), mine.data());
  // Converting gives the image a buffer of its own and leaves the caller's untouched.
  ASSERT_EQ(image->ChangeFormat(KelPixelFormatRGBA8), 0);
  EXPECT_NE(image->GetPixelsToRead(), mine.data());
  EXPECT_EQ(Pixels(*image), (std::vector<unsigned char>{9, 8, 7, 255}));
  image->Release();
  EXPECT_EQ(mine, (std::vector<unsigned char>{9, 8, 7}));
}

TEST(PixelImage, NegativeSizesCountAsEmpty) {
  auto* image = new KelPixelImage(-3, 5, KelPixelFormatRGB8, nullptr, KelDeallocateWithDelete);
  int w = 1, h = 1;
  image->GetSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 5);
  TempDir dir;
  EXPECT_EQ(image->WriteToFile("BMP", (dir / "never.bmp").c_str()), KEL_E_INVALIDARG);
  EXPECT_TRUE(dir.Entries().empty());
  image->Release();
}

// Two pixels of every layout and the three colour bytes each becomes. Alpha is dropped, never
// composited: a transparent pixel keeps its colour. 16-bit samples round v * 255 / 65535.
struct Conversion {
  const char* name;
  KelPixelImageFormat format;
  std::vector<unsigned char> pixels;
  std::vector<unsigned char> rgb;
};

class ChangeFormatTo2 : public ::testing::TestWithParam<Conversion> {};

TEST_P(ChangeFormatTo2, GivesThreeColourBytesPerPixel) {
  const Conversion& c = GetParam();
  auto* image = new KelPixelImage(2, 1, c.format, Buffer(c.pixels), KelDeallocateWithDelete);
  const unsigned char palette[] = {10, 20, 30, 255, 200, 100, 50, 0};
  if (c.format == KelPixelFormatPalette8) image->SetPalette(palette, 2);
  ASSERT_EQ(image->ChangeFormat(KelPixelFormatRGB8), 0);
  EXPECT_EQ(image->GetFormat(), KelPixelFormatRGB8);
  EXPECT_EQ(image->GetbytesPerPixel(), 3);
  int w = 0, h = 0;
  image->GetSize(w, h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(Pixels(*image), c.rgb);
  image->Release();
}

INSTANTIATE_TEST_SUITE_P(
    EveryLayout, ChangeFormatTo2,
    ::testing::Values(
        Conversion{"Grey8", KelPixelFormatGrey8, {0, 200}, {0, 0, 0, 200, 200, 200}},
        Conversion{"GreyAlpha8", KelPixelFormatGreyAlpha8, {10, 0, 20, 255}, {10, 10, 10, 20, 20, 20}},
        Conversion{"RGB8", KelPixelFormatRGB8, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        Conversion{"RGBA8", KelPixelFormatRGBA8, {1, 2, 3, 0, 4, 5, 6, 255}, {1, 2, 3, 4, 5, 6}},
        // Index 1 has alpha 0 in the palette: still its colour. Index 7 lies past the two
        // entries set: opaque black.
        Conversion{"Palette8", KelPixelFormatPalette8, {1, 7}, {200, 100, 50, 0, 0, 0}},
        Conversion{"Grey16", KelPixelFormatGrey16, Samples16({128, 129}), {0, 0, 0, 1, 1, 1}},
        Conversion{"GreyAlpha16", KelPixelFormatGreyAlpha16, Samples16({65535, 0, 32896, 65535}),
                   {255, 255, 255, 128, 128, 128}},
        Conversion{"RGB16", KelPixelFormatRGB16, Samples16({0, 257, 65535, 65406, 65407, 1000}),
                   {0, 1, 255, 254, 255, 4}},
        Conversion{"RGBA16", KelPixelFormatRGBA16, Samples16({65535, 0, 514, 0, 1, 2, 3, 65535}),
                   {255, 0, 2, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<Conversion>& info) { return std::string(info.param.name); });

TEST(PixelImage, ChangeFormatToItsOwnFormatTouchesNothing) {
  auto* image = new KelPixelImage(1, 1, KelPixelFormatRGB8, Buffer({1, 2, 3}), KelDeallocateWithDelete);
  const unsigned char* before = image->GetPixelsToRead();
  EXPECT_EQ(image->ChangeFormat(KelPixelFormatRGB8), 0);
  EXPECT_EQ(image->GetPixelsToRead(), before);
  image->Release();
}

TEST(PixelImage, RefusedConversionLeavesTheImageAsItWas) {
  auto* image = new KelPixelImage(1, 1, KelPixelFormatRGB8, Buffer({1, 2, 3}), KelDeallocateWithDelete);
  EXPECT_LT(image->ChangeFormat(KelPixelFormatGrey16), 0);
  EXPECT_EQ(image->GetFormat(), KelPixelFormatRGB8);
  EXPECT_EQ(Pixels(*image), (std::vector<unsigned char>{1, 2, 3}));
  image->Release();

  auto* unknown = new KelPixelImage(1, 1, static_cast<KelPixelImageFormat>(42), Buffer({1}), KelDeallocateWithDelete);
  EXPECT_EQ(unknown->GetbytesPerPixel(), 0);
  EXPECT_LT(unknown->ChangeFormat(KelPixelFormatRGB8), 0);
  unknown->Release();
}

TEST(PixelImage, ReadOnlyImageHidesItsPixelsFromWritersButStillConverts) {
  auto* image = new KelPixelImage(1, 1, KelPixelFormatGrey8, Buffer({77}), KelDeallocateWithDelete);
  EXPECT_NE(image->GetPixelsToWrite(), nullptr);
  image->SetReadOnlyState(KelReadOnly);
  EXPECT_EQ(image->GetPixelsToWrite(), nullptr);
  EXPECT_EQ(image->ChangeFormat(KelPixelFormatRGB8), 0);
  EXPECT_EQ(Pixels(*image), (std::vector<unsigned char>{77, 77, 77}));
  image->Release();
}

// ---------------------------------------------------------------- image representation
TEST(ImagePixelRep, HoldsOneReferenceOnItsImageUntilDestroyed) {
  auto* image = new KelPixelImage(4, 3, KelPixelFormatRGB8, Buffer(std::vector<unsigned char>(36, 0)),
                                  KelDeallocateWithDelete);
  const float origin[2] = {1.5f, -2.0f};
  Kel2DImagePixelRep* rep = new (nullptr, nullptr, 0) Kel2DImagePixelRep(origin, image, 2, 0, 0, 0);
  ASSERT_NE(rep, nullptr);
  EXPECT_EQ(image->GetReferenceCount(), 2u);
  EXPECT_EQ(rep->GetImage(), image);
  EXPECT_EQ(rep->GetOrigin()[0], 1.5f);
  EXPECT_EQ(rep->GetOrigin()[1], -2.0f);
  EXPECT_EQ(rep->GetDrawFormat(), 2);
  EXPECT_EQ(rep->GetWidth(), 4.0f);
  EXPECT_EQ(rep->GetHeight(), 3.0f);
  float low[2], high[2];
  rep->GetBoundingBox(low, high);
  EXPECT_EQ(low[0], 1.5f);
  EXPECT_EQ(low[1], -2.0f);
  EXPECT_EQ(high[0], 5.5f);
  EXPECT_EQ(high[1], 1.0f);

  // The owner may give its own reference back first: the image lives on in the rep.
  image->Release();
  EXPECT_EQ(image->GetReferenceCount(), 1u);
  EXPECT_EQ(rep->GetWidth(), 4.0f);
  rep->Destroy();  // the last reference goes with it
}

TEST(ImagePixelRep, OrdinaryNewWorksAndANullImageIsAllowed) {
  Kel2DImagePixelRep* rep = new Kel2DImagePixelRep(nullptr, nullptr, 2, 0, 0, 0);
  ASSERT_NE(rep, nullptr);
  EXPECT_EQ(rep->GetImage(), nullptr);
  EXPECT_EQ(rep->GetOrigin()[0], 0.0f);
  EXPECT_EQ(rep->GetWidth(), 0.0f);
  rep->Destroy();
}

TEST(ImagePixelRep, FailedAllocationGivesNull) {
  void* memory = KelRep::operator new(SIZE_MAX / 2, nullptr, nullptr, 0);
  EXPECT_EQ(memory, nullptr);
  KelRep::operator delete(memory);
}

}  // namespace
