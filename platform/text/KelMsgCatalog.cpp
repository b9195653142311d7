// Message and resource catalogues.
#include <vector>

#include "KelResourceFileStore.h"

using kel::text::FileKind;

// Makes a single pass and appends parameter text straight to the result, so a "/p1" inside a
// parameter is not expanded again. Numbering starts at 1: with two parameters, "/p2" takes
// parameters[1], while "/p0" and "/p3" stay as written. A null array counts as no parameters.
KelUnicodeString KelSubstituteParameters(const std::string& text, const KelUnicodeString* parameters, int count) {
  if (!parameters || count < 0) count = 0;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '/' && i + 2 < text.size() && text[i + 1] == 'p' && text[i + 2] >= '0' && text[i + 2] <= '9') {
      size_t j = i + 2;
      // The number takes as many digits as follow, so "/p12" means parameter 12, not parameter 1
      // and a "2". Reading stops once the value reaches 1000000, which keeps it from overflowing;
      // digits left over are copied as plain text.
      long long number = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9' && number < 1000000) number = number * 10 + (text[j++] - '0');
      if (number >= 1 && number <= count) {
        out += parameters[number - 1].str();
        i = j;
        continue;
      }
      out.append(text, i, j - i);  // no such parameter: the placeholder stays
      i = j;
      continue;
    }
    out += text[i++];
  }
  return KelUnicodeString(out);
}

KelUnicodeString KelMsg::BuildMessage(const KelUnicodeString* parameters, int count) const {
  return KelSubstituteParameters(text_.str(), parameters, count);
}

int KelMsgCatalog::LoadMsgCatalog(const KelString& name, const char* directory) {
  name_ = name;
  path_ = kel::text::TextFilePath(FileKind::Message, name.str(), directory ? directory : "");
  loaded_ = kel::text::LoadTextFile(FileKind::Message, path_)->exists ? 1 : 0;
  return loaded_;
}

// Asks for the file again on each call, so an edit on disk shows without reloading the catalogue.
// The local shared pointer keeps the entries alive while the iterator is used.
KelMsg KelMsgCatalog::GetCatalogMsg(const KelString& key) const {
  if (!loaded_) return KelMsg();
  auto file = kel::text::LoadTextFile(FileKind::Message, path_);
  auto it = file->entries.find(key.str());
  return it == file->entries.end() ? KelMsg() : KelMsg(KelUnicodeString(it->second));
}

KelUnicodeString KelMsgCatalog::BuildMessage(const KelString& catalogue, const KelString& key,
                                             const KelUnicodeString* parameters, int count,
                                             const KelUnicodeString& defaultText) {
  auto file = kel::text::LoadTextFile(FileKind::Message, kel::text::TextFilePath(FileKind::Message, catalogue.str()));
  auto it = file->entries.find(key.str());
  const std::string& text = it == file->entries.end() ? defaultText.str() : it->second;
  return KelSubstituteParameters(text, parameters, count);
}

int KelRscCatalog::BuildResource(const KelString& catalogue, const KelString& key, KelString& result,
                                 const KelString* parameters, int count, const KelString& defaultValue) {
  std::vector<KelUnicodeString> wide;
  if (parameters && count > 0) {
    wide.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) wide.emplace_back(parameters[i]);
  }
  auto file = kel::text::LoadTextFile(FileKind::Resource, kel::text::TextFilePath(FileKind::Resource, catalogue.str()));
  auto it = file->entries.find(key.str());
  bool found = it != file->entries.end();
  // The default text goes through the same substitution, so its placeholders work too; the return
  // value alone tells whether the key was found.
  result = KelSubstituteParameters(found ? it->second : defaultValue.str(), wide.data(), static_cast<int>(wide.size()))
               .ToNarrow();
  return found ? 1 : 0;
}
