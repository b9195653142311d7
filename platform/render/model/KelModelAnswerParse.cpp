/*
 * Turns the bytes of a model answer into mesh parts, or into the reason why there are none. A
 * cursor moves once through the buffer: the header decides between a list of parts and a refusal,
 * and both must end in the trailer with nothing after it. Every declared size is compared with the
 * bytes that remain before memory is reserved for it, and a part's values are checked before the
 * part joins the model. Any fault ends the parse with a one-line text and an empty model.
 */
#include "KelModelAnswerParse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "KelModelAnswer.h"

namespace {

// A read position over bytes it does not own, so the buffer must outlive it. offset_ never passes
// size_ as long as callers of TakeArray check first, which keeps the subtraction in Remaining from
// wrapping.
class Cursor {
 public:
  Cursor(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Remaining() const { return size_ - offset_; }
  // `count` values of T, copied straight into a new array (the caller has checked they are there).
  template <typename T>
  void TakeArray(std::vector<T>& out, std::size_t count) {
    const unsigned char* at = data_ + offset_;
    // Aligned data is copied in one go, without the zero-filling that resize does first. Unaligned
    // data must not be read through a T pointer, so it goes through memcpy.
    if (reinterpret_cast<std::uintptr_t>(at) % alignof(T) == 0) {
      out.assign(reinterpret_cast<const T*>(at), reinterpret_cast<const T*>(at) + count);
    } else {
      out.resize(count);
      std::memcpy(out.data(), at, count * sizeof(T));
    }
    offset_ += count * sizeof(T);
  }
  // When too few bytes remain, nothing is copied and the position stays where it was.
  bool Take(void* out, std::size_t bytes) {
    if (bytes > Remaining()) return false;
    std::memcpy(out, data_ + offset_, bytes);
    offset_ += bytes;
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// Written as branch-free reductions over the whole array, so that they run at memory speed.
bool AllFinite(const std::vector<float>& values) {
  std::uint32_t special = 0;
  for (float value : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // An exponent with all bits set marks both cases: 1.0f has bits 0x3f800000 and passes,
    // infinity has 0x7f800000 and does not. An empty array passes, which is what a part without
    // normals needs.
    special |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);  // infinity or NaN
  }
  return special == 0;
}

bool AllUnit(const std::vector<float>& values) {
  std::uint32_t outside = 0;
  // The test is negated so that NaN, which fails every comparison, counts as outside.
  for (float value : values) outside |= static_cast<std::uint32_t>(!(value >= 0.0f && value <= 1.0f));
  return outside == 0;
}

// Gives 0 for an empty array, but parts without triangles are refused before this is asked.
std::uint32_t LargestIndex(const std::vector<std::uint32_t>& indices) {
  std::uint32_t largest = 0;
  for (std::uint32_t index : indices) largest = std::max(largest, index);
  return largest;
}

// One part, its size checked against what remains before its arrays are made.
bool ParsePart(Cursor& cursor, std::size_t index, KelMeshPart& part, std::string& text) {
  const std::string which = "part " + std::to_string(index + 1);
  KelAnswerPart head {};
  if (!cursor.Take(&head, sizeof head)) {
    text = which + " is cut short in its header";
    return false;
  }
  // An unknown bit could stand for data this parser cannot size, so nothing after the header could
  // be placed. The known flags fill the lowest four bits, so 16 is the smallest value refused.
  if (head.flags & ~kKelPartKnownFlags) {
    text = which + " has unknown flags " + std::to_string(head.flags);
    return false;
  }
  if (head.vertexCount == 0 || head.triangleCount == 0) {
    text = which + " has no vertices or no triangles";
    return false;
  }
  const bool normals = head.flags & kKelPartNormals;
  const bool colors = head.flags & kKelPartColors;
  const bool sequential = head.flags & kKelPartSequential;
  // Counts are 32-bit, so these products cannot overflow 64 bits.
  const std::uint64_t vertexValues = 3ull * head.vertexCount;
  const std::uint64_t cornerValues = 3ull * head.triangleCount;
  // Both sides are nine times the triangle count when the part is right: 12 triangles need 36
  // vertices, and 3 * 36 equals 3 * 36 corners.
  if (sequential && vertexValues != 3ull * cornerValues) {
    text = which + " has unshared corners but " + std::to_string(head.vertexCount) + " vertices for " +
           std::to_string(head.triangleCount) + " triangles";
    return false;
  }
  const std::uint64_t sentCorners = sequential ? 0 : cornerValues;
  // The two flags count as 0 or 1 array each. For example, 8 vertices with normals and 12
  // shared-corner triangles take 4 * (24 * 2 + 36) = 336 bytes.
  const std::uint64_t bytes = 4ull * (vertexValues * (1 + normals + colors) + sentCorners);
  if (bytes > cursor.Remaining()) {
    text = which + " declares " + std::to_string(head.vertexCount) + " vertices and " +
           std::to_string(head.triangleCount) + " triangles (" + std::to_string(bytes) + " bytes) but " +
           std::to_string(cursor.Remaining()) + " bytes remain";
    return false;
  }
  // The arrays are taken in the order they are sent; changing it would read one as another.
  cursor.TakeArray(part.positions, vertexValues);
  if (normals) cursor.TakeArray(part.normals, vertexValues);
  if (colors) cursor.TakeArray(part.colors, vertexValues);
  if (sequential) {
    part.indices.resize(cornerValues);
    // These indices were not sent, but their number equals the vertex count, so the positions that
    // did arrive bound the memory they take.
    std::iota(part.indices.begin(), part.indices.end(), 0u);
  } else {
    cursor.TakeArray(part.indices, sentCorners);
  }
  if (!AllFinite(part.positions) || !AllFinite(part.normals)) {
    text = which + " has a position or normal that is not a finite number";
    return false;
  }
  if (!AllUnit(part.colors)) {
    text = which + " has a vertex colour outside 0..1";
    return false;
  }
  // Later code looks up vertices by these indices without a range check of its own, so one that is
  // too large must stop here.
  if (const std::uint32_t largest = LargestIndex(part.indices); largest >= head.vertexCount) {
    text = which + " has vertex index " + std::to_string(largest) + ", not below its " +
           std::to_string(head.vertexCount) + " vertices";
    return false;
  }
  part.hasMaterialColor = head.flags & kKelPartMaterialColor;
  if (part.hasMaterialColor) {
    // Checked only when the flag is set; otherwise the header's colour is ignored and the part
    // keeps its own default. The negated test again catches NaN.
    for (int c = 0; c < 3; ++c)
      if (!(head.materialColor[c] >= 0.0f && head.materialColor[c] <= 1.0f)) {
        text = which + " has a material colour outside 0..1";
        return false;
      }
    std::memcpy(part.materialColor, head.materialColor, sizeof part.materialColor);
  }
  return true;
}

// Shared by both kinds of answer. A missing trailer shows that the data was cut short or its sizes
// were wrong, and leftover bytes show the same from the other side.
bool TakeTrailer(Cursor& cursor, std::string& text) {
  char trailer[sizeof kKelAnswerTrailer];
  if (!cursor.Take(trailer, sizeof trailer) || std::memcmp(trailer, kKelAnswerTrailer, sizeof trailer) != 0) {
    text = "it does not end with its trailer";
    return false;
  }
  if (cursor.Remaining() != 0) {
    text = std::to_string(cursor.Remaining()) + " bytes follow its trailer";
    return false;
  }
  return true;
}

KelAnswerVerdict ParseRefusal(Cursor& cursor, std::uint32_t length, std::string& text) {
  // Tested before the string is made, so a false length cannot cause a large allocation, and the
  // Take below cannot fail.
  if (length > kKelAnswerMaxReason || length > cursor.Remaining()) {
    text = "its reason of " + std::to_string(length) + " bytes is longer than allowed or than what arrived";
    return KelAnswerVerdict::kMalformed;
  }
  std::string reason(length, '\0');
  cursor.Take(reason.data(), length);
  if (!TakeTrailer(cursor, text)) return KelAnswerVerdict::kMalformed;
  // The reason is handed over only once the trailer has matched; until then text may carry the
  // parser's own complaint instead.
  text = std::move(reason);
  return KelAnswerVerdict::kRefused;
}

}  // namespace

// On kParts text is empty and the model holds every declared part, possibly none if the count is
// 0. On kRefused text is the reader's reason, on kMalformed what is wrong with the answer, and in
// both cases the model is empty.
KelAnswerVerdict KelParseModelAnswer(const unsigned char* data, std::size_t size, KelModel& model, std::string& text) {
  model.parts.clear();
  text.clear();
  Cursor cursor(data, size);
  KelAnswerHeader header {};
  if (!cursor.Take(&header, sizeof header) || std::memcmp(header.magic, kKelAnswerMagic, sizeof header.magic) != 0) {
    text = size < sizeof header ? "it is only " + std::to_string(size) + " bytes long" : "it does not start with its magic";
    return KelAnswerVerdict::kMalformed;
  }
  if (header.status == kKelAnswerRefused) return ParseRefusal(cursor, header.count, text);
  if (header.status != kKelAnswerParts) {
    text = "its status " + std::to_string(header.status) + " is unknown";
    return KelAnswerVerdict::kMalformed;
  }
  // No room is made for the parts ahead: each one is at least its header, so a count larger than
  // the data ends at the first part that is not there.
  for (std::uint32_t i = 0; i < header.count; ++i) {
    KelMeshPart part;
    if (!ParsePart(cursor, i, part, text)) {
      // Parts already accepted are dropped too, so the caller never gets part of a model.
      model.parts.clear();
      return KelAnswerVerdict::kMalformed;
    }
    model.parts.push_back(std::move(part));
  }
  if (!TakeTrailer(cursor, text)) {
    model.parts.clear();
    return KelAnswerVerdict::kMalformed;
  }
  return KelAnswerVerdict::kParts;
}
