// The generator's map output: the file name and format its extension chooses, the question
// before an existing file is replaced, a map that cannot be made, a write that fails, and the
// file name kept in "RenderingOptionsSettings".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KelFrmNotify.h"
#include "FileBytesTestSupport.h"
#include "GeneratorTestSupport.h"

namespace {

using namespace kel_generator_test;

class OutputTest : public GeneratorTest {
 protected:
  // A dialog writing 16 x 16 maps to `name`, as if the user had typed it.
  void BuildNaming(const std::string& name) {
    StoreSize(16);
    StoreFileName(name);
    Build();
  }
};

TEST_F(OutputTest, ExtensionChoosesTheFormatAndOtherNamesBecomeTiff) {
  struct Case {
    const char* given;     // below the test's folder
    const char* written;
    const char* format;    // as recognised from the written file's first bytes
  };
  const Case cases[] = {
      {"map.tif", "map.tif", "TIFF"},   {"map.rgb", "map.rgb", "RGB"},  {"map.bmp", "map.bmp", "BMP"},
      {"map.jpg", "map.jpg", "JPEG"},   {"map.png", "map.tif", "TIFF"}, {"map.TIF", "map.tif", "TIFF"},
      {"map.jpeg", "map.tif", "TIFF"},  {"map.tiff", "map.tif", "TIFF"}, {"map", "map.tif", "TIFF"},
      {"map.", "map.tif", "TIFF"},
      // Only the file's own name counts: not a folder of the same name, not a "." in a folder's
      // name, not the "." that starts a hidden file's name.
      {"png/map.png", "png/map.tif", "TIFF"},
      {"my.maps/map", "my.maps/map.tif", "TIFF"},
      {"my.maps/../map2", "my.maps/../map2.tif", "TIFF"},
      {"./map3", "./map3.tif", "TIFF"},
      {"my.maps/.map", "my.maps/.map.tif", "TIFF"},
      {"my.maps/.map.JPG", "my.maps/.map.tif", "TIFF"},
  };
  fs::create_directories(dir_ / "png");
  fs::create_directories(dir_ / "my.maps");
  for (const Case& c : cases) {
    BuildNaming((dir_ / c.given).string());
    trace_.clear();
    std::string written;
    EXPECT_EQ(Compute(written), 0) << c.given;
    EXPECT_EQ(written, (dir_ / c.written).string()) << c.given;
    const Picture map = ReadPicture(written);
    EXPECT_EQ(map.format, c.format) << c.given;
    EXPECT_EQ(map.width, 16) << c.given;
    EXPECT_EQ(EditorText(), written) << c.given;
    EXPECT_EQ(SavedFileName(), written) << c.given;
    EXPECT_FALSE(fs::exists(dir_ / "png" / "map.png"));
    if (std::string(c.given) == "map.png") {
      EXPECT_EQ(trace_, (std::vector<std::string>{
                            "2 KelEnvironmentGeneratorDlg::ComputeEnvironmentImage() \n",
                            "2  -> path : " + (dir_ / "map.png").string() + "\n",
                            "2  -> on ecrit l'image sur disque au format : TIFF\n"}));
    }
    delete parent_;
    parent_ = nullptr;
  }
}

TEST_F(OutputTest, WithoutOpenDocumentAnExistingFileIsReplacedWithoutQuestion) {
  const fs::path file = dir_ / "map.bmp";
  { std::ofstream(file) << "old"; }
  BuildNaming(file.string());
  std::string written;
  EXPECT_EQ(Compute(written), 0);
  EXPECT_EQ(ReadPicture(file).format, "BMP");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(OutputTest, WithADocumentOpenTheUserIsAskedBeforeAFileIsReplaced) {
  const fs::path file = dir_ / "map.tif";
  { std::ofstream(file) << "old"; }
  KelFrmEditor::OpenDocument((dir_ / "part.doc").string());
  BuildNaming(file.string());
  StoreFileName("/earlier/name.tif");  // the dialog read its name; this is what is stored now

  agent_.QueueAnswer(KelDlgAnswerNo);
  std::string written = "(untouched)";
  EXPECT_EQ(Compute(written), -1);
  EXPECT_EQ(written, "(untouched)");
  EXPECT_EQ(KelReadBytes(file), "old");
  EXPECT_EQ(SavedFileName(), "/earlier/name.tif");
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "warnNotify \"Warning\" \"The image file already exists. Do you want to replace it?\""});
  ASSERT_EQ(agent_.GetLog().size(), 1u);
  EXPECT_EQ(agent_.GetLog()[0].style, 0x800200u);
  EXPECT_NE(Find<KelFrmNotify>("warnNotify"), nullptr);  // the question belongs to the dialog

  agent_.QueueAnswer(KelDlgAnswerYes);
  EXPECT_EQ(Compute(written), 0);
  EXPECT_EQ(ReadPicture(file).format, "TIFF");
  EXPECT_EQ(SavedFileName(), file.string());

  // No question for a file that does not exist yet.
  agent_.ClearLog();
  ASSERT_TRUE(KelUserInput::Type(Find<KelDlgEditor>("fileEditor"), (dir_ / "new.tif").string()));
  ASSERT_TRUE(KelUserInput::FocusOut(Find<KelDlgEditor>("fileEditor")));
  EXPECT_EQ(Compute(written), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(OutputTest, NoMapMeansFailureAndNothingStored) {
  StoreSize(1);  // no map is made below 2 pixels
  StoreFileName((dir_ / "map.tif").string());
  Build();
  StoreFileName("/earlier/name.tif");
  trace_.clear();
  std::string written = "(untouched)";
  EXPECT_EQ(Compute(written), static_cast<KelStatus>(0x80004005));
  EXPECT_EQ(written, "(untouched)");
  EXPECT_FALSE(fs::exists(dir_ / "map.tif"));
  EXPECT_EQ(SavedFileName(), "/earlier/name.tif");
  EXPECT_EQ(trace_, (std::vector<std::string>{
                        "2 KelEnvironmentGeneratorDlg::ComputeEnvironmentImage() \n",
                        "2  -> computeEnvironmentImage() returns a NULL path - FAILED \n"}));
}

TEST_F(OutputTest, AFailedWriteIsReportedLeavesNoFileAndStillStoresTheName) {
  const fs::path missing = dir_ / "missing" / "map.jpg";
  BuildNaming(missing.string());
  std::string written;
  const KelStatus status = Compute(written);
  EXPECT_LT(status, 0);
  EXPECT_NE(status, -1);  // never read as a declined overwrite
  EXPECT_EQ(written, missing.string());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(SavedFileName(), missing.string());
  EXPECT_EQ(EditorText(), missing.string());
}

TEST_F(OutputTest, WhatStandsInTheWayOfAFailedWriteIsLeftAsItWas) {
  // The map cannot take the place of a folder of that name: the write fails at its last step,
  // after the map was written beside it, and leaves the folder and no temporary file behind.
  const fs::path folder = dir_ / "map.bmp";
  fs::create_directories(folder);
  { std::ofstream(folder / "inside.txt") << "kept"; }
  BuildNaming(folder.string());
  std::string written;
  EXPECT_LT(Compute(written), 0);
  EXPECT_EQ(KelReadBytes(folder / "inside.txt"), "kept");
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir_)) entries.push_back(entry.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"map.bmp", "settings"}));
}

}  // namespace
