// kelmat render: draws one 3D viewer with the user's visualisation and Material settings and
// writes its picture.
//
//   kelmat render [--document F] [--size WxH] [--view NAME] [--repeat N] [--output F.png]
//
// The part is the document F (the sample scene without one), seen in a standard view. With
// --repeat N the viewer draws N frames, each turned 3 degrees about the up axis from the one
// before, writes the last and prints the median frame time. The output's extension chooses the
// format: .png PNG, .tif TIFF, .rgb SGI image, .bmp Windows bitmap, .jpg JPEG.
// Exit status: 0 written, 1 the document was refused or the picture could not be written,
// 2 a wrong argument.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KelCamera.h"
#include "KelCommandLine.h"
#include "KelFrmEditor.h"
#include "KelViewer.h"
#include "KelPictureFormat.h"
#include "KelViewerPicture.h"

namespace {

struct RenderArguments {
  std::string document;
  std::string size = "1280x720";
  std::string view = "iso";
  int repeat = 1;
  std::string output = "render.png";
};

void Complain(const std::string& text) { KelComplain(text); }

constexpr int kLargestSide = 16384;
constexpr long long kLargestPicture = 1ll << 26;  // pixels

bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  auto number = [](const std::string& part, int& value) {
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    return !part.empty() && error == std::errc() && end == part.data() + part.size();
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

int RunRender(const RenderArguments& args) {
  int width = 0, height = 0;
  if (!ParseSize(args.size, width, height) || width < 1 || height < 1 || width > kLargestSide || height > kLargestSide ||
      static_cast<long long>(width) * height > kLargestPicture) {
    Complain("--size " + args.size + " is not WIDTHxHEIGHT with each side 1 to " + std::to_string(kLargestSide) +
             " and at most " + std::to_string(kLargestPicture) + " pixels");
    return 2;
  }
  const std::vector<std::string>& views = KelStandardViewNames();
  if (std::find(views.begin(), views.end(), args.view) == views.end()) {
    std::string names;
    for (const std::string& name : views) names += (names.empty() ? "" : ", ") + name;
    Complain("--view " + args.view + " is not a standard view (" + names + ")");
    return 2;
  }
  if (args.repeat < 1 || args.repeat > 100000) {
    Complain("--repeat " + std::to_string(args.repeat) + " is not a number of frames from 1 to 100000");
    return 2;
  }
  if (KelPictureFormatForPath(args.output, KelPictureNames::AnyPicture).empty()) {
    Complain("--output " + args.output + ": the extension must be .png, .tif, .rgb, .bmp or .jpg");
    return 2;
  }

  KelSetViewerMessageSink([](const std::string& line) { Complain(line); });
  if (!args.document.empty()) KelFrmEditor::OpenDocument(KelUnicodeString(args.document.c_str()));
  int status = 0;
  {
    KelViewer viewer("render");
    viewer.SetSize(width, height);
    if (!KelViewersHavePart()) {
      status = 1;
    } else {
      viewer.SetStandardView(args.view);
      std::vector<double> times;
      for (int frame = 0; frame < args.repeat; ++frame) {
        if (frame > 0) {
          KelCamera camera = viewer.GetCamera();
          KelTurnAboutUp(camera, 3.0);
          viewer.SetCamera(camera);
        }
        const auto start = std::chrono::steady_clock::now();
        viewer.Draw();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      std::string error;
      if (KelWriteViewerPicture(viewer, args.output, error) < 0) {
        Complain(error);
        status = 1;
      }
      if (status == 0 && args.repeat > 1) {
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0;
        std::printf("median frame time: %.2f ms over %d frames of %dx%d\n", median, args.repeat, width, height);
      }
    }
  }
  KelFrmEditor::CloseDocument();
  KelSetViewerMessageSink(nullptr);
  return status;
}

const KelSubcommand renderCommand("render", [](CLI::App& parser, KelAppContext&, int& status) {
  auto args = std::make_shared<RenderArguments>();
  CLI::App* command = parser.add_subcommand("render", "Draw a 3D viewer with the user's settings and write its picture");
  command->add_option("--document", args->document, "the part to draw: a model file (default: the sample scene)");
  command->add_option("--size", args->size, "picture size WIDTHxHEIGHT in pixels")->capture_default_str();
  command->add_option("--view", args->view, "standard view: front, back, top, bottom, right, left or iso")
      ->capture_default_str();
  command->add_option("--repeat", args->repeat,
                      "draw this many frames, each turned 3 degrees about the up axis, and print the median frame time")
      ->capture_default_str();
  command->add_option("--output", args->output, "the picture file; its extension chooses the format")
      ->capture_default_str();
  command->callback([&status, args] { status = RunRender(*args); });
});

}  // namespace
