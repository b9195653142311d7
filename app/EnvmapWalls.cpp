// The wall pictures of kelmat envmap: the options that name them, the vault and file look-up,
// the read that refuses a picture before anything is written, and the face sets.
#include "EnvmapWalls.h"

#include <strings.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "../platform/documents/KelVault.h"
#include "EnvmapFaceSets.h"
#include "KelPixelImage.h"

namespace {

// `wall` indexes kEnvmapFaceNames, so it must be 0 to 5 in the EnvmapFace order; 2 gives "the
// right wall's picture".
std::string WallLabel(int wall) { return std::string("the ") + kEnvmapFaceNames[wall] + " wall's picture"; }

// A picture as the user named it: a file, or ENVIRONMENT:NAME of the vault (the environment's
// name in any case).
struct NamedPicture {
  // The user's own words, kept unchanged because the messages quote them.
  std::string given;
  std::string file;     // what is read
  std::string name;     // the name the dialog's chooser judges by its extension
  std::string handed;   // what the chooser is answered when that name is taken
};

// Text counts as a vault name only when the part before its first colon equals a listed
// environment; anything else is a file path, so a path with a colon in it still works, and
// "./Crewbase:x.tif" names a file. Nothing is opened here: a plain file that does not exist is
// found out only when the caller reads it.
bool FindPicture(const std::string& label, const std::string& text, NamedPicture& picture, EnvmapComplaint complain) {
  picture.given = text;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const std::string prefix = text.substr(0, colon);
    for (const std::string& environment : kel_vault::Environments()) {
      if (strcasecmp(prefix.c_str(), environment.c_str()) != 0) continue;
      // Compared in the list's spelling, not the user's, so "crewbase:x" is refused as well.
      if (environment == "Crewbase") {
        complain(label + " " + text + " is refused: the generator takes pictures from Quarry and Ledger only, " +
                 "not from Crewbase");
        return false;
      }
      // Only the first colon splits: with "ledger:a:b" the document looked for is "a:b".
      const std::string name = text.substr(colon + 1);
      kel_vault::Document document;
      std::string error;
      const KelStatus status = kel_vault::FindByName(environment, name, document, error);
      if (status != KEL_S_OK) {
        // A negative status is a failed look-up and is told in the vault's own words; any other
        // status but KEL_S_OK is told as a name that was not found.
        complain(label + " " + text + ": " +
                 (status < 0 ? error : "the vault has no document named \"" + name + "\" in " + environment));
        return false;
      }
      picture.file = document.file;
      picture.name = document.name;
      // Put together again from the list's spelling and the document's own name, so the chooser's
      // answer does not depend on the case the user typed.
      picture.handed = environment + ":" + document.name;
      return true;
    }
  }
  picture.file = picture.name = picture.handed = text;
  return true;
}

// The message quotes `given` rather than `file`, so for a vault document the user sees the name
// they typed and not where its file lies.
bool ReadNamed(const std::string& label, const NamedPicture& named, EnvmapPicture& picture, EnvmapComplaint complain) {
  std::string reason;
  if (ReadEnvmapPicture(named.file, picture, reason)) return true;
  complain(label + " " + named.given + " cannot be read: " + reason);
  return false;
}

// A single picture for a wall, in the generator's own orientation.
bool PrepareSingle(int wall, const std::string& text, EnvmapScratchFolder& scratch, EnvmapWallChoices& choices,
                   EnvmapComplaint complain) {
  NamedPicture named;
  if (!FindPicture(WallLabel(wall), text, named, complain)) return false;
  // Checked on the reader's own image (the prefetched one when it was): no copy of the pixels.
  std::string reason;
  // From here on the image is owned by this function, and each way out must pass the Release
  // below.
  KelPixelImage* picture = OpenEnvmapPicture(named.file, reason);
  if (!picture) {
    complain(WallLabel(wall) + " " + named.given + " cannot be read: " + reason);
    return false;
  }
  EnvmapWallChoice choice{named.handed, named.given};
  bool written = true;
  // The extension is judged on `name`, which for a vault document is the document's name and not
  // its file's. A name the chooser takes keeps `handed` as it is and nothing is written.
  // Otherwise, as for "wall.png" or "wall.TIF" (the match is exact), Write replaces `handed` with
  // the path of a copy, such as up.bmp for the up wall.
  if (!IsChooserPictureName(named.name) && !scratch.Write(*picture, kEnvmapFaceNames[wall], choice.handed, reason)) {
    complain("cannot make a temporary copy of " + text + ": " + reason);
    // No return here, since the image still has to be released.
    written = false;
  }
  picture->Release();
  if (written) choices[wall] = choice;
  return written;
}

// The six faces of the set given, upright as seen from inside, and what to call each.
bool ReadFaceSet(const EnvmapWallSources& sources, EnvmapPicture faces[kFaceCount], std::string given[kFaceCount],
                 EnvmapComplaint complain) {
  std::string reason;
  if (sources.cubemap) {
    // A face given alone replaces the folder's, or stands for one the folder lacks.
    bool alone[kFaceCount];
    // Tells FindCubemapFaces which faces need no file; their entries in `files` stay empty.
    for (int face = 0; face < kFaceCount; ++face) alone[face] = sources.pictures[face].has_value();
    std::string files[kFaceCount];
    if (!FindCubemapFaces(*sources.cubemap, alone, files, reason)) {
      complain("--cubemap: " + reason);
      return false;
    }
    // Decoded all at once on several threads; each is read once, just below.
    std::vector<std::string> found;
    for (const std::string& file : files)
      if (!file.empty()) found.push_back(file);
    KelPixelImage::Prefetch(found, 1);
    for (int face = 0; face < kFaceCount; ++face) {
      // These faces leave here without pixels or a name; PrepareFaceSet fills in both from the
      // single picture options.
      if (alone[face]) continue;  // read below
      given[face] = files[face];
      if (!ReadEnvmapPicture(files[face], faces[face], reason)) {
        complain(std::string("the ") + kEnvmapFaceNames[face] + " face " + files[face] + " cannot be read: " + reason);
        return false;
      }
    }
    return true;
  }
  // Relies on the caller having seen that a set is given: with neither a folder nor a cross, the
  // panorama must be there to be dereferenced.
  const std::string& file = sources.cross ? *sources.cross : *sources.panorama;
  const char* option = sources.cross ? "--cross" : "--panorama";
  EnvmapPicture whole;
  if (!ReadEnvmapPicture(file, whole, reason)) {
    complain(std::string(option) + " " + file + " cannot be read: " + reason);
    return false;
  }
  // All six faces are made even when a single picture will replace some of them.
  const bool split = sources.cross ? SplitCross(whole, faces, reason) : ResamplePanorama(whole, faces, reason);
  if (!split) {
    complain(std::string(option) + " " + file + ": " + reason);
    return false;
  }
  for (int face = 0; face < kFaceCount; ++face)
    given[face] = std::string("the ") + kEnvmapFaceNames[face] + " face of " + file;
  return true;
}

// The order matters: the set is read, single pictures replace their faces, the convention's turns
// are undone, and only then is each face turned for its wall and written. When this returns false,
// `choices` may already hold some of the walls, so it must not be used.
bool PrepareFaceSet(const EnvmapWallSources& sources, EnvmapScratchFolder& scratch, EnvmapWallChoices& choices,
                    EnvmapComplaint complain) {
  EnvmapPicture faces[kFaceCount];
  std::string given[kFaceCount];
  if (!ReadFaceSet(sources, faces, given, complain)) return false;
  // A single picture option replaces its face of the set, and stands as the set's faces do.
  for (int face = 0; face < kFaceCount; ++face) {
    if (!sources.pictures[face]) continue;
    NamedPicture named;
    const std::string label = std::string("the ") + kEnvmapFaceNames[face] + " face";
    if (!FindPicture(label, *sources.pictures[face], named, complain) ||
        !ReadNamed(label, named, faces[face], complain))
      return false;
    given[face] = named.given;
  }
  // Done after the replacements, so a picture given with --up or --down is turned too and must be
  // stored as the skybox stores that face. Presence is test enough, because CheckWallSources lets
  // only "quake" through, and only with --cubemap.
  if (sources.convention) TurnQuakeFaces(faces);
  for (int face = 0; face < kFaceCount; ++face) {
    EnvmapWallChoice choice{std::string(), given[face]};
    std::string reason;
    // Unlike a single picture, a face is written whatever its extension, because the chooser must
    // get the turned pixels and not the user's file. Write fills in `handed`.
    if (!scratch.Write(FaceToWall(static_cast<EnvmapFace>(face), faces[face]), kEnvmapFaceNames[face], choice.handed,
                       reason)) {
      complain("cannot write the temporary picture of the " + std::string(kEnvmapFaceNames[face]) + " wall: " + reason);
      return false;
    }
    choices[face] = choice;
  }
  return true;
}

}  // namespace

// The parser stores into `sources` through references, so it must outlive the parsing. An option
// that is not given leaves its field without a value, which the later steps take as "not asked
// for".
void AddWallOptions(CLI::App& command, EnvmapWallSources& sources) {
  for (int wall = 0; wall < 6; ++wall)
    command.add_option(std::string("--") + kEnvmapFaceNames[wall], sources.pictures[wall],
                       std::string("Picture of the ") + kEnvmapFaceNames[wall] +
                           " wall in the walls' orientation (a file, or ENVIRONMENT:NAME); with a face set, "
                           "the face that replaces the set's or that a --cubemap folder lacks");
  command.add_option("--cubemap", sources.cubemap,
                     "A folder of six upright faces named posx/negx/posy/negy/posz/negz, px/nx/..., "
                     "right/left/up|top/down|bottom/front/back or rt/lf/up/dn/ft/bk (any case, after a common "
                     "prefix, any picture format)");
  command.add_option("--convention", sources.convention,
                     "quake: the --cubemap folder is an id-Tech skybox (up and down faces stored a quarter turn)");
  command.add_option("--cross", sources.cross,
                     "One picture of all six faces: 4 x 3 or 3 x 4 cross, 6 x 1 or 1 x 6 strip, or 3 x 2 grid");
  command.add_option("--panorama", sources.panorama,
                     "An equirectangular panorama (2 : 1, centre towards the front, top straight up)");
}

// Looks at the options' text alone and opens no file. It has to pass before PrepareWalls, which
// counts on at most one set and a known convention.
bool CheckWallSources(const EnvmapWallSources& sources, EnvmapComplaint complain) {
  // Each `!!` gives 0 or 1, so --cross with --panorama makes 2 and is refused. Single pictures are
  // not counted, as they may go with a set.
  const int sets = !!sources.cubemap + !!sources.cross + !!sources.panorama;
  if (sets > 1) {
    complain("give one face set: --cubemap, --cross or --panorama, not several");
    return false;
  }
  if (sources.convention) {
    // Matched exactly: "Quake" and an empty text are both refused here.
    if (*sources.convention != "quake") {
      complain("--convention knows only \"quake\", not \"" + *sources.convention + "\"");
      return false;
    }
    if (!sources.cubemap) {
      complain("--convention quake goes with --cubemap (the faces of a skybox folder)");
      return false;
    }
  }
  // An empty name would be read as a picture or a folder named "".
  for (int wall = 0; wall < 6; ++wall)
    if (sources.pictures[wall] && sources.pictures[wall]->empty()) {
      complain(std::string("--") + kEnvmapFaceNames[wall] + " names no picture");
      return false;
    }
  const std::pair<const std::optional<std::string>*, const char*> setOptions[] = {
      {&sources.cubemap, "--cubemap names no folder"},
      {&sources.cross, "--cross names no picture"},
      {&sources.panorama, "--panorama names no picture"}};
  // Only an option that was given with empty text is refused; one left out passes.
  for (const auto& [option, refusal] : setOptions)
    if (*option && (*option)->empty()) {
      complain(refusal);
      return false;
    }
  return true;
}

// With a face set all six walls get a choice; without one, only the walls named do, and with no
// option at all this succeeds and leaves `choices` as it was. It stops at the first picture
// refused, so one run reports one complaint.
bool PrepareWalls(const EnvmapWallSources& sources, EnvmapScratchFolder& scratch, EnvmapWallChoices& choices,
                  EnvmapComplaint complain) {
  if (sources.cubemap || sources.cross || sources.panorama) return PrepareFaceSet(sources, scratch, choices, complain);
  for (int wall = 0; wall < 6; ++wall)
    if (sources.pictures[wall] && !PrepareSingle(wall, *sources.pictures[wall], scratch, choices, complain))
      return false;
  return true;
}

// The text describes what FaceToWall does and must change along with it. It is a string literal,
// so the caller does not free it.
const char* EnvmapOrientationHelp() {
  return "Wall orientation. --up ... --back take each picture as the generator lays it on its wall. A face seen\n"
         "from inside the room, upright (the usual cube-map set: right, left, up, down, front, back = posx,\n"
         "negx, posy, negy, posz, negz), goes on the wall of its name: the right, left and front pictures\n"
         "mirrored left for right, the up and down pictures turned half a turn, the back picture as it is.\n"
         "--cubemap, --cross and --panorama do this themselves, so do the --up ... --back pictures that\n"
         "replace one face of such a set.\n"
         "\n"
         "  A cross of upright faces          and the map it gives (a mirror ball seen from the back)\n"
         "          +----+                    the back face in the middle, the front face on the rim,\n"
         "          | up |                    up at the top, down at the bottom, the left face on the\n"
         "  +----+----+----+----+             right and the right face on the left, all continuous.\n"
         "  |left|frnt|rght|back|\n"
         "  +----+----+----+----+\n"
         "          |down|\n"
         "          +----+";
}
