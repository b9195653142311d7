// kelmat-model-reader: parses one model file with the importer library and writes the triangles
// to its client in our own answer format. Its client starts it with the model, the model's folder
// and an anonymous memory file for the answer open on descriptors 3, 4 and 5, under time and
// memory limits; a file that crashes or stalls the library takes down only this process.
//
// Usage (by the client only): kelmat-model-reader NAME, NAME being the model's file name, whose
// extension tells the importer its format; descriptor 6 is a pipe that gets one byte when the
// answer is complete.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../KelModelAnswer.h"
#include "KelDescriptorIOSystem.h"
#include "KelModelScene.h"
#include "KelReaderConfinement.h"

namespace {

// Under the address-space limit an allocation fails; the client names the limit.
[[noreturn]] void OutOfMemory() { _exit(kKelReaderExitOutOfMemory); }

bool WriteAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(kKelReaderAnswerFd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The answer is complete: the client is told at once (the process's end, with its memory given
// back, takes a while longer) and still checks that the reader ended well.
[[noreturn]] void Finish(bool written) {
  if (written) {
    const char done = 1;
    (void)!write(kKelReaderDoneFd, &done, 1);
  }
  _exit(written ? 0 : kKelReaderExitAnswerFailed);
}

// The library's reason, on one line and within the answer's bound.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() > kKelAnswerMaxReason) text.resize(kKelAnswerMaxReason);
  return text.empty() ? std::string("the importer gave no reason") : text;
}

[[noreturn]] void Refuse(const std::string& why) {
  const std::string reason = OneLine(why);
  KelAnswerHeader header {};
  std::memcpy(header.magic, kKelAnswerMagic, sizeof header.magic);
  header.status = kKelAnswerRefused;
  header.count = static_cast<std::uint32_t>(reason.size());
  Finish(WriteAll(&header, sizeof header) && WriteAll(reason.data(), reason.size()) &&
         WriteAll(kKelAnswerTrailer, sizeof kKelAnswerTrailer));
}

// Writes one array of a part in chunks, so that the answer never needs a second copy of the mesh.
template <typename Fill>
bool WriteChunked(std::size_t count, std::size_t valuesPer, std::vector<float>& scratch, Fill fill) {
  constexpr std::size_t kChunk = 1 << 16;
  for (std::size_t first = 0; first < count; first += kChunk) {
    const std::size_t n = std::min(kChunk, count - first);
    scratch.resize(n * valuesPer);
    fill(first, n, scratch.data());
    if (!WriteAll(scratch.data(), n * valuesPer * sizeof(float))) return false;
  }
  return true;
}

bool WritePart(const KelScenePart& part, std::vector<float>& scratch, std::vector<std::uint32_t>& corners) {
  const aiMesh& mesh = *part.mesh;
  KelAnswerPart head {};
  head.flags = (part.hasNormals ? kKelPartNormals : 0u) | (part.hasColors ? kKelPartColors : 0u) |
               (part.hasMaterialColor ? kKelPartMaterialColor : 0u) | (part.sequential ? kKelPartSequential : 0u);
  head.vertexCount = mesh.mNumVertices;
  head.triangleCount = part.triangleCount;
  std::copy(part.materialColor, part.materialColor + 3, head.materialColor);
  if (!WriteAll(&head, sizeof head)) return false;
  const std::size_t vertices = mesh.mNumVertices;
  if (part.identity) {
    if (!WriteAll(mesh.mVertices, vertices * sizeof(aiVector3D))) return false;
  } else if (!WriteChunked(vertices, 3, scratch, [&](std::size_t f, std::size_t n, float* out) {
               KelPartPositions(part, f, n, out);
             })) {
    return false;
  }
  if (part.hasNormals && !WriteChunked(vertices, 3, scratch, [&](std::size_t f, std::size_t n, float* out) {
        KelPartNormals(part, f, n, out);
      }))
    return false;
  if (part.hasColors && !WriteChunked(vertices, 3, scratch, [&](std::size_t f, std::size_t n, float* out) {
        KelPartColors(part, f, n, out);
      }))
    return false;
  if (part.sequential) return true;
  constexpr std::size_t kFaces = 1 << 16;
  for (std::size_t first = 0; first < mesh.mNumFaces; first += kFaces) {
    const std::size_t n = std::min<std::size_t>(kFaces, mesh.mNumFaces - first);
    corners.resize(3 * n);
    const std::size_t triangles = KelPartTriangles(part, first, n, corners.data());
    if (!WriteAll(corners.data(), triangles * 3 * sizeof(std::uint32_t))) return false;
  }
  return true;
}

// The importer's working memory, taken from the system in one step. A model needs three to four
// times its file's size (the file's bytes, the vertex arrays, the faces), and pages first touched
// one at a time cost more than the parsing of their contents; so three times the file's size of
// heap is made present at once before parsing and kept for the importer's allocations.
void ReserveWorkingMemory(int modelFd) {
  struct stat info {};
  if (fstat(modelFd, &info) != 0 || info.st_size <= 0) return;
  const std::size_t bytes = std::min<std::size_t>(3 * static_cast<std::size_t>(info.st_size), std::size_t(1) << 30);
  if (bytes < (std::size_t(8) << 20)) return;
  mallopt(M_MMAP_MAX, 0);              // every allocation from the one heap
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);  // and none of it given back
  void* block = std::malloc(bytes);
  if (!block) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
  std::free(block);
}

bool DescriptorsPresent() {
  for (int fd : {kKelReaderModelFd, kKelReaderFolderFd, kKelReaderAnswerFd, kKelReaderDoneFd})
    if (fcntl(fd, F_GETFD) < 0) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  if (argc != 2 || !DescriptorsPresent()) return kKelReaderExitUsage;
  KelConfineReader(kKelReaderFolderFd);
  ReserveWorkingMemory(kKelReaderModelFd);

  Assimp::Importer importer;
  KelKeepModelImporters(importer);
  importer.SetIOHandler(new KelDescriptorIOSystem(kKelReaderModelFd, kKelReaderFolderFd, argv[1]));
  const aiScene* scene = importer.ReadFile(argv[1], KelModelImportSteps());
  if (!scene) {
    const std::string why = importer.GetErrorString();
    if (why.rfind("No suitable reader found", 0) == 0) Refuse("it is not in a format kelmat reads (STL, OBJ, PLY, OFF, glTF 2)");
    Refuse(why);
  }

  std::string reason;
  const std::vector<KelScenePart> parts = KelCollectParts(*scene, KelFormatHasMaterialColors(argv[1]), reason);
  if (!reason.empty()) Refuse(reason);

  KelAnswerHeader header {};
  std::memcpy(header.magic, kKelAnswerMagic, sizeof header.magic);
  header.status = kKelAnswerParts;
  header.count = static_cast<std::uint32_t>(parts.size());
  bool written = WriteAll(&header, sizeof header);
  std::vector<float> scratch;
  std::vector<std::uint32_t> corners;
  for (const KelScenePart& part : parts) written = written && WritePart(part, scratch, corners);
  // The scene is left to the end of the process: freeing a million faces one by one is time
  // the client would wait for.
  Finish(written && WriteAll(kKelAnswerTrailer, sizeof kKelAnswerTrailer));
}
