#pragma once
// The answer the model reader writes back to its client: our own small format, so that the
// client never sees the parsing library's memory. Native byte order (both ends run on the same
// machine); every count is checked by the client against the bytes that actually arrived.
//
//   header    magic "KELMDL1\0", u32 status, u32 count
//             status 0: count parts follow; status 1: the reader refused the file and count bytes
//             of its reason follow (one line, at most kKelAnswerMaxReason bytes)
//   part      u32 flags, u32 vertexCount, u32 triangleCount, f32 materialColor[3]
//             then f32 positions[3 * vertexCount]
//                  f32 normals[3 * vertexCount]   when flags has kKelPartNormals
//                  f32 colors[3 * vertexCount]    when flags has kKelPartColors (0..1)
//                  u32 indices[3 * triangleCount] (each below vertexCount), unless flags has
//                  kKelPartSequential: then vertexCount is 3 * triangleCount and triangle t is
//                  3t, 3t + 1, 3t + 2 (STL's unshared corners), and no index is sent
//   trailer   magic "KELMEND\0", and nothing after it
#include <cstdint>

inline constexpr char kKelAnswerMagic[8] = {'K', 'E', 'L', 'M', 'D', 'L', '1', '\0'};
inline constexpr char kKelAnswerTrailer[8] = {'K', 'E', 'L', 'M', 'E', 'N', 'D', '\0'};

inline constexpr std::uint32_t kKelAnswerParts = 0;
inline constexpr std::uint32_t kKelAnswerRefused = 1;
inline constexpr std::uint32_t kKelAnswerMaxReason = 1024;

inline constexpr std::uint32_t kKelPartNormals = 1u << 0;
inline constexpr std::uint32_t kKelPartColors = 1u << 1;
inline constexpr std::uint32_t kKelPartMaterialColor = 1u << 2;
inline constexpr std::uint32_t kKelPartSequential = 1u << 3;
inline constexpr std::uint32_t kKelPartKnownFlags = kKelPartNormals | kKelPartColors | kKelPartMaterialColor | kKelPartSequential;

struct KelAnswerHeader {
  char magic[8];
  std::uint32_t status;
  std::uint32_t count;
};

struct KelAnswerPart {
  std::uint32_t flags;
  std::uint32_t vertexCount;
  std::uint32_t triangleCount;
  float materialColor[3];
};

static_assert(sizeof(KelAnswerHeader) == 16 && sizeof(KelAnswerPart) == 24, "the answer's layout is fixed");

// Descriptors the reader program finds open when it starts; all others are closed.
inline constexpr int kKelReaderModelFd = 3;   // the model file, opened read-only by the client
inline constexpr int kKelReaderFolderFd = 4;  // the model's folder, for the files it names (MTL, glTF buffers)
inline constexpr int kKelReaderAnswerFd = 5;  // an anonymous memory file that receives the answer
inline constexpr int kKelReaderDoneFd = 6;    // a pipe: one byte once the answer is complete, so
                                              // that the client need not wait for the reader's exit

// Exit statuses of the reader program besides 0 (the answer is complete).
inline constexpr int kKelReaderExitUsage = 2;        // started without its descriptors or name
inline constexpr int kKelReaderExitOutOfMemory = 3;  // an allocation failed under the memory limit
inline constexpr int kKelReaderExitAnswerFailed = 4; // the answer could not be written
