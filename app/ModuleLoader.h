#pragma once
// Loading of the material module at run time. kelmat never links against the module: it loads
// libKelMaterial.so, whose static initialisers fill the interface dictionary, and from then on
// finds the module's classes only through the dictionary and the page-editor factories.
//
// Where the module is looked for: $KEL_MODULE_PATH when it is set and not empty, either a
// directory that holds libKelMaterial.so or the path of the library file itself, a relative
// one taken from the working directory; else the installed ../lib/kelmat/libKelMaterial.so
// beside the program, or libKelMaterial.so beside the framework library in the build tree
// (KelGetPrivateFilePath).
#include <string>

#include "KelCommandLine.h"

// The path the module is loaded from.
std::string KelModulePath(const KelAppContext& context);

// Loads the module once per process; later calls only report the first result. Returns 0 when
// it is loaded; otherwise writes what went wrong (the path tried and the loader's reason) to
// standard error and returns the exit status for it. A resource directory that cannot be found
// fails the same way. Only subcommands that need the module call it.
int KelLoadModule(const KelAppContext& context);

// The path the module was loaded from; empty while it is not loaded.
const std::string& KelLoadedModulePath();
