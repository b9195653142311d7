// Reading a model file in the contained reader process: the client side. The file and its
// folder are opened here and handed over as descriptors; the reader runs with nothing else open,
// in "/", under a time limit, an address-space limit and a file-size limit, and writes its answer
// into an anonymous memory file, which is read only after the reader has ended well.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KelInstallation.h"
#include "KelModel.h"
#include "KelModelAnswer.h"
#include "KelModelAnswerParse.h"
#include "KelStatus.h"

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr const char* kReaderName = "kelmat-model-reader";

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The path as it can stand in a one-line message.
std::string Shown(const std::string& path) {
  std::string shown = path;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return shown;
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return text;
}

std::string ShowSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

std::string ShowBytes(std::uint64_t bytes) {
  char text[32];
  if (bytes >= kGiB && bytes % kGiB == 0) std::snprintf(text, sizeof text, "%llu GiB", static_cast<unsigned long long>(bytes / kGiB));
  else if (bytes >= kGiB) {
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / kGiB);
    std::string shown = text;
    if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0) shown.resize(shown.size() - 2);
    return shown + " GiB";
  }
  else std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>((bytes + kMiB - 1) / kMiB));
  return text;
}

struct Limits {
  double seconds;
  std::uint64_t memory;  // address space, and the answer's largest size
};

Limits LimitsFor(std::uint64_t fileSize, const KelModelReadOptions& options) {
  Limits limits{};
  limits.seconds = options.timeLimitSeconds > 0 ? options.timeLimitSeconds
                                                : 10.0 + static_cast<double>(fileSize / (4 * kMiB));
  if (options.memoryLimitBytes > 0) {
    limits.memory = options.memoryLimitBytes;
  } else {
    const std::uint64_t grown = fileSize > (14 * kGiB) / 16 ? 14 * kGiB : 16 * fileSize;
    limits.memory = 2 * kGiB + grown;
  }
  return limits;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsExecutable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// What the reader is handed: the model and its folder, opened here.
struct Handover {
  Descriptor model;
  Descriptor folder;
  Descriptor answer;
  std::uint64_t size = 0;
};

bool OpenModel(const std::string& path, Handover& handover, std::string& error) {
  const std::string shown = Shown(path);
  // Not blocking on open, so that a FIFO or a device given as the model cannot stall the host.
  handover.model.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (handover.model.get() < 0) {
    error = "cannot open the model " + shown + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(handover.model.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "the model " + shown + " is not a file";
    return false;
  }
  if (info.st_size == 0) {
    error = "the model " + shown + " is empty";
    return false;
  }
  handover.size = static_cast<std::uint64_t>(info.st_size);
  fcntl(handover.model.get(), F_SETFL, 0);
  handover.folder.reset(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handover.folder.get() < 0) {
    error = "cannot open the folder of the model " + shown + ": " + std::strerror(errno);
    return false;
  }
  handover.answer.reset(memfd_create("kelmat-model-answer", MFD_CLOEXEC));
  if (handover.answer.get() < 0) {
    error = "cannot make room for the answer of the model reader for " + shown + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Everything the child needs, prepared before fork: after it, only calls that are safe in the
// child of a process that may have other threads.
struct Launch {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
  rlimit addressSpace{}, cpu{}, fileSize{}, core{}, files{};
  int devNull = -1;
  int closeLimit = 1024;
};

void PrepareLaunch(Launch& launch, const std::string& program, const std::string& name, const Limits& limits) {
  launch.program = program;
  launch.arguments = {program, name};
  // The reader needs nothing from the environment but where its libraries are.
  if (const char* libraries = std::getenv("LD_LIBRARY_PATH")) launch.environment.push_back(std::string("LD_LIBRARY_PATH=") + libraries);
  for (std::string& argument : launch.arguments) launch.argv.push_back(argument.data());
  launch.argv.push_back(nullptr);
  for (std::string& variable : launch.environment) launch.envp.push_back(variable.data());
  launch.envp.push_back(nullptr);
  launch.addressSpace = {limits.memory, limits.memory};
  const rlim_t cpuSeconds = static_cast<rlim_t>(std::ceil(limits.seconds)) + 1;
  launch.cpu = {cpuSeconds, cpuSeconds + 1};
  launch.fileSize = {limits.memory, limits.memory};
  launch.core = {0, 0};
  launch.files = {256, 256};
  const long openMax = sysconf(_SC_OPEN_MAX);
  launch.closeLimit = openMax > 0 && openMax < (1 << 20) ? static_cast<int>(openMax) : (1 << 20);
}

// In the child: descriptors 0-2 on /dev/null, the model, its folder and the answer on 3-5, the
// exec-failure pipe on 6 (closed by exec), nothing else.
[[noreturn]] void RunChild(const Launch& launch, const Handover& handover, int failurePipe, pid_t parent) {
  const int sources[] = {launch.devNull, handover.model.get(), handover.folder.get(), handover.answer.get(), failurePipe};
  int moved[5];
  for (int i = 0; i < 5; ++i)
    if ((moved[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, 16)) < 0) _exit(127);
  if (dup2(moved[0], 0) < 0 || dup2(moved[0], 1) < 0 || dup2(moved[0], 2) < 0 ||
      dup2(moved[1], kKelReaderModelFd) < 0 || dup2(moved[2], kKelReaderFolderFd) < 0 ||
      dup2(moved[3], kKelReaderAnswerFd) < 0 || dup3(moved[4], 6, O_CLOEXEC) < 0)
    _exit(127);
  if (syscall(SYS_close_range, 7u, ~0u, 0u) != 0)
    for (int fd = 7; fd < launch.closeLimit; ++fd) close(fd);

  int error = 0;
  if (setrlimit(RLIMIT_AS, &launch.addressSpace) != 0 || setrlimit(RLIMIT_CPU, &launch.cpu) != 0 ||
      setrlimit(RLIMIT_FSIZE, &launch.fileSize) != 0 || setrlimit(RLIMIT_CORE, &launch.core) != 0 ||
      setrlimit(RLIMIT_NOFILE, &launch.files) != 0 || chdir("/") != 0)
    error = errno;
  // The reader ends with its client, and starts with default signal handling and no signal blocked.
  if (error == 0 && prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
  if (getppid() != parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  if (error == 0) {
    execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
    error = errno;
  }
  (void)!write(6, &error, sizeof error);
  _exit(127);
}

struct Reader {
  pid_t pid = -1;
  Descriptor pidfd;
};

bool StartReader(const Launch& launch, const Handover& handover, Reader& reader, std::string& error) {
  int failure[2];
  if (pipe2(failure, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  Descriptor failureRead(failure[0]);
  Descriptor failureWrite(failure[1]);
  const pid_t parent = getpid();
  reader.pid = fork();
  if (reader.pid < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (reader.pid == 0) RunChild(launch, handover, failureWrite.get(), parent);
  failureWrite.reset(-1);
  // Nothing arrives when exec succeeded: the pipe closes with it.
  int childError = 0;
  ssize_t got;
  do got = read(failureRead.get(), &childError, sizeof childError);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    int status = 0;
    while (waitpid(reader.pid, &status, 0) < 0 && errno == EINTR) {
    }
    reader.pid = -1;
    error = std::strerror(childError);
    return false;
  }
  reader.pidfd.reset(static_cast<int>(syscall(SYS_pidfd_open, reader.pid, 0)));
  return true;
}

enum class Ending { kExited, kTimedOut };

// Waits for the reader to end, at most `seconds`; then it is killed. `status` as waitpid gives it.
Ending WaitForReader(Reader& reader, double seconds, int& status) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    const pid_t ended = waitpid(reader.pid, &status, WNOHANG);
    if (ended == reader.pid) return Ending::kExited;
    if (ended < 0 && errno != EINTR) return Ending::kExited;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (reader.pidfd.get() >= 0) {
      pollfd wait{reader.pidfd.get(), POLLIN, 0};
      poll(&wait, 1, static_cast<int>(std::min<long long>(left + 1, 1 << 30)));
    } else {
      // Kernels without process descriptors: look again shortly.
      usleep(static_cast<useconds_t>(std::min<long long>(left, 5) * 1000));
    }
  }
  kill(reader.pid, SIGKILL);
  while (waitpid(reader.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return Ending::kTimedOut;
}

// The answer, checked and unpacked; the reader has ended well.
int TakeAnswer(const Handover& handover, const Limits& limits, const std::string& shown, KelModel& model, std::string& error) {
  struct stat info {};
  if (fstat(handover.answer.get(), &info) != 0) {
    error = "cannot read the answer of the model reader for " + shown + ": " + std::strerror(errno);
    return KEL_E_FAIL;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (size == 0 || size > limits.memory) {
    error = "the model reader sent a malformed answer for " + shown + ": it is " + std::to_string(size) + " bytes long";
    return KEL_E_FAIL;
  }
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handover.answer.get(), 0);
  if (mapped == MAP_FAILED) {
    error = "cannot read the answer of the model reader for " + shown + ": " + std::strerror(errno);
    return KEL_E_OUTOFMEMORY;
  }
  std::string text;
  KelAnswerVerdict verdict;
  try {
    verdict = KelParseModelAnswer(static_cast<const unsigned char*>(mapped), size, model, text);
  } catch (const std::bad_alloc&) {
    munmap(mapped, size);
    model = KelModel{};
    error = "not enough memory to hold the model " + shown + " (" + ShowBytes(size) + ")";
    return KEL_E_OUTOFMEMORY;
  }
  munmap(mapped, size);
  switch (verdict) {
    case KelAnswerVerdict::kRefused:
      error = "cannot read the model " + shown + ": " + OneLine(text);
      return KEL_E_FAIL;
    case KelAnswerVerdict::kMalformed:
      model = KelModel{};
      error = "the model reader sent a malformed answer for " + shown + ": " + text;
      return KEL_E_FAIL;
    case KelAnswerVerdict::kParts:
      break;
  }
  if (model.parts.empty()) {
    error = "the model " + shown + " holds no triangles";
    return KEL_E_FAIL;
  }
  return KEL_S_OK;
}

std::string DescribeEnding(Ending ending, int status, const Limits& limits) {
  if (ending == Ending::kTimedOut) return "took more than " + ShowSeconds(limits.seconds);
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGXCPU) return "took more than " + ShowSeconds(limits.seconds) + " of processor time";
    if (signal == SIGXFSZ) return "wrote an answer larger than " + ShowBytes(limits.memory);
    if (signal == SIGKILL) return "was killed (signal 9)";
    return "crashed (signal " + std::to_string(signal) + ")";
  }
  if (WIFEXITED(status)) {
    switch (WEXITSTATUS(status)) {
      case kKelReaderExitOutOfMemory: return "needed more than " + ShowBytes(limits.memory);
      case kKelReaderExitUsage: return "was started wrongly";
      case kKelReaderExitAnswerFailed: return "could not write its answer";
      default: return "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
  }
  return "ended abnormally";
}

}  // namespace

std::string KelModelReaderProgram() {
  if (const char* chosen = std::getenv("KEL_MODEL_READER"); chosen && *chosen) return chosen;
  const std::string beside = KelGetProgramDirectory() + "/" + kReaderName;
  if (IsExecutable(beside)) return beside;
  // The installed layout's lib/kelmat/, else beside the framework library (programs of the build
  // tree that live elsewhere, such as the tests).
  const std::string installed = KelGetPrivateFilePath(kReaderName);
  return IsExecutable(installed) ? installed : "";
}

int KelReadModelFile(const std::string& path, KelModel& model, std::string& error) {
  return KelReadModelFile(path, model, error, KelModelReadOptions{});
}

int KelReadModelFile(const std::string& path, KelModel& model, std::string& error, const KelModelReadOptions& options) {
  model = KelModel{};
  error.clear();
  const std::string shown = Shown(path);
  Handover handover;
  if (!OpenModel(path, handover, error)) return KEL_E_FAIL;

  const std::string program = options.readerProgram.empty() ? KelModelReaderProgram() : options.readerProgram;
  if (program.empty()) {
    error = std::string("cannot find the model reader (") + kReaderName + ") to read " + shown;
    return KEL_E_FAIL;
  }
  const Limits limits = LimitsFor(handover.size, options);
  Launch launch;
  PrepareLaunch(launch, program, NameOf(path), limits);
  Descriptor devNull(open("/dev/null", O_RDWR | O_CLOEXEC));
  launch.devNull = devNull.get();
  Reader reader;
  std::string why;
  if (launch.devNull < 0 || !StartReader(launch, handover, reader, why)) {
    error = "cannot start the model reader " + Shown(program) + " for " + shown + ": " +
            (why.empty() ? std::strerror(errno) : why);
    return KEL_E_FAIL;
  }
  int status = 0;
  const Ending ending = WaitForReader(reader, limits.seconds, status);
  if (ending != Ending::kExited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "the model reader " + DescribeEnding(ending, status, limits) + " on " + shown;
    return KEL_E_FAIL;
  }
  const int result = TakeAnswer(handover, limits, shown, model, error);
  if (result != KEL_S_OK) model = KelModel{};
  return result;
}
