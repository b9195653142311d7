// What the renderer draws: how much of the picture a part covers, what each shading value does,
// the reflection of the environment map, and the same bytes for any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numeric>

#include "KelCamera.h"
#include "KelPixelImage.h"
#include "KelRenderShading.h"
#include "KelTestProcess.h"
#include "RenderTestSupport.h"

namespace {

// Draws small scenes of known shape and checks the pixels against values worked out by hand or
// against a second drawing in which one input differs. ModelOf feeds a KelTestScene, a
// KelRenderRequest sets view, shading, environment and threads, and KelTestDraw gives three bytes
// a pixel with row 0 at the bottom. Masks from KelTestPartMask keep the background out of the
// counts. An environment is passed as a bare pointer to its pixels, so the vector behind it must
// outlive the draw.
KelModel ModelOf(std::vector<KelMeshPart> parts) {
  KelModel model;
  model.parts = std::move(parts);
  return model;
}

// The part of the mask that is true, from 0 to 1. The mask must not be empty, or this divides zero
// by zero.
double Share(const std::vector<bool>& mask) {
  return static_cast<double>(std::count(mask.begin(), mask.end(), true)) / static_cast<double>(mask.size());
}

TEST(Renderer, ASphereCoversTheShareOfThePictureItsSizeGives) {
  KelTestScene sphere(ModelOf({KelTestSphere(1.0f)}));
  ASSERT_NE(sphere.scene, nullptr) << sphere.error;
  const double pi = 3.14159265358979;
  struct Case {
    const char* what;
    bool parallel;
    // fovY is the full vertical angle in degrees. Values that a case's kind of view does not use
    // are 0.
    double distance, fovY, orthoHeight;
  };
  for (const Case& c : {Case{"perspective, 4 radii away, 40 degrees", false, 4.0, 40.0, 0.0},
                        Case{"perspective, 10 radii away, 15 degrees", false, 10.0, 15.0, 0.0},
                        Case{"parallel, 3 radii high", true, 0.0, 0.0, 3.0}}) {
    KelRenderRequest request = KelTestFrontRequest(400, 300, static_cast<float>(c.orthoHeight));
    request.view.orthographic = c.parallel ? 1 : 0;
    // With parallel rays the distance does not change the size, so the eye only has to stand
    // outside the sphere.
    request.view.eye[2] = c.parallel ? 5.0f : static_cast<float>(c.distance);
    request.view.fovY = static_cast<float>(c.fovY);
    // The silhouette's radius in pixels: the sphere seen under asin(R / D) from its centre's axis.
    const double radius = c.parallel ? 300.0 / c.orthoHeight
                                     : std::tan(std::asin(1.0 / c.distance)) / std::tan(c.fovY * pi / 360.0) * 150.0;
    // For the parallel case the radius is 300 / 3 = 100 pixels, so the share is 31416 / 120000,
    // about 0.262. At 4 radii and 40 degrees it is 0.258 / 0.364 * 150, about 106 pixels, and the
    // share about 0.296.
    const double expected = pi * radius * radius / (400.0 * 300.0);
    const double share = Share(KelTestPartMask(KelTestDraw(sphere.scene, request), request));
    EXPECT_NEAR(share / expected, 1.0, 0.01) << c.what << ": share " << share << ", expected " << expected;
  }
}

// A body with a red marker off its right (+x), top (+y) and front (+z): in each standard view the
// marker shows on the side of the picture that the view puts those directions.
TEST(Renderer, StandardViewsOfAnAsymmetricPartShowItFromTheirSides) {
  const float bodyLo[3] = {-1, -1, -1}, bodyHi[3] = {1, 1, 1};
  const float markLo[3] = {1.0f, 0.8f, 0.2f}, markHi[3] = {1.8f, 1.6f, 1.0f};
  KelTestScene part(ModelOf({KelTestColoured(KelTestBoxSoup(bodyLo, bodyHi), 0.2f, 0.2f, 0.9f),
                             KelTestColoured(KelTestBoxSoup(markLo, markHi), 1.0f, 0.0f, 0.0f)}));
  ASSERT_NE(part.scene, nullptr) << part.error;
  struct Case {
    const char* view;
    int right, up;  // where the marker's centre shows: +1 right/up of the middle, -1 left/down
  };
  // The bounds of body and marker together. Their middle is (0.4, 0.3, 0) and the marker's centre
  // is (1.4, 1.2, 0.6), so the marker lies on the positive side along all three axes.
  const double lo[3] = {-1, -1, -1}, hi[3] = {1.8, 1.6, 1.0};
  // Seen from the top, +z points down the picture, which puts the marker below the middle; from
  // the back +x points left, and from the right +z does.
  for (const Case& c : {Case{"front", 1, 1}, Case{"back", -1, 1}, Case{"right", -1, 1}, Case{"left", 1, 1},
                        Case{"top", 1, -1}, Case{"bottom", 1, 1}, Case{"iso", 1, 1}}) {
    KelCamera camera;
    ASSERT_TRUE(KelSetStandardView(camera, c.view, lo, hi, 1.0));
    KelRenderRequest request;
    request.width = request.height = 120;
    // A highlight would add green and blue to the marker, and the colour test below would then
    // miss those pixels.
    request.shading.specular = 0.0f;
    for (int k = 0; k < 3; ++k) {
      request.view.eye[k] = static_cast<float>(camera.eye[k]);
      request.view.up[k] = static_cast<float>(camera.up[k]);
    }
    const double distance = std::sqrt(std::pow(camera.target[0] - camera.eye[0], 2) +
                                      std::pow(camera.target[1] - camera.eye[1], 2) + std::pow(camera.target[2] - camera.eye[2], 2));
    for (int k = 0; k < 3; ++k) request.view.forward[k] = static_cast<float>((camera.target[k] - camera.eye[k]) / distance);
    const std::vector<unsigned char> picture = KelTestDraw(part.scene, request);
    double sumX = 0, sumY = 0, count = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 120; ++x) {
        const unsigned char* p = &picture[3 * (static_cast<size_t>(y) * 120 + static_cast<size_t>(x))];
        // The body's blue is over four times its red, so a pixel this red with so little blue is
        // not the body. 59.5 is the middle of the indices 0 to 119, which makes the sign of the
        // mean tell the side.
        if (p[0] > 40 && p[1] < 10 && p[2] < 10) sumX += x - 59.5, sumY += y - 59.5, ++count;
      }
    // Stops before the division below when no marker pixel was found.
    ASSERT_GT(count, 20) << c.view << ": the marker does not show";
    EXPECT_EQ(sumX / count > 0 ? 1 : -1, c.right) << c.view;
    EXPECT_EQ(sumY / count > 0 ? 1 : -1, c.up) << c.view;
  }
}

// Draws the sphere in a front view with the given values.
struct ValuesFixture : ::testing::Test {
  KelTestScene sphere{ModelOf({KelTestColoured(KelTestSphere(1.0f), 0.8f, 0.5f, 0.3f)})};
  std::vector<unsigned char> Draw(float diffuse, float specular, float shininess, bool ambient,
                                  const KelRenderEnvironment& environment = {}) {
    // The sphere's radius is 160 / 2.2, about 73 pixels, so it covers some 16600 of the 25600
    // pixels. The limits on counts in the tests below rest on this.
    KelRenderRequest request = KelTestFrontRequest(160, 160, 2.2f);
    request.shading.diffuse = diffuse;
    request.shading.specular = specular;
    request.shading.shininess = shininess;
    request.shading.ambientOn = ambient ? 1 : 0;
    request.environment = environment;
    return KelTestDraw(sphere.scene, request);
  }
  std::vector<bool> Mask(const std::vector<unsigned char>& picture) {
    // Size and view must stay the same as in Draw, or the background's pixels do not line up with
    // the picture's.
    return KelTestPartMask(picture, KelTestFrontRequest(160, 160, 2.2f));
  }
};

TEST_F(ValuesFixture, SpecularZeroRemovesTheHighlightAndTheReflectionAndNothingElse) {
  const std::vector<unsigned char> grey(16 * 16 * 3, 128);
  const KelRenderEnvironment map{grey.data(), 16, 16};
  const std::vector<unsigned char> matte = Draw(1.0f, 0.0f, 0.64f, true);
  EXPECT_EQ(Draw(1.0f, 0.0f, 0.64f, true, map), matte) << "specular 0 still reflects";
  const std::vector<unsigned char> glossy = Draw(1.0f, 1.0f, 0.64f, true);
  // Without a map the highlight is the only difference: brighter where it shines, equal elsewhere.
  size_t brighter = 0, equal = 0;
  for (size_t i = 0; i < matte.size(); ++i) {
    ASSERT_GE(glossy[i], matte[i]) << "byte " << i;
    (glossy[i] > matte[i] ? brighter : equal)++;
  }
  EXPECT_GT(brighter, 300u);
  // The background gives only about 27000 of the 76800 bytes, so a good part of the sphere must be
  // unchanged too: a highlight spread over all of it fails here.
  EXPECT_GT(equal, matte.size() / 2);
  EXPECT_NE(Draw(1.0f, 1.0f, 0.64f, true, map), glossy) << "specular 1 shows no reflection";
}

TEST_F(ValuesFixture, ALowerDiffuseCoefficientDarkensLitPixelsProportionally) {
  // Without ambient light and highlight the diffuse term stands alone, so half the coefficient
  // must give half the level.
  const std::vector<unsigned char> full = Draw(1.0f, 0.0f, 0.64f, false), half = Draw(0.5f, 0.0f, 0.64f, false);
  const std::vector<bool> mask = Mask(full);
  size_t checked = 0;
  for (size_t p = 0; p < mask.size(); ++p)
    for (int k = 0; mask[p] && k < 3; ++k) {
      // Dark levels prove nothing: at level 2 even an undimmed pixel lies within 1 of its half.
      if (full[3 * p + k] < 20) continue;
      EXPECT_NEAR(half[3 * p + k], full[3 * p + k] / 2.0, 1.0) << "pixel " << p;
      ++checked;
    }
  EXPECT_GT(checked, 10000u);
}

TEST_F(ValuesFixture, AmbientLiftsTheUnlitSide) {
  const std::vector<unsigned char> off = Draw(1.0f, 0.0f, 0.64f, false), on = Draw(1.0f, 0.0f, 0.64f, true);
  const std::vector<bool> mask = Mask(on);
  // Every pixel of the part gains the ambient share of its colour (red 0.8: about 51 levels),
  // the grazing edge that no light reaches included.
  int darkestOff = 255, darkestOn = 255;
  for (size_t p = 0; p < mask.size(); ++p) {
    if (!mask[p]) continue;
    EXPECT_NEAR(on[3 * p] - off[3 * p], KelAmbientLight * 0.8 * 255.0, 1.5) << "pixel " << p;
    darkestOff = std::min<int>(darkestOff, off[3 * p]);
    darkestOn = std::min<int>(darkestOn, on[3 * p]);
  }
  // Shows that the sphere does have pixels with hardly any light; without them the next check
  // would say nothing about ambient light.
  EXPECT_LT(darkestOff, 40);
  EXPECT_GT(darkestOn, 45);
}

TEST_F(ValuesFixture, ShininessNarrowsTheHighlight) {
  const std::vector<unsigned char> matte = Draw(1.0f, 0.0f, 0.64f, true);
  // The largest value, so that the first shininess passes the comparison and sets the mark for the
  // next.
  size_t previous = SIZE_MAX;
  for (float shininess : {0.1f, 0.4f, 1.0f}) {
    const std::vector<unsigned char> glossy = Draw(1.0f, 1.0f, shininess, true);
    size_t lit = 0;
    // Blue is the part's weakest colour (0.3) and so has the most room before 255. The margin of
    // 25 levels leaves out the highlight's faint rim.
    for (size_t p = 0; p < matte.size() / 3; ++p) lit += glossy[3 * p + 2] > matte[3 * p + 2] + 25 ? 1 : 0;
    EXPECT_LT(lit, previous) << "shininess " << shininess;
    // A highlight that vanished would also count as narrower.
    EXPECT_GT(lit, 0u) << "shininess " << shininess;
    previous = lit;
  }
}

// A picture in the buffer layout, read from a file.
std::vector<unsigned char> ReadPicture(const std::string& path, int& width, int& height) {
  KelPixelImage* image = KelPixelImage::CreateFromFile(KelString(path.c_str()), KelReadOnly, 0);
  // On this return width and height keep the caller's values; the mirror test starts them at 0, so
  // its size checks fail.
  if (!image || image->ChangeFormat(KelPixelFormatRGB8) != 0) return {};
  image->GetSize(width, height);
  // Copied before Release, after which the image's pixels may no longer be read.
  std::vector<unsigned char> rgb(image->GetPixelsToRead(), image->GetPixelsToRead() + static_cast<size_t>(width) * height * 3);
  image->Release();
  return rgb;
}

// A mirror sphere filling a parallel front view shows the generator's map turned left for right:
// the picture's pixel (x, y) is the map's (size - 1 - x, y).
TEST(Reflection, AMirrorSphereInTheFrontViewShowsTheMapTurnedLeftForRight) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kel-mirror-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const KelProcessRun made = KelRunKelmat({"envmap", "--size", "256", "--output", (dir / "map.bmp").string()},
                                          "KEL_SETTINGS_DIR=" + KelShellQuote(dir.string()));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  int size = 0, height = 0;
  const std::vector<unsigned char> map = ReadPicture((dir / "map.bmp").string(), size, height);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(size, 256);
  ASSERT_EQ(height, 256);

  KelTestScene sphere(ModelOf({KelTestSphere(1.0f)}));
  ASSERT_NE(sphere.scene, nullptr) << sphere.error;
  // A height of 2 is the sphere's diameter, so its outline touches all four sides and picture and
  // map line up pixel for pixel.
  KelRenderRequest request = KelTestFrontRequest(size, size, 2.0f);
  request.shading = {0, 0.0f, 1.0f, 1.0f, 1.0f};  // no light, full reflection
  request.environment = {map.data(), size, size};
  const std::vector<unsigned char> mirrored = KelTestDraw(sphere.scene, request);
  const std::vector<unsigned char> black(map.size(), 0);
  // A black map adds nothing, so subtracting this picture leaves the reflection alone.
  request.environment = {black.data(), size, size};
  const std::vector<unsigned char> highlight = KelTestDraw(sphere.scene, request);  // what the light adds

  double turned = 0, straight = 0, count = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Pixel centres on a scale from -1 to 1: x = 0 gives -0.996 and x = 255 gives 0.996.
      const double a = (x + 0.5) / size * 2 - 1, b = (y + 0.5) / size * 2 - 1;
      if (a * a + b * b > 0.8) continue;  // away from the rim, where the map is squeezed
      const size_t p = 3 * (static_cast<size_t>(y) * size + static_cast<size_t>(x));
      const size_t q = 3 * (static_cast<size_t>(y) * size + static_cast<size_t>(size - 1 - x));
      for (int k = 0; k < 3; ++k) {
        if (mirrored[p + k] == 255) continue;  // the highlight saturated it
        const int reflected = mirrored[p + k] - highlight[p + k];
        turned += std::abs(reflected - map[q + k]);
        straight += std::abs(reflected - map[p + k]);
        ++count;
      }
    }
  // The disc holds about 41000 pixels, or 123000 channel values, so this fails if saturation threw
  // out more than about half.
  ASSERT_GT(count, 50000);
  EXPECT_LT(turned / count, 4.0) << "mean difference from the map turned left for right";
  // A map that looks nearly the same both ways round would pass the check above in either
  // direction; this one demands a clear difference.
  EXPECT_GT(straight / count, 3 * turned / count) << "the map is shown the wrong way round";
}

TEST(Reflection, AOneColourMapTintsTheReflectionsByThatColour) {
  KelTestScene sphere(ModelOf({KelTestColoured(KelTestSphere(1.0f), 0.5f, 0.5f, 0.5f)}));
  KelRenderRequest request = KelTestFrontRequest(120, 120, 2.2f);
  request.shading.specular = 0.5f;
  std::vector<unsigned char> green(8 * 8 * 3, 0), black(8 * 8 * 3, 0);
  for (size_t i = 1; i < green.size(); i += 3) green[i] = 255;
  // The reference also has a map, a black one, so the two drawings differ only in what the map
  // gives.
  request.environment = {black.data(), 8, 8};
  const std::vector<unsigned char> dark = KelTestDraw(sphere.scene, request);
  request.environment = {green.data(), 8, 8};
  const std::vector<unsigned char> tinted = KelTestDraw(sphere.scene, request);
  const std::vector<bool> mask = KelTestPartMask(tinted, request);
  const double share = request.shading.specular * request.shading.reflectivity;
  size_t checked = 0;
  for (size_t p = 0; p < mask.size(); ++p) {
    // A green value cut off at 255 would show less than the full gain.
    if (!mask[p] || tinted[3 * p + 1] == 255) continue;
    EXPECT_EQ(tinted[3 * p], dark[3 * p]);
    EXPECT_EQ(tinted[3 * p + 2], dark[3 * p + 2]);
    // The part's own grey of 0.5 is not in the expected gain: a reflection multiplied by the
    // part's colour would reach only half of it.
    EXPECT_NEAR(tinted[3 * p + 1] - dark[3 * p + 1], share * 255, 1.5);
    ++checked;
  }
  EXPECT_GT(checked, 5000u);
}

TEST(Determinism, OneAndManyThreadsGiveTheSameBytes) {
  KelModel model;
  KelRenderGetApi()->makeSampleScene(model);
  KelTestScene sample(model);
  ASSERT_NE(sample.scene, nullptr) << sample.error;
  std::vector<unsigned char> map(64 * 64 * 3);
  // The values wrap round after 255, so neighbouring bytes of the map differ and a lookup that
  // shifts with the thread count can show in the picture.
  std::iota(map.begin(), map.end(), 0);
  KelRenderRequest request;
  request.width = 333;  // tiles that do not fit the picture exactly
  request.height = 201;
  request.view.eye[1] = 2.0f;
  request.view.eye[2] = 9.0f;
  request.environment = {map.data(), 64, 64};
  request.threads = 1;
  // The single thread's picture is the reference, and the others must equal it to the byte, with
  // no tolerance.
  const std::vector<unsigned char> one = KelTestDraw(sample.scene, request);
  for (int threads : {2, 7, 16}) {
    request.threads = threads;
    EXPECT_EQ(KelTestDraw(sample.scene, request), one) << threads << " threads";
  }
}

}  // namespace
