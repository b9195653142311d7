// The whole kelmat envmap process, as a user runs it: start, module load, dialog, pictures,
// projection, encoding, write and flush to disk. Runs are interleaved case by case so that every
// figure of one run of this program saw the same machine, and ImageMagick merely writing a raw
// map of the same size to BMP is measured in the same run as the peer. Memory is the peak
// resident size of one run at 8192 in each format, beside the map's own bytes.
//
//   kel_bench_envmap [RUNS]      (default 15; medians are printed)
//   KEL_BENCH_KELMAT=PATH kel_bench_envmap     measures that kelmat instead of this build's
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KelPixelImage.h"

namespace fs = std::filesystem;

namespace {

const char* kFaces[6][2] = {{"--up", "posy"},   {"--down", "negy"},  {"--right", "posx"},
                            {"--left", "negx"}, {"--front", "posz"}, {"--back", "negz"}};

struct Run {
  double milliseconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// Runs a program with arguments and environment additions, its output thrown away.
Run Execute(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  Run run;
  std::fflush(nullptr);  // the child must not print what this process has buffered
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    for (const std::string& pair : environment) ::putenv(const_cast<char*>(pair.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  run.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Case {
  std::string name;
  std::function<Run()> run;
  std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  // KEL_BENCH_KELMAT names another kelmat to measure (an earlier build, for a before and after).
  const char* other = std::getenv("KEL_BENCH_KELMAT");
  const std::string kelmat = other && *other ? other : KEL_BIN_DIR "/kelmat";
  const std::string faces = KEL_SHARED_DATA_DIR "/cubemaps/Bridge2/";
  const std::string convert = "/usr/bin/convert";
  char pattern[] = "/tmp/kel-bench-envmap-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;

  // Six 1024 x 1024 BMP walls, written by our own writer from the room's JPEG faces.
  for (const auto& face : kFaces) {
    KelPixelImage* image = KelPixelImage::CreateFromFile((faces + face[1] + ".jpg").c_str(), KelReadOnly, 0);
    if (!image || image->WriteToFile("BMP", (dir / (std::string(face[1]) + ".bmp")).c_str()) != 0) {
      std::fprintf(stderr, "cannot make the BMP walls from %s\n", faces.c_str());
      return 1;
    }
    image->Release();
  }
  // A raw 2048 x 2048 RGB map for ImageMagick.
  {
    std::vector<unsigned char> raw(size_t{2048} * 2048 * 3);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    FILE* file = std::fopen((dir / "map.rgb.raw").c_str(), "wb");
    if (!file || std::fwrite(raw.data(), 1, raw.size(), file) != raw.size()) return 1;
    std::fclose(file);
  }

  // Each case has a settings store of its own that its first run makes, as a user's store
  // exists after the first run (making a new database costs a few flushes to disk of its own).
  int counter = 0;
  auto envmap = [&](const std::string& walls, int size, const std::string& extension) {
    const fs::path settings = dir / ("settings" + std::to_string(counter++));
    return [&, walls, size, extension, settings]() {
      fs::create_directories(settings);
      std::vector<std::string> arguments = {kelmat, "envmap"};
      for (const auto& face : kFaces) {
        arguments.push_back(face[0]);
        arguments.push_back(walls == "jpg" ? faces + face[1] + ".jpg" : (dir / (std::string(face[1]) + ".bmp")).string());
      }
      const fs::path output = dir / ("map." + extension);
      fs::remove(output);
      arguments.insert(arguments.end(), {"--size", std::to_string(size), "--output", output.string()});
      return Execute(arguments, {"KEL_SETTINGS_DIR=" + settings.string(), "TMPDIR=" + dir.string()});
    };
  };
  std::vector<Case> cases = {
      {"envmap 2048, six 1024² BMP walls -> .bmp", envmap("bmp", 2048, "bmp"), {}},
      {"ImageMagick: raw 2048² RGB -> .bmp", [&]() {
         return Execute({convert, "-size", "2048x2048", "-depth", "8", "rgb:" + (dir / "map.rgb.raw").string(),
                         "BMP3:" + (dir / "im.bmp").string()},
                        {});
       }, {}},
      {"envmap 256 -> .bmp", envmap("bmp", 256, "bmp"), {}},
      {"envmap 2048 -> .tif", envmap("bmp", 2048, "tif"), {}},
      {"envmap 2048 -> .rgb", envmap("bmp", 2048, "rgb"), {}},
      {"envmap 2048 -> .jpg", envmap("bmp", 2048, "jpg"), {}},
      {"envmap 2048, six 1024² JPEG walls -> .bmp", envmap("jpg", 2048, "bmp"), {}},
  };
  for (Case& c : cases) c.run();  // warm the page cache and the dynamic loader once
  for (int i = 0; i < runs; ++i) {
    for (Case& c : cases) {
      const Run run = c.run();
      if (run.status != 0) {
        std::fprintf(stderr, "%s failed (exit %d)\n", c.name.c_str(), run.status);
        return 1;
      }
      c.times.push_back(run.milliseconds);
    }
  }

  std::printf("Whole process, median of %d interleaved runs (ms):\n", runs);
  for (const Case& c : cases) std::printf("  %-44s %8.1f\n", c.name.c_str(), Median(c.times));
  const double bmp = Median(cases[0].times);
  const double magick = Median(cases[1].times);
  auto line = [](const char* what, double value, const char* goal, bool met) {
    std::printf("  %-44s %8.2f   goal %-8s %s\n", what, value, goal, met ? "met" : "NOT MET");
  };
  std::printf("Goals:\n");
  line("2048 .bmp (ms)", bmp, "<= 30", bmp <= 30);
  line("2048 .bmp / ImageMagick .bmp", bmp / magick, "<= 0.5", bmp / magick <= 0.5);
  line("256 .bmp (ms)", Median(cases[2].times), "<= 15", Median(cases[2].times) <= 15);
  line(".tif / .bmp", Median(cases[3].times) / bmp, "<= 1.3", Median(cases[3].times) / bmp <= 1.3);
  line(".rgb / .bmp", Median(cases[4].times) / bmp, "<= 1.5", Median(cases[4].times) / bmp <= 1.5);
  line(".jpg / .bmp", Median(cases[5].times) / bmp, "<= 1.5", Median(cases[5].times) / bmp <= 1.5);
  line("JPEG walls / BMP walls", Median(cases[6].times) / bmp, "<= 1.3", Median(cases[6].times) / bmp <= 1.3);

  // Memory: one run at 8192 a format; the map itself is 8192 x 8192 x 3 bytes.
  const double mapMiB = 8192.0 * 8192.0 * 3.0 / (1024.0 * 1024.0);
  std::printf("Peak resident memory at 8192 (map %.0f MiB; goal: map + 64 MiB):\n", mapMiB);
  for (const char* extension : {"bmp", "tif", "rgb", "jpg"}) {
    const Run run = envmap("bmp", 8192, extension)();
    const double peak = static_cast<double>(run.peakKiB) / 1024.0;
    std::printf("  .%-4s %7.0f MiB = map + %5.0f MiB   %s\n", extension, peak, peak - mapMiB,
                run.status == 0 && peak - mapMiB <= 64 ? "met" : (run.status == 0 ? "NOT MET" : "FAILED"));
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
