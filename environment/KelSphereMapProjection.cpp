// Sphere-map projection, fast path.
//
// The work splits in two halves. Tracing (ball normal, reflected ray, wall search) depends only
// on the map size and the room box; it ends, for every map pixel, in the hit wall and the two
// normalised hit coordinates u = ((p / h) + 1) * 0.5 that the sampling multiplies by the
// picture's width or height. Sampling turns those into a picture pixel of the hit wall.
// Small maps (the dialog's preview) keep the traced plan in a cache, so a changed picture costs
// only the sampling; large maps trace and sample in one pass and keep nothing.
//
// Every float and double operation is the one of the plain per-pixel definition, in the same
// order; the vector kernel uses the same correctly rounded IEEE operations (add, multiply,
// divide, square root, round-down), eight pixels at a time, so maps are identical bit for bit.
#include "environment/KelSphereMapProjection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>


#if defined(__x86_64__)
#include <immintrin.h>
#define KEL_SPHEREMAP_X86 1
#else
#define KEL_SPHEREMAP_X86 0
#endif

#define KEL_ALWAYS_INLINE inline __attribute__((always_inline))

struct KelSphereMapPlan {
  int size = 0;
  int upWidth = 0;
  int upHeight = 0;
  int frontHeight = 0;
  // Per map pixel, row after row: hit wall index (0: black) and its normalised coordinates.
  std::vector<std::uint8_t> wall;
  std::vector<float> u1;
  std::vector<float> u2;

  std::size_t Bytes() const {
    return sizeof(*this) + wall.capacity() + (u1.capacity() + u2.capacity()) * sizeof(float);
  }
};

namespace {

// Columns traced in one go; the scratch lives on the worker's stack.
constexpr int kSegment = 256;

struct Box {
  float halfWidth;
  float halfHeight;
  float halfDepth;
};

// Map coordinates of the indexes 0..size-1 (the same for rows and columns) and their squares,
// padded to a multiple of 8 with a coordinate whose square puts the pixel outside the disc.
struct Frame {
  int size = 0;
  int padded = 0;
  std::vector<float> value;
  std::vector<float> square;
  Box box{};
};

float MapCoordinate(int i, int size) {
  float q = static_cast<float>(i) / static_cast<float>(size - 1);
  return static_cast<float>((static_cast<double>(q) - 0.5) * 2.0);
}

// Throws std::bad_alloc; callers catch it.
void BuildFrame(int size, Frame& frame) {
  frame.size = size;
  frame.padded = (size + 7) / 8 * 8;
  frame.value.assign(static_cast<std::size_t>(frame.padded), 2.0f);
  frame.square.assign(static_cast<std::size_t>(frame.padded), 4.0f);
  for (int i = 0; i < size; ++i) {
    float v = MapCoordinate(i, size);
    frame.value[static_cast<std::size_t>(i)] = v;
    frame.square[static_cast<std::size_t>(i)] = v * v;
  }
}

// True when some pixel of the map passes the disc test. The sum of two squares is smallest for
// the smallest square in both places (rounding is monotone), so one sum decides.
bool AnyPixelInsideDisc(const Frame& frame) {
  float smallest = frame.square[0];
  for (int i = 1; i < frame.size; ++i)
    smallest = std::min(smallest, frame.square[static_cast<std::size_t>(i)]);
  return !(smallest + smallest > 1.0f);
}

Box MakeBox(int upWidth, int upHeight, int frontHeight) {
  return Box{static_cast<float>(upWidth) / 100.0f, static_cast<float>(frontHeight) / 100.0f,
             static_cast<float>(upHeight) / 100.0f};
}

// ---- Tracing, one pixel at a time -------------------------------------------------------------

KEL_ALWAYS_INLINE void TracePixel(float x, float x2, float y, float y2, const Box& box,
                                  std::int32_t& wallOut, float& u1Out, float& u2Out) {
  wallOut = 0;
  u1Out = 0.0f;
  u2Out = 0.0f;
  float s = y2 + x2;
  if (s > 1.0f) return;

  float z =
      -static_cast<float>(std::sqrt((1.0 - static_cast<double>(x2)) - static_cast<double>(y2)));
  float n = sqrtf(z * z + s);
  if (n != 0.0f) {
    x = x / n;
    y = y / n;
    z = z / n;
  }
  float Rz = 1.0f - (z * z) * 2.0f;
  float Rx = (z * x) * -2.0f;
  float Ry = (z * y) * -2.0f;
  float m = sqrtf((Rx * Rx + Ry * Ry) + Rz * Rz);
  if (m != 0.0f) {
    Rx = Rx / m;
    Ry = Ry / m;
    Rz = Rz / m;
  }
  float Ox = x * 0.001f;
  float Oy = y * 0.001f;
  float Oz = z * 0.001f;

  // Faces in their fixed order; within an axis the sign of the ray picks the one face tried.
  if (Ry > 0.0f || Ry < 0.0f) {
    float F = Ry > 0.0f ? box.halfHeight : -box.halfHeight;
    float t = (F - Oy) / Ry;
    float Px = Rx * t + Ox;
    float Pz = Rz * t + Oz;
    if (std::fabs(Px) <= box.halfWidth && std::fabs(Pz) <= box.halfDepth) {
      wallOut = Ry > 0.0f ? 1 : 2;
      u1Out = ((Px / box.halfWidth) + 1.0f) * 0.5f;
      u2Out = ((Pz / box.halfDepth) + 1.0f) * 0.5f;
      return;
    }
  }
  if (Rx > 0.0f || Rx < 0.0f) {
    float F = Rx > 0.0f ? box.halfWidth : -box.halfWidth;
    float t = (F - Ox) / Rx;
    float Py = Ry * t + Oy;
    float Pz = Rz * t + Oz;
    if (std::fabs(Py) <= box.halfHeight && std::fabs(Pz) <= box.halfDepth) {
      wallOut = Rx > 0.0f ? 4 : 3;
      u1Out = ((Pz / box.halfDepth) + 1.0f) * 0.5f;
      u2Out = ((Py / box.halfHeight) + 1.0f) * 0.5f;
      return;
    }
  }
  if (Rz > 0.0f || Rz < 0.0f) {
    float F = Rz > 0.0f ? box.halfDepth : -box.halfDepth;
    float t = (F - Oz) / Rz;
    float Px = Rx * t + Ox;
    float Py = Ry * t + Oy;
    if (std::fabs(Px) <= box.halfWidth && std::fabs(Py) <= box.halfHeight) {
      wallOut = Rz > 0.0f ? 5 : 6;
      u1Out = ((Px / box.halfWidth) + 1.0f) * 0.5f;
      u2Out = ((Py / box.halfHeight) + 1.0f) * 0.5f;
    }
  }
}

// Traces columns [c0, c0 + count) of row r; count <= kSegment, c0 a multiple of 8.
// Row coordinate y (and its square y2) given; the columns' coordinates come from the frame.
void TraceSegmentPortable(const Frame& f, float y, float y2, int c0, int count, std::int32_t* wall,
                          float* u1, float* u2) {
  for (int i = 0; i < count; ++i) {
    const std::size_t c = static_cast<std::size_t>(c0 + i);
    TracePixel(f.value[c], f.square[c], y, y2, f.box, wall[i], u1[i], u2[i]);
  }
}

void TraceSegmentPortable(const Frame& f, int r, int c0, int count, std::int32_t* wall, float* u1,
                          float* u2) {
  TraceSegmentPortable(f, f.value[static_cast<std::size_t>(r)], f.square[static_cast<std::size_t>(r)], c0,
                       count, wall, u1, u2);
}

// ---- Sampling tables ---------------------------------------------------------------------------

// How one wall is sampled; entry 0 of the table stands for "no wall" and gives black.
struct WallSampler {
  const unsigned char* pixels = nullptr;
  float widthF = 0.0f;
  float heightF = 0.0f;
  std::int64_t width = 0;
  std::int64_t bytesPerPixel = 0;
  std::int64_t bytes = 0;  // bytesPerPixel * width * height
  bool mirrorColumn = false;
  bool mirrorRow = false;
};

struct SamplerTable {
  WallSampler wall[KelSphereMapWallCount + 1];
  // The same per lane for the vector unit, indexed by wall index (entry 7 unused, black).
  // Usable when every picture index stays within 32 bits (vectorSafe).
  alignas(32) float widthF[8] = {};
  alignas(32) float heightF[8] = {};
  alignas(32) std::int32_t width[8] = {};
  alignas(32) std::int32_t bytesPerPixel[8] = {};
  alignas(32) std::int32_t lastStart[8] = {};  // bytes - 2: a pixel starts below it
  alignas(32) std::uint32_t baseLow[8] = {};   // the picture's address, in two halves
  alignas(32) std::uint32_t baseHigh[8] = {};
  alignas(32) std::int32_t fetch[8] = {};  // -1 when the wall has a picture
  alignas(32) std::int32_t mirrorColumn[8] = {};
  alignas(32) std::int32_t mirrorRow[8] = {};
  // -1 when the wall's pixels are three bytes and it has two columns or more (bilinear pairs).
  alignas(32) std::int32_t pairSafe[8] = {};
  bool vectorSafe = true;
};

void BuildSamplers(const KelWallPicture walls[KelSphereMapWallCount], SamplerTable& table) {
  table = SamplerTable{};
  for (int i = 0; i < KelSphereMapWallCount; ++i) {
    const KelWallPicture& picture = walls[i];
    const int index = i + 1;
    WallSampler& sampler = table.wall[index];
    sampler.widthF = static_cast<float>(picture.width);
    sampler.heightF = static_cast<float>(picture.height);
    sampler.width = picture.width;
    sampler.bytesPerPixel = picture.bytesPerPixel;
    sampler.mirrorColumn = (index == 4);  // left
    sampler.mirrorRow = (index == 2);     // down
    // A picture without pixels, or with a size no buffer can have, samples as black.
    std::int64_t bytes = 0;
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0 ||
        picture.bytesPerPixel <= 0 ||
        __builtin_mul_overflow(static_cast<std::int64_t>(picture.width),
                               static_cast<std::int64_t>(picture.height), &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<std::int64_t>(picture.bytesPerPixel), &bytes)) {
      continue;
    }
    sampler.pixels = picture.pixels;
    sampler.bytes = bytes;

    // Vector lanes compute columns, rows and byte offsets in 32 bits: the largest offset,
    // (height * width + width) * bytesPerPixel, must fit, and the sizes must be exact floats.
    constexpr std::int64_t kExactFloat = std::int64_t{1} << 24;
    const std::int64_t largest =
        (static_cast<std::int64_t>(picture.height) + 1) * picture.width * picture.bytesPerPixel;
    if (picture.width > kExactFloat || picture.height > kExactFloat || picture.bytesPerPixel > 64 ||
        largest > INT32_MAX) {
      table.vectorSafe = false;
      continue;
    }
    table.widthF[index] = sampler.widthF;
    table.heightF[index] = sampler.heightF;
    table.width[index] = picture.width;
    table.bytesPerPixel[index] = picture.bytesPerPixel;
    table.lastStart[index] = static_cast<std::int32_t>(bytes - 2);
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(picture.pixels);
    table.baseLow[index] = static_cast<std::uint32_t>(address);
    table.baseHigh[index] = static_cast<std::uint32_t>(address >> 32);
    table.fetch[index] = -1;
    table.mirrorColumn[index] = sampler.mirrorColumn ? -1 : 0;
    table.mirrorRow[index] = sampler.mirrorRow ? -1 : 0;
    table.pairSafe[index] = picture.bytesPerPixel == 3 && picture.width >= 2 ? -1 : 0;
  }
}

KEL_ALWAYS_INLINE void SamplePixel(const WallSampler& w, float u1, float u2, unsigned char* out) {
  out[0] = out[1] = out[2] = 0;
  if (w.pixels == nullptr) return;
  float column = floorf(u1 * w.widthF);
  if (w.mirrorColumn) column = w.widthF - column;
  float row = floorf(u2 * w.heightF);
  if (w.mirrorRow) row = w.heightF - row;
  // The face test keeps u in [0, 1], so both are whole numbers in [0, 2^31].
  const std::int64_t c = static_cast<std::int64_t>(column);
  const std::int64_t r = static_cast<std::int64_t>(row);
  std::int64_t k = 0;
  if (c < 0 || r < 0 || __builtin_mul_overflow(r, w.width, &k) ||
      __builtin_add_overflow(k, c, &k) || __builtin_mul_overflow(k, w.bytesPerPixel, &k) ||
      k >= w.bytes - 2) {
    return;  // past the end of the picture: black
  }
  std::memcpy(out, w.pixels + k, 3);
}

template <class WallIndex>
KEL_ALWAYS_INLINE void SampleScalar(const SamplerTable& table, int first, int count,
                                    const WallIndex* wall, const float* u1, const float* u2,
                                    unsigned char* out) {
  for (int i = first; i < count; ++i) {
    SamplePixel(table.wall[wall[i]], u1[i], u2[i], out + 3 * static_cast<std::size_t>(i));
  }
}

template <class WallIndex>
void SampleSegmentPortable(const SamplerTable& table, int count, const WallIndex* wall,
                           const float* u1, const float* u2, unsigned char* out) {
  SampleScalar(table, 0, count, wall, u1, u2, out);
}

// ---- Eight pixels at a time -------------------------------------------------------------------

#if KEL_SPHEREMAP_X86

bool VectorUnitAvailable() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

__attribute__((target("avx2"))) inline __m256i LoadWalls(const std::int32_t* wall) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wall));
}

__attribute__((target("avx2"))) inline __m256i LoadWalls(const std::uint8_t* wall) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wall)));
}

KEL_ALWAYS_INLINE void CopyPixel(unsigned char* out, long long address) {
  std::memcpy(out, reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(address)), 3);
}

template <class WallIndex>
__attribute__((target("avx2"))) void SampleSegmentAvx2(const SamplerTable& table, int count,
                                                       const WallIndex* wall, const float* u1,
                                                       const float* u2, unsigned char* out) {
  if (!table.vectorSafe) {
    SampleScalar(table, 0, count, wall, u1, u2, out);
    return;
  }
  const __m256 widthF = _mm256_load_ps(table.widthF);
  const __m256 heightF = _mm256_load_ps(table.heightF);
  const __m256i width = _mm256_load_si256(reinterpret_cast<const __m256i*>(table.width));
  const __m256i bytesPerPixel =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(table.bytesPerPixel));
  const __m256i lastStart = _mm256_load_si256(reinterpret_cast<const __m256i*>(table.lastStart));
  const __m256i fetch = _mm256_load_si256(reinterpret_cast<const __m256i*>(table.fetch));
  const __m256i mirrorColumn =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(table.mirrorColumn));
  const __m256i mirrorRow = _mm256_load_si256(reinterpret_cast<const __m256i*>(table.mirrorRow));
  const __m256i baseLow = _mm256_load_si256(reinterpret_cast<const __m256i*>(table.baseLow));
  const __m256i baseHigh = _mm256_load_si256(reinterpret_cast<const __m256i*>(table.baseHigh));
  static const unsigned char kBlack[3] = {0, 0, 0};
  const std::uint64_t black = reinterpret_cast<std::uintptr_t>(kBlack);
  const __m256i blackLow = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(black)));
  const __m256i blackHigh =
      _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(black >> 32)));
  const __m256i bias = _mm256_set1_epi32(INT32_MIN);  // unsigned compare through signed

  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i w = LoadWalls(wall + i);
    const __m256 wf = _mm256_permutevar8x32_ps(widthF, w);
    const __m256 hf = _mm256_permutevar8x32_ps(heightF, w);
    __m256 column = _mm256_floor_ps(_mm256_mul_ps(_mm256_loadu_ps(u1 + i), wf));
    column = _mm256_blendv_ps(column, _mm256_sub_ps(wf, column),
                              _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(mirrorColumn, w)));
    __m256 row = _mm256_floor_ps(_mm256_mul_ps(_mm256_loadu_ps(u2 + i), hf));
    row = _mm256_blendv_ps(row, _mm256_sub_ps(hf, row),
                           _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(mirrorRow, w)));
    const __m256i k = _mm256_mullo_epi32(
        _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_cvttps_epi32(row), _mm256_permutevar8x32_epi32(width, w)),
            _mm256_cvttps_epi32(column)),
        _mm256_permutevar8x32_epi32(bytesPerPixel, w));
    const __m256i valid =
        _mm256_and_si256(_mm256_permutevar8x32_epi32(fetch, w),
                         _mm256_cmpgt_epi32(_mm256_permutevar8x32_epi32(lastStart, w), k));
    // Source address of every pixel: picture address + k, or three zero bytes for black.
    const __m256i low =
        _mm256_blendv_epi8(blackLow, _mm256_permutevar8x32_epi32(baseLow, w), valid);
    const __m256i high =
        _mm256_blendv_epi8(blackHigh, _mm256_permutevar8x32_epi32(baseHigh, w), valid);
    const __m256i addressLow = _mm256_add_epi32(low, _mm256_and_si256(k, valid));
    const __m256i carry =
        _mm256_cmpgt_epi32(_mm256_xor_si256(low, bias), _mm256_xor_si256(addressLow, bias));
    const __m256i addressHigh = _mm256_sub_epi32(high, carry);
    const __m256i lanes0145 = _mm256_unpacklo_epi32(addressLow, addressHigh);
    const __m256i lanes2367 = _mm256_unpackhi_epi32(addressLow, addressHigh);
    // The addresses leave the registers by extraction: read back from a vector store, every
    // one would wait for that store to complete.
    const __m256i first = _mm256_permute2x128_si256(lanes0145, lanes2367, 0x20);
    const __m256i second = _mm256_permute2x128_si256(lanes0145, lanes2367, 0x31);
    const __m128i q0 = _mm256_castsi256_si128(first);
    const __m128i q1 = _mm256_extracti128_si256(first, 1);
    const __m128i q2 = _mm256_castsi256_si128(second);
    const __m128i q3 = _mm256_extracti128_si256(second, 1);
    unsigned char* o = out + 3 * static_cast<std::size_t>(i);
    CopyPixel(o + 0, _mm_cvtsi128_si64(q0));
    CopyPixel(o + 3, _mm_extract_epi64(q0, 1));
    CopyPixel(o + 6, _mm_cvtsi128_si64(q1));
    CopyPixel(o + 9, _mm_extract_epi64(q1, 1));
    CopyPixel(o + 12, _mm_cvtsi128_si64(q2));
    CopyPixel(o + 15, _mm_extract_epi64(q2, 1));
    CopyPixel(o + 18, _mm_cvtsi128_si64(q3));
    CopyPixel(o + 21, _mm_extract_epi64(q3, 1));
  }
  SampleScalar(table, i, count, wall, u1, u2, out);
}

// |p| <= h
__attribute__((target("avx2"), always_inline)) inline __m256 Within(__m256 p, __m256 h) {
  return _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), p), h, _CMP_LE_OQ);
}

__attribute__((target("avx2"), always_inline)) inline __m256i WallOf(__m256 positive,
                                                                     int ifPositive,
                                                                     int ifNegative) {
  return _mm256_blendv_epi8(_mm256_set1_epi32(ifNegative), _mm256_set1_epi32(ifPositive),
                            _mm256_castps_si256(positive));
}

// Traces columns [c0, c0 + count) of row r; count a multiple of 8 (the frame is padded), at most
// kSegment. Three passes over the segment (normal, reflected ray, faces) keep the dependency
// chains short so that the divider and the square-root unit stay busy.
__attribute__((target("avx2"))) void TraceSegmentAvx2(const Frame& f, float rowValue,
                                                      float rowSquare, int c0, int count,
                                                      std::int32_t* wallOut, float* u1Out,
                                                      float* u2Out) {
  alignas(32) float inside[kSegment];
  alignas(32) float nx[kSegment];
  alignas(32) float ny[kSegment];
  alignas(32) float nz[kSegment];
  alignas(32) float rx[kSegment];
  alignas(32) float ry[kSegment];
  alignas(32) float rz[kSegment];

  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 sign = _mm256_set1_ps(-0.0f);

  // Ball normal.
  {
    const __m256 y = _mm256_set1_ps(rowValue);
    const __m256 y2 = _mm256_set1_ps(rowSquare);
    const __m256d y2d = _mm256_set1_pd(static_cast<double>(rowSquare));
    const __m256d oneD = _mm256_set1_pd(1.0);
    for (int i = 0; i < count; i += 8) {
      const std::size_t c = static_cast<std::size_t>(c0 + i);
      const __m256 x0 = _mm256_loadu_ps(f.value.data() + c);
      const __m256 x2 = _mm256_loadu_ps(f.square.data() + c);
      const __m256 s = _mm256_add_ps(y2, x2);
      // Not (s > 1): inside, the rim included.
      const __m256 in = _mm256_cmp_ps(s, one, _CMP_NGT_UQ);
      _mm256_store_ps(inside + i, in);
      if (_mm256_movemask_ps(in) == 0) continue;
      // z = -float(sqrt((1 - x2) - y2)) in double precision, four lanes per half.
      const __m256d dLow =
          _mm256_sub_pd(_mm256_sub_pd(oneD, _mm256_cvtps_pd(_mm256_castps256_ps128(x2))), y2d);
      const __m256d dHigh =
          _mm256_sub_pd(_mm256_sub_pd(oneD, _mm256_cvtps_pd(_mm256_extractf128_ps(x2, 1))), y2d);
      const __m256 root = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sqrt_pd(dHigh)),
                                          _mm256_cvtpd_ps(_mm256_sqrt_pd(dLow)));
      const __m256 z = _mm256_xor_ps(root, sign);
      const __m256 n = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(z, z), s));
      const __m256 divides = _mm256_cmp_ps(n, zero, _CMP_NEQ_UQ);  // n != 0, NaN included
      _mm256_store_ps(nx + i, _mm256_blendv_ps(x0, _mm256_div_ps(x0, n), divides));
      _mm256_store_ps(ny + i, _mm256_blendv_ps(y, _mm256_div_ps(y, n), divides));
      _mm256_store_ps(nz + i, _mm256_blendv_ps(z, _mm256_div_ps(z, n), divides));
    }
  }

  // Reflected direction.
  {
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 minusTwo = _mm256_set1_ps(-2.0f);
    for (int i = 0; i < count; i += 8) {
      if (_mm256_movemask_ps(_mm256_load_ps(inside + i)) == 0) continue;
      const __m256 x = _mm256_load_ps(nx + i);
      const __m256 y = _mm256_load_ps(ny + i);
      const __m256 z = _mm256_load_ps(nz + i);
      const __m256 Rz = _mm256_sub_ps(one, _mm256_mul_ps(_mm256_mul_ps(z, z), two));
      const __m256 Rx = _mm256_mul_ps(_mm256_mul_ps(z, x), minusTwo);
      const __m256 Ry = _mm256_mul_ps(_mm256_mul_ps(z, y), minusTwo);
      const __m256 m = _mm256_sqrt_ps(_mm256_add_ps(
          _mm256_add_ps(_mm256_mul_ps(Rx, Rx), _mm256_mul_ps(Ry, Ry)), _mm256_mul_ps(Rz, Rz)));
      const __m256 divides = _mm256_cmp_ps(m, zero, _CMP_NEQ_UQ);
      _mm256_store_ps(rx + i, _mm256_blendv_ps(Rx, _mm256_div_ps(Rx, m), divides));
      _mm256_store_ps(ry + i, _mm256_blendv_ps(Ry, _mm256_div_ps(Ry, m), divides));
      _mm256_store_ps(rz + i, _mm256_blendv_ps(Rz, _mm256_div_ps(Rz, m), divides));
    }
  }

  // Faces, in their fixed order. An axis is computed only while some disc pixel of the eight
  // still has no face.
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 thousandth = _mm256_set1_ps(0.001f);
  const __m256 hw = _mm256_set1_ps(f.box.halfWidth);
  const __m256 hh = _mm256_set1_ps(f.box.halfHeight);
  const __m256 hd = _mm256_set1_ps(f.box.halfDepth);
  const __m256 negHw = _mm256_set1_ps(-f.box.halfWidth);
  const __m256 negHh = _mm256_set1_ps(-f.box.halfHeight);
  const __m256 negHd = _mm256_set1_ps(-f.box.halfDepth);
  for (int i = 0; i < count; i += 8) {
    const __m256 in = _mm256_load_ps(inside + i);
    const int disc = _mm256_movemask_ps(in);
    if (disc == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(wallOut + i), _mm256_setzero_si256());
      _mm256_storeu_ps(u1Out + i, zero);
      _mm256_storeu_ps(u2Out + i, zero);
      continue;
    }
    const __m256 Rx = _mm256_load_ps(rx + i);
    const __m256 Ry = _mm256_load_ps(ry + i);
    const __m256 Rz = _mm256_load_ps(rz + i);
    const __m256 Ox = _mm256_mul_ps(_mm256_load_ps(nx + i), thousandth);
    const __m256 Oy = _mm256_mul_ps(_mm256_load_ps(ny + i), thousandth);
    const __m256 Oz = _mm256_mul_ps(_mm256_load_ps(nz + i), thousandth);

    // Up or down.
    const __m256 ryPos = _mm256_cmp_ps(Ry, zero, _CMP_GT_OQ);
    const __m256 ryNeg = _mm256_cmp_ps(Ry, zero, _CMP_LT_OQ);
    const __m256 tV = _mm256_div_ps(_mm256_sub_ps(_mm256_blendv_ps(negHh, hh, ryPos), Oy), Ry);
    const __m256 vPx = _mm256_add_ps(_mm256_mul_ps(Rx, tV), Ox);
    const __m256 vPz = _mm256_add_ps(_mm256_mul_ps(Rz, tV), Oz);
    const __m256 okV =
        _mm256_and_ps(_mm256_or_ps(ryPos, ryNeg), _mm256_and_ps(Within(vPx, hw), Within(vPz, hd)));
    int open = disc & ~_mm256_movemask_ps(okV);

    // Left or right.
    __m256 okH = zero, rxPos = zero, hPy = zero, hPz = zero;
    if (open != 0) {
      rxPos = _mm256_cmp_ps(Rx, zero, _CMP_GT_OQ);
      const __m256 rxNeg = _mm256_cmp_ps(Rx, zero, _CMP_LT_OQ);
      const __m256 tH = _mm256_div_ps(_mm256_sub_ps(_mm256_blendv_ps(negHw, hw, rxPos), Ox), Rx);
      hPy = _mm256_add_ps(_mm256_mul_ps(Ry, tH), Oy);
      hPz = _mm256_add_ps(_mm256_mul_ps(Rz, tH), Oz);
      okH = _mm256_and_ps(_mm256_or_ps(rxPos, rxNeg),
                          _mm256_and_ps(Within(hPy, hh), Within(hPz, hd)));
      open &= ~_mm256_movemask_ps(okH);
    }

    // Front or back.
    __m256 okD = zero, rzPos = zero, dPx = zero, dPy = zero;
    if (open != 0) {
      rzPos = _mm256_cmp_ps(Rz, zero, _CMP_GT_OQ);
      const __m256 rzNeg = _mm256_cmp_ps(Rz, zero, _CMP_LT_OQ);
      const __m256 tD = _mm256_div_ps(_mm256_sub_ps(_mm256_blendv_ps(negHd, hd, rzPos), Oz), Rz);
      dPx = _mm256_add_ps(_mm256_mul_ps(Rx, tD), Ox);
      dPy = _mm256_add_ps(_mm256_mul_ps(Ry, tD), Oy);
      okD = _mm256_and_ps(_mm256_or_ps(rzPos, rzNeg),
                          _mm256_and_ps(Within(dPx, hw), Within(dPy, hh)));
    }

    // The first axis in order whose face is hit wins.
    __m256i wall = _mm256_and_si256(_mm256_castps_si256(okD), WallOf(rzPos, 5, 6));
    wall = _mm256_blendv_epi8(wall, WallOf(rxPos, 4, 3), _mm256_castps_si256(okH));
    wall = _mm256_blendv_epi8(wall, WallOf(ryPos, 1, 2), _mm256_castps_si256(okV));
    wall = _mm256_and_si256(wall, _mm256_castps_si256(in));

    const __m256 p1 = _mm256_blendv_ps(_mm256_blendv_ps(dPx, hPz, okH), vPx, okV);
    const __m256 h1 = _mm256_blendv_ps(_mm256_blendv_ps(hw, hd, okH), hw, okV);
    const __m256 p2 = _mm256_blendv_ps(_mm256_blendv_ps(dPy, hPy, okH), vPz, okV);
    const __m256 h2 = _mm256_blendv_ps(hh, hd, okV);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(wallOut + i), wall);
    _mm256_storeu_ps(u1Out + i, _mm256_mul_ps(_mm256_add_ps(_mm256_div_ps(p1, h1), one), half));
    _mm256_storeu_ps(u2Out + i, _mm256_mul_ps(_mm256_add_ps(_mm256_div_ps(p2, h2), one), half));
  }
}

__attribute__((target("avx2"))) void TraceSegmentAvx2(const Frame& f, int r, int c0, int count,
                                                      std::int32_t* wallOut, float* u1Out,
                                                      float* u2Out) {
  TraceSegmentAvx2(f, f.value[static_cast<std::size_t>(r)], f.square[static_cast<std::size_t>(r)], c0,
                   count, wallOut, u1Out, u2Out);
}

#else

bool VectorUnitAvailable() { return false; }

void TraceSegmentAvx2(const Frame& f, float y, float y2, int c0, int count, std::int32_t* wall,
                      float* u1, float* u2) {
  TraceSegmentPortable(f, y, y2, c0, count, wall, u1, u2);
}

void TraceSegmentAvx2(const Frame& f, int r, int c0, int count, std::int32_t* wall, float* u1,
                      float* u2) {
  TraceSegmentPortable(f, r, c0, count, wall, u1, u2);
}

template <class WallIndex>
void SampleSegmentAvx2(const SamplerTable& table, int count, const WallIndex* wall, const float* u1,
                       const float* u2, unsigned char* out) {
  SampleScalar(table, 0, count, wall, u1, u2, out);
}

#endif

// ---- Rows over worker threads -----------------------------------------------------------------

// A thread is started only for a worthwhile share of the map: starting one costs about as much
// as tracing a few thousand pixels or sampling some ten thousand.
constexpr std::size_t kTracePixelsPerThread = 16384;
constexpr std::size_t kSamplePixelsPerThread = 131072;

int ResolveThreads(int requested, int size, std::size_t pixelsPerThread) {
  int threads = requested;
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, 256);
  const std::size_t pixels = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  const std::size_t worthwhile = std::max<std::size_t>(1, pixels / pixelsPerThread);
  return static_cast<int>(std::min<std::size_t>({static_cast<std::size_t>(threads), worthwhile,
                                                 static_cast<std::size_t>(std::max(size, 1))}));
}

// Calls work(row) once for every row in [0, rows), spread over `threads` threads (the calling
// thread is one of them). work must not throw. Rows go out in small chunks so that the busy
// middle rows of the disc balance out.
// ForEachRun hands out the chunks themselves: work(worker, first, last) for rows [first,
// last), worker (0 to threads - 1) naming the thread that runs it.
template <class Work>
void ForEachRun(int rows, int threads, const Work& work) noexcept {
  std::atomic<int> next{0};
  const int chunk = std::clamp(rows / (threads * 8), 1, 16);
  auto loop = [&](int worker) noexcept {
    for (;;) {
      const int first = next.fetch_add(chunk, std::memory_order_relaxed);
      if (first >= rows) return;
      work(worker, first, std::min(rows, first + chunk));
    }
  };
  std::vector<std::thread> workers;
  try {
    workers.reserve(static_cast<std::size_t>(threads - 1));
    for (int i = 1; i < threads; ++i) workers.emplace_back(loop, i);
  } catch (...) {
    // Fewer workers than asked for (no memory or no thread): the others share the rows.
  }
  loop(0);
  for (std::thread& worker : workers) worker.join();
}

template <class Work>
void ForEachRow(int rows, int threads, const Work& work) noexcept {
  ForEachRun(rows, threads, [&work](int, int first, int last) noexcept {
    for (int r = first; r < last; ++r) work(r);
  });
}

// ---- The two ways to a map --------------------------------------------------------------------

// Traces and samples every row directly into the map; nothing is kept.
void ProjectDirect(const Frame& frame, const SamplerTable& samplers, int requestedThreads,
                   bool vector, unsigned char* map) {
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(frame.size);
  const int threads = ResolveThreads(requestedThreads, frame.size, kTracePixelsPerThread);
  ForEachRow(frame.size, threads, [&](int r) noexcept {
    alignas(32) std::int32_t wall[kSegment];
    alignas(32) float u1[kSegment];
    alignas(32) float u2[kSegment];
    unsigned char* out = map + rowBytes * static_cast<std::size_t>(r);
    for (int c0 = 0; c0 < frame.size; c0 += kSegment) {
      const int count = std::min(kSegment, frame.size - c0);
      const int traced = (count + 7) / 8 * 8;
      if (vector) {
        TraceSegmentAvx2(frame, r, c0, traced, wall, u1, u2);
        SampleSegmentAvx2(samplers, count, wall, u1, u2, out + 3 * static_cast<std::size_t>(c0));
      } else {
        TraceSegmentPortable(frame, r, c0, count, wall, u1, u2);
        SampleSegmentPortable(samplers, count, wall, u1, u2,
                              out + 3 * static_cast<std::size_t>(c0));
      }
    }
  });
}

// Samples a traced plan into the map.
void SamplePlan(const KelSphereMapPlan& plan, const SamplerTable& samplers, int requestedThreads,
                bool vector, unsigned char* map) {
  const std::size_t size = static_cast<std::size_t>(plan.size);
  const int threads = ResolveThreads(requestedThreads, plan.size, kSamplePixelsPerThread);
  ForEachRow(plan.size, threads, [&](int r) noexcept {
    const std::size_t first = size * static_cast<std::size_t>(r);
    if (vector) {
      SampleSegmentAvx2(samplers, plan.size, plan.wall.data() + first, plan.u1.data() + first,
                        plan.u2.data() + first, map + 3 * first);
    } else {
      SampleSegmentPortable(samplers, plan.size, plan.wall.data() + first, plan.u1.data() + first,
                            plan.u2.data() + first, map + 3 * first);
    }
  });
}

// ---- Antialiased maps -------------------------------------------------------------------------

// Channel sums of a segment of pixels, one array a channel.
struct Sums {
  alignas(32) float red[kSegment];
  alignas(32) float green[kSegment];
  alignas(32) float blue[kSegment];
};

// Bilinear sums of a segment of pixels: red, green, blue and an unused fourth lane, each sample
// adding its colour times kBilinearUnit (whole numbers, so that every kernel and thread split
// gives the same sums).
constexpr int kBilinearWeight = 127;  // a tap's weight is 0 to 127 a side
constexpr std::int32_t kBilinearUnit = kBilinearWeight * kBilinearWeight;
struct BilinearSums {
  alignas(16) std::int32_t rgb[kSegment][4];
};

// Where a ray's hit point falls between pixel centres: the column and row of its lower-left
// neighbour (held to the picture) and the weights of the next column and row, 0 to 127.
// The hit point in pixel centres follows the nearest sampler (column u1 * width - 0.5;
// mirrored: width - u1 * width + 0.5), so that a filtered map stays where the exact one is;
// pixels beyond the picture's border are its border pixels.
struct BilinearTap {
  std::int64_t x0, x1, y0, y1;
  int fx, fy;
};

KEL_ALWAYS_INLINE BilinearTap Tap(const WallSampler& w, float u1, float u2) {
  const float tx = u1 * w.widthF;
  const float ty = u2 * w.heightF;
  const float x = w.mirrorColumn ? (w.widthF - tx) + 0.5f : tx - 0.5f;
  const float y = w.mirrorRow ? (w.heightF - ty) + 0.5f : ty - 0.5f;
  const float xf = floorf(x);
  const float yf = floorf(y);
  auto clampIndex = [](float v, float last) {
    return static_cast<std::int64_t>(std::min(std::max(v, 0.0f), last));
  };
  const float lastColumn = w.widthF - 1.0f;
  const float lastRow = w.heightF - 1.0f;
  BilinearTap t;
  t.x0 = clampIndex(xf, lastColumn);
  t.x1 = clampIndex(xf + 1.0f, lastColumn);
  t.y0 = clampIndex(yf, lastRow);
  t.y1 = clampIndex(yf + 1.0f, lastRow);
  t.fx = static_cast<int>((x - xf) * static_cast<float>(kBilinearWeight) + 0.5f);
  t.fy = static_cast<int>((y - yf) * static_cast<float>(kBilinearWeight) + 0.5f);
  return t;
}

// Adds the four nearest pixels of the hit point of rays [first, count), weighed, to the sums.
void AddBilinear(const SamplerTable& table, int first, int count, const std::int32_t* wall,
                 const float* u1, const float* u2, BilinearSums& sum) {
  for (int i = first; i < count; ++i) {
    const WallSampler& w = table.wall[wall[i]];
    if (w.pixels == nullptr) continue;
    const BilinearTap t = Tap(w, u1[i], u2[i]);
    const unsigned char* p00 = w.pixels + (t.y0 * w.width + t.x0) * w.bytesPerPixel;
    const unsigned char* p01 = w.pixels + (t.y0 * w.width + t.x1) * w.bytesPerPixel;
    const unsigned char* p10 = w.pixels + (t.y1 * w.width + t.x0) * w.bytesPerPixel;
    const unsigned char* p11 = w.pixels + (t.y1 * w.width + t.x1) * w.bytesPerPixel;
    const int gx = kBilinearWeight - t.fx;
    const int gy = kBilinearWeight - t.fy;
    for (int c = 0; c < 3; ++c) {
      const int bottom = p00[c] * gx + p01[c] * t.fx;
      const int top = p10[c] * gx + p11[c] * t.fx;
      sum.rgb[i][c] += bottom * gy + top * t.fy;
    }
  }
}

#if KEL_SPHEREMAP_X86
__attribute__((target("avx2"), always_inline)) inline __m256i ClampIndex(__m256 v, __m256 last) {
  return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), last));
}

// Each lane's entry of a per-wall table of the sampler.
__attribute__((target("avx2"), always_inline)) inline __m256i PerWall(const std::int32_t* values, __m256i w) {
  return _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(values)), w);
}
__attribute__((target("avx2"), always_inline)) inline __m256 PerWall(const float* values, __m256i w) {
  return _mm256_permutevar8x32_ps(_mm256_load_ps(values), w);
}

// The two pixels of a row of one tap, weighed across and then up, added to its pixel's sums.
// `row0` and `row1` are the byte offsets of the pair's first pixel in rows y0 and y1. Eight
// bytes are read where the picture holds them; the last pair of the picture is read as its six.
__attribute__((target("avx2"), always_inline)) inline void AddPair(const WallSampler& w, std::int64_t row0,
                                                                   std::int64_t row1, int across, int up,
                                                                   std::int32_t* sums) {
  // Bytes r0 r1 r0' r1', g0 g1 g0' g1', b0 b1 b0' b1' from row y0's pair (bytes 0-5) and
  // row y1's (8-13); the last four lanes zero.
  const __m128i order = _mm_setr_epi8(0, 3, 8, 11, 1, 4, 9, 12, 2, 5, 10, 13, -1, -1, -1, -1);
  auto load = [&w](std::int64_t at) {
    if (at + 8 <= w.bytes) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w.pixels + at));
    std::uint64_t last = 0;
    std::memcpy(&last, w.pixels + at, 6);
    return _mm_cvtsi64_si128(static_cast<long long>(last));
  };
  const __m128i pixels = _mm_shuffle_epi8(_mm_unpacklo_epi64(load(row0), load(row1)), order);
  const __m128i rows = _mm_maddubs_epi16(pixels, _mm_set1_epi16(static_cast<short>(across)));
  __m128i* out = reinterpret_cast<__m128i*>(sums);
  _mm_store_si128(out, _mm_add_epi32(_mm_load_si128(out), _mm_madd_epi16(rows, _mm_set1_epi32(up))));
}

// The same with byte shuffles and multiply-adds: the two pixels of a row are next to each other
// (three bytes a pixel), so each row of the four is one eight-byte load. A tap held at a side
// border (both columns the same) takes a pair that holds that column with the whole weight on
// it, which is the same sum. Eight rays' taps are found at a time; walls of other layouts, or
// of a single column, go the plain way.
__attribute__((target("avx2"))) void AddBilinearAvx2(const SamplerTable& table, int count,
                                                     const std::int32_t* wall, const float* u1,
                                                     const float* u2, BilinearSums& sum) {
  if (!table.vectorSafe) {
    AddBilinear(table, 0, count, wall, u1, u2, sum);
    return;
  }
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 weight = _mm256_set1_ps(static_cast<float>(kBilinearWeight));
  const __m256i full = _mm256_set1_epi32(kBilinearWeight);
  const __m256i three = _mm256_set1_epi32(3);
  alignas(32) std::int32_t row0[8], row1[8], across[8], up[8];
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wall + i));
    const int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(PerWall(table.fetch, w)));
    if (lanes == 0) continue;
    const int paired = lanes & _mm256_movemask_ps(_mm256_castsi256_ps(PerWall(table.pairSafe, w)));
    const __m256 wf = PerWall(table.widthF, w);
    const __m256 hf = PerWall(table.heightF, w);
    const __m256 tx = _mm256_mul_ps(_mm256_loadu_ps(u1 + i), wf);
    const __m256 ty = _mm256_mul_ps(_mm256_loadu_ps(u2 + i), hf);
    const __m256 x = _mm256_blendv_ps(_mm256_sub_ps(tx, half), _mm256_add_ps(_mm256_sub_ps(wf, tx), half),
                                      _mm256_castsi256_ps(PerWall(table.mirrorColumn, w)));
    const __m256 y = _mm256_blendv_ps(_mm256_sub_ps(ty, half), _mm256_add_ps(_mm256_sub_ps(hf, ty), half),
                                      _mm256_castsi256_ps(PerWall(table.mirrorRow, w)));
    const __m256 xf = _mm256_floor_ps(x);
    const __m256 yf = _mm256_floor_ps(y);
    __m256i fx = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(x, xf), weight), half));
    const __m256i fy = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(y, yf), weight), half));
    const __m256 lastColumn = _mm256_sub_ps(wf, one);
    const __m256 lastRow = _mm256_sub_ps(hf, one);
    __m256i x0 = ClampIndex(xf, lastColumn);
    const __m256i x1 = ClampIndex(_mm256_add_ps(xf, one), lastColumn);
    const __m256i y0 = ClampIndex(yf, lastRow);
    const __m256i y1 = ClampIndex(_mm256_add_ps(yf, one), lastRow);
    // Held to the left border: the pair from column 0, all on its first; to the right border:
    // the pair that ends there, all on its second.
    const __m256i held = _mm256_cmpeq_epi32(x1, x0);
    const __m256i left = _mm256_cmpeq_epi32(x0, _mm256_setzero_si256());
    const __m256i right = _mm256_andnot_si256(left, held);
    x0 = _mm256_add_epi32(x0, right);  // right is -1
    fx = _mm256_blendv_epi8(fx, _mm256_and_si256(right, full), held);
    const __m256i pw = PerWall(table.width, w);
    const __m256i first = _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(y0, pw), x0), three);
    const __m256i second = _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(y1, pw), x0), three);
    const __m256i acrossWeights = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 8));
    const __m256i upWeights = _mm256_or_si256(_mm256_sub_epi32(full, fy), _mm256_slli_epi32(fy, 16));
    _mm256_store_si256(reinterpret_cast<__m256i*>(row0), first);
    _mm256_store_si256(reinterpret_cast<__m256i*>(row1), second);
    // The common case: eight rays on one wall, each pair's eight bytes inside the picture. Two
    // rays go through the unit together, their sums next to each other.
    const __m256i limit = _mm256_sub_epi32(PerWall(table.lastStart, w), _mm256_set1_epi32(5));
    const int inside = _mm256_movemask_ps(_mm256_castsi256_ps(
        _mm256_cmpgt_epi32(limit, _mm256_max_epi32(first, second))));
    const int sameWall =
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(w, _mm256_set1_epi32(wall[i]))));
    if ((paired & inside & sameWall) == 0xFF) {
      const unsigned char* base = table.wall[wall[i]].pixels;
      const __m256i acrossPairs = _mm256_or_si256(acrossWeights, _mm256_slli_epi32(acrossWeights, 16));
      const __m256i order = _mm256_setr_epi8(0, 3, 8, 11, 1, 4, 9, 12, 2, 5, 10, 13, -1, -1, -1, -1,
                                             0, 3, 8, 11, 1, 4, 9, 12, 2, 5, 10, 13, -1, -1, -1, -1);
      auto rowsOf = [&](int lane) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + row0[lane])),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + row1[lane])));
      };
      for (int lane = 0; lane < 8; lane += 2) {
        const __m256i pick = _mm256_setr_epi32(lane, lane, lane, lane, lane + 1, lane + 1, lane + 1, lane + 1);
        const __m256i pixels = _mm256_shuffle_epi8(
            _mm256_inserti128_si256(_mm256_castsi128_si256(rowsOf(lane)), rowsOf(lane + 1), 1), order);
        const __m256i rows = _mm256_maddubs_epi16(pixels, _mm256_permutevar8x32_epi32(acrossPairs, pick));
        const __m256i total = _mm256_madd_epi16(rows, _mm256_permutevar8x32_epi32(upWeights, pick));
        __m256i* out = reinterpret_cast<__m256i*>(sum.rgb[i + lane]);
        _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), total));
      }
      continue;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(across), acrossWeights);
    _mm256_store_si256(reinterpret_cast<__m256i*>(up), upWeights);
    for (int remaining = paired; remaining != 0; remaining &= remaining - 1) {
      const int lane = __builtin_ctz(static_cast<unsigned>(remaining));
      AddPair(table.wall[wall[i + lane]], row0[lane], row1[lane], across[lane], up[lane], sum.rgb[i + lane]);
    }
    for (int remaining = lanes & ~paired; remaining != 0; remaining &= remaining - 1) {
      const int lane = __builtin_ctz(static_cast<unsigned>(remaining));
      AddBilinear(table, i + lane, i + lane + 1, wall, u1, u2, sum);
    }
  }
  AddBilinear(table, i, count, wall, u1, u2, sum);
}
#else
void AddBilinearAvx2(const SamplerTable& table, int count, const std::int32_t* wall,
                     const float* u1, const float* u2, BilinearSums& sum) {
  AddBilinear(table, 0, count, wall, u1, u2, sum);
}
#endif

// Hit coordinates of one sample (at ax, ay inside the pixel) of pixels [first, count),
// interpolated between the pixels' corners: corner i and i + 1 of the top and bottom rows.
void InterpolateScalar(int first, int count, float ax, float ay, const float* top, const float* bottom,
                       float* out) {
  const float bx = 1.0f - ax;
  const float by = 1.0f - ay;
  for (int i = first; i < count; ++i)
    out[i] = (top[i] * bx + top[i + 1] * ax) * by + (bottom[i] * bx + bottom[i + 1] * ax) * ay;
}

#if KEL_SPHEREMAP_X86
__attribute__((target("avx2"))) void InterpolateAvx2(int count, float ax, float ay, const float* top,
                                                     const float* bottom, float* out) {
  const __m256 vax = _mm256_set1_ps(ax);
  const __m256 vay = _mm256_set1_ps(ay);
  const __m256 vbx = _mm256_set1_ps(1.0f - ax);
  const __m256 vby = _mm256_set1_ps(1.0f - ay);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 t = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(top + i), vbx),
                                   _mm256_mul_ps(_mm256_loadu_ps(top + i + 1), vax));
    const __m256 b = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(bottom + i), vbx),
                                   _mm256_mul_ps(_mm256_loadu_ps(bottom + i + 1), vax));
    _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(t, vby), _mm256_mul_ps(b, vay)));
  }
  InterpolateScalar(i, count, ax, ay, top, bottom, out);
}
#else
void InterpolateAvx2(int count, float ax, float ay, const float* top, const float* bottom, float* out) {
  InterpolateScalar(0, count, ax, ay, top, bottom, out);
}
#endif

// Map coordinate of a fractional index (the exact map's formula at an offset position).
float MapCoordinateAt(float position, int size) {
  return static_cast<float>((static_cast<double>(position) / static_cast<double>(size - 1) - 0.5) * 2.0);
}

// Offset of sample (sx, sy) of n x n inside its pixel, in index units, -0.5 to 0.5: cell (sx,
// sy) of the n x n strata, sheared so that every sample has a column and a row of its own.
float SampleOffset(int along, int across, int n) {
  return (static_cast<float>(along) + (static_cast<float>(across) + 0.5f) / static_cast<float>(n)) /
             static_cast<float>(n) -
         0.5f;
}

// Traces `count` columns of a frame from c0 (a multiple of 8) in pieces the kernels take.
void TraceColumns(const Frame& f, float y, int c0, int count, bool vector, std::int32_t* wall,
                  float* u1, float* u2) {
  for (int done = 0; done < count; done += kSegment) {
    const int piece = std::min(kSegment, count - done);
    if (vector) {
      TraceSegmentAvx2(f, y, y * y, c0 + done, (piece + 7) / 8 * 8, wall + done, u1 + done, u2 + done);
    } else {
      TraceSegmentPortable(f, y, y * y, c0 + done, piece, wall + done, u1 + done, u2 + done);
    }
  }
}

// The smallest square of the coordinates between a and b (0 when they lie on either side of 0).
float NearestSquare(float a, float b) {
  if ((a <= 0.0f) != (b <= 0.0f)) return 0.0f;
  return std::min(a * a, b * b);
}
// A pixel whose nearest point lies this far out has no sample inside the disc.
constexpr float kOutsideDisc = 1.001f;

// Antialiased map. Every pixel takes n x n samples. Rays are traced at the pixel's four
// corners; where all four land on the same wall, the hit point of each sample is interpolated
// between them (the projection is smooth within a wall), and where they do not (a wall border
// or the disc's rim runs through the pixel) every sample is traced on its own. Then every
// sample is sampled in its wall picture, and the colours are averaged.
// Throws std::bad_alloc; callers catch it.
void ProjectSupersampled(const Frame& frame, const SamplerTable& samplers, int requestedThreads, bool vector,
                         int n, KelSphereMapFilter filter, unsigned char* map) {
  const int size = frame.size;
  const int count = n * n;
  // Corner k of a row sits at index k - 0.5; padded past the last corner for the kernels.
  Frame corners;
  corners.size = size + 1;
  corners.padded = (size + 1 + 7) / 8 * 8 + kSegment;
  corners.box = frame.box;
  corners.value.assign(static_cast<std::size_t>(corners.padded), 2.0f);
  corners.square.assign(static_cast<std::size_t>(corners.padded), 4.0f);
  for (int k = 0; k <= size; ++k) {
    const float v = MapCoordinateAt(static_cast<float>(k) - 0.5f, size);
    corners.value[static_cast<std::size_t>(k)] = v;
    corners.square[static_cast<std::size_t>(k)] = v * v;
  }
  std::vector<float> fx(static_cast<std::size_t>(count)), fy(static_cast<std::size_t>(count));
  for (int sy = 0; sy < n; ++sy)
    for (int sx = 0; sx < n; ++sx) {
      fx[static_cast<std::size_t>(sy * n + sx)] = SampleOffset(sx, sy, n) + 0.5f;
      fy[static_cast<std::size_t>(sy * n + sx)] = SampleOffset(sy, sx, n) + 0.5f;
    }
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(size);
  const float scale = 1.0f / static_cast<float>(count);
  const int threads = ResolveThreads(requestedThreads, size, kTracePixelsPerThread / 4);
  // A run of rows traces each row of corners once: the bottom corners of a row are the top
  // corners of the next.
  const std::size_t cornerCount = static_cast<std::size_t>(size) + 1 + 8;
  struct CornerRow {
    std::vector<std::int32_t> wall;
    std::vector<float> u1, u2;
  };
  std::vector<CornerRow> cornerRows(2 * static_cast<std::size_t>(threads));
  for (CornerRow& row : cornerRows) {
    row.wall.resize(cornerCount);
    row.u1.resize(cornerCount);
    row.u2.resize(cornerCount);
  }
  ForEachRun(size, threads, [&](int worker, int firstRow, int lastRow) noexcept {
    CornerRow* above = &cornerRows[2 * static_cast<std::size_t>(worker)];
    CornerRow* below = above + 1;
    const float firstTop = MapCoordinateAt(static_cast<float>(firstRow) - 0.5f, size);
    TraceColumns(corners, firstTop, 0, size + 1, vector, above->wall.data(), above->u1.data(),
                 above->u2.data());
    for (int r = firstRow; r < lastRow; ++r, std::swap(above, below)) {
      const float rowBottom = MapCoordinateAt(static_cast<float>(r) + 0.5f, size);
      TraceColumns(corners, rowBottom, 0, size + 1, vector, below->wall.data(), below->u1.data(),
                   below->u2.data());
      alignas(32) std::int32_t wall[kSegment];
      alignas(32) float u1[kSegment];
      alignas(32) float u2[kSegment];
      alignas(32) unsigned char colours[3 * kSegment];
      Sums sum;
      BilinearSums bilinear;
      const bool filtered = filter == KelSphereMapFilter::Bilinear;
      int traced[kSegment];
      const float top = MapCoordinateAt(static_cast<float>(r) - 0.5f, size);
      const float bottom = MapCoordinateAt(static_cast<float>(r) + 0.5f, size);
      unsigned char* out = map + rowBytes * static_cast<std::size_t>(r);
      const float nearestRowSquare = NearestSquare(top, bottom);
      for (int c0 = 0; c0 < size; c0 += kSegment) {
        const int segment = std::min(kSegment, size - c0);
        const std::int32_t* topWall = above->wall.data() + c0;
        const std::int32_t* bottomWall = below->wall.data() + c0;
        const float* topU1 = above->u1.data() + c0;
        const float* topU2 = above->u2.data() + c0;
        const float* bottomU1 = below->u1.data() + c0;
        const float* bottomU2 = below->u2.data() + c0;
        // Pixels whose corners disagree are traced sample by sample below; here they sample
        // nothing. Pixels wholly outside the disc (their nearest point to the centre lies
        // beyond it, with room for rounding) give black at every sample and are not traced.
        int tracedCount = 0;
        for (int i = 0; i < segment; ++i) {
          const std::int32_t w = topWall[i];
          const bool same = w != 0 && topWall[i + 1] == w && bottomWall[i] == w && bottomWall[i + 1] == w;
          wall[i] = same ? w : 0;
          if (same) continue;
          if ((w | topWall[i + 1] | bottomWall[i] | bottomWall[i + 1]) == 0 &&
              NearestSquare(corners.value[static_cast<std::size_t>(c0 + i)],
                            corners.value[static_cast<std::size_t>(c0 + i + 1)]) +
                      nearestRowSquare >
                  kOutsideDisc)
            continue;
          traced[tracedCount++] = i;
        }
        if (filtered) {
          std::memset(bilinear.rgb, 0, sizeof bilinear.rgb[0] * static_cast<std::size_t>(segment));
        } else {
          std::fill(sum.red, sum.red + segment, 0.0f);
          std::fill(sum.green, sum.green + segment, 0.0f);
          std::fill(sum.blue, sum.blue + segment, 0.0f);
        }
        auto add = [&](int first, int last) {
          if (filtered) {
            if (vector && first == 0) {
              AddBilinearAvx2(samplers, last, wall, u1, u2, bilinear);
            } else {
              AddBilinear(samplers, first, last, wall, u1, u2, bilinear);
            }
            return;
          }
          if (vector && first == 0) {
            SampleSegmentAvx2(samplers, last, wall, u1, u2, colours);
          } else {
            SampleScalar(samplers, first, last, wall, u1, u2, colours);
          }
          for (int i = first; i < last; ++i) {
            if (wall[i] == 0) continue;
            sum.red[i] += static_cast<float>(colours[3 * i]);
            sum.green[i] += static_cast<float>(colours[3 * i + 1]);
            sum.blue[i] += static_cast<float>(colours[3 * i + 2]);
          }
        };
        for (int k = 0; k < count; ++k) {
          const float ax = fx[static_cast<std::size_t>(k)];
          const float ay = fy[static_cast<std::size_t>(k)];
          if (vector) {
            InterpolateAvx2(segment, ax, ay, topU1, bottomU1, u1);
            InterpolateAvx2(segment, ax, ay, topU2, bottomU2, u2);
          } else {
            InterpolateScalar(0, segment, ax, ay, topU1, bottomU1, u1);
            InterpolateScalar(0, segment, ax, ay, topU2, bottomU2, u2);
          }
          add(0, segment);
        }
        // The pixels that a border or the rim runs through: every sample traced.
        for (int t = 0; t < tracedCount; ++t) {
          const int i = traced[t];
          const int c = c0 + i;
          for (int k = 0; k < count; ++k) {
            const float x =
                MapCoordinateAt(static_cast<float>(c) - 0.5f + fx[static_cast<std::size_t>(k)], size);
            const float y =
                MapCoordinateAt(static_cast<float>(r) - 0.5f + fy[static_cast<std::size_t>(k)], size);
            TracePixel(x, x * x, y, y * y, frame.box, wall[i], u1[i], u2[i]);
            add(i, i + 1);
          }
          wall[i] = 0;
        }
        unsigned char* o = out + 3 * static_cast<std::size_t>(c0);
        if (filtered) {
          // Rounded to the nearest level; the sums never exceed 255 units a sample.
          const double perUnit = 1.0 / (static_cast<double>(count) * kBilinearUnit);
          for (int i = 0; i < segment; ++i)
            for (int ch = 0; ch < 3; ++ch) {
              const double v = static_cast<double>(bilinear.rgb[i][ch]) * perUnit + 0.5;
              o[3 * i + ch] = static_cast<unsigned char>(v >= 255.0 ? 255.0 : v);
            }
          continue;
        }
        const float* channel[3] = {sum.red, sum.green, sum.blue};
        for (int i = 0; i < segment; ++i) {
          for (int ch = 0; ch < 3; ++ch) {
            const float v = channel[ch][i] * scale + 0.5f;
            o[3 * i + ch] = static_cast<unsigned char>(v >= 255.0f ? 255.0f : v);
          }
        }
      }
    }
  });
}

// Throws std::bad_alloc; callers catch it.
std::shared_ptr<KelSphereMapPlan> BuildPlan(const Frame& frame, int upWidth, int upHeight,
                                            int frontHeight, int requestedThreads, bool vector) {
  const int threads = ResolveThreads(requestedThreads, frame.size, kTracePixelsPerThread);
  auto plan = std::make_shared<KelSphereMapPlan>();
  plan->size = frame.size;
  plan->upWidth = upWidth;
  plan->upHeight = upHeight;
  plan->frontHeight = frontHeight;
  const std::size_t pixels =
      static_cast<std::size_t>(frame.size) * static_cast<std::size_t>(frame.size);
  plan->wall.resize(pixels);
  plan->u1.resize(pixels);
  plan->u2.resize(pixels);
  KelSphereMapPlan& p = *plan;
  ForEachRow(frame.size, threads, [&](int r) noexcept {
    alignas(32) std::int32_t wall[kSegment];
    for (int c0 = 0; c0 < frame.size; c0 += kSegment) {
      const int count = std::min(kSegment, frame.size - c0);
      const std::size_t first = static_cast<std::size_t>(frame.size) * static_cast<std::size_t>(r) +
                                static_cast<std::size_t>(c0);
      alignas(32) float u1[kSegment];
      alignas(32) float u2[kSegment];
      if (vector) {
        TraceSegmentAvx2(frame, r, c0, (count + 7) / 8 * 8, wall, u1, u2);
      } else {
        TraceSegmentPortable(frame, r, c0, count, wall, u1, u2);
      }
      for (int i = 0; i < count; ++i)
        p.wall[first + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(wall[i]);
      std::memcpy(p.u1.data() + first, u1, sizeof(float) * static_cast<std::size_t>(count));
      std::memcpy(p.u2.data() + first, u2, sizeof(float) * static_cast<std::size_t>(count));
    }
  });
  return plan;
}

}  // namespace

// ---- Plan cache -------------------------------------------------------------------------------

KelSphereMapPlanCache::KelSphereMapPlanCache(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {}

KelSphereMapPlanCache::~KelSphereMapPlanCache() = default;

void KelSphereMapPlanCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  plans_.clear();
}

std::size_t KelSphereMapPlanCache::PlanCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plans_.size();
}

std::size_t KelSphereMapPlanCache::MemoryBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t bytes = 0;
  for (const auto& plan : plans_) bytes += plan->Bytes();
  return bytes;
}

KelSphereMapPlanCache& KelSphereMapPlanCache::Shared() {
  static KelSphereMapPlanCache cache;
  return cache;
}

std::shared_ptr<const KelSphereMapPlan> KelSphereMapPlanCache::Acquire(
    int size, int upWidth, int upHeight, int frontHeight,
    const KelSphereMapOptions& options) noexcept {
  if (size < 2 || size > KelSphereMapMaxPlannedSize) return nullptr;
  auto matches = [&](const std::shared_ptr<const KelSphereMapPlan>& plan) {
    return plan->size == size && plan->upWidth == upWidth && plan->upHeight == upHeight &&
           plan->frontHeight == frontHeight;
  };
  try {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = std::find_if(plans_.begin(), plans_.end(), matches);
      if (found != plans_.end()) {
        std::shared_ptr<const KelSphereMapPlan> plan = *found;
        plans_.erase(found);
        plans_.push_back(plan);
        return plan;
      }
    }
    Frame frame;
    BuildFrame(size, frame);
    if ((upWidth == 0 || upHeight == 0 || frontHeight == 0) && AnyPixelInsideDisc(frame)) {
      return nullptr;  // no map exists for this box
    }
    frame.box = MakeBox(upWidth, upHeight, frontHeight);
    const bool vector = options.useVectorUnit && VectorUnitAvailable();
    std::shared_ptr<const KelSphereMapPlan> plan =
        BuildPlan(frame, upWidth, upHeight, frontHeight, options.threads, vector);

    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(plans_.begin(), plans_.end(), matches);
    if (found != plans_.end()) plans_.erase(found);  // built meanwhile by another caller
    plans_.push_back(plan);
    while (plans_.size() > capacity_) plans_.erase(plans_.begin());
    return plan;
  } catch (...) {
    return nullptr;  // no memory for the plan: the caller goes without
  }
}

// ---- Entry points -----------------------------------------------------------------------------

unsigned char* KelProjectSphereMap(int size,
                                   const KelWallPicture walls[KelSphereMapWallCount]) noexcept {
  return KelProjectSphereMap(size, walls, &KelSphereMapPlanCache::Shared(), KelSphereMapOptions{});
}

unsigned char* KelProjectSphereMap(int size, const KelWallPicture walls[KelSphereMapWallCount],
                                   KelSphereMapPlanCache* cache,
                                   const KelSphereMapOptions& options) noexcept {
  if (size < 2 || walls == nullptr) return nullptr;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(size), static_cast<std::size_t>(size),
                             &bytes) ||
      __builtin_mul_overflow(bytes, std::size_t{3}, &bytes)) {
    return nullptr;
  }

  const int upWidth = walls[0].width;
  const int upHeight = walls[0].height;
  const int frontHeight = walls[4].height;
  const bool vector = options.useVectorUnit && VectorUnitAvailable();
  const int threads = options.threads;

  SamplerTable samplers;
  BuildSamplers(walls, samplers);

  // The map buffer first: a size whose map cannot exist gives null before any other work.
  unsigned char* map = new (std::nothrow) unsigned char[bytes];
  if (map == nullptr) return nullptr;

  try {
    Frame frame;
    BuildFrame(size, frame);
    // The projection stops at the first disc pixel when a box dimension is zero.
    if ((upWidth == 0 || upHeight == 0 || frontHeight == 0) && AnyPixelInsideDisc(frame)) {
      delete[] map;
      return nullptr;
    }
    const int samples = std::clamp(options.samples, 1, KelSphereMapMaxSamples);
    if (samples > 1 || options.filter != KelSphereMapFilter::Nearest) {
      frame.box = MakeBox(upWidth, upHeight, frontHeight);
      ProjectSupersampled(frame, samplers, threads, vector, samples, options.filter, map);
      return map;
    }
    std::shared_ptr<const KelSphereMapPlan> plan;
    if (cache != nullptr) plan = cache->Acquire(size, upWidth, upHeight, frontHeight, options);
    if (plan != nullptr) {
      SamplePlan(*plan, samplers, threads, vector, map);
      return map;
    }
    frame.box = MakeBox(upWidth, upHeight, frontHeight);
    ProjectDirect(frame, samplers, threads, vector, map);
    return map;
  } catch (...) {
    delete[] map;
    return nullptr;
  }
}
