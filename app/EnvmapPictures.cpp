// Reading, turning and writing the pictures kelmat envmap hands to the walls.
#include "EnvmapPictures.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "KelFiles.h"
#include "KelPixelImage.h"

KelPixelImage* OpenEnvmapPicture(const std::string& path, std::string& reason) {
  std::string error;
  KelPixelImage* image = KelPixelImage::CreateFromFile(KelString(path.c_str()), KelReadOnly, 0, &error);
  if (!image) {
    // The reader names the file first; the caller names it already.
    if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
    reason = error.empty() ? "the reader gave no reason" : error;
    return nullptr;
  }
  if (image->GetFormat() != KelPixelFormatRGB8 && image->ChangeFormat(KelPixelFormatRGB8) != 0) {
    image->Release();
    reason = "its pixels cannot be turned into RGB";
    return nullptr;
  }
  return image;
}

bool ReadEnvmapPicture(const std::string& path, EnvmapPicture& picture, std::string& reason) {
  KelPixelImage* image = OpenEnvmapPicture(path, reason);
  if (!image) return false;
  int width = 0, height = 0;
  image->GetSize(width, height);
  // One pass over the pixels: copied in, not zero-filled first.
  const unsigned char* pixels = image->GetPixelsToRead();
  picture.width = width;
  picture.height = height;
  picture.rgb.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  image->Release();
  return true;
}

// ---------------------------------------------------------------- turns
// Each output pixel (column c, row r counted from the bottom) is taken from source(c, r).
template <class Source>
EnvmapPicture Remap(int width, int height, const EnvmapPicture& from, Source source) {
  EnvmapPicture to(width, height);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      int fc = 0, fr = 0;
      source(c, r, fc, fr);
      std::memcpy(to.At(c, r), from.At(fc, fr), 3);
    }
  return to;
}

EnvmapPicture MirroredLeftForRight(const EnvmapPicture& p) {
  return Remap(p.width, p.height, p, [&](int c, int r, int& fc, int& fr) {
    fc = p.width - 1 - c;
    fr = r;
  });
}

EnvmapPicture TurnedHalf(const EnvmapPicture& p) {
  return Remap(p.width, p.height, p, [&](int c, int r, int& fc, int& fr) {
    fc = p.width - 1 - c;
    fr = p.height - 1 - r;
  });
}

// Clockwise as seen: the old top edge becomes the right edge, the old left edge the top.
EnvmapPicture TurnedQuarterClockwise(const EnvmapPicture& p) {
  return Remap(p.height, p.width, p, [&](int c, int r, int& fc, int& fr) {
    fc = p.width - 1 - r;
    fr = c;
  });
}

EnvmapPicture TurnedQuarterCounterClockwise(const EnvmapPicture& p) {
  return Remap(p.height, p.width, p, [&](int c, int r, int& fc, int& fr) {
    fc = r;
    fr = p.height - 1 - c;
  });
}

EnvmapPicture CutOut(const EnvmapPicture& p, int column, int rowFromTop, int w, int h) {
  // Row r of the part (from its bottom) is row rowFromTop + h - 1 - r from the picture's top.
  const int bottom = p.height - rowFromTop - h;
  return Remap(w, h, p, [&](int c, int r, int& fc, int& fr) {
    fc = column + c;
    fr = bottom + r;
  });
}

bool IsChooserPictureName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = name.substr(dot + 1);
  return extension == "tif" || extension == "jpg" || extension == "bmp" || extension == "rgb";
}

// ---------------------------------------------------------------- the scratch folder
namespace {

constexpr char kScratchPrefix[] = "kelmat-envmap-";

// The process id in a name of the scratch folders' shape (prefix, digits, "-", the six letters
// or digits mkdtemp adds); 0 for any other name.
pid_t ScratchOwner(const std::string& name) {
  const size_t prefix = sizeof kScratchPrefix - 1;
  const size_t dash = name.find('-', prefix);
  if (name.compare(0, prefix, kScratchPrefix) != 0 || dash == std::string::npos || dash == prefix ||
      dash > prefix + 9 || name.size() != dash + 7)
    return 0;
  const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
  const auto letter = [](unsigned char c) { return std::isalnum(c) != 0; };
  if (!std::all_of(name.begin() + prefix, name.begin() + dash, digit) ||
      !std::all_of(name.begin() + dash + 1, name.end(), letter))
    return 0;
  return static_cast<pid_t>(std::stol(name.substr(prefix, dash - prefix)));
}

// Empties and removes the folder `name` of `parent` once it is known to be abandoned.
bool RemoveIfAbandoned(int parent, const std::string& name) {
  const pid_t owner = ScratchOwner(name);
  struct stat info;
  if (owner <= 0 || owner == getpid() || fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
    return false;
  if (kill(owner, 0) == 0 || errno != ESRCH) return false;  // the process still runs
  const int folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  // A free lock: no process of any process namespace holds the folder.
  DIR* entries = flock(folder, LOCK_EX | LOCK_NB) == 0 ? fdopendir(folder) : nullptr;
  if (!entries) {
    close(folder);
    return false;
  }
  // The run writes plain files only; a link is removed as itself.
  while (const dirent* entry = readdir(entries))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      unlinkat(folder, entry->d_name, 0);
  closedir(entries);
  return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// An image written losslessly as BMP, without a flush to disk. False with the writer's reason.
bool WriteTemporaryBmp(const KelPixelImage& image, const std::string& path, std::string& reason) {
  std::string error;
  const int status = image.WriteTemporaryFile(KelString("BMP"), KelString(path.c_str()), &error);
  if (status != 0) reason = error.empty() ? path + ": cannot be written" : error;
  return status == 0;
}

}  // namespace

int EnvmapScratchFolder::RemoveAbandoned(const std::string& directory) {
  DIR* entries = opendir(directory.c_str());
  if (!entries) return 0;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(entries))
    if (std::strncmp(entry->d_name, kScratchPrefix, sizeof kScratchPrefix - 1) == 0) names.push_back(entry->d_name);
  int removed = 0;
  for (const std::string& name : names) removed += RemoveIfAbandoned(dirfd(entries), name);
  closedir(entries);
  return removed;
}

EnvmapScratchFolder::~EnvmapScratchFolder() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  close(lock_);
}

bool EnvmapScratchFolder::Write(const EnvmapPicture& picture, const std::string& stem, std::string& path,
                                std::string& reason) {
  // The image only borrows the buffer (KelDeallocateNever) and never writes to it.
  auto* image = new KelPixelImage(picture.width, picture.height, KelPixelFormatRGB8,
                                  const_cast<unsigned char*>(picture.rgb.data()), KelDeallocateNever);
  const bool written = Write(*image, stem, path, reason);
  image->Release();
  return written;
}

bool EnvmapScratchFolder::Write(const KelPixelImage& picture, const std::string& stem, std::string& path,
                                std::string& reason) {
  if (folder_.empty()) {
    const std::string directory = KelGetTempDirectory();  // ends in "/"
    std::string pattern = directory + kScratchPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      reason = "cannot make a temporary folder in " + directory + ": " + std::strerror(errno);
      return false;
    }
    folder_ = pattern;
    // Until the lock is taken, the process id in the name tells that the folder is in use.
    lock_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ >= 0) flock(lock_, LOCK_EX);
  }
  path = folder_ + "/" + stem + ".bmp";
  return WriteTemporaryBmp(picture, path, reason);
}
