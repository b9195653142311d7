// A stand-in for kelmat-model-reader that the containment tests start in its place: it answers
// as the model file's first word tells it, so that the client can be shown answers and endings
// that the real reader never gives (a count past its data, a death in the middle of the answer),
// and it reports what a reader finds when it starts (descriptors, limits, confinement).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../platform/render/model/KelModelAnswer.h"
#include "KelReaderConfinement.h"

// Builds a reader's answer in memory and sends it in one go. main reads the model file from an
// inherited descriptor, takes its first word as the mode and any remaining text as an argument,
// and picks the branch for that mode. Branches append header, part heads, geometry and trailer to
// one shared buffer, so the order of the Put calls is the order of the bytes. Most fall through to
// the closing Send; the modes that must die or linger after answering call Send themselves and end
// there. The probe mode sends its findings as a refusal.
extern char** environ;

namespace {

// Never cleared, so a second Send in one run would repeat the whole answer; branches that send
// early must not reach the end of main.
std::string answer;

// Appends the object's raw bytes, so T must be trivially copyable. Arrays bind by reference
// without decaying to a pointer: a float[9] adds 36 bytes.
template <typename T>
void Put(const T& value) {
  answer.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutHeader(std::uint32_t status, std::uint32_t count) {
  KelAnswerHeader header{};
  std::memcpy(header.magic, kKelAnswerMagic, sizeof header.magic);
  header.status = status;
  header.count = count;
  Put(header);
}

void PutPartHead(std::uint32_t flags, std::uint32_t vertices, std::uint32_t triangles) {
  KelAnswerPart part{};
  part.flags = flags;
  part.vertexCount = vertices;
  part.triangleCount = triangles;
  Put(part);
}

// One triangle: three positions, then its corners.
void PutTriangle(float firstX = 0.0f, std::uint32_t lastCorner = 2) {
  const float positions[9] = {firstX, 0, 0, 1, 0, 0, 0, 1, 0};
  Put(positions);
  const std::uint32_t corners[3] = {0, 1, lastCorner};
  Put(corners);
}

void PutTrailer() { answer.append(kKelAnswerTrailer, sizeof kKelAnswerTrailer); }

// A write may take only part of the buffer, hence the loop. An empty answer writes nothing, which
// is how the "nothing" mode yields 0 bytes.
void Send() {
  const char* bytes = answer.data();
  std::size_t left = answer.size();
  while (left > 0) {
    const ssize_t n = write(kKelReaderAnswerFd, bytes, left);
    if (n <= 0) _exit(4);
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Refuse(const std::string& reason) {
  PutHeader(kKelAnswerRefused, static_cast<std::uint32_t>(reason.size()));
  answer += reason;
  PutTrailer();
}

// Leaves out the descriptor opendir itself holds, which would otherwise appear in the list.
// Sorting makes the result comparable, since readdir promises no order.
std::string OpenDescriptors() {
  std::string list;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return "?";
  const int own = dirfd(folder);
  std::vector<int> fds;
  while (dirent* entry = readdir(folder))
    if (entry->d_name[0] != '.' && std::stoi(entry->d_name) != own) fds.push_back(std::stoi(entry->d_name));
  closedir(folder);
  std::sort(fds.begin(), fds.end());
  for (int fd : fds) list += (list.empty() ? "" : ",") + std::to_string(fd);
  return list;
}

std::string Limit(int resource) {
  rlimit limit{};
  getrlimit(resource, &limit);
  return limit.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_cur);
}

const char* Outcome(bool allowed) { return allowed ? "allowed" : "denied"; }

// Tries the open for real, so with O_CREAT an allowed attempt leaves the file behind.
bool CanOpen(int folder, const char* name, int flags) {
  const int fd = openat(folder, name, flags | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// What a reader finds: reported as its refusal reason, one word=value after another.
std::string Probe(const std::string& sibling) {
  char cwd[256] = "?";
  if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "?");
  std::string report = "fds=" + OpenDescriptors() + " cwd=" + cwd + " as=" + Limit(RLIMIT_AS) +
                       " fsize=" + Limit(RLIMIT_FSIZE) + " core=" + Limit(RLIMIT_CORE) +
                       " environ=" + std::to_string(environ && environ[0] ? 1 : 0);
  // Confinement comes after the descriptor listing, which needs /proc, and before the open and
  // socket attempts, whose outcomes it is meant to change.
  const int confined = KelConfineReader(kKelReaderFolderFd);
  report += " landlock=" + std::to_string((confined & kKelConfinedFiles) ? 1 : 0);
  report += std::string(" sibling=") + Outcome(CanOpen(kKelReaderFolderFd, sibling.c_str(), O_RDONLY));
  report += std::string(" create-here=") + Outcome(CanOpen(kKelReaderFolderFd, "made-by-reader", O_WRONLY | O_CREAT));
  report += std::string(" create-tmp=") + Outcome(CanOpen(AT_FDCWD, "/tmp/kel-made-by-reader", O_WRONLY | O_CREAT));
  report += std::string(" outside=") + Outcome(CanOpen(AT_FDCWD, "/etc/passwd", O_RDONLY));
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  report += std::string(" socket=") + Outcome(sock >= 0);
  return report;
}

}  // namespace

int main(int argc, char**) {
  if (argc != 2) return kKelReaderExitUsage;
  char text[256] = {};
  const ssize_t got = read(kKelReaderModelFd, text, sizeof text - 1);
  if (got < 0) return kKelReaderExitUsage;
  std::string mode(text, static_cast<std::size_t>(got));
  std::string rest;
  // "probe part.mtl\n" splits into mode "probe" and rest "part.mtl"; "good\n" leaves rest empty.
  if (const std::size_t space = mode.find_first_of(" \n"); space != std::string::npos) {
    rest = mode.substr(space + 1);
    mode.resize(space);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) rest.pop_back();
  }

  if (mode == "good") {
    PutHeader(kKelAnswerParts, 1);
    PutPartHead(0, 3, 1);
    PutTriangle();
    PutTrailer();
  } else if (mode == "count-past-data") {
    // A billion vertices declared, one triangle's worth sent.
    PutHeader(kKelAnswerParts, 1);
    // The client expects 2^30 * 12 + 12 = 12884901900 bytes, but 48 bytes of triangle and the
    // trailer are all that follow.
    PutPartHead(0, 1u << 30, 1);
    PutTriangle();
    PutTrailer();
  } else if (mode == "parts-past-data") {
    PutHeader(kKelAnswerParts, 0xffffffffu);
    PutPartHead(0, 3, 1);
    PutTriangle();
    PutTrailer();
  } else if (mode == "die-mid-answer" || mode == "killed-mid-answer") {
    PutHeader(kKelAnswerParts, 1);
    // Declares 24 MiB of positions and corners; only 1 MiB of zeros follows before the signal.
    PutPartHead(0, 1u << 20, 1u << 20);
    answer.append(1 << 20, '\0');
    Send();
    raise(mode == "die-mid-answer" ? SIGSEGV : SIGKILL);
  } else if (mode == "index-out-of-range") {
    PutHeader(kKelAnswerParts, 1);
    PutPartHead(0, 3, 1);
    // Corner 5 is out of range because three vertices allow only 0 to 2.
    PutTriangle(0.0f, 5);
    PutTrailer();
  } else if (mode == "not-finite") {
    PutHeader(kKelAnswerParts, 1);
    PutPartHead(0, 3, 1);
    PutTriangle(std::nanf(""));
    PutTrailer();
  } else if (mode == "colour-past-one") {
    PutHeader(kKelAnswerParts, 1);
    PutPartHead(kKelPartColors, 3, 1);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The second vertex's first component is 2, past the upper bound of 1. Colours sit between
    // positions and corners.
    const float colors[9] = {0, 0, 0, 2, 0, 0, 0, 1, 0};
    const std::uint32_t corners[3] = {0, 1, 2};
    Put(positions);
    Put(colors);
    Put(corners);
    PutTrailer();
  } else if (mode == "unknown-flags") {
    PutHeader(kKelAnswerParts, 1);
    PutPartHead(1u << 9, 3, 1);
    PutTriangle();
    PutTrailer();
  } else if (mode == "no-trailer") {
    PutHeader(kKelAnswerParts, 1);
    PutPartHead(0, 3, 1);
    PutTriangle();
  } else if (mode == "past-trailer") {
    PutHeader(kKelAnswerParts, 1);
    PutPartHead(0, 3, 1);
    PutTriangle();
    PutTrailer();
    answer += "more";
  } else if (mode == "bad-magic") {
    PutHeader(kKelAnswerParts, 0);
    answer[0] = 'X';
    PutTrailer();
  } else if (mode == "reason-past-data") {
    PutHeader(kKelAnswerRefused, 1000);
    // The header promises 1000 bytes of reason, yet only these five and the trailer arrive.
    answer += "short";
    PutTrailer();
  } else if (mode == "refuse-on-lines") {
    // The client must flatten this to one line: each control character becomes a space, so "\r\t"
    // gives two.
    Refuse("first line\nsecond line\r\tend");
  } else if (mode == "no-parts") {
    PutHeader(kKelAnswerParts, 0);
    PutTrailer();
  } else if (mode == "nothing") {
  } else if (mode == "done-then-crash" || mode == "done-then-cut") {
    // A complete answer, announced; then a crash, or an attempt to cut the answer short.
    PutHeader(kKelAnswerParts, 1);
    PutPartHead(0, 3, 1);
    PutTriangle();
    PutTrailer();
    Send();
    const char done = 1;
    if (write(kKelReaderDoneFd, &done, 1) != 1) return 4;
    if (mode == "done-then-crash") raise(SIGSEGV);
    // Gives the client 200 ms to react to the announcement before the cut is tried. A cut that
    // succeeds exits with 9, which fails the read; a refused one exits with 0.
    usleep(200000);
    return ftruncate(kKelReaderAnswerFd, 0) == 0 ? 9 : 0;
  } else if (mode == "unshared-corners") {
    // Corners left out as 0 1 2, 3 4 5: two triangles over six vertices.
    PutHeader(kKelAnswerParts, 1);
    PutPartHead(kKelPartSequential, 6, 2);
    const float positions[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1};
    Put(positions);
    PutTrailer();
  } else if (mode == "unshared-corners-miscounted") {
    PutHeader(kKelAnswerParts, 1);
    // Two triangles with unshared corners need 2 * 3 = 6 vertices, so 3 contradicts the triangle
    // count.
    PutPartHead(kKelPartSequential, 3, 2);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Put(positions);
    PutTrailer();
  } else if (mode == "stall") {
    for (;;) pause();
  } else if (mode == "exit") {
    // The model text chooses the status: "exit 7" ends with 7 and sends no answer. The text needs
    // a number, as std::stoi throws without one.
    return std::stoi(rest);
  } else if (mode == "probe") {
    Refuse(Probe(rest));
  } else {
    Refuse("unknown mode " + mode);
  }
  Send();
  return 0;
}
