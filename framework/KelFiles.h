#pragma once
// File utilities of the framework: the temporary directory, information about a file, the real
// path of a file and the extension of a file name. Paths are UTF-8 bytes with forward slashes
// and pass through untouched.
#include <cstdint>

#include "KelStatus.h"
#include "KelString.h"

// What KelGetFileInfo tells about a file.
struct KelFileInfo {
  int64_t size = 0;              // bytes
  int64_t modificationTime = 0;  // seconds since 1970-01-01 UTC
  int isDirectory = 0;           // 1 for a directory
  int isRegularFile = 0;         // 1 for a plain file
};

// The temporary directory, always ending with "/": $TMPDIR when it names an existing directory,
// else "/tmp/". The text stays valid for the life of the process.
const char* KelGetTempDirectory();

// 0 when something of that name exists (a file, a directory, ...; links are followed), and
// then `record`, when given, describes it. Negative otherwise (KEL_E_POINTER for a null path,
// KEL_E_FAIL when nothing of that name exists or it cannot be reached); `record` is then left
// as it was.
KelStatus KelGetFileInfo(const char* path, KelFileInfo* record);

// The real path of `path`: absolute, with symbolic links, "." and ".." resolved. When the last
// component does not exist yet but its directory does, the answer is the directory's real path
// followed by that name, so that a file about to be written can be named. `out` receives a new
// string that the caller deletes, or null when there is no real path (empty path, missing
// directory). `flags` is reserved: pass 0. 0 on success, negative otherwise.
KelStatus KelGetRealPath(const KelUnicodeString& path, KelUnicodeString*& out, int flags);

// The extension of a file name, without the dot: the text after the last "." of the path's
// last component ("a/b.c/pic.jpg" gives "jpg", "a/b.c/pic" and "pic." give ""). A dot in a
// directory name never starts an extension.
KelUnicodeString GetFileExtensionName(const KelUnicodeString& name);
