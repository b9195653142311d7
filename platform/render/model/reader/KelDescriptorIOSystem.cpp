// Files for the importer, read with pread on descriptors so that several streams on the same
// file (importers open the model more than once) never share an offset.
#include "KelDescriptorIOSystem.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

class KelDescriptorStream : public Assimp::IOStream {
 public:
  KelDescriptorStream(int fd, bool owned, size_t size) : fd_(fd), owned_(owned), size_(size) {}
  ~KelDescriptorStream() override {
    if (owned_) close(fd_);
  }

  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    if (count > (SIZE_MAX / size)) return 0;
    const size_t wanted = size * count;
    size_t got = 0;
    auto* out = static_cast<char*>(buffer);
    while (got < wanted) {
      const ssize_t n = pread(fd_, out + got, wanted - got, static_cast<off_t>(position_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    position_ += got;
    return got / size;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    size_t base = 0;
    if (origin == aiOrigin_CUR) base = position_;
    else if (origin == aiOrigin_END) base = size_;
    else if (origin != aiOrigin_SET) return aiReturn_FAILURE;
    // Offsets from the end come as unsigned wraps of negative numbers.
    const size_t target = base + offset;
    if (target > size_) return aiReturn_FAILURE;
    position_ = target;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return position_; }
  size_t FileSize() const override { return size_; }
  void Flush() override {}

 private:
  int fd_;
  bool owned_;
  size_t size_;
  size_t position_ = 0;
};

// The size of a regular file behind `fd`, or -1 for anything else (a FIFO would never end).
long long RegularFileSize(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}

// A name as the importer builds it, with "./" prefixes and doubled slashes taken out.
std::string Tidy(const char* file) {
  std::string name = file ? file : "";
  for (char& c : name)
    if (c == '\\') c = '/';
  std::string tidy;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '/' && !tidy.empty() && tidy.back() == '/') continue;
    tidy += name[i];
  }
  while (tidy.rfind("./", 0) == 0) tidy.erase(0, 2);
  return tidy;
}

}  // namespace

KelDescriptorIOSystem::KelDescriptorIOSystem(int modelFd, int folderFd, std::string modelName)
    : modelFd_(modelFd), folderFd_(folderFd), modelName_(Tidy(modelName.c_str())) {}

bool KelDescriptorIOSystem::IsModel(const std::string& file) const { return file == modelName_; }

int KelDescriptorIOSystem::OpenBelowFolder(const std::string& file) const {
  if (file.empty() || file.front() == '/') return -1;
  open_how how {};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(syscall(SYS_openat2, folderFd_, file.c_str(), &how, sizeof how));
  if (fd < 0 && errno == ENOSYS) {
    // Kernels before openat2: no ".." step at all, and no link followed at the end.
    if (file == ".." || file.rfind("../", 0) == 0 || file.find("/../") != std::string::npos ||
        (file.size() >= 3 && file.compare(file.size() - 3, 3, "/..") == 0))
      return -1;
    fd = openat(folderFd_, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  }
  if (fd < 0) return -1;
  if (RegularFileSize(fd) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool KelDescriptorIOSystem::Exists(const char* file) const {
  const std::string name = Tidy(file);
  if (IsModel(name)) return true;
  const int fd = OpenBelowFolder(name);
  if (fd < 0) return false;
  close(fd);
  return true;
}

Assimp::IOStream* KelDescriptorIOSystem::Open(const char* file, const char* mode) {
  if (mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'))) return nullptr;
  const std::string name = Tidy(file);
  if (IsModel(name)) {
    const long long size = RegularFileSize(modelFd_);
    if (size < 0) return nullptr;
    return new KelDescriptorStream(modelFd_, false, static_cast<size_t>(size));
  }
  const int fd = OpenBelowFolder(name);
  if (fd < 0) return nullptr;
  return new KelDescriptorStream(fd, true, static_cast<size_t>(RegularFileSize(fd)));
}

void KelDescriptorIOSystem::Close(Assimp::IOStream* stream) { delete stream; }
