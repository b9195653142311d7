// The contained read as its client sees it, against a stand-in reader program that gives the
// answers and endings the real reader should never give: every one is refused with one line that
// names the file, and nothing is allocated for counts that the answer's bytes do not back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>

#include "KelModel.h"
#include "KelTestProcess.h"

// The largest single allocation made while `gWatching` is set: every container of the client
// allocates through these.
namespace {
std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};
}  // namespace

// The compiler cannot see that these two belong together when it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (gWatching.load(std::memory_order_relaxed)) {
    std::size_t seen = gLargest.load(std::memory_order_relaxed);
    while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

class ModelContainment : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kel-model-containment-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A model file whose content tells the stand-in what to do.
  std::string Model(const std::string& instruction, const std::string& name = "part.stl") {
    const std::string path = (folder_ / name).string();
    std::ofstream(path) << instruction << "\n";
    return path;
  }

  int ReadWithStandIn(const std::string& path, KelModel& model, std::string& error, double seconds = 0) {
    KelModelReadOptions options;
    options.readerProgram = KEL_STAND_IN_READER;
    options.timeLimitSeconds = seconds;
    gLargest = 0;
    gWatching = true;
    const int status = KelReadModelFile(path, model, error, options);
    gWatching = false;
    return status;
  }

  std::filesystem::path folder_;
};

TEST_F(ModelContainment, StandInAnswerReadsWhenWellFormed) {
  KelModel model;
  std::string error;
  ASSERT_EQ(ReadWithStandIn(Model("good"), model, error), 0) << error;
  ASSERT_EQ(model.parts.size(), 1u);
  EXPECT_EQ(model.parts[0].positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(model.parts[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
  // The watch on allocations sees the client's own (so its silence in the refusals below means
  // something): the three positions at least.
  EXPECT_GE(gLargest.load(), 9 * sizeof(float));

  // Unshared corners come without indices and get 0 1 2, 3 4 5.
  ASSERT_EQ(ReadWithStandIn(Model("unshared-corners"), model, error), 0) << error;
  ASSERT_EQ(model.parts.size(), 1u);
  EXPECT_EQ(model.parts[0].positions.size(), 18u);
  EXPECT_EQ(model.parts[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

// Once the reader says its answer is complete, the answer is sealed: cutting it short fails, and
// the answer is read while the reader ends.
TEST_F(ModelContainment, AnnouncedAnswerCannotBeCutShort) {
  KelModel model;
  std::string error;
  ASSERT_EQ(ReadWithStandIn(Model("done-then-cut"), model, error), 0) << error;
  EXPECT_EQ(model.parts.size(), 1u);
}

// Answers and endings that must be refused, with the text that follows the file's name.
struct Refusal {
  const char* instruction;
  const char* message;  // %s stands for the file
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.instruction; }

class ModelContainmentRefusals : public ModelContainment, public testing::WithParamInterface<Refusal> {};

TEST_P(ModelContainmentRefusals, AreOneLineNamingTheFileWithNothingAllocatedPastTheData) {
  const std::string path = Model(GetParam().instruction);
  KelModel model;
  model.parts.resize(2);  // a failed read leaves the model empty
  std::string error;
  EXPECT_LT(ReadWithStandIn(path, model, error), 0);
  EXPECT_TRUE(model.parts.empty());
  std::string expected = GetParam().message;
  expected.replace(expected.find("%s"), 2, path);
  EXPECT_EQ(error, expected);
  // The stand-in's declared counts reach gigabytes; what the client allocates follows the bytes
  // that arrived (at most a megabyte here).
  EXPECT_LT(gLargest.load(), std::size_t(2) << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ModelContainmentRefusals,
    testing::Values(
        Refusal{"count-past-data",
                "the model reader sent a malformed answer for %s: part 1 declares 1073741824 vertices and 1 "
                "triangles (12884901900 bytes) but 56 bytes remain"},
        Refusal{"parts-past-data", "the model reader sent a malformed answer for %s: part 2 is cut short in its header"},
        Refusal{"die-mid-answer", "the model reader crashed (signal 11) on %s"},
        Refusal{"killed-mid-answer", "the model reader was killed (signal 9) on %s"},
        Refusal{"index-out-of-range",
                "the model reader sent a malformed answer for %s: part 1 has vertex index 5, not below its 3 vertices"},
        Refusal{"not-finite",
                "the model reader sent a malformed answer for %s: part 1 has a position or normal that is not a finite number"},
        Refusal{"colour-past-one", "the model reader sent a malformed answer for %s: part 1 has a vertex colour outside 0..1"},
        Refusal{"unknown-flags", "the model reader sent a malformed answer for %s: part 1 has unknown flags 512"},
        Refusal{"no-trailer", "the model reader sent a malformed answer for %s: it does not end with its trailer"},
        Refusal{"past-trailer", "the model reader sent a malformed answer for %s: 4 bytes follow its trailer"},
        Refusal{"bad-magic", "the model reader sent a malformed answer for %s: it does not start with its magic"},
        Refusal{"reason-past-data",
                "the model reader sent a malformed answer for %s: its reason of 1000 bytes is longer than allowed or than "
                "what arrived"},
        Refusal{"nothing", "the model reader sent a malformed answer for %s: it is 0 bytes long"},
        Refusal{"refuse-on-lines", "cannot read the model %s: first line second line  end"},
        Refusal{"no-parts", "the model %s holds no triangles"},
        Refusal{"exit 7", "the model reader failed (exit status 7) on %s"},
        // A complete answer counts only when the reader also ends well.
        Refusal{"done-then-crash", "the model reader crashed (signal 11) on %s"},
        Refusal{"unshared-corners-miscounted",
                "the model reader sent a malformed answer for %s: part 1 has unshared corners but 3 vertices for 2 triangles"},
        Refusal{"exit 3", "the model reader needed more than 2 GiB on %s"}),
    [](const testing::TestParamInfo<Refusal>& info) {
      std::string name = info.param.instruction;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(ModelContainment, StallIsEndedAtTheTimeLimit) {
  const std::string path = Model("stall");
  KelModel model;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_LT(ReadWithStandIn(path, model, error, 0.5), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(error, "the model reader took more than 0.5 s on " + path);
  EXPECT_GE(seconds, 0.5);
  EXPECT_LT(seconds, 3.0);
}

// What a reader finds when it starts, as the stand-in reports it (after taking on the real
// reader's confinement): only its own descriptors, even with one left open here without
// close-on-exec; "/" as its folder; the limits; and, where the kernel has Landlock, no file it
// may create or read outside the model's folder.
TEST_F(ModelContainment, ReaderStartsWithOnlyItsDescriptorsAndLimitsAndCanWriteNothing) {
  Model("beside", "part.mtl");
  const std::string path = Model("probe part.mtl");
  const int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 0);
  KelModel model;
  std::string error;
  KelModelReadOptions options;
  options.readerProgram = KEL_STAND_IN_READER;
  options.memoryLimitBytes = std::uint64_t(1) << 30;
  EXPECT_LT(KelReadModelFile(path, model, error, options), 0);
  close(leaked);

  std::map<std::string, std::string> found;
  std::istringstream words(error.substr(error.find(": ") + 2));
  for (std::string word; words >> word;)
    if (const std::size_t equals = word.find('='); equals != std::string::npos)
      found[word.substr(0, equals)] = word.substr(equals + 1);
  EXPECT_EQ(found["fds"], "0,1,2,3,4,5,6") << error;
  EXPECT_EQ(found["cwd"], "/");
  EXPECT_EQ(found["as"], std::to_string(std::uint64_t(1) << 30));
  EXPECT_EQ(found["fsize"], std::to_string(std::uint64_t(1) << 30));
  EXPECT_EQ(found["core"], "0");
  EXPECT_EQ(found["environ"], "0");
  EXPECT_EQ(found["sibling"], "allowed");
  EXPECT_EQ(found["socket"], "denied");
  if (found["landlock"] != "1") GTEST_SKIP() << "this kernel has no Landlock: " << error;
  EXPECT_EQ(found["create-here"], "denied");
  EXPECT_EQ(found["create-tmp"], "denied");
  EXPECT_EQ(found["outside"], "denied");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "made-by-reader"));
}

TEST_F(ModelContainment, NonFileModelsAreRefusedWithoutStartingTheReader) {
  const std::string fifo = (folder_ / "pipe.stl").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = (folder_ / "empty.stl").string();
  std::ofstream{empty};
  KelModel model;
  std::string error;
  EXPECT_LT(ReadWithStandIn(fifo, model, error), 0);
  EXPECT_EQ(error, "the model " + fifo + " is not a file");
  EXPECT_LT(ReadWithStandIn(empty, model, error), 0);
  EXPECT_EQ(error, "the model " + empty + " is empty");
}

TEST_F(ModelContainment, MissingReaderProgramIsNamed) {
  const std::string path = Model("good");
  KelModel model;
  std::string error;
  KelModelReadOptions options;
  options.readerProgram = (folder_ / "no-reader").string();
  EXPECT_LT(KelReadModelFile(path, model, error, options), 0);
  EXPECT_EQ(error, "cannot start the model reader " + options.readerProgram + " for " + path +
                       ": No such file or directory");
}

// The reader is found by $KEL_MODEL_READER, else beside the program, else in the installed
// layout's ../lib/kelmat/, else beside the framework library; a copy of a small program in
// made-up layouts prints what it finds.
TEST_F(ModelContainment, ReaderProgramIsFoundByEnvironmentBesideTheProgramOrInstalled) {
  namespace fs = std::filesystem;
  const fs::path bin = folder_ / "bin", lib = folder_ / "lib" / "kelmat";
  fs::create_directories(bin);
  fs::create_directories(lib);
  fs::copy_file(KEL_READER_LOCATION_PROBE, bin / "probe");
  const std::string run = "env -u KEL_MODEL_READER LD_LIBRARY_PATH=" + KelShellQuote(KEL_BIN_DIR) + " " +
                          KelShellQuote((bin / "probe").string());

  EXPECT_EQ(KelRunProcess(run).out, std::string(KEL_BIN_DIR) + "/kelmat-model-reader\n")
      << "the build tree's reader, beside the framework library";
  fs::copy_file(KEL_STAND_IN_READER, lib / "kelmat-model-reader");
  EXPECT_EQ(KelRunProcess(run).out, (lib / "kelmat-model-reader").string() + "\n");
  fs::copy_file(KEL_STAND_IN_READER, bin / "kelmat-model-reader");
  EXPECT_EQ(KelRunProcess(run).out, (bin / "kelmat-model-reader").string() + "\n");
  EXPECT_EQ(KelRunProcess("KEL_MODEL_READER=/chosen/reader " + run.substr(run.find("LD_"))).out, "/chosen/reader\n");
}

}  // namespace
