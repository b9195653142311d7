#pragma once
// The text files under the resource directory, parsed once and kept while they are unchanged
// on disk. Private to the text area.
#include <map>
#include <memory>
#include <string>

#include "KelCatalog.h"

namespace kel::text {

enum class FileKind { Dialog, Message, Resource };

// Flat text entries (messages and resources): key → text.
using Entries = std::map<std::string, std::string>;
// Widget texts: widget name → texts.
using WidgetEntries = std::map<std::string, KelWidgetTexts>;

struct TextFile {
  bool exists = false;  // read and parsed
  Entries entries;
  WidgetEntries widgets;
};

// The path of a text file of that kind and name under `directory` (the resource directory when
// empty); empty when the name is not a plain file name.
std::string TextFilePath(FileKind kind, const std::string& name, const std::string& directory = std::string());
// The parsed file at that path; a file that is missing or cannot be read is returned empty.
std::shared_ptr<const TextFile> LoadTextFile(FileKind kind, const std::string& path);

}  // namespace kel::text
