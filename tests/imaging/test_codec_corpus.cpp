// The readers against the public picture suites in the shared test data: the BMP suite against
// its reference renderings, damaged files that must never make a reader fault, the valid TIFF,
// SGI, JPEG and PNG sets against the sizes ImageMagick reports, and a sample of them against
// ImageMagick's pixels. Each corpus prints one summary line.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "imaging/ImagingTestSupport.h"

namespace {
using namespace imaging_test;

// The last path component with its extension: ".../g/a.bmp" gives "a.bmp". The refusal tables of
// the BMP tests, the cells of bmpsuite.html and the filters of the damaged corpora all work on
// this form.
std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

// Counts the outcomes of one corpus. Add raises the file count and exactly one of the other three,
// so files equals read + refused + faults.
struct Tally {
  int files = 0, read = 0, refused = 0, faults = 0;
  // Kept so that a test which checks the faults only after its loop can still name the files
  // concerned.
  std::vector<std::string> faulted;
  void Add(const std::string& path, Outcome outcome) {
    ++files;
    if (outcome == Outcome::kRead) ++read;
    if (outcome == Outcome::kRefused) ++refused;
    if (outcome == Outcome::kFault) {
      ++faults;
      faulted.push_back(path);
    }
  }
  void Print(const char* corpus) const {
    std::printf("[corpus] %-28s %3d files: %3d read, %3d refused, %d faults\n", corpus, files, read, refused, faults);
  }
};

// ---------------------------------------------------------------- BMP suite
// The reference renderings of one bitmap of the suite: the PNG pictures in its row of
// bmpsuite.html, in the order given there.
std::vector<std::string> References(const std::string& html, const std::string& bitmap) {
  // An empty result means that the bitmap has no cell in the page or that its row shows no usable
  // PNG; the callers notice it through PickReference returning an empty name.
  std::vector<std::string> found;
  // With the closing tag in the search text only a cell that ends in the name matches, not a
  // mention of the bitmap in a link or in running text.
  const size_t cell = html.find(bitmap + "</td>");
  if (cell == std::string::npos) return found;
  const size_t rowEnd = html.find("</tr>", cell);
  // find returns npos, the largest size_t, when no source is left, and npos is not below rowEnd
  // even if rowEnd is npos itself. The one comparison therefore ends the loop both at the end of
  // the row and at the end of the page.
  for (size_t at = html.find("src=\"", cell); at < rowEnd; at = html.find("src=\"", at + 1)) {
    // Skips the five characters of src=" so that the substring runs from the first character of
    // the address up to its closing quote.
    const size_t start = at + 5;
    const std::string source = html.substr(start, html.find('"', start) - start);
    // Addresses that climb out with "../" are left out, since PickReference looks for candidates
    // below the html folder. The size test comes before the substr because size() - 4 would wrap
    // around for a shorter name.
    if (source.rfind("../", 0) != 0 && source.size() > 4 && source.substr(source.size() - 4) == ".png")
      found.push_back(source);
  }
  return found;
}

// The reference of the picture's size. RLE files show skipped pixels several ways; ours are
// palette entry 0, the "-0" rendering.
std::string PickReference(const std::string& suite, const std::vector<std::string>& candidates, const Rgba& ours) {
  std::string chosen;
  for (const std::string& candidate : candidates) {
    // A candidate that cannot be read comes back as 0 x 0 and so drops out against a picture that
    // has a size.
    const Rgba ref = LoadRgba(suite + "html/" + candidate);
    if (ref.width != ours.width || ref.height != ours.height) continue;
    // The first candidate of the right size is taken, and a later one replaces it only if its name
    // contains "-0.png". With "a.png", "a-0.png" and "a-1.png" of equal size the result is
    // "a-0.png", whatever their order.
    if (chosen.empty() || candidate.find("-0.png") != std::string::npos) chosen = candidate;
  }
  return chosen;
}

class BmpSuite : public ::testing::Test {
 protected:
  // Must stay declared before html: members are initialised in the order of declaration, and html
  // builds its path from this one.
  const std::string suite = Images() + "bmpsuite/";
  // FileBytes gives an empty string for a file it cannot open, so a missing page shows up in the
  // tests as an assertion and not as an exception.
  std::string html = FileBytes(suite + "html/bmpsuite.html");
};

// Reads in the test process itself, not in a child, because the error text of a failed load is
// wanted in the message.
TEST_F(BmpSuite, EveryGoodFileMatchesItsReferenceRenderingExactly) {
  ASSERT_FALSE(html.empty());
  Tally tally;
  int matched = 0;
  for (const std::string& file : FilesUnder(suite + "g")) {
    SCOPED_TRACE(file);
    std::string error;
    Image image = Load(file, &error);
    tally.Add(file, image ? Outcome::kRead : Outcome::kRefused);
    ASSERT_TRUE(image) << error;
    const Rgba ours = ToRgba(*image);
    const std::string reference = PickReference(suite, References(html, "g/" + Name(file)), ours);
    ASSERT_FALSE(reference.empty()) << "no reference of " << ours.width << " x " << ours.height;
    // MaxDifference gives -1 for pictures of different size, which fails the comparison with 0
    // too.
    const int difference = MaxDifference(ours, LoadRgba(suite + "html/" + reference));
    EXPECT_EQ(difference, 0) << "against " << reference;
    if (difference == 0) ++matched;
  }
  tally.Print("bmpsuite/g (good)");
  std::printf("[corpus] bmpsuite/g: %d of %d match their reference rendering exactly\n", matched, tally.files);
  // Fixes the size of the set: with an incomplete folder the loop would simply check fewer files
  // and still succeed.
  EXPECT_EQ(tally.files, 27);
}

TEST_F(BmpSuite, QuestionableFilesAreReadLikeTheirReferenceOrRefusedOnPurpose) {
  // Variants refused on purpose, with the reason.
  const std::map<std::string, std::string> refused = {
      {"rgb24rle24.bmp", "OS/2 RLE24 compression"},
      {"pal1huffmsb.bmp", "OS/2 Huffman 1D compression"},
      {"rgb24jpeg.bmp", "embedded JPEG"},
      {"rgb24png.bmp", "embedded PNG"},
      {"rgba64.bmp", "64 bits per pixel"},
  };
  // Its reference applies the embedded colour profile, which swaps red and green; profiles
  // are not applied here.
  const std::set<std::string> profileApplied = {"rgb24prof2.bmp"};
  Tally tally;
  int matched = 0;
  for (const std::string& file : FilesUnder(suite + "q")) {
    SCOPED_TRACE(file);
    // The child goes first, so that a crash is counted as a fault; the file is opened in this
    // process only after the child has read it.
    const Outcome outcome = ReadInChild(file);
    tally.Add(file, outcome);
    ASSERT_NE(outcome, Outcome::kFault);
    const std::string name = Name(file);
    // A listed file has to be refused, not merely allowed to be: a reader that learns one of these
    // variants fails here until its entry is removed.
    if (refused.count(name)) {
      EXPECT_EQ(outcome, Outcome::kRefused) << refused.at(name);
      continue;
    }
    ASSERT_EQ(outcome, Outcome::kRead);
    // Only the pixel comparison is skipped; the file must still have been read.
    if (profileApplied.count(name)) continue;
    const Rgba ours = LoadRgba(file);
    const std::string reference = PickReference(suite, References(html, "q/" + name), ours);
    ASSERT_FALSE(reference.empty());
    // Channels wider than 8 bits (10-10-10-2, 11-11-10, ...) and 7-bit ones are scaled with
    // rounding here; the reference decoder truncates some of them: 1 apart at most.
    const int difference = MaxDifference(ours, LoadRgba(suite + "html/" + reference));
    EXPECT_LE(difference, 1) << "against " << reference;
    if (difference <= 1) ++matched;
  }
  tally.Print("bmpsuite/q (questionable)");
  std::printf("[corpus] bmpsuite/q: %d read files match their reference within 1\n", matched);
}

// ---------------------------------------------------------------- damaged files
struct DamagedCorpus {
  const char* name;
  std::vector<std::string> files;
  bool mustRefuse;  // every file is broken beyond doubt: reading it would report a failure as success
};

// The filter sees the bare file name while the result keeps the full path and the order. It is a
// plain function pointer, so a lambda passed here cannot capture anything.
std::vector<std::string> Matching(const std::vector<std::string>& files, bool (*keep)(const std::string& name)) {
  std::vector<std::string> kept;
  for (const std::string& file : files)
    if (keep(Name(file))) kept.push_back(file);
  return kept;
}

// Declared ahead because the golden table is defined further down with the valid sets.
std::set<std::string> GoldenPaths();

TEST(DamagedFiles, AreRefusedOrReadWithoutAFault) {
  const std::string images = Images();
  std::vector<std::string> tiffs = FilesUnder(images + "libtiff-test-images");
  const std::vector<std::string> pillowTiffs = FilesUnder(images + "pillow-tiff");
  tiffs.insert(tiffs.end(), pillowTiffs.begin(), pillowTiffs.end());
  // TIFF files that ImageMagick cannot read either (they are not in the golden size table).
  const std::set<std::string> golden = GoldenPaths();
  std::vector<std::string> damagedTiffs;
  for (const std::string& file : tiffs) {
    // The golden table holds paths relative to the images folder, so the absolute path has to be
    // cut down before the lookup.
    const std::string relative = fs::relative(file, images).string();
    // A size above 4 is enough for both substr calls: at least 5 characters are there, so neither
    // size() - 4 nor size() - 5 wraps around.
    const bool tiff = file.size() > 4 && (file.substr(file.size() - 4) == ".tif" || file.substr(file.size() - 5) == ".tiff");
    if (tiff && !golden.count(relative)) damagedTiffs.push_back(file);
  }
  // The flag at the end of each entry is mustRefuse. Where it is false, reading and refusing are
  // both accepted and only a fault fails the test.
  const std::vector<DamagedCorpus> corpora = {
      {"bmpsuite/b (bad)", FilesUnder(images + "bmpsuite/b"), false},
      {"jpeg-decoder-crashtest", Matching(FilesUnder(images + "jpeg-decoder-crashtest", true),
                                          [](const std::string& n) { return n.size() > 4 && n.substr(n.size() - 4) == ".jpg"; }),
       false},
      {"pillow-sgi crashers", Matching(FilesUnder(images + "pillow-sgi"),
                                       [](const std::string& n) { return n.rfind("crash-", 0) == 0 || n.rfind("ossfuzz-", 0) == 0; }),
       true},
      {"truncated", FilesUnder(images + "truncated"), true},
      {"damaged TIFF", damagedTiffs, false},
      {"pngsuite x* (corrupt)", Matching(FilesUnder(images + "pngsuite"),
                                         [](const std::string& n) { return n[0] == 'x' && n.find(".png") != std::string::npos; }),
       true},
  };
  for (const DamagedCorpus& corpus : corpora) {
    SCOPED_TRACE(corpus.name);
    // A corpus without files would pass the loop below unchecked, for instance after a folder was
    // renamed or a filter stopped matching.
    EXPECT_FALSE(corpus.files.empty());
    Tally tally;
    for (const std::string& file : corpus.files) {
      const Outcome outcome = ReadInChild(file);
      tally.Add(file, outcome);
      if (corpus.mustRefuse) {
        EXPECT_EQ(outcome, Outcome::kRefused) << file;
      }
    }
    tally.Print(corpus.name);
    // Checked after the loop, so one faulting file does not hide the others: the whole corpus runs
    // and the message lists each path.
    EXPECT_EQ(tally.faults, 0) << ::testing::PrintToString(tally.faulted);
  }
}

// ---------------------------------------------------------------- valid sets
struct GoldenSize {
  std::string path;  // relative to the shared images folder
  int width;
  int height;
};

// Reads a table with one picture per line: the path, a tab, then width and height. Blank lines and
// lines starting with "#" are skipped, and a table that cannot be opened gives no rows.
std::vector<GoldenSize> GoldenSizes() {
  std::vector<GoldenSize> rows;
  std::ifstream in(std::string(KEL_TEST_DATA_DIR) + "/imaging/identify-sizes.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    GoldenSize row;
    // Reads up to the tab and not to the first blank, so a path may contain spaces; the two
    // numbers after it are split at any white space.
    std::getline(fields, row.path, '\t');
    fields >> row.width >> row.height;
    rows.push_back(row);
  }
  return rows;
}

// The table serves two tests: its sizes are the expectation for the valid sets, and its paths tell
// the damaged-file test which TIFF files to leave out.
std::set<std::string> GoldenPaths() {
  std::set<std::string> paths;
  for (const GoldenSize& row : GoldenSizes()) paths.insert(row.path);
  return paths;
}

// The whole path is searched and the order of the tests matters:
// "pillow-tiff/tiff_strip_ycbcr_jpeg_2x2_sampling.tif" contains both "tiff" and "jpeg" and counts
// as TIFF because that is asked first. A path with none of the three words counts as PNG.
const char* FormatOfFolder(const std::string& path) {
  if (path.find("tiff") != std::string::npos) return "TIFF";
  if (path.find("sgi") != std::string::npos) return "SGI";
  if (path.find("jpeg") != std::string::npos) return "JPEG";
  return "PNG";
}

TEST(ValidSets, ReadWithTheSizeImageMagickReports) {
  // Files ImageMagick reads that are refused here on purpose, with the reason.
  const std::map<std::string, std::string> refused = {
      {"libtiff-test-images/test_float64_predictor2_be_lzw.tif", "floating-point samples"},
      {"libtiff-test-images/test_float64_predictor2_le_lzw.tif", "floating-point samples"},
      {"libtiff-test-images/testfax3_bug54_1dnoEOL.tif", "fax rows libtiff cannot decode (no end-of-line codes)"},
      {"jpeg-decoder-reftest/ycck.jpg", "YCCK colour space"},
      {"jpeg-decoder-reftest/mozilla/jpg-cmyk-1.jpg", "CMYK colour space"},
      {"jpeg-decoder-reftest/mozilla/jpg-cmyk-2.jpg", "CMYK colour space"},
      {"pillow-jpeg/pil_sample_cmyk.jpg", "YCCK colour space"},
      {"pillow-jpeg/truncated_jpeg.jpg", "the data ends before the picture"},
  };
  const std::vector<GoldenSize> rows = GoldenSizes();
  // Stops early when the table is missing or cut short, as the loop would then have little or
  // nothing to check.
  ASSERT_GT(rows.size(), 250u);
  std::map<std::string, Tally> tallies;
  for (const GoldenSize& row : rows) {
    SCOPED_TRACE(row.path);
    const Outcome outcome = ReadInChild(Images() + row.path);
    // The lookup creates an empty tally the first time a format appears, so the number of tallies
    // at the end is the number of formats met.
    tallies[FormatOfFolder(row.path)].Add(row.path, outcome);
    ASSERT_NE(outcome, Outcome::kFault);
    if (refused.count(row.path)) {
      EXPECT_EQ(outcome, Outcome::kRefused) << "expected refusal: " << refused.at(row.path);
      continue;
    }
    // The child passes back only an exit code, so the picture is loaded once more here to ask for
    // its size and to have the error text.
    std::string error;
    Image image = Load(Images() + row.path, &error);
    ASSERT_TRUE(image) << error;
    int width = 0, height = 0;
    image->GetSize(width, height);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
  }
  for (const auto& [format, tally] : tallies) tally.Print((format + " valid set").c_str());
  EXPECT_EQ(tallies.size(), 4u);
}

TEST(ValidSets, InterlacedPngMatchesItsNonInterlacedTwin) {
  int pairs = 0;
  for (const std::string& file : FilesUnder(Images() + "pngsuite")) {
    std::string name = Name(file);
    // Takes names whose fourth character is "i", except the corrupt files that start with "x". The
    // length test comes first and makes the index valid.
    if (name.size() < 8 || name[0] == 'x' || name[3] != 'i') continue;
    // "basi0g01.png" becomes "basn0g01.png" in the same folder. replace changes name itself, but
    // swaps one character for one, so name.size() is the same before and after it.
    std::string twin = file.substr(0, file.size() - name.size()) + name.replace(3, 1, "n");
    if (!fs::exists(twin)) continue;
    SCOPED_TRACE(file);
    const Rgba interlaced = LoadRgba(file);
    // Two pictures that both fail to load would have equal, empty pixels; this keeps such a pair
    // from counting as a match.
    ASSERT_GT(interlaced.width, 0);
    // Compares the bytes directly, so unlike MaxDifference it also covers the colour of fully
    // transparent pixels.
    EXPECT_EQ(interlaced.pixels, LoadRgba(twin).pixels);
    ++pairs;
  }
  // Pairs without a twin are passed over silently, so a lower bound is needed to show that the
  // comparison really took place.
  EXPECT_GE(pairs, 30);
}

// A sample of the valid sets, one file per layout and storage: our pixels against
// ImageMagick's, within the tolerance given.
struct PixelCase {
  const char* path;
  int tolerance;  // 16-bit to 8-bit and colour-map rounding: 1; JPEG upsampling: 2
};

TEST(ValidSets, SampleMatchesImageMagickPixels) {
  const PixelCase cases[] = {
      {"libtiff-test-images/rgb-3c-8b.tiff", 0},        {"libtiff-test-images/rgb-3c-16b.tiff", 1},
      {"libtiff-test-images/minisblack-1c-8b.tiff", 0}, {"libtiff-test-images/minisblack-1c-16b.tiff", 1},
      {"libtiff-test-images/miniswhite-1c-1b.tiff", 0}, {"libtiff-test-images/palette-1c-1b.tiff", 0},
      {"libtiff-test-images/palette-1c-4b.tiff", 1},    {"libtiff-test-images/palette-1c-8b.tiff", 1},
      {"libtiff-test-images/quad-lzw-compat.tiff", 0},  {"libtiff-test-images/quad-tile.jpg.tiff", 2},
      {"libtiff-test-images/32bpp-None.tiff", 1},       {"pillow-tiff/hopper_lzw.tif", 0},
      {"pillow-tiff/hopper_bigtiff.tif", 0},            {"pillow-tiff/tiff_tiled_raw.tif", 0},
      {"pillow-tiff/tiff_tiled_planar_lzw.tiff", 0},    {"pillow-tiff/tiff_strip_planar_raw.tif", 0},
      {"pillow-tiff/tiff_strip_ycbcr_jpeg_2x2_sampling.tif", 2}, {"pillow-tiff/hopper_gray_4bpp.tif", 0},
      {"pillow-tiff/12bit.cropped.tif", 1},             {"pillow-tiff/tiff_16bit_RGBa.tiff", 1},
      {"pillow-tiff/g4_orientation_1.tif", 0},          {"pillow-tiff/tiff_strip_cmyk_jpeg.tif", 2},
      {"pillow-sgi/hopper.rgb", 0},                     {"pillow-sgi/hopper.bw", 0},
      {"pillow-sgi/hopper.sgi", 0},                     {"pillow-sgi/hopper16.rgb", 1},
      {"pillow-sgi/tv.rgb", 0},                         {"pillow-sgi/tv16.sgi", 1},
      {"pillow-sgi/transparent.sgi", 0},                {"osg-data-sgi/tree0.rgba", 0},
      {"osg-data-sgi/tank.rgb", 0},                     {"libjpeg-turbo-testimages/testorig.jpg", 2},
      {"libjpeg-turbo-testimages/testimgint.jpg", 2},   {"jpeg-decoder-reftest/mozilla/jpg-progressive.jpg", 2},
      {"jpeg-decoder-reftest/grayscale_16x24_sampling2x2.jpg", 2}, {"jpeg-decoder-reftest/restarts.jpg", 2},
      {"pillow-jpeg/hopper_gray.jpg", 2},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = Images() + c.path;
    const Rgba ours = LoadRgba(path);
    ASSERT_GT(ours.width, 0);
    // Our size is handed over because the raw output carries none; if the number of bytes does not
    // fit width x height x 4, the result is empty and the next assertion stops the test.
    const Rgba theirs = ImageMagickRgba(path, ours.width, ours.height);
    ASSERT_FALSE(theirs.pixels.empty()) << "ImageMagick gave no pixels of this size";
    const int difference = MaxDifference(ours, theirs);
    // Needed beside the upper bound: the -1 for different sizes would otherwise pass as a
    // difference within the tolerance.
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, c.tolerance);
  }
}

}  // namespace
