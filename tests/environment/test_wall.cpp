// The environment wall: which reader a name goes to, what a load leaves in the wall, the error
// box of a failed load and the bounded fall-back to the default picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kel2DRep.h"
#include "KelFrmNotify.h"
#include "environment/KelEnvironmentPlaneWall.h"
#include "RoomTestSupport.h"

namespace {

using kel_room_test::BoxTest;
using kel_room_test::CodedPixels;
using kel_room_test::PixelsOf;
using kel_room_test::WritePicture;

constexpr unsigned long kErrorBoxStyle = 0x10000200;
const std::string kShared = KEL_SHARED_DATA_DIR;

TEST(WallLoaderChoice, ExtensionAndBackslashChooseTheReader) {
  struct Case {
    const char* path;
    KelWallPictureLoader loader;
  };
  const Case cases[] = {
      {"frontEng.bmp", KelWallLoaderBitmap},            // the built-in pictures
      {"pictures/front.bmp", KelWallLoaderBitmap},      // forward slashes are no directory here
      {"/home/user/front.bmp", KelWallLoaderBitmap},
      {".bmp", KelWallLoaderBitmap},
      {"D:\\pictures\\front.bmp", KelWallLoaderFile},   // a backslash anywhere
      {"pictures\\front.bmp", KelWallLoaderFile},
      {"front.BMP", KelWallLoaderFile},                 // the case counts
      {"front.Bmp", KelWallLoaderFile},
      {"front", KelWallLoaderFile},                     // no extension
      {"front.bmp.tif", KelWallLoaderFile},             // the text after the last '.'
      {"front.bmpx", KelWallLoaderFile},
      {"front.bm", KelWallLoaderFile},
      {"front.", KelWallLoaderFile},
      {"front.jpg", KelWallLoaderFile},
      {"old.bmp/front", KelWallLoaderFile},             // the last '.' is in a folder name
      {"", KelWallLoaderFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KelChooseWallPictureLoader(c.path), c.loader) << '"' << c.path << '"';
  }
}

TEST(Wall, FreshWallIs200SquareWithoutPicture) {
  KelEnvironmentPlaneWall wall;
  int width = 0, height = 0;
  wall.GetDimension(width, height);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 200);
  EXPECT_EQ(wall.GetPixelImage(), nullptr);
  EXPECT_EQ(wall.GetRep(), nullptr);
  EXPECT_TRUE(wall.GetPicturePath().IsEmpty());
  EXPECT_TRUE(wall.GetDefaultPicturePath().IsEmpty());
}

class WallLoad : public BoxTest {};

TEST_F(WallLoad, BuiltInBitmapByBareName) {
  KelEnvironmentPlaneWall wall("frontEng.bmp");
  ASSERT_NE(wall.GetPixelImage(), nullptr);
  EXPECT_EQ(wall.GetPixelImage()->GetFormat(), KelPixelFormatRGB8);
  int width = 0, height = 0;
  wall.GetDimension(width, height);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 200);
  ASSERT_NE(wall.GetRep(), nullptr);
  EXPECT_EQ(wall.GetRep()->GetImage(), wall.GetPixelImage());
  EXPECT_EQ(wall.GetRep()->GetDrawFormat(), 2);
  EXPECT_EQ(wall.GetRep()->GetOrigin()[0], 0.0f);
  EXPECT_EQ(wall.GetRep()->GetOrigin()[1], 0.0f);
  EXPECT_EQ(wall.GetPixelImage()->GetReadOnlyState(), KelReadWrite);  // the bitmap reader's state
  EXPECT_EQ(wall.GetPicturePath(), "frontEng.bmp");
  EXPECT_TRUE(agent_.GetLog().empty());
}

TEST_F(WallLoad, FilesThroughBothReadersKeepTheirSizeAndPixels) {
  // 30 x 20: pictures are neither scaled nor required to be square.
  const std::vector<unsigned char> pixels = CodedPixels(30, 20, 7);
  // The bitmap reader is asked for read-write pictures, the file reader for read-only ones, so
  // the picture's state tells which reader loaded it.
  struct Case {
    const char* name;
    const char* format;
    KelReadOnlyState reader;
  };
  const Case cases[] = {
      {"plain.bmp", "BMP", KelReadWrite},      // bitmap reader, read as a path (it has a directory part)
      {"back\\slash.bmp", "BMP", KelReadOnly},  // file reader: a backslash, even with ".bmp"
      {"upper.BMP", "BMP", KelReadOnly},       // file reader
      {"noextension", "BMP", KelReadOnly},     // file reader, goes by content
      {"picture.tif", "TIFF", KelReadOnly},    // file reader
      {"sgi.rgb", "RGB", KelReadOnly},
  };
  for (const Case& c : cases) {
    const std::string path = temp_.File(c.name);
    ASSERT_TRUE(WritePicture(path, 30, 20, pixels, c.format)) << c.name;
    KelEnvironmentPlaneWall wall;
    wall.UpdateWall(path);
    ASSERT_NE(wall.GetPixelImage(), nullptr) << c.name;
    int width = 0, height = 0;
    wall.GetDimension(width, height);
    EXPECT_EQ(width, 30) << c.name;
    EXPECT_EQ(height, 20) << c.name;
    EXPECT_EQ(PixelsOf(wall.GetPixelImage()), pixels) << c.name;
    EXPECT_EQ(wall.GetPixelImage()->GetReadOnlyState(), c.reader) << c.name;
    EXPECT_EQ(wall.GetPicturePath(), path) << c.name;
  }
  EXPECT_TRUE(agent_.GetLog().empty()) << agent_.Transcript();
}

TEST_F(WallLoad, OtherPixelFormatsBecomeThreeBytes) {
  // A grey PNG and a palette bitmap: both come out in format 2 with their own size.
  struct Case {
    std::string path;
    int width, height;
    bool grey;
  };
  const Case cases[] = {
      {kShared + "/images/pngsuite/basn0g08.png", 32, 32, true},
      {kShared + "/images/bmpsuite/g/pal8.bmp", 127, 64, false},
      {kShared + "/images/pngsuite/basn6a08.png", 32, 32, false},  // with alpha
  };
  for (const Case& c : cases) {
    KelEnvironmentPlaneWall wall(c.path.c_str());
    ASSERT_NE(wall.GetPixelImage(), nullptr) << c.path;
    EXPECT_EQ(wall.GetPixelImage()->GetFormat(), KelPixelFormatRGB8) << c.path;
    EXPECT_EQ(wall.GetPixelImage()->GetbytesPerPixel(), 3) << c.path;
    int width = 0, height = 0;
    wall.GetDimension(width, height);
    EXPECT_EQ(width, c.width) << c.path;
    EXPECT_EQ(height, c.height) << c.path;
    const std::vector<unsigned char> bytes = PixelsOf(wall.GetPixelImage());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(c.width) * c.height * 3);
    if (c.grey) {
      for (size_t k = 0; k < bytes.size(); k += 3) {
        ASSERT_TRUE(bytes[k] == bytes[k + 1] && bytes[k] == bytes[k + 2]) << "pixel " << k / 3;
      }
    }
  }
}

TEST_F(WallLoad, ReplacingAPictureGivesBackTheOldOne) {
  const std::string first = temp_.File("first.bmp"), second = temp_.File("second.bmp");
  ASSERT_TRUE(WritePicture(first, 10, 10, CodedPixels(10, 10, 1)));
  ASSERT_TRUE(WritePicture(second, 12, 8, CodedPixels(12, 8, 2)));
  KelEnvironmentPlaneWall wall(first.c_str());
  KelPixelImage* old = wall.GetPixelImage();
  ASSERT_NE(old, nullptr);
  old->AddRef();
  wall.UpdateWall(second);
  // The wall's reference and its representation's are both gone.
  EXPECT_EQ(old->GetReferenceCount(), 1u);
  old->Release();
  int width = 0, height = 0;
  wall.GetDimension(width, height);
  EXPECT_EQ(width, 12);
  EXPECT_EQ(height, 8);
}

TEST_F(WallLoad, DestructionGivesBackThePicture) {
  KelPixelImage* image = nullptr;
  {
    KelEnvironmentPlaneWall wall("upEng.bmp");
    image = wall.GetPixelImage();
    ASSERT_NE(image, nullptr);
    image->AddRef();
  }
  EXPECT_EQ(image->GetReferenceCount(), 1u);
  image->Release();
}

class WallFailure : public BoxTest {};

// Records the wall's state at the moment each box is answered.
class ObservingAgent : public KelScriptedUserAgent {
 public:
  const KelEnvironmentPlaneWall* wall = nullptr;
  std::vector<bool> hadPicture;
  int AnswerMessageBox(const KelMessageBoxRequest& request) override {
    hadPicture.push_back(wall && wall->GetPixelImage() != nullptr);
    return KelScriptedUserAgent::AnswerMessageBox(request);
  }
};

TEST_F(WallFailure, ErrorBoxNamesThePathThenTheDefaultIsLoaded) {
  WriteMessages("KelFMSaveLoadError", "ERR_1156 = \"Cannot read /p1.\"\n");
  WriteMessages("KelMatMaterial", "ErrorStr = \"Material error\"\n");
  const std::string fallback = temp_.File("fallback.tif");
  const std::string current = temp_.File("current.bmp");
  ASSERT_TRUE(WritePicture(fallback, 40, 24, CodedPixels(40, 24, 9), "TIFF"));
  ASSERT_TRUE(WritePicture(current, 16, 16, CodedPixels(16, 16, 3)));
  // A missing file and a damaged one fail alike.
  for (const std::string& bad : {temp_.File("missing.png"), kShared + "/images/bmpsuite/b/badbitcount.bmp"}) {
    ObservingAgent agent;
    KelUserAgent::Set(&agent);
    KelEnvironmentPlaneWall wall(current.c_str());
    wall.SetDefaultPicture(fallback);
    agent.wall = &wall;
    wall.UpdateWall(bad);
    KelUserAgent::Set(&agent_);

    ASSERT_EQ(agent.GetLog().size(), 1u) << bad << '\n' << agent.Transcript();
    const KelScriptedUserAgent::LogEntry& box = agent.GetLog()[0];
    EXPECT_EQ(box.name, "errNotify");
    EXPECT_EQ(box.style, kErrorBoxStyle);
    EXPECT_EQ(box.message, KelUnicodeString("Cannot read " + bad + "."));
    EXPECT_EQ(box.title, "Material error");
    // The old picture was dropped before the box; the default came only after it.
    ASSERT_EQ(agent.hadPicture.size(), 1u);
    EXPECT_FALSE(agent.hadPicture[0]);

    ASSERT_NE(wall.GetPixelImage(), nullptr) << bad;
    EXPECT_EQ(PixelsOf(wall.GetPixelImage()), CodedPixels(40, 24, 9));
    ASSERT_NE(wall.GetRep(), nullptr);
    int width = 0, height = 0;
    wall.GetDimension(width, height);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(wall.GetPicturePath(), fallback);
    EXPECT_EQ(wall.GetDefaultPicturePath(), fallback);
    KelFlushDelayedDestruction();
  }
}

TEST_F(WallFailure, EmptyCataloguesGiveTheBuiltInTexts) {
  KelEnvironmentPlaneWall wall;
  wall.SetDefaultPicture("backEng.bmp");
  wall.UpdateWall(temp_.File("missing.jpg"));
  ASSERT_EQ(agent_.GetLog().size(), 1u) << agent_.Transcript();
  EXPECT_EQ(agent_.GetLog()[0].message, "File cannot be loaded, default image is set");
  EXPECT_EQ(agent_.GetLog()[0].title, "Error");
  EXPECT_NE(wall.GetPixelImage(), nullptr);
  EXPECT_EQ(wall.GetPicturePath(), "backEng.bmp");
  // The box is a child of the main window until its delayed destruction.
  EXPECT_GE(KelCountDelayedDestruction(), 1u);
  const KelFrmNotify* box = nullptr;
  for (const KelDialog* child : KelApplicationFrame::GetFrame()->GetMainWindow()->GetChildren()) {
    if (child->GetName() == "errNotify") box = dynamic_cast<const KelFrmNotify*>(child);
  }
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetStyle(), kErrorBoxStyle);
  EXPECT_EQ(box->GetMessage(), "File cannot be loaded, default image is set");
  KelFlushDelayedDestruction();
  for (const KelDialog* child : KelApplicationFrame::GetFrame()->GetMainWindow()->GetChildren()) {
    EXPECT_NE(child->GetName(), "errNotify") << "the box asked for its delayed destruction";
  }
}

TEST_F(WallFailure, FailingDefaultLeavesTheWallWithoutPictureAfterOneMoreTry) {
  const std::string current = temp_.File("current.bmp");
  ASSERT_TRUE(WritePicture(current, 16, 12, CodedPixels(16, 12, 3)));
  KelEnvironmentPlaneWall wall(current.c_str());
  const std::string missingDefault = temp_.File("gone.bmp");
  wall.SetDefaultPicture(missingDefault);
  wall.UpdateWall(temp_.File("missing.tif"));

  // One box for the picture, one for its default, then no more.
  ASSERT_EQ(agent_.GetLog().size(), 2u) << agent_.Transcript();
  EXPECT_EQ(wall.GetPixelImage(), nullptr);
  EXPECT_EQ(wall.GetRep(), nullptr);
  EXPECT_EQ(wall.GetPicturePath(), missingDefault);
  int width = 0, height = 0;
  wall.GetDimension(width, height);
  EXPECT_EQ(width, 16);  // a failed load keeps the last size
  EXPECT_EQ(height, 12);
}

TEST_F(WallFailure, NoDefaultMeansNoSecondTry) {
  KelEnvironmentPlaneWall wall(temp_.File("missing.bmp").c_str());
  ASSERT_EQ(agent_.GetLog().size(), 1u) << agent_.Transcript();
  EXPECT_EQ(wall.GetPixelImage(), nullptr);
  EXPECT_EQ(wall.GetRep(), nullptr);
  EXPECT_TRUE(wall.GetPicturePath().IsEmpty());  // the (empty) default path
}

}  // namespace
