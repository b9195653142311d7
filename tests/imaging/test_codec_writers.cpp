// The writers: every format read back by our readers and by ImageMagick, the bytes a bitmap
// writes, what "JPEG_HIGH" promises, and the atomic replacement of an existing file.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <thread>

#include "imaging/ImagingTestSupport.h"

namespace {
std::atomic<int> g_fsyncs{0};
}  // namespace

// Every flush to disk of this process is counted here: the framework library's calls find this
// definition before the C library's.
extern "C" int fsync(int fd) {
  ++g_fsyncs;
  static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return next(fd);
}

namespace {
using namespace imaging_test;

// A picture with a smooth gradient, a hard edge and a few saturated pixels; its odd width
// makes the bitmap rows need padding.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

Image TestPicture() {
  auto* pixels = new (std::nothrow) unsigned char[kWidth * kHeight * 3];
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = pixels + (y * kWidth + x) * 3;
      p[0] = static_cast<unsigned char>(x * 255 / (kWidth - 1));
      p[1] = static_cast<unsigned char>(y * 255 / (kHeight - 1));
      p[2] = static_cast<unsigned char>(x < kWidth / 2 ? 40 : 220);
    }
  // Row 0 is the bottom row: a red pixel in the bottom-left corner, a blue one top-right.
  pixels[0] = 255, pixels[1] = 0, pixels[2] = 0;
  unsigned char* top = pixels + ((kHeight - 1) * kWidth + kWidth - 1) * 3;
  top[0] = 0, top[1] = 0, top[2] = 255;
  return Image(new KelPixelImage(kWidth, kHeight, KelPixelFormatRGB8, pixels, KelDeallocateWithDelete));
}

struct WriterCase {
  const char* format;
  const char* file;
  const char* imageMagickFormat;  // what identify calls the written file
  int tolerance;                  // largest channel difference; 0: lossless
  double meanTolerance;           // mean channel difference
};

class Writers : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Writers, WrittenFileReadsBackThroughOurReaderAndImageMagick) {
  const WriterCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / c.file;
  Image picture = TestPicture();
  ASSERT_EQ(picture->WriteToFile(c.format, path.c_str()), 0);
  const Rgba expected = ToRgba(*picture);

  Rgba ours = LoadRgba(path);
  ASSERT_EQ(ours.width, kWidth);
  ASSERT_EQ(ours.height, kHeight);
  EXPECT_LE(MaxDifference(ours, expected), c.tolerance);
  EXPECT_LE(MeanDifference(ours, expected), c.meanTolerance);
  // The orientation: the red corner pixel is at the bottom left, the blue one top right.
  EXPECT_GT(ours.At(0, kHeight - 1)[0], 200);
  EXPECT_GT(ours.At(kWidth - 1, 0)[2], 200);

  const CommandResult format = RunCommand("/usr/bin/identify -format '%m %w %h' '" + path + "' 2>/dev/null");
  EXPECT_EQ(format.output, std::string(c.imageMagickFormat) + " 37 23");
  const Rgba theirs = ImageMagickRgba(path, kWidth, kHeight);
  ASSERT_FALSE(theirs.pixels.empty());
  EXPECT_LE(MaxDifference(theirs, expected), c.tolerance);
  EXPECT_LE(MeanDifference(theirs, expected), c.meanTolerance);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{c.file});  // no temporary file left
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, Writers,
                         ::testing::Values(WriterCase{"TIFF", "map.tif", "TIFF", 0, 0.0},
                                           WriterCase{"RGB", "map.rgb", "SGI", 0, 0.0},
                                           WriterCase{"BMP", "map.bmp", "BMP3", 0, 0.0},
                                           // Quality 95 without chroma subsampling: a single
                                           // saturated pixel rings by at most 20 levels, the
                                           // picture as a whole stays within about one.
                                           WriterCase{"JPEG_HIGH", "map.jpg", "JPEG", 20, 1.5},
                                           WriterCase{"PNG", "map.png", "PNG", 0, 0.0}),
                         [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.format); });

TEST(BmpWriter, WritesBottomUp24BitRowsPaddedToFourBytes) {
  TempDir dir;
  Image picture = TestPicture();
  ASSERT_EQ(picture->WriteToFile("BMP", (dir / "m.bmp").c_str()), 0);
  const std::string bytes = FileBytes(dir / "m.bmp");
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  const uint32_t stride = (kWidth * 3 + 3) & ~3u;  // 111 bytes of pixels, padded to 112
  ASSERT_EQ(bytes.size(), 54 + stride * kHeight);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(u32(2), bytes.size());
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(static_cast<int32_t>(u32(22)), kHeight);  // positive: bottom row first
  EXPECT_EQ(bytes[28], 24);
  // The first row in the file is the bottom row; its first pixel the red one, stored BGR.
  EXPECT_EQ(static_cast<unsigned char>(bytes[54]), 0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[56]), 255);
  EXPECT_EQ(bytes.substr(54 + kWidth * 3, 1), std::string(1, '\0'));  // the padding byte
}

TEST(JpegWriter, HighQualityMeansQuality95AndNoChromaSubsampling) {
  TempDir dir;
  Image picture = TestPicture();
  ASSERT_EQ(picture->WriteToFile("JPEG_HIGH", (dir / "m.jpg").c_str()), 0);
  const CommandResult info = RunCommand("/usr/bin/identify -format '%Q %[jpeg:sampling-factor]' '" + (dir / "m.jpg") + "'");
  EXPECT_EQ(info.output, "95 1x1,1x1,1x1");
}

TEST(TiffWriter, CompressesLosslessly) {
  TempDir dir;
  Image picture = TestPicture();
  ASSERT_EQ(picture->WriteToFile("TIFF", (dir / "m.tif").c_str()), 0);
  EXPECT_EQ(RunCommand("/usr/bin/identify -format '%C' '" + (dir / "m.tif") + "'").output, "Zip");
}

TEST(Writers, WriteOtherLayoutsThroughTheirColours) {
  TempDir dir;
  auto* grey = new (std::nothrow) unsigned char[4]{0, 85, 170, 255};
  Image picture(new KelPixelImage(2, 2, KelPixelFormatGrey8, grey, KelDeallocateWithDelete));
  ASSERT_EQ(picture->WriteToFile("RGB", (dir / "g.rgb").c_str()), 0);
  const Rgba back = LoadRgba(dir / "g.rgb");
  ASSERT_EQ(back.width, 2);
  // Top row first here: row 1 of the buffer (170, 255) is the top row.
  const unsigned char expected[] = {170, 170, 170, 255, 255, 255, 255, 255, 0, 0, 0, 255, 85, 85, 85, 255};
  EXPECT_EQ(back.pixels, std::vector<unsigned char>(expected, expected + 16));
  EXPECT_EQ(picture->GetFormat(), KelPixelFormatGrey8);  // the image itself is not converted
}

// ---------------------------------------------------------------- atomic replacement
class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir / "map.bmp";
    WriteBytes(path, original);
  }
  TempDir dir;
  std::string path;
  const std::string original = "an existing file that a failed write must not touch";
  Image picture = TestPicture();
};

TEST_F(AtomicWrite, UnknownFormatNameWritesNothing) {
  for (const char* name : {"GIF", "tiff", "JPEG", ""}) {
    std::string error;
    EXPECT_EQ(picture->WriteToFile(name, path.c_str(), &error), KEL_E_INVALIDARG) << name;
    EXPECT_NE(error.find("unknown picture format name"), std::string::npos);
  }
  EXPECT_EQ(FileBytes(path), original);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"map.bmp"});
}

TEST_F(AtomicWrite, SuccessfulWriteReplacesTheFileAndKeepsItsMode) {
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(picture->WriteToFile("BMP", path.c_str()), 0);
  EXPECT_NE(FileBytes(path), original);
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"map.bmp"});
}

TEST_F(AtomicWrite, ATemporaryFileIsNotFlushedToDiskAndAnyOtherFileIs) {
  const std::string temporary = dir / "face.bmp";
  int before = g_fsyncs;
  ASSERT_EQ(picture->WriteTemporaryFile("BMP", temporary.c_str(), nullptr), 0);
  EXPECT_EQ(g_fsyncs - before, 0);
  before = g_fsyncs;
  ASSERT_EQ(picture->WriteToFile("BMP", path.c_str()), 0);
  EXPECT_EQ(g_fsyncs - before, 1);
  // The same picture in the same bytes, put in place the same way.
  EXPECT_EQ(FileBytes(temporary), FileBytes(path));
  std::vector<std::string> entries = dir.Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"face.bmp", "map.bmp"}));
}

TEST_F(AtomicWrite, WriteThatFailsHalfWayLeavesTheOldFileAndNoTemporary) {
  // In a child limited to 4 KiB per file, a 200 x 200 picture of noise (over 100 KB in every
  // format, compressed or not) cannot be written: the writer fails in the middle of the file.
  auto* big = new (std::nothrow) unsigned char[200 * 200 * 3];
  uint32_t noise = 12345;
  for (int i = 0; i < 200 * 200 * 3; ++i) big[i] = static_cast<unsigned char>((noise = noise * 1103515245u + 12345u) >> 24);
  Image large(new KelPixelImage(200, 200, KelPixelFormatRGB8, big, KelDeallocateWithDelete));
  for (const char* format : {"BMP", "RGB", "TIFF", "JPEG_HIGH", "PNG"}) {
    SCOPED_TRACE(format);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
      struct rlimit limit = {4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const int status = large->WriteToFile(format, path.c_str());
      ::_exit(status < 0 && status != -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail as it should";
    EXPECT_EQ(FileBytes(path), original);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"map.bmp"});
  }
}

// Real kills at random moments of a write: whatever the moment, the folder holds the old file
// or the complete new picture, and no temporary name. The only moment a hidden name exists is
// between naming the finished file and renaming it over the old one; a file left there by a
// killed writer is a complete picture and the next write of that target removes it.
TEST_F(AtomicWrite, KilledWritesLeaveTheOldFileOrTheNewOneAndNoTemporary) {
  constexpr int kSide = 384;
  auto* noise = new (std::nothrow) unsigned char[kSide * kSide * 3];
  uint32_t seed = 777;
  for (int i = 0; i < kSide * kSide * 3; ++i) noise[i] = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
  Image large(new KelPixelImage(kSide, kSide, KelPixelFormatRGB8, noise, KelDeallocateWithDelete));
  const char* formats[] = {"BMP", "RGB", "TIFF", "JPEG_HIGH", "PNG"};
  const std::string fresh = dir / "fresh.bmp";
  std::mt19937 random(2024);
  int killedMidway = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const char* format = formats[trial % 5];
    SCOPED_TRACE(std::string(format) + " trial " + std::to_string(trial));
    // Half the trials replace an existing file, half write a new one.
    const bool replace = trial % 2 == 0;
    const std::string target = replace ? path : fresh;
    if (!replace) ::unlink(fresh.c_str());
    // How long one write takes here, so that the kills land before, during and after it.
    const auto start = std::chrono::steady_clock::now();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(large->WriteToFile(format, (dir / "timing").c_str()) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::unlink((dir / "timing").c_str());
    const auto lasted = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<long>(0, std::max<long>(1000, lasted.count() * 3 / 2))(random));

    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) ::_exit(large->WriteToFile(format, target.c_str()) == 0 ? 0 : 1);
    std::this_thread::sleep_for(delay);
    ::kill(writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    if (WIFSIGNALED(status)) ++killedMidway;

    // The target: the old bytes, nothing (a new file not yet named), or the whole new picture.
    const bool exists = ::access(target.c_str(), F_OK) == 0;
    if (replace) {
      ASSERT_TRUE(exists);
    }
    if (exists && !(replace && FileBytes(target) == original)) {
      Image back = Load(target);
      ASSERT_TRUE(back) << "a partial picture is in place";
      int w = 0, h = 0;
      back->GetSize(w, h);
      EXPECT_EQ(w, kSide);
    }
    for (const std::string& entry : dir.Entries()) {
      if (entry == "map.bmp" || entry == "fresh.bmp") continue;
      const std::string prefix = "." + fs::path(target).filename().string() + ".kel-" + std::to_string(writer) + "-";
      ASSERT_EQ(entry.compare(0, prefix.size(), prefix), 0) << "left behind: " << entry;
      ASSERT_TRUE(Load(dir / entry)) << "a partial hidden picture: " << entry;
      // The next write of the target removes what the killed writer left.
      ASSERT_EQ(picture->WriteToFile("BMP", target.c_str()), 0);
      EXPECT_FALSE(fs::exists(dir / entry));
    }
    if (replace) WriteBytes(path, original);
  }
  // The kills must have reached writers at work, not only finished ones.
  EXPECT_GT(killedMidway, 10);
}

TEST_F(AtomicWrite, PathThatIsADirectoryOrInAMissingOneFails) {
  ASSERT_TRUE(fs::create_directory(dir / "folder"));
  std::string error;
  const int status = picture->WriteToFile("TIFF", (dir / "folder").c_str(), &error);
  EXPECT_LT(status, 0);
  EXPECT_NE(status, -1);  // -1 means "the user declined to replace the file" to the caller
  EXPECT_NE(error.find("folder"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_LT(picture->WriteToFile("TIFF", (dir / "missing/map.tif").c_str()), 0);
  const std::vector<std::string> expected = {"folder", "map.bmp"};
  std::vector<std::string> entries = dir.Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, expected);
}

TEST_F(AtomicWrite, SymbolicLinkKeepsPointingAtTheNewPicture) {
  const std::string link = dir / "current.bmp";
  fs::create_symlink(path, link);
  ASSERT_EQ(picture->WriteToFile("BMP", link.c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  Image back = Load(path);
  ASSERT_TRUE(back);
}

}  // namespace
