// kelmat image: looks at and converts picture files with the framework's codecs.
//
//   kelmat image info FILE       the file's format, size, channels and bits per channel
//   kelmat image convert IN OUT  reads any picture the framework reads and writes it in the
//                                format OUT's extension names: .tif TIFF, .rgb SGI image,
//                                .bmp Windows bitmap, .jpg JPEG (high quality)
//
// The reader goes by the file's content, not its name. A failure prints one line on stderr
// and exits with status 1; a failed conversion leaves an existing OUT untouched.
#include <cstdio>
#include <memory>
#include <string>

#include "KelCommandLine.h"
#include "KelPictureFormat.h"
#include "KelPixelImage.h"

namespace {

struct ImageArguments {
  std::string input;
  std::string output;
};

void Complain(const std::string& text) { KelComplain(text); }

struct Layout {
  int channels;
  int bits;
  bool palette;
};

Layout LayoutOf(KelPixelImageFormat format) {
  switch (format) {
    case KelPixelFormatGrey8: return {1, 8, false};
    case KelPixelFormatGreyAlpha8: return {2, 8, false};
    case KelPixelFormatRGB8: return {3, 8, false};
    case KelPixelFormatRGBA8: return {4, 8, false};
    case KelPixelFormatPalette8: return {1, 8, true};
    case KelPixelFormatGrey16: return {1, 16, false};
    case KelPixelFormatGreyAlpha16: return {2, 16, false};
    case KelPixelFormatRGB16: return {3, 16, false};
    case KelPixelFormatRGBA16: return {4, 16, false};
    default: return {0, 0, false};
  }
}

struct Releaser {
  void operator()(KelPixelImage* image) const {
    if (image) image->Release();
  }
};
using ImageHandle = std::unique_ptr<KelPixelImage, Releaser>;

ImageHandle Read(const std::string& path) {
  std::string error;
  ImageHandle image(KelPixelImage::CreateFromFile(KelString(path), KelReadOnly, 0, &error));
  if (!image) Complain(error.empty() ? path + ": cannot be read" : error);
  return image;
}

int RunInfo(const ImageArguments& args) {
  ImageHandle image = Read(args.input);
  if (!image) return 1;
  int width = 0, height = 0;
  image->GetSize(width, height);
  const Layout layout = LayoutOf(image->GetFormat());
  std::printf("file: %s\n", args.input.c_str());
  std::printf("format: %s\n", KelPixelImage::GetFileFormatName(KelString(args.input)).CastToCharPtr());
  std::printf("size: %d x %d\n", width, height);
  std::printf("channels: %d\n", layout.channels);
  std::printf("bits per channel: %d\n", layout.bits);
  if (layout.palette) std::printf("palette: yes\n");
  return 0;
}

int RunConvert(const ImageArguments& args) {
  const std::string format = KelPictureFormatForPath(args.output, KelPictureNames::MapFormats);
  if (format.empty()) {
    Complain(args.output + ": the extension must be .tif, .rgb, .bmp or .jpg");
    return 1;
  }
  ImageHandle image = Read(args.input);
  if (!image) return 1;
  std::string error;
  if (image->WriteToFile(KelString(format), KelString(args.output), &error) < 0) {
    Complain(error.empty() ? args.output + ": cannot be written" : error);
    return 1;
  }
  int width = 0, height = 0;
  image->GetSize(width, height);
  std::printf("%s: %s, %d x %d\n", args.output.c_str(), format.c_str(), width, height);
  return 0;
}

const KelSubcommand imageCommand("image", [](CLI::App& parser, KelAppContext&, int& status) {
  auto args = std::make_shared<ImageArguments>();
  CLI::App* image = parser.add_subcommand("image", "Look at and convert picture files");
  image->require_subcommand(1);

  CLI::App* info = image->add_subcommand("info", "Print a picture's format, size, channels and bits per channel");
  info->add_option("FILE", args->input, "a picture file")->required();
  info->callback([args, &status] { status = RunInfo(*args); });

  CLI::App* convert = image->add_subcommand("convert", "Write a picture in the format named by OUT's extension");
  convert->add_option("IN", args->input, "a picture file")->required();
  convert->add_option("OUT", args->output, "the file to write: .tif, .rgb, .bmp or .jpg")->required();
  convert->callback([args, &status] { status = RunConvert(*args); });
});

}  // namespace
