#pragma once
// Where the programs' own files are, wherever the programs were put: the resource directory
// (texts, bitmaps, icons) and the private libraries and helper programs (lib/kelmat/).
//
// An installed tree has the shape PREFIX/bin/<program>, PREFIX/lib/libKelFramework.so,
// PREFIX/lib/kelmat/<private file>, PREFIX/share/kelmat/resources/; every place is found from the
// running program (/proc/self/exe), never from a path fixed at build time, so that a tree can be
// moved. The build tree keeps everything in build/bin/ and reads the resources from the source
// tree, but only programs that run on the build tree's framework library take that way: an
// installed program never falls back on a source tree.
#include <string>

// The resource directory in use, the first of:
//   the directory given to KelSetResourceDirectory (tests);
//   $KEL_RESOURCE_DIR when it is set and not empty (taken as it is, even when it does not exist);
//   ../share/kelmat/resources beside the running program, when it is a directory;
//   the source tree's resources/, when the framework library in use is the build tree's and
//   that directory exists.
// Empty when none of them applies: the caller reports it (KelDescribeResourceSearch) instead of
// going on with no texts and no pictures.
std::string KelGetResourceDirectory();

// Overrides the resource directory (empty: back to the search above); gives the previous
// override.
std::string KelSetResourceDirectory(const std::string& directory);

// One line naming where the resource directory was looked for, for an error message when
// KelGetResourceDirectory is empty: "KEL_RESOURCE_DIR is not set, and /usr/share/kelmat/resources
// does not exist".
std::string KelDescribeResourceSearch();

// The path of one of the private files (libKelMaterial.so, libKelRender.so, helper programs):
// ../lib/kelmat/NAME beside the running program, else kelmat/NAME beside the framework library,
// else NAME beside the framework library (the build tree), the first that exists. When none
// exists, the place it belongs in this layout (for the caller's message).
std::string KelGetPrivateFilePath(const std::string& name);

// The directory of the running program (/proc/self/exe); "." when it cannot be read.
std::string KelGetProgramDirectory();
