// Reading a model file in the contained reader process: the client side. The file and its
// folder are opened here and handed over as descriptors; the reader runs with nothing else open,
// in "/", under a time limit, an address-space limit and a file-size limit, and writes its answer
// into an anonymous memory file, which is read only after the reader has ended well.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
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
  // A path descriptor: the folder needs to be searchable only, not readable.
  handover.folder.reset(open(DirectoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (handover.folder.get() < 0) {
    error = "cannot open the folder of the model " + shown + ": " + std::strerror(errno);
    return false;
  }
  // Sealable, so that an answer announced as complete can be made unchangeable while the
  // reader is still ending.
  handover.answer.reset(memfd_create("kelmat-model-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (handover.answer.get() < 0) {
    error = "cannot make room for the answer of the model reader for " + shown + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Everything the child needs, prepared before it is made: the child shares this process's memory
// until it runs the reader, so it makes system calls only, on plain data.
struct Launch {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* path = nullptr;
  char* const* argvData = nullptr;
  char* const* envpData = nullptr;
  rlimit addressSpace{}, cpu{}, fileSize{}, core{}, files{};
  int devNull = -1;
  int closeLimit = 1024;
  int descriptors[6] = {};  // what becomes 0-2, 3, 4, 5, 6 and 7 in the child (see RunChild)
  pid_t parent = 0;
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
  launch.path = launch.program.c_str();
  launch.argvData = launch.argv.data();
  launch.envpData = launch.envp.data();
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
// answer-complete pipe on 6, the exec-failure pipe on 7 (closed by exec), nothing else. It runs
// on its own stack in this process's memory until exec: no sanitizer bookkeeping, no library
// call but system calls.
__attribute__((no_sanitize("address", "undefined"))) int RunChild(void* argument) {
  const Launch& launch = *static_cast<const Launch*>(argument);
  const int failure = kKelReaderDoneFd + 1;
  int moved[6];
  for (int i = 0; i < 6; ++i)
    if ((moved[i] = fcntl(launch.descriptors[i], F_DUPFD_CLOEXEC, 16)) < 0) _exit(127);
  if (dup2(moved[0], 0) < 0 || dup2(moved[0], 1) < 0 || dup2(moved[0], 2) < 0 ||
      dup2(moved[1], kKelReaderModelFd) < 0 || dup2(moved[2], kKelReaderFolderFd) < 0 ||
      dup2(moved[3], kKelReaderAnswerFd) < 0 || dup2(moved[4], kKelReaderDoneFd) < 0 ||
      dup3(moved[5], failure, O_CLOEXEC) < 0)
    _exit(127);
  if (syscall(SYS_close_range, failure + 1u, ~0u, 0u) != 0)
    for (int fd = failure + 1; fd < launch.closeLimit; ++fd) close(fd);

  int error = 0;
  if (setrlimit(RLIMIT_AS, &launch.addressSpace) != 0 || setrlimit(RLIMIT_CPU, &launch.cpu) != 0 ||
      setrlimit(RLIMIT_FSIZE, &launch.fileSize) != 0 || setrlimit(RLIMIT_CORE, &launch.core) != 0 ||
      setrlimit(RLIMIT_NOFILE, &launch.files) != 0 || chdir("/") != 0)
    error = errno;
  // The reader ends with its client, and starts with default signal handling and no signal
  // blocked (the client blocked them all around the child's making).
  if (error == 0 && prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
  if (getppid() != launch.parent) _exit(127);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (error == 0) {
    execve(launch.path, launch.argvData, launch.envpData);
    error = errno;
  }
  (void)!write(failure, &error, sizeof error);
  _exit(127);
}

// Makes the child the way posix_spawn does: sharing this process's memory, with this thread
// stopped until the child has run the reader, so that nothing of a large host is copied or
// marked copy-on-write.
pid_t SpawnChild(Launch& launch) {
  constexpr std::size_t kStack = 256 * 1024;
  void* stack = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = clone(RunChild, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
  const int cloneError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  munmap(stack, kStack);
  errno = cloneError;
  return pid;
}

using Clock = std::chrono::steady_clock;

struct Reader {
  pid_t pid = -1;
  Descriptor pidfd;
  Descriptor done;  // read end of the answer-complete pipe
  Clock::time_point deadline;

  long long MillisecondsLeft() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  }
};

bool StartReader(Launch& launch, const Handover& handover, double seconds, Reader& reader, std::string& error) {
  int failure[2], done[2];
  if (pipe2(failure, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  Descriptor failureRead(failure[0]);
  Descriptor failureWrite(failure[1]);
  if (pipe2(done, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  reader.done.reset(done[0]);
  Descriptor doneWrite(done[1]);
  const int descriptors[6] = {launch.devNull, handover.model.get(), handover.folder.get(), handover.answer.get(),
                              doneWrite.get(), failureWrite.get()};
  std::copy(std::begin(descriptors), std::end(descriptors), launch.descriptors);
  launch.parent = getpid();
  reader.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  reader.pid = SpawnChild(launch);
  if (reader.pid < 0) {
    error = std::strerror(errno);
    return false;
  }
  failureWrite.reset(-1);
  doneWrite.reset(-1);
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

// Room for the answer, made while the reader parses: its pages are there when it writes, which
// would otherwise cost the reader a page fault each. The answer's size is unknown; the model's
// is a fair guess (and a bound for this guess, whatever the reader does). The file's size is kept,
// so that it still tells how much the reader wrote.
void ReserveAnswer(const Handover& handover) {
  const std::uint64_t guess = std::min<std::uint64_t>(handover.size, kGiB);
  if (guess >= 4 * kMiB) fallocate(handover.answer.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(guess));
}

// True once the reader has said that its answer is complete; false when it ended without saying
// so (the pipe closed) or the time is up.
bool WaitForAnswer(Reader& reader) {
  for (;;) {
    const long long left = reader.MillisecondsLeft();
    if (left <= 0) return false;
    pollfd wait{reader.done.get(), POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left + 1, 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char byte = 0;
    ssize_t got;
    do got = read(reader.done.get(), &byte, 1);
    while (got < 0 && errno == EINTR);
    return got == 1;
  }
}

// An answer announced as complete is sealed against any change before it is read, so that a
// reader still running cannot alter or cut it under its client. False when that cannot be done
// (the reader has mapped or sealed it itself): the client then waits for the reader's end.
bool SealAnswer(const Handover& handover) {
  return fcntl(handover.answer.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

enum class Ending { kExited, kTimedOut };

// Waits for the reader to end until its deadline; then it is killed. `status` as waitpid gives it.
Ending WaitForReader(Reader& reader, int& status) {
  for (;;) {
    const pid_t ended = waitpid(reader.pid, &status, WNOHANG);
    if (ended == reader.pid) return Ending::kExited;
    if (ended < 0 && errno != EINTR) return Ending::kExited;
    const long long left = reader.MillisecondsLeft();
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

// The answer, checked and unpacked: the reader has ended, or sealed answer is complete.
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
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, handover.answer.get(), 0);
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
  if (launch.devNull < 0 || !StartReader(launch, handover, limits.seconds, reader, why)) {
    error = "cannot start the model reader " + Shown(program) + " for " + shown + ": " +
            (why.empty() ? std::strerror(errno) : why);
    return KEL_E_FAIL;
  }
  // A complete, sealed answer is unpacked while the reader is still ending; it counts only once
  // the reader has ended well.
  int result = KEL_E_FAIL;
  ReserveAnswer(handover);
  const bool early = WaitForAnswer(reader) && SealAnswer(handover);
  if (early) result = TakeAnswer(handover, limits, shown, model, error);
  int status = 0;
  const Ending ending = WaitForReader(reader, status);
  if (ending != Ending::kExited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    model = KelModel{};
    error = "the model reader " + DescribeEnding(ending, status, limits) + " on " + shown;
    return KEL_E_FAIL;
  }
  if (!early) result = TakeAnswer(handover, limits, shown, model, error);
  if (result != KEL_S_OK) model = KelModel{};
  return result;
}
