#pragma once
// What kelmat envmap hands to each wall of the generator: single pictures (--up ... --back, files
// or vault documents) and face sets (--cubemap, --cross, --panorama), read and checked before the
// dialog is built, and turned into temporary pictures where the dialog needs them.
#include <CLI/CLI.hpp>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "EnvmapPictures.h"

struct EnvmapWallSources {
  // By wall: up, down, right, left, front, back.
  std::optional<std::string> pictures[6];
  std::optional<std::string> cubemap;
  std::optional<std::string> cross;
  std::optional<std::string> panorama;
  std::optional<std::string> convention;
};

// One wall's choice: the text answered in the dialog's chooser, and the picture as the user
// named it (for messages).
struct EnvmapWallChoice {
  std::string handed;
  std::string given;
};
using EnvmapWallChoices = std::array<std::optional<EnvmapWallChoice>, 6>;

// Where a refusal's message goes: standard error for kelmat, a message box for the desktop.
using EnvmapComplaint = std::function<void(const std::string& message)>;

// --up ... --back, --cubemap, --convention, --cross, --panorama.
void AddWallOptions(CLI::App& command, EnvmapWallSources& sources);
// Refuses options that do not go together; says why through `complain`.
bool CheckWallSources(const EnvmapWallSources& sources, EnvmapComplaint complain);
// Reads every picture and face set, and fills `choices` for the walls that get one. A picture
// that cannot be read is refused naming the wall, the file and the reader's reason.
bool PrepareWalls(const EnvmapWallSources& sources, EnvmapScratchFolder& scratch, EnvmapWallChoices& choices,
                  EnvmapComplaint complain);

// How the wall pictures stand, for the command's help.
const char* EnvmapOrientationHelp();
