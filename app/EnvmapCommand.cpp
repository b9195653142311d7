// kelmat envmap: makes an environment map with the module's generator dialog, used headless as a
// person would use it: through the user-input seam, with a scripted user agent answering the
// document chooser and the message boxes.
//
//   kelmat envmap [--up F] [--down F] [--right F] [--left F] [--front F] [--back F]
//                 [--size N] [--output F] [--overwrite] [--snapshot DIR]
//
// Each picture given is chosen for its wall (a press in the wall's viewer, then the chooser);
// walls without one keep their default picture. --size picks 128, 256, 512, 1024 or 2048 in the
// size combo; any other size from 2 up is stored as "EnvironmentMapSize" before the dialog is
// built, as an earlier session would have left it. --output is typed into the file editor; the
// extension chooses the format (.tif, .rgb, .bmp, .jpg; any other name is written as .tif).
// Without --output or --size the dialog's stored or default values apply. OK then writes the
// map, and the path written is printed.
//
// A document is open while the dialog works, so the dialog asks before it replaces a file: the
// answer is No, or Yes with --overwrite. A picture the dialog refuses or cannot load, a map
// that cannot be made, a declined or failed write: the message goes to standard error, the exit
// status is 1 and no map file is written or changed. --snapshot DIR also saves the seven
// viewers as DIR/<viewer name>.png. KEL_SETTINGS_DIR selects the settings store.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kel2DViewer.h"
#include "KelApplicationFrame.h"
#include "KelCommandLine.h"
#include "KelDialog.h"
#include "KelFrmEditor.h"
#include "KelSettingRepository.h"
#include "KelUserAgent.h"
#include "KelUserInput.h"
#include "ModuleLoader.h"

namespace {

struct EnvmapArguments {
  // By wall index - 1: up, down, right, left, front, back.
  std::optional<std::string> pictures[6];
  std::optional<int> size;
  std::optional<std::string> output;
  bool overwrite = false;
  std::optional<std::string> snapshot;
};

constexpr const char* kWallNames[6] = {"up", "down", "right", "left", "front", "back"};
constexpr const char* kViewerNames[7] = {"upViewer",   "downViewer", "rightViewer", "leftViewer",
                                         "frontViewer", "backViewer", "mapViewer"};
constexpr int kComboSizes[5] = {128, 256, 512, 1024, 2048};
constexpr int kFailed = 1;
constexpr KelStatus kOverwriteDeclined = -1;

void Complain(const std::string& text) { std::fprintf(stderr, "kelmat envmap: %s\n", text.c_str()); }

// The module's entry points for the generator dialog.
using CreateGenerator = KelDlgDialog* (*)(KelDialog* father);
using ComputeImage = KelStatus (*)(KelDlgDialog* dialog, KelUnicodeString* path);

struct GeneratorEntries {
  CreateGenerator create = nullptr;
  ComputeImage compute = nullptr;
};

bool FindEntries(GeneratorEntries& entries) {
  void* module = dlopen(KelLoadedModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) {
    Complain("the material module is not loaded");
    return false;
  }
  entries.create = reinterpret_cast<CreateGenerator>(dlsym(module, "KelCreateEnvironmentGeneratorDlg"));
  entries.compute = reinterpret_cast<ComputeImage>(dlsym(module, "KelEnvironmentGeneratorComputeImage"));
  dlclose(module);  // the module stays: it is loaded once and never unloaded
  if (!entries.create || !entries.compute) {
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

// The session: what the scripted agent was asked, and the steps of the run.
class EnvmapRun {
 public:
  EnvmapRun(const EnvmapArguments& args, const GeneratorEntries& entries) : args_(args), entries_(entries) {}

  int Run() {
    if (args_.size && !IsComboSize(*args_.size)) StoreSize(*args_.size);
    root_ = new KelDlgWindow(nullptr, "kelmatEnvmap");
    generator_ = entries_.create(root_);
    if (!generator_) {
      Complain("the generator dialog cannot be built");
      return kFailed;
    }
    generator_->SetVisibility(KelDlgShow);  // as the generator button shows it
    GeneratorOwner owner(generator_, entries_.compute);

    for (int wall = 0; wall < 6; ++wall)
      if (args_.pictures[wall] && !ChoosePicture(wall, *args_.pictures[wall])) return kFailed;
    if (args_.size && IsComboSize(*args_.size) && !PickSize(*args_.size)) return kFailed;
    if (args_.output && !TypeOutput(*args_.output)) return kFailed;
    if (args_.snapshot && !SaveSnapshots(*args_.snapshot)) return kFailed;

    if (auto* editor = KelFindWidget<KelDlgEditor>(generator_, "fileEditor")) outputName_ = editor->GetText().str();
    agent_.QueueAnswer(args_.overwrite ? KelDlgAnswerYes : KelDlgAnswerNo);
    const KelInputResult ok = KelUserInput::Ok(generator_);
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

  // The error boxes shown since the log had `from` entries, as "title: message".
  std::vector<std::string> BoxesSince(size_t from) const {
    std::vector<std::string> boxes;
    const auto& log = agent_.GetLog();
    for (size_t i = from; i < log.size(); ++i)
      if (log[i].kind == KelScriptedUserAgent::LogEntry::MessageBox && log[i].name == "errNotify")
        boxes.push_back(log[i].title.str() + ": " + log[i].message.str());
    return boxes;
  }

  bool ChoosePicture(int wall, const std::string& picture) {
    auto* viewer = KelFindWidget<Kel2DViewer>(generator_, kViewerNames[wall]);
    if (!viewer) {
      Complain(std::string("the generator has no viewer ") + kViewerNames[wall]);
      return false;
    }
    const size_t logged = agent_.GetLog().size();
    const int draws = viewer->GetDrawCount();
    KelUserPress press;
    press.x = viewer->GetWidth() / 2.0;
    press.y = viewer->GetHeight() / 2.0;
    KelInputResult result = KelUserInput::Press(viewer, press);
    auto* chooser = KelFindWidget<KelDlgDialog>(generator_, "fileSelector");
    if (!result || !chooser) {
      Complain(std::string("pressing the ") + kWallNames[wall] + " wall's viewer opened no chooser" +
               (result.reason.empty() ? "" : ": " + result.reason));
      return false;
    }
    agent_.QueueDocuments({KelUnicodeString(picture)});
    result = KelUserInput::Ok(chooser);
    if (!result) {
      Complain("the chooser's OK was refused: " + result.reason);
      return false;
    }
    // The dialog's load error, or the wall's own when it falls back to its default picture.
    const std::vector<std::string> boxes = BoxesSince(logged);
    for (const std::string& box : boxes) Complain(box);
    if (!boxes.empty()) return false;
    // An answer the chooser could not turn into a document changes nothing and says nothing.
    if (viewer->GetDrawCount() == draws) {
      Complain(std::string("the ") + kWallNames[wall] + " wall did not take " + picture +
               ": no such document (a file in an existing folder, or ENVIRONMENT:NAME of the vault)");
      return false;
    }
    return true;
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
      // The dialog's question, answered No.
      const auto& log = agent_.GetLog();
      for (const auto& entry : log)
        if (entry.kind == KelScriptedUserAgent::LogEntry::MessageBox && entry.name == "warnNotify")
          Complain(entry.title.str() + ": " + entry.message.str() + " -> No");
      Complain("the map file for \"" + outputName_ + "\" exists and was left as it was; --overwrite replaces it");
      return kFailed;
    }
    if (status == KEL_E_FAIL && owner.Path().IsEmpty()) {
      Complain("the map cannot be made at the chosen size");
      return kFailed;
    }
    if (status < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(status));
      Complain("cannot write " + owner.Path().str() + " (status " + code + ")");
      return kFailed;
    }
    std::printf("%s\n", owner.Path().ConvertToChar());
    return 0;
  }

  const EnvmapArguments& args_;
  const GeneratorEntries& entries_;
  KelScriptedUserAgent agent_;
  KelDlgWindow* root_ = nullptr;
  KelDlgDialog* generator_ = nullptr;
  std::string outputName_;  // as the file editor shows it when OK is pressed
};

int MakeMap(const KelAppContext& context, const EnvmapArguments& args) {
  // The dialog would make an empty name ".tif" in the working directory.
  if (args.output && args.output->empty()) {
    Complain("--output names no file");
    return 2;
  }
  if (int status = KelLoadModule(context)) return status;
  GeneratorEntries entries;
  if (!FindEntries(entries)) return kFailed;

  EnvmapRun run(args, entries);
  KelUserAgent* previousAgent = KelUserAgent::Set(&run.Agent());
  // With a document open the dialog asks before it replaces a file.
  const bool openedDocument = KelFrmEditor::GetCurrentEditor() == nullptr;
  if (openedDocument) KelFrmEditor::OpenDocument("kelmat envmap");
  const int status = run.Run();
  run.Close();
  KelApplicationFrame::ResetFrame();
  if (openedDocument) KelFrmEditor::CloseDocument();
  KelUserAgent::Set(previousAgent);
  return status;
}

const KelSubcommand envmapCommand("envmap", [](CLI::App& parser, KelAppContext& context, int& status) {
  auto args = std::make_shared<EnvmapArguments>();
  CLI::App* command = parser.add_subcommand("envmap", "Make an environment map from six pictures of a room");
  for (int wall = 0; wall < 6; ++wall)
    command->add_option(std::string("--") + kWallNames[wall], args->pictures[wall],
                        std::string("Picture of the ") + kWallNames[wall] + " wall (a file, or ENVIRONMENT:NAME)");
  command->add_option("--size", args->size, "Width and height of the map in pixels (2 or more)")
      ->check(CLI::Range(2, 1 << 30));
  command->add_option("--output", args->output, "The map file; its extension chooses the format");
  command->add_flag("--overwrite", args->overwrite, "Replace an existing map file");
  command->add_option("--snapshot", args->snapshot, "Also save the dialog's seven viewers as PNG pictures here");
  command->callback([&context, &status, args] { status = MakeMap(context, *args); });
});

}  // namespace
