#pragma once
// Checking and unpacking the model reader's answer. Every count is weighed against the bytes
// that actually arrived before anything is allocated for it.
#include <cstddef>
#include <string>

#include "KelModel.h"

enum class KelAnswerVerdict {
  kParts,      // `model` holds the parts (possibly none: the file has no triangles)
  kRefused,    // the reader refused the file; `text` is its reason
  kMalformed,  // the answer breaks its format; `text` says how
};

KelAnswerVerdict KelParseModelAnswer(const unsigned char* data, std::size_t size, KelModel& model, std::string& text);
