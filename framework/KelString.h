#pragma once
// The framework's strings. KelUnicodeString holds UTF-8 text; its narrow form is those bytes,
// so paths pass through untouched. KelString is the narrow string used for widget names,
// catalogue names, keys and file patterns.
#include <string>
#include <string_view>

class KelString {
 public:
  KelString() = default;
  KelString(const char* text) : text_(text ? text : "") {}  // NOLINT: implicit like a C string
  KelString(std::string text) : text_(std::move(text)) {}   // NOLINT
  KelString(std::string_view text) : text_(text) {}          // NOLINT

  const char* CastToCharPtr() const { return text_.c_str(); }
  int GetLengthInChar() const { return static_cast<int>(text_.size()); }
  bool IsNull() const { return text_.empty(); }
  const std::string& str() const { return text_; }

  KelString& Append(const KelString& other) { text_ += other.text_; return *this; }
  KelString& operator+=(const KelString& other) { return Append(other); }
  friend KelString operator+(KelString a, const KelString& b) { return a.Append(b); }
  friend bool operator==(const KelString& a, const KelString& b) { return a.text_ == b.text_; }
  friend bool operator==(const KelString& a, const char* b) { return a.text_ == (b ? b : ""); }
  friend auto operator<=>(const KelString& a, const KelString& b) { return a.text_ <=> b.text_; }

 private:
  std::string text_;
};

class KelUnicodeString {
 public:
  KelUnicodeString() = default;
  KelUnicodeString(const char* utf8) : text_(utf8 ? utf8 : "") {}  // NOLINT
  KelUnicodeString(std::string utf8) : text_(std::move(utf8)) {}    // NOLINT
  KelUnicodeString(std::string_view utf8) : text_(utf8) {}           // NOLINT
  explicit KelUnicodeString(const KelString& narrow) : text_(narrow.str()) {}

  // The narrow form: the UTF-8 bytes, valid while the string is not changed.
  const char* ConvertToChar() const { return text_.c_str(); }
  // Length in Unicode characters (code points).
  int GetLengthInChar() const;
  bool IsEmpty() const { return text_.empty(); }
  const std::string& str() const { return text_; }
  KelString ToNarrow() const { return KelString(text_); }

  KelUnicodeString& Append(const KelUnicodeString& other) { text_ += other.text_; return *this; }
  KelUnicodeString& operator+=(const KelUnicodeString& other) { return Append(other); }
  friend KelUnicodeString operator+(KelUnicodeString a, const KelUnicodeString& b) { return a.Append(b); }
  // Replaces every occurrence of `old` by `replacement`; returns how many were replaced.
  int ReplaceSubString(const KelUnicodeString& old, const KelUnicodeString& replacement);

  friend bool operator==(const KelUnicodeString& a, const KelUnicodeString& b) { return a.text_ == b.text_; }
  friend bool operator==(const KelUnicodeString& a, const char* b) { return a.text_ == (b ? b : ""); }
  friend auto operator<=>(const KelUnicodeString& a, const KelUnicodeString& b) { return a.text_ <=> b.text_; }

 private:
  std::string text_;
};
