#pragma once
// Texts from the files under the resource directory (TOML):
//   texts/dialog/<class>.toml  widget texts of a class, a table per widget name with the keys
//                              "Title", "Help" and "LongHelp";
//   texts/msg/<catalogue>.toml message catalogues, key = "message";
//   texts/rsc/<catalogue>.toml resource catalogues, key = "value".
// The resource directory is KelGetResourceDirectory's (KelInstallation.h); with none, every
// text is missing. A missing file, a missing key, a value that is not text, a file that cannot
// be parsed or is larger than 1 MiB, or a name that is not a plain file name gives nothing (the
// empty text, or the caller's default), never a failure; a file that cannot be parsed is
// reported once on standard error.
//
// Parameters: "/p1" ... "/p9" (and "/p10" and up) in a text stand for the first, second ...
// parameter; a placeholder without a parameter stays as written. Parameters are inserted as
// they are, never scanned again.
#include <string>
#include <utility>

#include "KelInstallation.h"
#include "KelString.h"

struct KelWidgetTexts {
  KelUnicodeString title;
  KelUnicodeString help;
  KelUnicodeString longHelp;
};

// The texts of `widget` in the widget resource file `resourceFile`; 1 when the file has the
// widget's table, 0 otherwise (the texts are then left as they were).
int KelReadWidgetTexts(const char* resourceFile, const KelString& widget, KelWidgetTexts& texts);

// Replaces the parameter placeholders of `text`.
KelUnicodeString KelSubstituteParameters(const std::string& text, const KelUnicodeString* parameters, int count);

// One message of a catalogue.
class KelMsg {
 public:
  KelMsg() = default;
  explicit KelMsg(KelUnicodeString text) : text_(std::move(text)) {}
  bool IsEmpty() const { return text_.IsEmpty(); }
  KelUnicodeString BuildMessage(const KelUnicodeString* parameters = nullptr, int count = 0) const;

 private:
  KelUnicodeString text_;
};

class KelMsgCatalog {
 public:
  KelMsgCatalog() = default;
  // Loads the catalogue from the resource directory, or from `directory` (its texts/msg/) when
  // given. Non-zero when it is loaded; a catalogue that cannot be found leaves this one empty.
  int LoadMsgCatalog(const KelString& name, const char* directory = nullptr);
  int IsLoaded() const { return loaded_; }
  const KelString& GetName() const { return name_; }
  // The message under `key` (an empty message when the catalogue has none).
  KelMsg GetCatalogMsg(const KelString& key) const;

  // The text of `key` in `catalogue` with the parameters put in; `defaultText` (with the
  // parameters put in) when the catalogue gives nothing.
  static KelUnicodeString BuildMessage(const KelString& catalogue, const KelString& key,
                                       const KelUnicodeString* parameters, int count,
                                       const KelUnicodeString& defaultText);

 private:
  KelString name_;
  std::string path_;
  int loaded_ = 0;
};

class KelRscCatalog {
 public:
  // Fills `result` with the value of `key` in `catalogue`, parameters put in, and gives 1; when
  // the catalogue has nothing, `result` is `defaultValue` (parameters put in) and the answer 0.
  static int BuildResource(const KelString& catalogue, const KelString& key, KelString& result,
                           const KelString* parameters, int count, const KelString& defaultValue);
};
