#pragma once
// Pictures that kelmat envmap hands to the generator's walls: read with the reader's reason when
// they cannot be, turned as a wall needs them, and written as lossless temporary copies under a
// name the generator's chooser takes.
#include <string>
#include <vector>

class KelPixelImage;

// Three bytes a pixel, red first; row 0 is the BOTTOM row, as in the framework's pixel images.
struct EnvmapPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  EnvmapPicture() = default;
  EnvmapPicture(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}
  unsigned char* At(int column, int row) { return rgb.data() + (static_cast<size_t>(row) * width + column) * 3; }
  const unsigned char* At(int column, int row) const {
    return rgb.data() + (static_cast<size_t>(row) * width + column) * 3;
  }
  bool Empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const EnvmapPicture&, const EnvmapPicture&) = default;
};

// Reads a picture file by its content (any format the readers take) into RGB, the way a wall
// converts it. False with the reader's reason (without the file's name) when it cannot be read.
bool ReadEnvmapPicture(const std::string& path, EnvmapPicture& picture, std::string& reason);
// The same read without the copy: the reader's image, in RGB (the caller releases it); null with
// the reason. A check that needs no pixels of its own takes this one.
KelPixelImage* OpenEnvmapPicture(const std::string& path, std::string& reason);

// Turns, as the picture is seen (top up): left for right, half a turn, a quarter turn.
EnvmapPicture MirroredLeftForRight(const EnvmapPicture& picture);
EnvmapPicture TurnedHalf(const EnvmapPicture& picture);
EnvmapPicture TurnedQuarterClockwise(const EnvmapPicture& picture);
EnvmapPicture TurnedQuarterCounterClockwise(const EnvmapPicture& picture);
// The w x h part whose top left pixel is at `column`, `rowFromTop` counted from the top.
EnvmapPicture CutOut(const EnvmapPicture& picture, int column, int rowFromTop, int w, int h);

// The picture extensions the generator's chooser takes ("tif", "jpg", "bmp", "rgb", exactly).
bool IsChooserPictureName(const std::string& name);

// A private folder for the run's temporary pictures, made on first use in the temporary
// directory as kelmat-envmap-<process id>-XXXXXX and removed with everything in it when the
// object ends. The process holds a lock on it while it lives, so that a run that was killed
// (and could not remove its folder) is known by the next run, which removes it.
class EnvmapScratchFolder {
 public:
  EnvmapScratchFolder() = default;
  EnvmapScratchFolder(const EnvmapScratchFolder&) = delete;
  EnvmapScratchFolder& operator=(const EnvmapScratchFolder&) = delete;
  ~EnvmapScratchFolder();

  // Writes `picture` losslessly as <folder>/<stem>.bmp (not flushed to disk: it is thrown away)
  // and gives its path; false with the writer's reason.
  bool Write(const EnvmapPicture& picture, const std::string& stem, std::string& path, std::string& reason);
  bool Write(const KelPixelImage& picture, const std::string& stem, std::string& path, std::string& reason);

  // Removes the folders of that name in `directory` (ending in "/") that processes which no
  // longer run left behind: only real folders of this user, whose process is gone and whose lock
  // is free; links are never followed. Gives how many were removed.
  static int RemoveAbandoned(const std::string& directory);

 private:
  std::string folder_;
  int lock_ = -1;  // the folder, open and locked while it exists
};
