#include "KelQtFaceSetDrop.h"

#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <vector>

#include "Kel2DViewer.h"
#include "KelDlgWidgets.h"
#include "KelQtUserAgent.h"
#include "KelUserInput.h"
#include "EnvmapFaceSets.h"
#include "EnvmapWalls.h"

namespace {

constexpr const char* kGeneratorName = "EnvironmentDialog";
constexpr const char* kChooserName = "fileSelector";

// kelmat's messages name the option the set came with; a drop has none.
std::string WithoutOption(std::string message) {
  for (const char* option : {"--cubemap: ", "--cross ", "--panorama "})
    if (message.rfind(option, 0) == 0) return message.substr(std::char_traits<char>::length(option));
  return message;
}

// Which kind of set `path` is: a folder of faces; a picture twice as wide as high is a panorama,
// any other picture a cross (whose refusal names the accepted aspects).
bool SourcesOf(const std::string& path, EnvmapWallSources& sources, std::string& reason) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    sources.cubemap = path;
    return true;
  }
  EnvmapPicture picture;
  if (!ReadEnvmapPicture(path, picture, reason)) {
    reason = path + " cannot be read: " + reason;
    return false;
  }
  if (picture.width == 2 * picture.height)
    sources.panorama = path;
  else
    sources.cross = path;
  return true;
}

// Presses the wall's viewer, which opens the generator's chooser, and answers it with `handed`.
bool HandToWall(KelDlgDialog* generator, KelQtUserAgent& agent, int wall, const std::string& handed,
                std::string& reason) {
  const std::string wallName = kEnvmapFaceNames[wall];
  auto* viewer = KelFindWidget<Kel2DViewer>(generator, wallName + "Viewer");
  if (!viewer) {
    reason = "the generator has no viewer for the " + wallName + " wall";
    return false;
  }
  KelUserPress press;
  press.x = viewer->GetWidth() / 2.0;
  press.y = viewer->GetHeight() / 2.0;
  KelInputResult result = KelUserInput::Press(viewer, press);
  auto* chooser = KelFindWidget<KelDlgDialog>(generator, kChooserName);
  if (!result || !chooser) {
    reason = "the " + wallName + " wall's viewer opened no chooser" + (result.reason.empty() ? "" : ": " + result.reason);
    return false;
  }
  result = agent.AnswerChooser(chooser, {KelUnicodeString(handed)});
  if (!result) {
    reason = "the chooser refused the " + wallName + " wall's picture: " + result.reason;
    return false;
  }
  return true;
}

}  // namespace

bool KelQtTakesFaceSets(const KelDlgDialog* dialog) { return dialog && dialog->GetName() == kGeneratorName; }

std::string KelQtDroppedPath(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return std::string();
  const QUrl url = data->urls().front();
  return url.isLocalFile() ? url.toLocalFile().toStdString() : std::string();
}

bool KelQtDropFaceSet(KelDlgDialog* generator, const std::string& path, std::string& reason) {
  auto* agent = dynamic_cast<KelQtUserAgent*>(KelUserAgent::Get());
  if (!generator || !agent) {
    reason = "the generator cannot take pictures now";
    return false;
  }
  EnvmapWallSources sources;
  if (!SourcesOf(path, sources, reason)) return false;
  // Every face is read, turned and written before any wall changes: a refusal changes nothing.
  // The temporary pictures go with `scratch` once the walls hold theirs.
  EnvmapScratchFolder scratch;
  EnvmapWallChoices choices;
  std::string complaint;
  if (!PrepareWalls(sources, scratch, choices, [&complaint](const std::string& message) {
        if (complaint.empty()) complaint = WithoutOption(message);
      })) {
    reason = complaint;
    return false;
  }
  for (int wall = 0; wall < kFaceCount; ++wall)
    if (choices[wall] && !HandToWall(generator, *agent, wall, choices[wall]->handed, reason)) return false;
  return true;
}
