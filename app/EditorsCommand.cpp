// kelmat editors: lists the page editors that the loaded module's factories support. Each is
// created once through its factory and its KelIUserSettings interface, then released, to prove
// that the settings dialog could open it.
#include <cstdio>

#include "KelCommandLine.h"
#include "KelEditor.h"
#include "ModuleLoader.h"

namespace {

int ListEditors(const KelAppContext& context) {
  if (int status = KelLoadModule(context)) return status;
  std::vector<KelPageEditorInfo> editors = KelFindPageEditors();
  if (editors.empty()) {
    KelComplain("the module " + KelLoadedModulePath() + " offers no page editor");
    return 1;
  }
  int status = 0;
  for (const KelPageEditorInfo& editor : editors) {
    const char* factory = editor.factoryClass ? editor.factoryClass->GetName() : "?";
    KelIUserSettings* settings = KelCreatePageEditor(editor);
    if (!settings) {
      KelComplain(std::string("the factory ") + factory + " does not create " + editor.editorClass.CastToCharPtr());
      status = 1;
      continue;
    }
    settings->Release();
    std::printf("%s  (factory %s)\n", editor.editorClass.CastToCharPtr(), factory);
  }
  return status;
}

const KelSubcommand editorsCommand("editors", [](CLI::App& parser, KelAppContext& context, int& status) {
  CLI::App* command = parser.add_subcommand("editors", "List the page editors of the material module");
  command->callback([&context, &status] { status = ListEditors(context); });
});

}  // namespace
