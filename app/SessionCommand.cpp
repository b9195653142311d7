// kelmat session [FILE] [--document PATH]: runs a scripted session of the settings dialog
// from FILE, or from standard input, one action a line (the actions are listed in
// KelSession.h and by --help). The settings are those of KEL_SETTINGS_DIR, as for every
// command; the material module is loaded the application's way.
//
// Exit status: 0 the session ran to its end, 1 an action was refused or an expectation failed,
// 2 a line is no action or FILE cannot be read, or the module cannot be loaded.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "KelCommandLine.h"
#include "KelFrmEditor.h"
#include "KelSession.h"
#include "ModuleLoader.h"

namespace {

constexpr const char* kActions = R"(Actions, one a line ('#' starts a comment line):
  open PAGE               open the settings dialog on a page: Material or Shading
  toggle NAME             toggle a check button
  type NAME TEXT          replace an editor's text (one modify notification)
  focusout NAME           move the focus out of an editor
  click NAME              click a push button
  pick NAME LINE          pick a combo line, by number from 0 or by its text
  drag NAME VALUE         drag a slider to a value
  press NAME [X Y]        press in a 2D viewer
  choose [DOCUMENT...]    choose these documents (paths, or ENVIRONMENT:NAME) in the open
                          chooser and press its OK; alone, OK with nothing chosen
  cancelchooser           press the open chooser's Cancel
  answer N                the answer of the next message box (number, OK, Cancel, Yes, No);
                          a box the script does not answer stops the session
  defaultanswer N         the answer of every message box the script does not answer
  ok [DIALOG]             OK of a dialog; of the settings dialog when none is named
  cancel [DIALOG]         Cancel, likewise
  close DIALOG            close a dialog's window
  reset                   the settings dialog's Reset (the page shown)
  dump                    print the open dialogs' text trees, the layout's viewers and cameras
  expect NAME TEXT        fail unless the widget shows TEXT: "checked"/"unchecked" (check
                          button), its text (editor), the selected line's text or number
                          (combo), its value as dumped (slider), "locked"/"unlocked" (lock),
                          its title (label), "visible"/"hidden" or its title (others)
  orbit WINDOW DX DY      drag in a window's 3D viewer to turn the camera about the part
  pan WINDOW DX DY        drag to slide the camera (pixels, right and down positive)
  zoom WINDOW FACTOR      come closer by FACTOR (below 1: go away)
  view WINDOW NAME        standard view: front, back, top, bottom, right, left or iso
  snapshot WINDOW FILE    save the viewer's last picture (.png, .tif, .rgb, .bmp, .jpg)
  document FILE           make the model FILE the current document, the part the viewers draw;
                          a model that cannot be read is told on this line, the document stays
                          as it was and the session goes on (its exit status is then 1)
  quit                    end the session
A name shared by several open widgets is written PARENT/NAME. TEXT may be written in double
quotes, with \" \\ \n escapes.)";

struct SessionArguments {
  std::string file;
  std::string document;
};

int RunSession(const KelAppContext& context, const SessionArguments& args) {
  std::ifstream file;
  std::istream* input = &std::cin;
  std::string source = "<stdin>";
  if (!args.file.empty() && args.file != "-") {
    // A directory opens as a stream and fails only at the first read: refuse it here.
    std::error_code error;
    if (std::filesystem::is_directory(args.file, error)) {
      KelComplain("cannot read " + args.file + ": it is a directory");
      return KelSessionMalformed;
    }
    errno = 0;
    file.open(args.file);
    if (!file) {
      const int reason = errno;
      KelComplain("cannot read " + args.file + (reason ? std::string(": ") + std::strerror(reason) : std::string()));
      return KelSessionMalformed;
    }
    input = &file;
    source = args.file;
  }
  if (int status = KelLoadModule(context)) return status;

  if (!args.document.empty()) KelFrmEditor::OpenDocument(args.document);
  int status = KelSessionDone;
  {
    KelSession session(std::cout, std::cerr);
    status = session.Run(*input, source);
  }
  KelFrmEditor::CloseDocument();
  std::cout.flush();
  return status;
}

const KelSubcommand sessionCommand("session", [](CLI::App& parser, KelAppContext& context, int& status) {
  auto args = std::make_shared<SessionArguments>();
  CLI::App* command = parser.add_subcommand("session", "Run a scripted session of the settings dialog");
  command->add_option("FILE", args->file, "the script (default: standard input)");
  command->add_option("--document", args->document,
                      "a document open in the application during the session: the part the viewers draw "
                      "(the generator then asks before it replaces a file)");
  command->footer(kActions);
  command->callback([&context, &status, args] { status = RunSession(context, *args); });
});

}  // namespace
