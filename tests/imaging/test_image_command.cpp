// kelmat image info and kelmat image convert, run as a user runs them.
#include "imaging/ImagingTestSupport.h"

namespace {
using namespace imaging_test;

const std::string kKelmat = std::string(KEL_BIN_DIR) + "/kelmat";

// Runs kelmat with the arguments; stdout and stderr together.
CommandResult Kelmat(const std::string& arguments) { return RunCommand(kKelmat + " " + arguments + " 2>&1"); }

// Single quotes keep the shell from splitting or expanding the path, which must not contain a
// single quote itself.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TEST(ImageInfo, PrintsFormatSizeChannelsAndBits) {
  const std::string pal8 = Images() + "bmpsuite/g/pal8.bmp";
  CommandResult result = Kelmat("image info " + Quoted(pal8));
  EXPECT_EQ(result.status, 0);
  // The whole output is compared, so an extra line or a warning on stderr fails the test too. A
  // palette picture counts as one channel, its index.
  EXPECT_EQ(result.output, "file: " + pal8 +
                               "\nformat: BMP\nsize: 127 x 64\nchannels: 1\nbits per channel: 8\npalette: yes\n");

  const std::string rgba16 = Images() + "pngsuite/basn6a16.png";
  result = Kelmat("image info " + Quoted(rgba16));
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("format: PNG\nsize: 32 x 32\nchannels: 4\nbits per channel: 16\n"), std::string::npos);

  const std::string sgi = Images() + "pillow-sgi/hopper.bw";
  result = Kelmat("image info " + Quoted(sgi));
  // For an SGI file kelmat reports RGB, whereas ImageMagick's identify calls the same format SGI
  // in the conversion test below.
  EXPECT_NE(result.output.find("format: RGB\nsize: 128 x 128\nchannels: 1\nbits per channel: 8\n"), std::string::npos);
}

TEST(ImageInfo, FailsWithAMessageForWhatItCannotRead) {
  const std::string truncated = Images() + "truncated/Bridge2-128-posz-trunc50pct.bmp";
  const CommandResult result = Kelmat("image info " + Quoted(truncated));
  EXPECT_EQ(result.status, 1);
  // 49152 is 128 x 128 pixels of 3 bytes, and 54 is the 14-byte file header plus the 40-byte info
  // header.
  EXPECT_EQ(result.output, "kelmat image: " + truncated +
                               ": file is truncated: 49152 bytes of pixels declared at offset 54, 24549 present\n");
}

TEST(ImageConvert, WritesTheFormatTheExtensionNames) {
  TempDir dir;
  const std::string input = Images() + "pngsuite/basn2c08.png";
  const Rgba original = LoadRgba(input);
  struct Case {
    const char* file;
    const char* identified;
    // Largest sample difference allowed after the round trip: 0 for the lossless formats, 12 for
    // JPEG, whose compression changes the pixels.
    int tolerance;
  } cases[] = {{"out.tif", "TIFF", 0}, {"out.rgb", "SGI", 0}, {"out.bmp", "BMP3", 0}, {"out.jpg", "JPEG", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string output = dir / c.file;
    const CommandResult result = Kelmat("image convert " + Quoted(input) + " " + Quoted(output));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("32 x 32"), std::string::npos);
    // ImageMagick names the format independently of kelmat's own reader, which would not notice a
    // mistake it shares with the writer.
    EXPECT_EQ(RunCommand("/usr/bin/identify -format %m " + Quoted(output)).output, c.identified);
    EXPECT_LE(MaxDifference(LoadRgba(output), original), c.tolerance);
  }
}

TEST(ImageConvert, RefusesAnUnknownExtensionAndKeepsAnExistingFileOnFailure) {
  TempDir dir;
  const std::string input = Images() + "pngsuite/basn2c08.png";
  CommandResult result = Kelmat("image convert " + Quoted(input) + " " + Quoted(dir / "out.png"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "kelmat image: " + (dir / "out.png") + ": the extension must be .tif, .rgb, .bmp or .jpg\n");
  // The refusal must not leave an empty or partial out.png behind.
  EXPECT_TRUE(dir.Entries().empty());

  WriteBytes(dir / "keep.tif", "old contents");
  const std::string broken = Images() + "truncated/Bridge2-128-posz-trunc50pct.tif";
  result = Kelmat("image convert " + Quoted(broken) + " " + Quoted(dir / "keep.tif"));
  EXPECT_EQ(result.status, 1);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // reader's wording open.
  EXPECT_EQ(result.output.rfind("kelmat image: " + broken + ": ", 0), 0u) << result.output;
  EXPECT_EQ(FileBytes(dir / "keep.tif"), "old contents");
  // Being the sole entry shows that the failed conversion left no temporary file beside the old
  // one.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.tif"});
}

}  // namespace
