// The default wall pictures and icons in resources/bitmaps/ are exactly what the picture
// generator paints, and the wall pictures load as 200 x 200 built-in bitmaps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "RoomTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty vector
// rather than an error, so callers must check for emptiness before comparing two results.
std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kWalls[] = {"upEng.bmp", "downEng.bmp", "rightEng.bmp", "leftEng.bmp", "frontEng.bmp", "backEng.bmp"};
// Bare names: the test adds the "icons/" folder and the ".bmp" ending, as the generator's output
// has them.
const char* const kIcons[] = {"I_WarningMaterial", "I_ParameterMaterial", "I_CatalogMaterial", "I_PixelCapture",
                              "I_FileSelection",   "I_MapGenerator",      "I_Shading",         "I_MatContrast",
                              "I_MatShininess",    "I_MatShininessExponent"};

TEST(DefaultWallPictures, CommittedFilesAreTheGeneratorsOutput) {
  kel_room_test::TempDir out;
  ASSERT_FALSE(out.path().empty());
  // The quotes keep a directory name with spaces as one argument for the shell.
  const std::string command = std::string(KEL_BIN_DIR "/make_default_walls ") + '"' + out.path().string() + '"';
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const fs::path committed = fs::path(KEL_SOURCE_DIR) / "resources" / "bitmaps";
  std::vector<std::string> names(std::begin(kWalls), std::end(kWalls));
  for (const char* icon : kIcons) names.push_back(std::string("icons/") + icon + ".bmp");
  size_t generated = 0;
  // Counts regular files at any depth; a directory adds 0. The 6 walls and 10 icons make 16, so a
  // file the generator writes beyond the listed names fails here, where the loop below would not
  // notice it.
  for (const auto& entry : fs::recursive_directory_iterator(out.path())) generated += entry.is_regular_file();
  EXPECT_EQ(generated, names.size());
  for (const std::string& name : names) {
    const std::vector<char> expected = Bytes(committed / name);
    // Without this check a file missing on both sides would compare as two empty vectors and pass.
    ASSERT_FALSE(expected.empty()) << "missing " << (committed / name);
    EXPECT_TRUE(Bytes(out.path() / name) == expected)
        << name << " differs from the generator's output; run make_default_walls " << committed;
  }
}

TEST(DefaultWallPictures, LoadAs200SquareBuiltInBitmaps) {
  // Equal pixel contents collapse into one entry, so a final size of 6 shows that no two walls
  // share a picture.
  std::set<std::vector<unsigned char>> distinct;
  for (const char* name : kWalls) {
    KelPixelImage* image = ReadBMPPixelImage(name, KelReadWrite);
    ASSERT_NE(image, nullptr) << name;
    int width = 0, height = 0;
    image->GetSize(width, height);
    EXPECT_EQ(width, 200) << name;
    EXPECT_EQ(height, 200) << name;
    EXPECT_EQ(image->GetFormat(), KelPixelFormatRGB8) << name;
    distinct.insert(kel_room_test::PixelsOf(image));
    image->Release();
  }
  EXPECT_EQ(distinct.size(), 6u);
}

}  // namespace
