// Six-face sets turned into wall pictures: the turns each wall needs, face files found by name,
// crosses cut by their aspect, panoramas resampled.
#include "EnvmapFaceSets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

const char* const kEnvmapFaceNames[kFaceCount] = {"up", "down", "right", "left", "front", "back"};

// ---------------------------------------------------------------- orientation
// The generator's walls, in its frame (horizontal axis from the right wall to the left one,
// vertical from down to up, depth from back to front): the front, right and left pictures'
// columns run opposite to an upright view of them from inside, and the up and down pictures'
// columns and rows both do. The back picture's do not.
EnvmapPicture FaceToWall(EnvmapFace face, const EnvmapPicture& picture) {
  switch (face) {
    case kFaceRight:
    case kFaceLeft:
    case kFaceFront: return MirroredLeftForRight(picture);
    case kFaceUp:
    case kFaceDown: return TurnedHalf(picture);
    default: return picture;
  }
}

void TurnQuakeFaces(EnvmapPicture faces[kFaceCount]) {
  faces[kFaceUp] = TurnedQuarterClockwise(faces[kFaceUp]);
  faces[kFaceDown] = TurnedQuarterCounterClockwise(faces[kFaceDown]);
}

// ---------------------------------------------------------------- faces found by name
namespace {

// The usual names of each face, in face order.
const std::vector<std::string> kFaceTokens[kFaceCount] = {
    {"posy", "py", "up", "top"},             {"negy", "ny", "down", "bottom", "dn"},
    {"posx", "px", "right", "rt"},           {"negx", "nx", "left", "lf"},
    {"posz", "pz", "front", "ft"},           {"negz", "nz", "back", "bk"},
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The faces a prefix's files give: for each face, the files named prefix + one of its names.
struct FaceGroup {
  std::vector<std::string> files[kFaceCount];
  // Faces with a file, or given elsewhere.
  int Found(const bool given[kFaceCount]) const {
    int found = 0;
    for (int face = 0; face < kFaceCount; ++face) found += given[face] || !files[face].empty();
    return found;
  }
};

std::string Join(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

bool FindCubemapFaces(const std::string& folder, const bool given[kFaceCount], std::string files[kFaceCount],
                      std::string& reason) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    reason = "cannot read the folder " + folder + ": " + error.message();
    return false;
  }
  // Every way a file's base name can be read as prefix + a face's name.
  std::map<std::string, FaceGroup> groups;
  for (const fs::directory_entry& entry : entries) {
    if (!entry.is_regular_file(error)) continue;
    const std::string name = entry.path().filename().string();
    const std::string stem = Lower(entry.path().stem().string());
    for (int face = 0; face < kFaceCount; ++face)
      for (const std::string& token : kFaceTokens[face])
        if (stem.size() >= token.size() && stem.compare(stem.size() - token.size(), token.size(), token) == 0)
          groups[stem.substr(0, stem.size() - token.size())].files[face].push_back(name);
  }
  std::vector<std::string> complete;
  const FaceGroup* best = nullptr;
  for (const auto& [prefix, group] : groups) {
    if (group.Found(given) == kFaceCount) complete.push_back(prefix.empty() ? "no prefix" : "\"" + prefix + "\"");
    if (!best || group.Found(given) > best->Found(given)) best = &group;
  }
  if (!best) {
    reason = "no cube faces in " + folder +
             " (names such as posx.jpg, px.png, right.tif, sky_rt.tga, each face's usual name)";
    return false;
  }
  if (complete.size() > 1) {
    reason = "several sets of six faces in " + folder + " (prefixes " + Join(complete) + "); give one folder a set";
    return false;
  }
  if (complete.empty()) {
    std::vector<std::string> missing;
    for (int face = 0; face < kFaceCount; ++face)
      if (!given[face] && best->files[face].empty()) missing.push_back(kEnvmapFaceNames[face]);
    reason = "no " + Join(missing) + " face in " + folder + " (names such as posx, px, right, rt, for each face)";
    return false;
  }
  for (const auto& [prefix, group] : groups) {
    if (group.Found(given) != kFaceCount) continue;
    for (int face = 0; face < kFaceCount; ++face) {
      if (given[face]) continue;
      if (group.files[face].size() > 1) {
        reason = "more than one file for the " + std::string(kEnvmapFaceNames[face]) + " face in " + folder + ": " +
                 Join(group.files[face]);
        return false;
      }
      files[face] = (fs::path(folder) / group.files[face].front()).string();
    }
  }
  return true;
}

// ---------------------------------------------------------------- crosses
namespace {

struct CrossCell {
  int column, row;  // in face squares, counted from the top left
  bool halfTurned;
};
struct CrossLayout {
  int across, down;  // the picture's aspect in face squares
  const char* name;
  CrossCell cells[kFaceCount];  // in face order: up, down, right, left, front, back
};

const CrossLayout kCrossLayouts[] = {
    // Up above front; left, front, right, back across the middle; down below front.
    {4, 3, "horizontal cross", {{1, 0, false}, {1, 2, false}, {2, 1, false}, {0, 1, false}, {1, 1, false}, {3, 1, false}}},
    // Up; left, front, right; down; back below down, upside down.
    {3, 4, "vertical cross", {{1, 0, false}, {1, 2, false}, {2, 1, false}, {0, 1, false}, {1, 1, false}, {1, 3, true}}},
    // Strips and the grid: right, left, up, down, front, back.
    {6, 1, "horizontal strip", {{2, 0, false}, {3, 0, false}, {0, 0, false}, {1, 0, false}, {4, 0, false}, {5, 0, false}}},
    {1, 6, "vertical strip", {{0, 2, false}, {0, 3, false}, {0, 0, false}, {0, 1, false}, {0, 4, false}, {0, 5, false}}},
    {3, 2, "3 x 2 grid", {{2, 0, false}, {0, 1, false}, {0, 0, false}, {1, 0, false}, {1, 1, false}, {2, 1, false}}},
};

}  // namespace

bool SplitCross(const EnvmapPicture& cross, EnvmapPicture faces[kFaceCount], std::string& reason) {
  for (const CrossLayout& layout : kCrossLayouts) {
    if (cross.width % layout.across != 0 || cross.height % layout.down != 0) continue;
    const int side = cross.width / layout.across;
    if (side == 0 || side != cross.height / layout.down) continue;
    for (int face = 0; face < kFaceCount; ++face) {
      const CrossCell& cell = layout.cells[face];
      faces[face] = CutOut(cross, cell.column * side, cell.row * side, side, side);
      if (cell.halfTurned) faces[face] = TurnedHalf(faces[face]);
    }
    return true;
  }
  reason = "a cross of " + std::to_string(cross.width) + " x " + std::to_string(cross.height) +
           " pixels has none of the accepted layouts: squares 4 x 3 (horizontal cross), 3 x 4 (vertical "
           "cross), 6 x 1 or 1 x 6 (strips), 3 x 2 (grid: right, left, up; down, front, back)";
  return false;
}

// ---------------------------------------------------------------- panoramas
namespace {

struct Direction {
  double right, up, forward;
};

// The direction a face's pixel looks at, for a and b from -1 to 1 (a to the right, b upwards
// in the face as it is seen).
Direction FaceDirection(int face, double a, double b) {
  switch (face) {
    case kFaceFront: return {a, b, 1};
    case kFaceRight: return {1, b, -a};
    case kFaceBack: return {-a, b, -1};
    case kFaceLeft: return {-1, b, a};
    case kFaceUp: return {a, 1, -b};
    default: return {a, -1, b};  // down
  }
}

// Bilinear sample at (x, y) in pixel units from the top left corner, wrapping around
// horizontally and held at the top and bottom rows.
void SampleBilinear(const EnvmapPicture& picture, double x, double y, unsigned char* out) {
  const double fx = x - 0.5, fy = y - 0.5;
  const double x0f = std::floor(fx), y0f = std::floor(fy);
  const double tx = fx - x0f, ty = fy - y0f;
  const int w = picture.width, h = picture.height;
  auto column = [w](long c) { return static_cast<int>(((c % w) + w) % w); };
  auto rowFromTop = [h](long r) { return static_cast<int>(std::clamp<long>(r, 0, h - 1)); };
  const int c0 = column(static_cast<long>(x0f)), c1 = column(static_cast<long>(x0f) + 1);
  const int r0 = h - 1 - rowFromTop(static_cast<long>(y0f)), r1 = h - 1 - rowFromTop(static_cast<long>(y0f) + 1);
  const unsigned char* p00 = picture.At(c0, r0);
  const unsigned char* p10 = picture.At(c1, r0);
  const unsigned char* p01 = picture.At(c0, r1);
  const unsigned char* p11 = picture.At(c1, r1);
  for (int k = 0; k < 3; ++k) {
    const double top = p00[k] + (p10[k] - p00[k]) * tx;
    const double bottom = p01[k] + (p11[k] - p01[k]) * tx;
    out[k] = static_cast<unsigned char>(std::lround(std::clamp(top + (bottom - top) * ty, 0.0, 255.0)));
  }
}

}  // namespace

bool ResamplePanorama(const EnvmapPicture& panorama, EnvmapPicture faces[kFaceCount], std::string& reason) {
  if (panorama.width != 2 * panorama.height || panorama.width < 4) {
    reason = "a panorama must be twice as wide as it is high (2 : 1, at least 4 x 2 pixels); this one is " +
             std::to_string(panorama.width) + " x " + std::to_string(panorama.height);
    return false;
  }
  const int side = std::min(panorama.width / 4, kLargestPanoramaFace);
  const double w = panorama.width, h = panorama.height;
  // One worker a face: each fills its own picture, so the faces are those of a serial run.
  auto resample = [&](int face) {
    EnvmapPicture& picture = faces[face];
    for (int rowFromTop = 0; rowFromTop < side; ++rowFromTop) {
      const double b = 1.0 - 2.0 * (rowFromTop + 0.5) / side;
      for (int c = 0; c < side; ++c) {
        const double a = 2.0 * (c + 0.5) / side - 1.0;
        const Direction d = FaceDirection(face, a, b);
        const double longitude = std::atan2(d.right, d.forward);
        const double latitude = std::atan2(d.up, std::hypot(d.right, d.forward));
        SampleBilinear(panorama, (longitude / (2 * M_PI) + 0.5) * w, (0.5 - latitude / M_PI) * h,
                       picture.At(c, side - 1 - rowFromTop));
      }
    }
  };
  for (int face = 0; face < kFaceCount; ++face) faces[face] = EnvmapPicture(side, side);
  std::vector<std::thread> workers;
  int face = 1;
  try {
    for (; face < kFaceCount; ++face) workers.emplace_back(resample, face);
  } catch (const std::system_error&) {
    // No more threads: the faces left are done here.
    for (; face < kFaceCount; ++face) resample(face);
  }
  resample(0);
  for (std::thread& worker : workers) worker.join();
  return true;
}
