// The tree `make install` writes, installed from this build into a scratch DESTDIR and then
// moved elsewhere: it holds its files, every search path is relative to the file, and its kelmat
// runs from any directory with the source tree out of reach (no KEL_RESOURCE_DIR, no
// KEL_MODULE_PATH, no LD_LIBRARY_PATH; an installed program never looks at the source tree),
// reading its own resources and naming them when they are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KelTestProcess.h"
#include "PackagingTestSupport.h"

namespace {

using namespace kel_packaging;

class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path stage = scratch_.path() / "stage";
    KelProcessRun install = KelRunProcess("DESTDIR=" + KelShellQuote(stage.string()) + " " +
                                          KelShellQuote(KEL_CMAKE_COMMAND) + " --install " +
                                          KelShellQuote(KEL_BUILD_DIR) + " --prefix /usr");
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    // Nothing in the tree may depend on where it was installed.
    prefix_ = scratch_.path() / "moved" / "kelmat";
    fs::create_directories(prefix_.parent_path());
    fs::rename(stage / "usr", prefix_);
    work_ = scratch_.path() / "work";
    fs::create_directories(work_);
  }

  KelProcessRun Installed(const std::vector<std::string>& arguments, const std::string& environment = "") {
    return RunProgram(prefix_ / "bin" / "kelmat", arguments, work_, environment);
  }
  KelProcessRun BuildTree(const std::vector<std::string>& arguments) {
    return RunProgram(fs::path(KEL_BIN_DIR) / "kelmat", arguments, work_);
  }
  // A session script written into the work directory.
  std::string Script(const std::string& text) {
    const fs::path script = work_ / "script.txt";
    std::ofstream(script) << text;
    return script.string();
  }

  KelTestTempDir scratch_{"kel-packaging"};
  fs::path prefix_, work_;
};

TEST_F(InstalledTree, HoldsItsFilesWithVersionedFrameworkAndRelativeSearchPaths) {
  for (const std::string& file : InstalledFiles()) EXPECT_TRUE(fs::exists(prefix_ / file)) << file;

  // Every resource of the source tree, byte for byte.
  const fs::path source = fs::path(KEL_SOURCE_DIR) / "resources";
  size_t resources = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file() || entry.path().filename() == "CMakeLists.txt") continue;
    const fs::path relative = fs::relative(entry.path(), source);
    EXPECT_EQ(ReadWholeFile(prefix_ / "share/kelmat/resources" / relative), ReadWholeFile(entry.path())) << relative;
    ++resources;
  }
  EXPECT_GT(resources, 0u);

  // The framework: its versioned file, named by its SONAME, which the programs ask for.
  KelProcessRun soname = KelRunProcess("readelf -d " + KelShellQuote((prefix_ / "lib/libKelFramework.so").string()));
  EXPECT_NE(soname.out.find("Library soname: [libKelFramework.so.0]"), std::string::npos) << soname.out;
  EXPECT_EQ(fs::read_symlink(prefix_ / "lib/libKelFramework.so.0"), "libKelFramework.so." KEL_PROJECT_VERSION);

  // Search paths relative to the file ($ORIGIN), none into the build tree, and every library
  // found without LD_LIBRARY_PATH.
  const std::vector<fs::path> elf = ElfFiles(prefix_);
  EXPECT_GE(elf.size(), 3u);
  for (const fs::path& file : elf) {
    for (const std::string& path : SearchPaths(file)) {
      EXPECT_EQ(path.rfind("$ORIGIN", 0), 0u) << file << ": " << path;
      EXPECT_EQ(path.find(KEL_BUILD_DIR), std::string::npos) << file << ": " << path;
    }
    KelProcessRun ldd = KelRunProcess("env -u LD_LIBRARY_PATH ldd " + KelShellQuote(file.string()));
    EXPECT_EQ(ldd.exitCode, 0) << file << ": " << ldd.err;
    EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << file << ":\n" << ldd.out;
    EXPECT_EQ(ldd.out.find(KEL_BUILD_DIR), std::string::npos) << file << ":\n" << ldd.out;
  }
  EXPECT_EQ(SearchPaths(prefix_ / "bin/kelmat"), std::vector<std::string>{"$ORIGIN/../lib"});
  EXPECT_EQ(SearchPaths(prefix_ / "lib/kelmat/libKelMaterial.so"), std::vector<std::string>{"$ORIGIN/.."});
}

TEST_F(InstalledTree, KelmatWorksFromAnotherDirectoryAsTheBuildTreesDoes) {
  KelProcessRun editors = Installed({"editors"});
  EXPECT_EQ(editors.exitCode, 0) << editors.err;
  EXPECT_NE(editors.out.find("KelMatOptionsPageEditor"), std::string::npos) << editors.out;
  EXPECT_EQ(editors.out, BuildTree({"editors"}).out);
  // The version the package and the framework library's name carry.
  EXPECT_EQ(Installed({"--version"}).out, "kelmat " KEL_PROJECT_VERSION "\n");

  // The default room's map needs the installed wall pictures: the same bytes as the build tree's.
  KelProcessRun envmap = Installed({"envmap", "--size", "96", "--output", "installed.bmp"});
  ASSERT_EQ(envmap.exitCode, 0) << envmap.err;
  const std::string map = ReadWholeFile(work_ / "installed.bmp");
  EXPECT_GT(map.size(), 96u * 96u * 3u);
  EXPECT_TRUE(map == BuildTreeMap(work_, 96)) << "the installed kelmat's map differs from the build tree's";

  const std::string script = Script("open Material\ndump\nok\n");
  KelProcessRun session = Installed({"session", script});
  EXPECT_EQ(session.exitCode, 0) << session.err;
  EXPECT_NE(session.out.find("title=\"Link to the catalogue material\""), std::string::npos) << session.out;
  EXPECT_EQ(session.out, BuildTree({"session", script}).out);
}

TEST_F(InstalledTree, ReadsItsOwnResourcesAndNamesThemWhenTheyAreGone) {
  // A text changed in the installed tree shows: its resources are the ones beside the program.
  const fs::path texts = prefix_ / "share/kelmat/resources/texts/dialog/KelMatOptionsFrame.toml";
  std::string toml = ReadWholeFile(texts);
  const std::string shipped = "Title = \"Link to the catalogue material\"";
  const size_t at = toml.find(shipped);
  ASSERT_NE(at, std::string::npos);
  toml.replace(at, shipped.size(), "Title = \"Link, as installed\"");
  std::ofstream(texts, std::ios::trunc) << toml;
  const std::string script = Script("open Material\ndump\nok\n");
  KelProcessRun session = Installed({"session", script});
  EXPECT_EQ(session.exitCode, 0) << session.err;
  EXPECT_NE(session.out.find("title=\"Link, as installed\""), std::string::npos) << session.out;

  // Without them the run fails and says where they were looked for, although the source tree's
  // are still there; no map is written.
  fs::rename(prefix_ / "share/kelmat/resources", scratch_.path() / "resources-aside");
  const std::string missing = (prefix_ / "share/kelmat/resources").string();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"envmap", "--output", "missing.bmp"}, {"editors"}, {"session", script}}) {
    SCOPED_TRACE(arguments.front());
    KelProcessRun run = Installed(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("no resource directory"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(missing + " does not exist"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(work_ / "missing.bmp"));

  // KEL_RESOURCE_DIR still comes first.
  KelProcessRun fromVariable =
      Installed({"envmap", "--size", "96", "--output", "variable.bmp"},
                "KEL_RESOURCE_DIR=" + KelShellQuote((scratch_.path() / "resources-aside").string()));
  EXPECT_EQ(fromVariable.exitCode, 0) << fromVariable.err;
  EXPECT_TRUE(ReadWholeFile(work_ / "variable.bmp") == BuildTreeMap(work_, 96));
}

TEST_F(InstalledTree, DesktopProgramShowsTheInstalledPages) {
  if (!KEL_HAS_DESKTOP) GTEST_SKIP() << "this build has no kelmat-desktop";
  KelProcessRun run = RunProgram(prefix_ / "bin/kelmat-desktop", {"--screenshot", (work_ / "shots").string()}, work_,
                                 "QT_QPA_PLATFORM=offscreen");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const char* picture : {"main-window.png", "options-material.png", "options-shading.png", "generator.png"})
    EXPECT_GT(fs::exists(work_ / "shots" / picture) ? fs::file_size(work_ / "shots" / picture) : 0u, 0u) << picture;
  const std::string entry = ReadWholeFile(prefix_ / "share/applications/kelmat-desktop.desktop");
  EXPECT_NE(entry.find("\nExec=kelmat-desktop\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=kelmat-desktop\n"), std::string::npos) << entry;
}

TEST_F(InstalledTree, RendersWithItsOwnRendererAndModelReader) {
  if (!KEL_HAS_RENDER || !KEL_HAS_MODEL_READER) GTEST_SKIP() << "this build has no renderer or model reader";
  const std::string model = KEL_SHARED_DATA_DIR "/models/OBJ/cube_with_vertexcolors.obj";
  struct Case {
    std::vector<std::string> document;  // the --document words; none: the sample scene
    std::string output;
  } cases[] = {{{}, "sample.png"}, {{"--document", model}, "cube.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> arguments = {"render", "--size", "160x120", "--output"};
    arguments.push_back("installed-" + c.output);
    arguments.insert(arguments.end(), c.document.begin(), c.document.end());
    KelProcessRun installed = Installed(arguments);
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    arguments[4] = "build-tree-" + c.output;
    KelProcessRun built = BuildTree(arguments);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const std::string picture = ReadWholeFile(work_ / ("installed-" + c.output));
    EXPECT_FALSE(picture.empty());
    EXPECT_TRUE(picture == ReadWholeFile(work_ / ("build-tree-" + c.output))) << "the pictures differ";
  }

  // The tree's own reader: without it the model is not read, although the build tree's is there.
  fs::remove(prefix_ / "lib/kelmat/kelmat-model-reader");
  KelProcessRun noReader = Installed({"render", "--size", "32x24", "--output", "none.png", "--document", model});
  EXPECT_NE(noReader.exitCode, 0);
  EXPECT_NE(noReader.err.find("cannot find the model reader"), std::string::npos) << noReader.err;
}

TEST_F(InstalledTree, ModulePathStillWins) {
  KelProcessRun run = Installed({"editors"}, "KEL_MODULE_PATH=/nonexistent/libKelMaterial.so");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("cannot load the material module /nonexistent/libKelMaterial.so"), std::string::npos)
      << run.err;
}

TEST_F(InstalledTree, ManualPageAndCompletionCoverEverySubcommand) {
  KelProcessRun page = KelRunProcess("gzip -dc " + KelShellQuote((prefix_ / "share/man/man1/kelmat.1.gz").string()));
  ASSERT_EQ(page.exitCode, 0) << page.err;
  const fs::path completion = prefix_ / "share/bash-completion/completions/kelmat";
  // Subcommands at each depth; the page is written from the program's own help texts.
  const std::vector<std::string> commands = {"editors", "envmap", "image", "image info", "image convert",
                                             "session", "settings", "settings admin", "settings admin set",
                                             "vault", "vault add"};
  for (const std::string& command : commands)
    EXPECT_NE(page.out.find(".SS \"kelmat " + command + "\""), std::string::npos) << command;

  struct Case {
    std::vector<std::string> words;  // after the program; the last one is being completed
    std::string offered;
  } cases[] = {
      {{"en"}, "envmap"},
      {{"envmap", "--ov"}, "--overwrite"},
      {{"settings", "admin", "un"}, "unlock"},
      {{"vault", "add", "--na"}, "--name"},
  };
  for (const Case& c : cases) {
    std::string words = KelShellQuote((prefix_ / "bin/kelmat").string());
    for (const std::string& word : c.words) words += " " + KelShellQuote(word);
    KelProcessRun run = KelRunProcess("bash -c " + KelShellQuote("source " + KelShellQuote(completion.string()) +
                                                                 "; COMP_WORDS=(" + words + "); COMP_CWORD=" +
                                                                 std::to_string(c.words.size()) +
                                                                 "; _kelmat; printf '%s\\n' \"${COMPREPLY[@]}\""));
    EXPECT_EQ(run.out, c.offered + "\n") << c.words.back() << ": " << run.err;
  }
}

}  // namespace
