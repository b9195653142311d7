/*
 * Counts characters and replaces substrings in UTF-8 text held as bytes.
 */
#include "KelString.h"

int KelUnicodeString::GetLengthInChar() const {
  int count = 0;
  for (unsigned char byte : text_)
    if ((byte & 0xC0) != 0x80) ++count;  // count lead bytes, not continuation bytes
  return count;
}

int KelUnicodeString::ReplaceSubString(const KelUnicodeString& old, const KelUnicodeString& replacement) {
  if (old.text_.empty()) return 0;
  int count = 0;
  std::string result;
  std::string::size_type from = 0;
  // The search resumes after the match in the original text, so replacements are not searched:
  // "aaa" with "aa" replaced by "b" gives "ba" and a count of 1.
  for (auto at = text_.find(old.text_); at != std::string::npos; at = text_.find(old.text_, from)) {
    result.append(text_, from, at - from).append(replacement.text_);
    from = at + old.text_.size();
    ++count;
  }
  if (count == 0) return 0;
  result.append(text_, from, std::string::npos);
  text_ = std::move(result);
  return count;
}
