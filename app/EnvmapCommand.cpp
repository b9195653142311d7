// kelmat envmap: makes an environment map with the module's generator dialog, used headless as a
// person would use it: through the user-input seam, with a scripted user agent answering the
// document chooser and the message boxes.
//
//   kelmat envmap [--up F] [--down F] [--right F] [--left F] [--front F] [--back F]
//                 [--cubemap DIR [--convention quake] | --cross F | --panorama F]
//                 [--size N] [--output F] [--overwrite] [--snapshot DIR]
//
// Each wall picture is read first (any format the readers take; a vault document by
// ENVIRONMENT:NAME), so that one that cannot be read is refused with the reader's reason before
// anything is written. A picture whose name the dialog's chooser refuses, and every face of a
// face set once turned into its wall's orientation, is handed over as a lossless temporary copy,
// removed at the end. Each is chosen for its wall (a press in the wall's viewer, then the
// chooser); walls without one keep their default picture. --size picks 128, 256, 512, 1024 or
// 2048 in the size combo; any other size from 2 to 16384 is stored as "EnvironmentMapSize" before
// the dialog is built, as an earlier session would have left it. --output is typed into the file
// editor. OK then writes the map, and what was written is printed.
//
// A document is open while the dialog works, so the dialog asks before it replaces a file: the
// answer is No, or Yes with --overwrite. Every message box the dialog raises goes to standard
// error. A picture the dialog refuses or cannot load, a wall left without a picture, a map that
// cannot be made, a declined or failed write: the exit status is 1 and no map file is written or
// changed. --snapshot DIR also saves the seven viewers as DIR/<viewer name>.png.
// KEL_SETTINGS_DIR selects the settings store.
#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EnvmapFaceSets.h"
#include "EnvmapWalls.h"
#include "Kel2DViewer.h"
#include "KelApplicationFrame.h"
#include "KelCommandLine.h"
#include "KelDialog.h"
#include "KelFiles.h"
#include "KelFrmEditor.h"
#include "KelPixelImage.h"
#include "KelSettingRepository.h"
#include "KelUserAgent.h"
#include "KelUserInput.h"
#include "ModuleLoader.h"

namespace {

struct EnvmapArguments {
  EnvmapWallSources walls;
  std::optional<std::string> size;  // as given: checked before anything runs
  std::optional<std::string> output;
  bool overwrite = false;
  std::optional<std::string> snapshot;
  std::optional<std::string> samples;  // antialiasing: samples x samples a pixel, as given
  std::optional<std::string> filter;   // "nearest" or "bilinear", as given
};

constexpr const char* kViewerNames[7] = {"upViewer",   "downViewer", "rightViewer", "leftViewer",
                                         "frontViewer", "backViewer", "mapViewer"};
constexpr int kComboSizes[5] = {128, 256, 512, 1024, 2048};
// As the generator's: 2^28 pixels, what the picture readers take.
constexpr int kLargestMapSize = 16384;
constexpr int kFailed = 1;
constexpr int kWrongArguments = 2;
constexpr KelStatus kOverwriteDeclined = -1;

// One line a message: a line break in a name the user gave is shown as \n or \r.
void Complain(const std::string& text) {
  std::string line;
  for (char c : text) line += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
  KelComplain(line);
}

// The module's entry points for the generator dialog.
using CreateGenerator = KelDlgDialog* (*)(KelDialog* father);
using ComputeImage = KelStatus (*)(KelDlgDialog* dialog, KelUnicodeString* path);
using LastMap = KelStatus (*)(KelDlgDialog* dialog, int* size, KelUnicodeString* reason);
using SettleName = const char* (*)(KelUnicodeString* name);
using SetAntialiasing = KelStatus (*)(KelDlgDialog* dialog, int samples, int bilinear);

struct GeneratorEntries {
  CreateGenerator create = nullptr;
  ComputeImage compute = nullptr;
  LastMap lastMap = nullptr;
  SettleName settleName = nullptr;
  SetAntialiasing antialias = nullptr;
};

bool FindEntries(GeneratorEntries& entries) {
  void* module = dlopen(KelLoadedModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) {
    Complain("the material module is not loaded");
    return false;
  }
  entries.create = reinterpret_cast<CreateGenerator>(dlsym(module, "KelCreateEnvironmentGeneratorDlg"));
  entries.compute = reinterpret_cast<ComputeImage>(dlsym(module, "KelEnvironmentGeneratorComputeImage"));
  entries.lastMap = reinterpret_cast<LastMap>(dlsym(module, "KelEnvironmentGeneratorLastMap"));
  entries.settleName = reinterpret_cast<SettleName>(dlsym(module, "KelEnvironmentMapFileName"));
  entries.antialias = reinterpret_cast<SetAntialiasing>(dlsym(module, "KelEnvironmentGeneratorSetAntialiasing"));
  dlclose(module);  // the module stays: it is loaded once and never unloaded
  if (!entries.create || !entries.compute || !entries.lastMap || !entries.settleName || !entries.antialias) {
    Complain("the material module " + KelLoadedModulePath() + " has no environment map generator");
    return false;
  }
  return true;
}

// Stands where the Material frame stands: the parent of the generator, subscribed to its OK.
// A declined overwrite leaves the dialog open; any other answer closes it.
class GeneratorOwner : public KelCommand {
 public:
  GeneratorOwner(KelDlgDialog* generator, ComputeImage compute)
      : KelCommand("envmap"), generator_(generator), compute_(compute) {
    AddAnalyseNotificationCB(generator_, generator_->GetDiaOKNotification(), &GeneratorOwner::OkCB, nullptr);
  }
  bool Answered() const { return answered_; }
  KelStatus Status() const { return status_; }
  const KelUnicodeString& Path() const { return path_; }

 private:
  void OkCB(KelCommand*, KelNotification*, void*) {
    answered_ = true;
    path_ = KelUnicodeString();
    status_ = compute_(generator_, &path_);
    if (status_ != kOverwriteDeclined) generator_->SetVisibility(KelDlgHide);
  }

  KelDlgDialog* generator_;
  ComputeImage compute_;
  bool answered_ = false;
  KelStatus status_ = KEL_E_FAIL;
  KelUnicodeString path_;
};

// What the format names of the map output are called for a person.
std::string FormatWords(const std::string& format) {
  if (format == "RGB") return "SGI";
  if (format == "JPEG_HIGH") return "JPEG";
  return format;
}

// The session: what the scripted agent was asked, and the steps of the run.
class EnvmapRun {
 public:
  EnvmapRun(const EnvmapArguments& args, const EnvmapWallChoices& walls, const GeneratorEntries& entries)
      : args_(args), walls_(walls), entries_(entries) {}

  int Run() {
    std::optional<int> size;
    if (args_.size) size = std::stoi(*args_.size);
    if (size && !IsComboSize(*size)) StoreSize(*size);
    root_ = new KelDlgWindow(nullptr, "kelmatEnvmap");
    generator_ = entries_.create(root_);
    if (!generator_) {
      Complain("the generator dialog cannot be built");
      return kFailed;
    }
    generator_->SetVisibility(KelDlgShow);  // as the generator button shows it
    if (args_.samples || args_.filter)
      entries_.antialias(generator_, args_.samples ? std::stoi(*args_.samples) : 1, args_.filter == "bilinear");
    GeneratorOwner owner(generator_, entries_.compute);
    ReportBoxes();  // a default picture that could not be loaded

    for (int wall = 0; wall < 6; ++wall)
      if (walls_[wall] && !ChoosePicture(wall, *walls_[wall])) return kFailed;
    if (size && IsComboSize(*size) && !PickSize(*size)) return kFailed;
    if (args_.output && !TypeOutput(*args_.output)) return kFailed;
    if (!EveryWallHasAPicture()) return kFailed;
    if (args_.snapshot && !SaveSnapshots(*args_.snapshot)) return kFailed;

    if (auto* editor = KelFindWidget<KelDlgEditor>(generator_, "fileEditor")) outputName_ = editor->GetText();
    agent_.QueueAnswer(args_.overwrite ? KelDlgAnswerYes : KelDlgAnswerNo);
    const KelInputResult ok = KelUserInput::Ok(generator_);
    ReportBoxes();
    if (!ok || !owner.Answered()) {
      Complain("the generator's OK was refused: " + ok.reason);
      return kFailed;
    }
    return Report(owner);
  }

  KelScriptedUserAgent& Agent() { return agent_; }

  // Ends the dialog with its parent, the boxes it left and the document opened for it.
  void Close() {
    delete root_;
    root_ = nullptr;
    KelFlushDelayedDestruction();
  }

 private:
  static bool IsComboSize(int size) {
    for (int combo : kComboSizes)
      if (combo == size) return true;
    return false;
  }

  // A size no combo line offers reaches the dialog the way a stored one does.
  static void StoreSize(int size) {
    KelSettingRepository* settings =
        KelSettingRepository::GetRepository("RenderingOptionsSettings", 0, KelSettingRepository::ReadWrite, nullptr);
    if (!settings) return;  // the dialog then uses its own default size, as it would
    settings->WriteSetting("EnvironmentMapSize", &size, 1, 0);
    settings->SaveRepository(nullptr);
  }

  // Every message box shown since the last call goes to standard error, as "title: message",
  // the overwrite question with its answer. Gives how many were error boxes.
  int ReportBoxes() {
    int errors = 0;
    const auto& log = agent_.GetLog();
    for (; reported_ < log.size(); ++reported_) {
      const auto& entry = log[reported_];
      if (entry.kind != KelScriptedUserAgent::LogEntry::MessageBox) continue;
      std::string line = entry.title.str() + ": " + entry.message.str();
      if (entry.name == "warnNotify") line += entry.answer == KelDlgAnswerNo ? " -> No" : " -> Yes";
      if (entry.name == "errNotify") ++errors;
      Complain(line);
    }
    return errors;
  }

  bool ChoosePicture(int wall, const EnvmapWallChoice& choice) {
    auto* viewer = KelFindWidget<Kel2DViewer>(generator_, kViewerNames[wall]);
    if (!viewer) {
      Complain(std::string("the generator has no viewer ") + kViewerNames[wall]);
      return false;
    }
    const int draws = viewer->GetDrawCount();
    KelUserPress press;
    press.x = viewer->GetWidth() / 2.0;
    press.y = viewer->GetHeight() / 2.0;
    KelInputResult result = KelUserInput::Press(viewer, press);
    auto* chooser = KelFindWidget<KelDlgDialog>(generator_, "fileSelector");
    if (!result || !chooser) {
      Complain(std::string("pressing the ") + kEnvmapFaceNames[wall] + " wall's viewer opened no chooser" +
               (result.reason.empty() ? "" : ": " + result.reason));
      return false;
    }
    agent_.QueueDocuments({KelUnicodeString(choice.handed)});
    result = KelUserInput::Ok(chooser);
    if (!result) {
      Complain("the chooser's OK was refused: " + result.reason);
      return false;
    }
    // The dialog's load error, or the wall's own when it falls back to its default picture.
    if (ReportBoxes() > 0) {
      Complain(std::string("the ") + kEnvmapFaceNames[wall] + " wall did not take " + choice.given);
      return false;
    }
    // An answer the chooser could not turn into a document changes nothing and says nothing.
    if (viewer->GetDrawCount() == draws) {
      Complain(std::string("the ") + kEnvmapFaceNames[wall] + " wall did not take " + choice.given +
               ": the chooser found no such document");
      return false;
    }
    return true;
  }

  // A wall whose picture and default picture both failed shows nothing and would make a black
  // part of the map.
  bool EveryWallHasAPicture() {
    bool all = true;
    for (int wall = 0; wall < 6; ++wall) {
      auto* viewer = KelFindWidget<Kel2DViewer>(generator_, kViewerNames[wall]);
      if (viewer && !viewer->GetReps().empty()) continue;
      Complain(std::string("the ") + kEnvmapFaceNames[wall] +
               " wall has no picture (its default picture cannot be loaded either); no map is written");
      all = false;
    }
    return all;
  }

  bool PickSize(int size) {
    auto* combo = KelFindWidget<KelDlgCombo>(generator_, "imageSizeCombo");
    int line = 0;
    while (kComboSizes[line] != size) ++line;
    const KelInputResult result = combo ? KelUserInput::Pick(combo, line) : KelInputResult{KEL_E_POINTER, "no combo"};
    if (!result) Complain("the size combo refused " + std::to_string(size) + ": " + result.reason);
    return result.Done();
  }

  bool TypeOutput(const std::string& output) {
    auto* editor = KelFindWidget<KelDlgEditor>(generator_, "fileEditor");
    if (!editor) {
      Complain("the generator has no file editor");
      return false;
    }
    KelInputResult result = KelUserInput::Type(editor, KelUnicodeString(output));
    if (result && result.status == KEL_S_FALSE) {
      // The editor took less than was typed: the map would go elsewhere.
      Complain("the output name is longer than the file editor takes (" + std::to_string(editor->GetMaxCharacterWidth()) +
               " characters): " + output);
      return false;
    }
    if (result) result = KelUserInput::FocusOut(editor);
    if (!result) Complain("the file editor refused the output name: " + result.reason);
    return result.Done();
  }

  bool SaveSnapshots(const std::string& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
      Complain("cannot make the snapshot folder " + directory + ": " + error.message());
      return false;
    }
    for (const char* name : kViewerNames) {
      auto* viewer = KelFindWidget<Kel2DViewer>(generator_, name);
      const std::string file = (std::filesystem::path(directory) / (std::string(name) + ".png")).string();
      std::string why;
      if (!viewer || viewer->SaveFramebuffer("PNG", file.c_str(), &why) != 0) {
        Complain("cannot save the snapshot " + file + (why.empty() ? "" : ": " + why));
        return false;
      }
    }
    return true;
  }

  int Report(const GeneratorOwner& owner) {
    const KelStatus status = owner.Status();
    if (status == kOverwriteDeclined) {
      // The file that exists is the one the dialog's extension rule named.
      KelUnicodeString settled = outputName_;
      entries_.settleName(&settled);
      Complain("the map file \"" + settled.str() + "\" exists and was left as it was; --overwrite replaces it");
      return kFailed;
    }
    int size = 0;
    KelUnicodeString reason;
    entries_.lastMap(generator_, &size, &reason);
    if (status == KEL_E_FAIL && owner.Path().IsEmpty()) {
      const std::string pixels = std::to_string(size) + " \u00d7 " + std::to_string(size) + " pixels";
      // --size never gives less than 2: such a size was stored by something else.
      if (size < 2)
        Complain("no map can be made at the stored size of " + pixels +
                 " (EnvironmentMapSize); --size sets another from 2 to " + std::to_string(kLargestMapSize) +
                 ", remembered for the next run");
      else
        Complain("the map cannot be made at " + pixels);
      return kFailed;
    }
    const std::string path = owner.Path().str();
    if (status < 0) {
      // The writer's reason names the file first, and may say it could not write; both are said
      // once here.
      std::string why = reason.str();
      for (const std::string& said : {path + ": ", std::string("cannot write the file: ")})
        if (why.rfind(said, 0) == 0) why.erase(0, said.size());
      Complain("cannot write " + path + ": " + (why.empty() ? "the writer gave no reason" : why));
      return kFailed;
    }
    KelUnicodeString settled = owner.Path();
    const std::string format = FormatWords(entries_.settleName(&settled));
    std::printf("wrote a %d \u00d7 %d %s map to %s\n", size, size, format.c_str(), path.c_str());
    return 0;
  }

  const EnvmapArguments& args_;
  const EnvmapWallChoices& walls_;
  const GeneratorEntries& entries_;
  KelScriptedUserAgent agent_;
  KelDlgWindow* root_ = nullptr;
  KelDlgDialog* generator_ = nullptr;
  size_t reported_ = 0;        // message boxes of the agent's log already on standard error
  KelUnicodeString outputName_;  // as the file editor shows it when OK is pressed
};

// ---------------------------------------------------------------- refusals before the run
bool CheckSize(const std::string& text) {
  size_t used = 0;
  long value = 0;
  try {
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || text.front() == '+' || text.front() == ' ') {
    Complain("--size takes a whole number of pixels from 2 to " + std::to_string(kLargestMapSize) + ", not \"" +
             text + "\"");
    return false;
  }
  if (value < 2 || value > kLargestMapSize) {
    Complain("--size " + text + " is outside 2 to " + std::to_string(kLargestMapSize) +
             " pixels (the largest map the picture readers take is " + std::to_string(kLargestMapSize) + " x " +
             std::to_string(kLargestMapSize) + "); nothing is stored");
    return false;
  }
  return true;
}

// --samples and --filter, refused in plain words.
bool CheckAntialiasing(const std::optional<std::string>& samples, const std::optional<std::string>& filter) {
  if (samples) {
    const std::string& text = *samples;
    if (text.size() != 1 || text[0] < '1' || text[0] > '8') {
      Complain("--samples takes a whole number from 1 to 8 (N x N rays a pixel), not \"" + text + "\"");
      return false;
    }
  }
  if (filter && *filter != "nearest" && *filter != "bilinear") {
    Complain("--filter is nearest or bilinear, not \"" + *filter + "\"");
    return false;
  }
  return true;
}

bool CheckOutput(const std::string& output) {
  if (output.empty()) {
    Complain("--output names no file");  // the dialog would make ".tif" in the working directory
    return false;
  }
  for (char c : output)
    if (c == '\n' || c == '\r') {
      Complain("--output must be one line: the name holds a line break");
      return false;
    }
  const std::string last = output.substr(output.rfind('/') + 1);
  if (last.empty() || last == "." || last == "..") {
    Complain("--output \"" + output + "\" names a folder, not a file; give the map's file name");
    return false;
  }
  return true;
}

int MakeMap(const KelAppContext& context, const EnvmapArguments& args) {
  if (args.size && !CheckSize(*args.size)) return kWrongArguments;
  if (args.output && !CheckOutput(*args.output)) return kWrongArguments;
  if (!CheckAntialiasing(args.samples, args.filter)) return kWrongArguments;
  if (!CheckWallSources(args.walls, Complain)) return kWrongArguments;

  // A run allocates and frees a few large buffers (pictures, the map, encoders' buffers): they
  // come from the heap and are reused there instead of being mapped fresh and unmapped each
  // time, which costs a page fault for every 4 KiB of them and more time than their use.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest threshold the allocator takes
  mallopt(M_TRIM_THRESHOLD, 1 << 30);

  // The pictures given as files are decoded all at once, on several threads; the check below
  // and the dialog's load of each then take the decoded picture instead of reading it again.
  std::vector<std::string> files;
  for (const std::optional<std::string>& picture : args.walls.pictures) {
    std::error_code error;
    if (picture && std::filesystem::is_regular_file(*picture, error)) files.push_back(*picture);
  }
  KelPixelImage::Prefetch(files, 2);

  // Every picture is read, and the temporary ones written, before the dialog is built; the
  // temporary folders of runs that were killed go first.
  EnvmapScratchFolder::RemoveAbandoned(KelGetTempDirectory());
  EnvmapScratchFolder scratch;
  EnvmapWallChoices walls;
  if (!PrepareWalls(args.walls, scratch, walls, Complain)) return kFailed;

  if (int status = KelLoadModule(context)) return status;
  GeneratorEntries entries;
  if (!FindEntries(entries)) return kFailed;

  EnvmapRun run(args, walls, entries);
  KelUserAgent* previousAgent = KelUserAgent::Set(&run.Agent());
  // With a document open the dialog asks before it replaces a file.
  const bool openedDocument = KelFrmEditor::GetCurrentEditor() == nullptr;
  if (openedDocument) KelFrmEditor::OpenDocument("kelmat envmap");
  const int status = run.Run();
  KelPixelImage::ForgetPrefetched();
  run.Close();
  KelApplicationFrame::ResetFrame();
  if (openedDocument) KelFrmEditor::CloseDocument();
  KelUserAgent::Set(previousAgent);
  return status;
}

constexpr const char* kEnvmapDescription =
    "Make an environment map from six pictures of a room.\n"
    "The size and the output name are remembered for the next run (in RenderingOptionsSettings:\n"
    "EnvironmentMapSize, EnvironmentMapFilename). Prints what it wrote, for instance\n"
    "\"wrote a 2048 \u00d7 2048 BMP map to PATH\".";

const KelSubcommand envmapCommand("envmap", [](CLI::App& parser, KelAppContext& context, int& status) {
  auto args = std::make_shared<EnvmapArguments>();
  CLI::App* command = parser.add_subcommand("envmap", kEnvmapDescription);
  AddWallOptions(*command, args->walls);
  command->add_option("--size", args->size,
                      "Width and height of the map in pixels, 2 to 16384 (remembered for the next run)");
  command->add_option("--output", args->output,
                      "The map file (remembered for the next run); its extension chooses the format: .tif TIFF, "
                      ".rgb SGI, .bmp BMP, .jpg JPEG; no extension gets .tif, another is replaced by .tif");
  command->add_flag("--overwrite", args->overwrite, "Replace an existing map file");
  command->add_option("--snapshot", args->snapshot, "Also save the dialog's seven viewers as PNG pictures here");
  command->add_option("--samples", args->samples,
                      "Antialiasing: N x N rays a pixel (1 to 8) on a rotated grid, averaged; without it (or with "
                      "1 and the nearest filter) the map is the exact one-ray-a-pixel map");
  command->add_option("--filter", args->filter, "How a wall picture is sampled: nearest (the default) or bilinear");
  command->footer(EnvmapOrientationHelp());
  command->callback([&context, &status, args] { status = MakeMap(context, *args); });
});

}  // namespace
