/*
 * Keeps six wall pictures and turns them into a sphere map. Callers name a wall by index; both
 * Wall overloads map it to a member, and the other methods forward to that wall. For a map, each
 * wall's size and borrowed pixels are gathered into an array and passed to KelProjectSphereMap,
 * whose buffer is then wrapped in a new image. UpdateWall can release a picture, so it must not
 * run while a map is being computed.
 */
#include "environment/KelEnvironmentRoom.h"

#include <new>

#include "KelCatalog.h"
#include "KelPixelImage.h"
#include "environment/KelSphereMapProjection.h"

namespace {

// `wall` must be 1 to 6: the constructor uses the result of Wall() without a null check.
struct DefaultPicture {
  int wall;
  const char* resourceKey;
  const char* builtInName;
};

// In the walls' declaration order: front, back, right, left, up, down.
constexpr DefaultPicture kDefaultPictures[] = {
    {5, "frontPicture", "frontEng.bmp"}, {6, "backPicture", "backEng.bmp"},
    {3, "rightPicture", "rightEng.bmp"}, {4, "leftPicture", "leftEng.bmp"},
    {1, "upPicture", "upEng.bmp"},       {2, "downPicture", "downEng.bmp"},
};

}  // namespace

KelEnvironmentRoom::KelEnvironmentRoom() {
  for (const DefaultPicture& picture : kDefaultPictures) {
    KelString name;
    KelRscCatalog::BuildResource("KelEnvironmentGeneratorDlg", picture.resourceKey, name, nullptr, 0,
                                 KelString());
    const KelUnicodeString path(name.IsNull() ? KelString(picture.builtInName) : name);
    KelEnvironmentPlaneWall* wall = Wall(picture.wall);
    // Loaded while the wall's default is still empty, so a failure shows one error box and does
    // not try the same path twice.
    wall->UpdateWall(path);
    wall->SetDefaultPicture(path);
  }
}

KelEnvironmentRoom::~KelEnvironmentRoom() = default;

const KelEnvironmentPlaneWall* KelEnvironmentRoom::Wall(int wall) const {
  switch (wall) {
    case 1: return &up_;
    case 2: return &down_;
    case 3: return &right_;
    case 4: return &left_;
    case 5: return &front_;
    case 6: return &back_;
    default: return nullptr;
  }
}

// The cast is sound because this overload runs only on a non-const room, so the member is not
// const either.
KelEnvironmentPlaneWall* KelEnvironmentRoom::Wall(int wall) {
  return const_cast<KelEnvironmentPlaneWall*>(static_cast<const KelEnvironmentRoom*>(this)->Wall(wall));
}

void KelEnvironmentRoom::UpdateWall(int wall, const KelUnicodeString& path, unsigned char makeDefault) {
  KelEnvironmentPlaneWall* target = Wall(wall);
  if (!target) return;
  // If `path` cannot be read, the wall falls back to its previous default.
  target->UpdateWall(path);  // loaded before it becomes the default
  if (makeDefault != 0) target->SetDefaultPicture(path);
}

KelPixelImage* KelEnvironmentRoom::GetPixelImage(int wall) const {
  const KelEnvironmentPlaneWall* target = Wall(wall);
  return target ? target->GetPixelImage() : nullptr;
}

Kel2DImagePixelRep* KelEnvironmentRoom::GetRep(int wall) const {
  const KelEnvironmentPlaneWall* target = Wall(wall);
  return target ? target->GetRep() : nullptr;
}

void KelEnvironmentRoom::GetDimension(int wall, int& width, int& height) const {
  const KelEnvironmentPlaneWall* target = Wall(wall);
  if (target) target->GetDimension(width, height);
}

KelPixelImage* KelEnvironmentRoom::ComputeEnvironmentSphereMap(const int& size) {
  return ComputeEnvironmentSphereMap(size, 1, false);
}

KelPixelImage* KelEnvironmentRoom::ComputeEnvironmentSphereMap(int size, int samples, bool bilinear) {
  // The projection sees each wall through its stored size and, when it has a picture, the
  // picture's pixels; a wall without picture gives black where its rays land.
  KelWallPicture walls[KelSphereMapWallCount];
  for (int index = 1; index <= KelSphereMapWallCount; ++index) {
    KelWallPicture& picture = walls[index - 1];
    // A wall without a picture keeps null pixels but still gets its stored size, 200 x 200 at
    // first, because the room box is measured from walls 1 and 5 (entries 0 and 4).
    picture = KelWallPicture{0, 0, 0, nullptr};
    GetDimension(index, picture.width, picture.height);
    if (const KelPixelImage* image = GetPixelImage(index)) {
      picture.bytesPerPixel = image->GetbytesPerPixel();
      picture.pixels = image->GetPixelsToRead();
    }
  }
  unsigned char* map = nullptr;
  // Only this branch uses the shared plan cache. In the other, the projection clamps samples to 1
  // to 8, so 0 with bilinear gives one filtered ray a pixel.
  if (samples <= 1 && !bilinear) {
    map = KelProjectSphereMap(size, walls);
  } else {
    KelSphereMapOptions options;
    options.samples = samples;
    options.filter = bilinear ? KelSphereMapFilter::Bilinear : KelSphereMapFilter::Nearest;
    map = KelProjectSphereMap(size, walls, nullptr, options);
  }
  if (!map) return nullptr;
  KelPixelImage* image = new (std::nothrow)
      KelPixelImage(size, size, KelPixelFormatRGB8, map, KelDeallocateWithDelete);
  // Without an image to take over the buffer, it still belongs to this method.
  if (!image) {
    delete[] map;
    return nullptr;
  }
  return image;
}
