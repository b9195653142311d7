// The environment room: its default pictures, access by wall index, and the sphere map it
// makes from its walls, checked against the plain reference projection.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "environment/KelEnvironmentRoom.h"
#include "environment/ProjectionReference.h"
#include "RoomTestSupport.h"

namespace {

using kel_room_test::BoxTest;
using kel_room_test::BuiltInPixels;
using kel_room_test::CodedPixels;
using kel_room_test::PixelsOf;
using kel_room_test::WritePicture;

const char* const kBuiltIn[7] = {nullptr,        "upEng.bmp",   "downEng.bmp", "rightEng.bmp",
                                 "leftEng.bmp",  "frontEng.bmp", "backEng.bmp"};

struct Picture {
  int width = 200;
  int height = 200;
  std::vector<unsigned char> pixels;
};

class Room : public BoxTest {
 protected:
  // Writes a coded picture (pixel (c, r) = (c, r, 40 * wall)) for a wall and loads it there.
  Picture Load(KelEnvironmentRoom& room, int wall, int width = 200, int height = 200) {
    Picture picture{width, height, CodedPixels(width, height, static_cast<unsigned char>(40 * wall))};
    const std::string path = temp_.File("wall" + std::to_string(wall) + "-" + std::to_string(width) + "x" +
                                        std::to_string(height) + ".bmp");
    EXPECT_TRUE(WritePicture(path, width, height, picture.pixels));
    room.UpdateWall(wall, path, 0);
    return picture;
  }

  // The reference projection of the given pictures (wall-index order); a picture without
  // pixels is a wall without picture.
  static std::vector<unsigned char> Reference(int size, const std::array<Picture, 6>& pictures) {
    KelWallPicture walls[KelSphereMapWallCount];
    for (int i = 0; i < 6; ++i) {
      const Picture& p = pictures[static_cast<size_t>(i)];
      walls[i] = KelWallPicture{p.width, p.height, 3, p.pixels.empty() ? nullptr : p.pixels.data()};
    }
    std::unique_ptr<unsigned char[]> map(KelReferenceProjectSphereMap(size, walls));
    if (!map) return {};
    return std::vector<unsigned char>(map.get(), map.get() + static_cast<size_t>(size) * size * 3);
  }

  static std::vector<unsigned char> MapOf(KelEnvironmentRoom& room, int size) {
    KelPixelImage* map = room.ComputeEnvironmentSphereMap(size);
    if (!map) return {};
    int width = 0, height = 0;
    map->GetSize(width, height);
    EXPECT_EQ(width, size);
    EXPECT_EQ(height, size);
    EXPECT_EQ(map->GetFormat(), KelPixelFormatRGB8);
    EXPECT_EQ(map->GetReferenceCount(), 1u);
    std::vector<unsigned char> bytes = PixelsOf(map);
    map->Release();
    return bytes;
  }
};

TEST_F(Room, StartsWithTheBuiltInPictures) {
  KelEnvironmentRoom room;
  EXPECT_TRUE(agent_.GetLog().empty()) << agent_.Transcript();
  for (int wall = 1; wall <= 6; ++wall) {
    ASSERT_NE(room.GetPixelImage(wall), nullptr) << wall;
    ASSERT_NE(room.GetRep(wall), nullptr) << wall;
    const std::vector<unsigned char> expected = BuiltInPixels(kBuiltIn[wall]);
    ASSERT_EQ(expected.size(), 200u * 200u * 3u) << kBuiltIn[wall];
    EXPECT_EQ(PixelsOf(room.GetPixelImage(wall)), expected) << kBuiltIn[wall];
  }
}

TEST_F(Room, IndexOutsideOneToSixNamesNoWall) {
  KelEnvironmentRoom room;
  std::array<KelPixelImage*, 7> before{};
  for (int wall = 1; wall <= 6; ++wall) before[static_cast<size_t>(wall)] = room.GetPixelImage(wall);
  const std::string path = temp_.File("other.bmp");
  ASSERT_TRUE(WritePicture(path, 8, 8, CodedPixels(8, 8, 1)));
  for (int wall : {0, 7, -1, 100}) {
    EXPECT_EQ(room.GetPixelImage(wall), nullptr) << wall;
    EXPECT_EQ(room.GetRep(wall), nullptr) << wall;
    room.UpdateWall(wall, path, 1);
  }
  for (int wall = 1; wall <= 6; ++wall) EXPECT_EQ(room.GetPixelImage(wall), before[static_cast<size_t>(wall)]) << wall;
  EXPECT_TRUE(agent_.GetLog().empty());
}

TEST_F(Room, DefaultPictureNamesComeFromTheResourceCatalogue) {
  const std::string back = temp_.File("catalogue-back.bmp");
  ASSERT_TRUE(WritePicture(back, 20, 10, CodedPixels(20, 10, 6)));
  WriteResources("KelEnvironmentGeneratorDlg", "backPicture = \"" + back + "\"\n");
  KelEnvironmentRoom room;
  EXPECT_EQ(PixelsOf(room.GetPixelImage(6)), CodedPixels(20, 10, 6));
  EXPECT_EQ(PixelsOf(room.GetPixelImage(5)), BuiltInPixels("frontEng.bmp"));
  // It is the back wall's default too: a failed load brings it back.
  room.UpdateWall(6, temp_.File("missing.bmp"), 0);
  EXPECT_EQ(agent_.GetLog().size(), 1u);
  EXPECT_EQ(PixelsOf(room.GetPixelImage(6)), CodedPixels(20, 10, 6));
}

TEST_F(Room, DefaultPicturesLoadInDeclarationOrderAndAFailedOneLeavesItsWallEmpty) {
  // Every resource key names a missing file: one box per wall, in the walls' declaration order,
  // each naming the path its key gave; the room still comes into being.
  WriteMessages("KelFMSaveLoadError", "ERR_1156 = \"/p1\"\n");
  const char* const keys[7] = {nullptr,        "upPicture",    "downPicture", "rightPicture",
                               "leftPicture",  "frontPicture", "backPicture"};
  std::string catalogue;
  for (int wall = 1; wall <= 6; ++wall) catalogue += std::string(keys[wall]) + " = \"" + temp_.File(keys[wall]) + "\"\n";
  WriteResources("KelEnvironmentGeneratorDlg", catalogue);
  KelEnvironmentRoom room;

  const int order[6] = {5, 6, 3, 4, 1, 2};  // front, back, right, left, up, down
  ASSERT_EQ(agent_.GetLog().size(), 6u) << agent_.Transcript();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(agent_.GetLog()[static_cast<size_t>(i)].message, KelUnicodeString(temp_.File(keys[order[i]]))) << i;
  }
  for (int wall = 1; wall <= 6; ++wall) {
    EXPECT_EQ(room.GetPixelImage(wall), nullptr) << wall;
    EXPECT_EQ(room.GetRep(wall), nullptr) << wall;
  }
  // The walls keep their 200 x 200 size, so the map exists and is black.
  EXPECT_EQ(MapOf(room, 5), std::vector<unsigned char>(75, 0));
}

TEST_F(Room, UpdateWallLoadsOneWallAndOptionallyMakesItTheDefault) {
  KelEnvironmentRoom room;
  for (int wall = 1; wall <= 6; ++wall) {
    const Picture picture = Load(room, wall, 10 + wall, 20);
    EXPECT_EQ(PixelsOf(room.GetPixelImage(wall)), picture.pixels) << wall;
    if (wall < 6) {
      EXPECT_EQ(PixelsOf(room.GetPixelImage(wall + 1)), BuiltInPixels(kBuiltIn[wall + 1])) << wall;
    }
  }
  // makeDefault 0: a failed load goes back to the built-in default.
  room.UpdateWall(5, temp_.File("missing.png"), 0);
  EXPECT_EQ(PixelsOf(room.GetPixelImage(5)), BuiltInPixels("frontEng.bmp"));
  // makeDefault 1: the new picture is loaded, then becomes the default.
  const std::string chosen = temp_.File("chosen.bmp");
  ASSERT_TRUE(WritePicture(chosen, 9, 9, CodedPixels(9, 9, 77)));
  room.UpdateWall(5, chosen, 1);
  room.UpdateWall(5, temp_.File("missing.png"), 0);
  EXPECT_EQ(PixelsOf(room.GetPixelImage(5)), CodedPixels(9, 9, 77));
  EXPECT_EQ(agent_.GetLog().size(), 2u) << agent_.Transcript();
}

TEST_F(Room, MapSizesBelowTwoGiveNull) {
  KelEnvironmentRoom room;
  for (int size : {1, 0, -1, -200}) EXPECT_EQ(room.ComputeEnvironmentSphereMap(size), nullptr) << size;
}

TEST_F(Room, SizeTwoIsBlack) {
  KelEnvironmentRoom room;
  EXPECT_EQ(MapOf(room, 2), std::vector<unsigned char>(12, 0));
}

TEST_F(Room, KnownHitsLandOnTheNamedWallPixels) {
  KelEnvironmentRoom room;
  for (int wall = 1; wall <= 6; ++wall) Load(room, wall);
  struct Case {
    int size, row, column;
    int wall, pictureColumn, pictureRow;  // wall 0: black
  };
  const Case cases[] = {
      {3, 1, 1, 6, 100, 100},  // centre: straight back
      {3, 0, 1, 5, 100, 99},   // rim: the front wall, just below its middle
      {3, 2, 1, 5, 100, 100},
      {3, 1, 0, 5, 99, 100},
      {3, 0, 0, 0, 0, 0},      // corners are outside the disc
      {3, 2, 2, 0, 0, 0},
      {5, 3, 2, 1, 100, 42},   // up
      {5, 1, 2, 2, 100, 158},  // down
      {5, 2, 1, 3, 42, 100},   // right
      {5, 2, 3, 4, 158, 100},  // left
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> map = MapOf(room, c.size);
    ASSERT_EQ(map.size(), static_cast<size_t>(c.size) * c.size * 3);
    const size_t k = (static_cast<size_t>(c.row) * c.size + c.column) * 3;
    const std::array<int, 3> got{map[k], map[k + 1], map[k + 2]};
    const std::array<int, 3> expected =
        c.wall == 0 ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{c.pictureColumn, c.pictureRow, 40 * c.wall};
    EXPECT_EQ(got, expected) << "size " << c.size << " row " << c.row << " column " << c.column;
  }
}

TEST_F(Room, MapIsTheProjectionOfItsWalls) {
  KelEnvironmentRoom room;
  // Walls of different sizes: the up wall sets the box's width and depth, the front wall its
  // height; the others are only sampled.
  std::array<Picture, 6> pictures;
  const int sizes[6][2] = {{300, 120}, {64, 48}, {50, 90}, {200, 200}, {160, 240}, {37, 23}};
  for (int wall = 1; wall <= 6; ++wall) {
    pictures[static_cast<size_t>(wall - 1)] = Load(room, wall, sizes[wall - 1][0], sizes[wall - 1][1]);
  }
  for (int size : {3, 7, 64, 200, 257}) {
    const std::vector<unsigned char> expected = Reference(size, pictures);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(MapOf(room, size), expected) << "size " << size;
  }
}

TEST_F(Room, DefaultRoomMapIsTheProjectionOfTheBuiltInPictures) {
  KelEnvironmentRoom room;
  std::array<Picture, 6> pictures;
  for (int wall = 1; wall <= 6; ++wall) pictures[static_cast<size_t>(wall - 1)].pixels = BuiltInPixels(kBuiltIn[wall]);
  EXPECT_EQ(MapOf(room, 200), Reference(200, pictures));
}

TEST_F(Room, WallWithoutPictureGivesBlackAndLeavesTheRest) {
  KelEnvironmentRoom room;
  std::array<Picture, 6> pictures;
  for (int wall = 1; wall <= 6; ++wall) pictures[static_cast<size_t>(wall - 1)] = Load(room, wall);
  // A missing picture made the back wall's default; loading another missing one then leaves
  // the wall without a picture (its size stays 200 x 200).
  room.UpdateWall(6, temp_.File("missing-default.bmp"), 1);
  // Loaded before it became the default: the old default took its place.
  EXPECT_EQ(PixelsOf(room.GetPixelImage(6)), BuiltInPixels("backEng.bmp"));
  room.UpdateWall(6, temp_.File("missing.bmp"), 0);
  ASSERT_EQ(room.GetPixelImage(6), nullptr);
  EXPECT_EQ(room.GetRep(6), nullptr);
  pictures[5].pixels.clear();

  const std::vector<unsigned char> map = MapOf(room, 65);
  EXPECT_EQ(map, Reference(65, pictures));
  const size_t centre = (32u * 65u + 32u) * 3u;  // straight back
  EXPECT_EQ(map[centre] + map[centre + 1] + map[centre + 2], 0);
  const size_t up = (50u * 65u + 32u) * 3u;
  EXPECT_EQ(map[up + 2], 40);  // the up wall is still there
}

}  // namespace
